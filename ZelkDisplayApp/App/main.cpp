// ZelkDisplay's entry: picks the platform, builds the view model and the windows, and runs the
// event loop until quit, a termination signal or the loss of the X connection.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <QApplication>
#include <QThreadPool>
#include <QTimer>

#include "Platform/Linux/PlatformChoice.hpp"
#include "ZelkDisplayApp/App/QtMainExecutor.hpp"
#include "ZelkDisplayApp/App/ScreenshotTour.hpp"
#include "ZelkDisplayApp/App/SingleInstance.hpp"
#include "ZelkDisplayApp/App/TerminationSignals.hpp"
#include "ZelkDisplayApp/App/ZelkDisplayApp.hpp"
#include "ZelkDisplayApp/Views/DisplayOSDOverlayController.hpp"
#include "ZelkDisplayApp/Views/DisplayPIPWindowController.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"

namespace {

ZelkDisplayApp* gShell = nullptr;

// Ends every thread this process started and waits for them, before anything they reach is
// destroyed: the platform's listeners, the web requests (when any was made) and the
// picture-in-picture captures. Once.
void stopThreads() {
    static bool stopped = false;
    if (std::exchange(stopped, true)) return;
    platform::shutDownServices();
    if (auto* pool = QThreadPool::globalInstance()) pool->waitForDone();
}

// For bench/startup: ends the process right after the studio window's first paint (the first
// paint of any of its widgets; the exit runs once that painting pass is over).
class ExitAfterFirstPaint : public QObject {
public:
    explicit ExitAfterFirstPaint(QWidget* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_ && !scheduled_) {
            scheduled_ = true;
            QTimer::singleShot(0, [] {
                if (gShell) gShell->terminate("startup-measured");
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    QWidget* window_;
    bool scheduled_ = false;
};

// The simulated desk's monitors answer at once: the bus waits real monitors need are skipped.
class NoWaitSleeper : public platform::Sleeper {
public:
    void sleep(platform::Duration) override {}
};

// A write to a socket whose peer went away (the X server dropped a connection of ours) fails with
// EPIPE instead of ending the process before the displays are given back. Caught rather than
// ignored: the programs started from here get the usual disposition back at exec.
void surviveBrokenPipes() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

void printUsage() {
    std::puts("usage: zelkdisplay [--screenshots <folder>] [--screenshots-only]\n"
              "  --screenshots <folder>  save the studio window and the quick panel in English and Turkish\n"
              "  --screenshots-only      quit once the screenshots are saved\n"
              "environment: ZELK_PLATFORM=linux|sim, ZELK_SIM_SCENARIO=<scenario.json>");
}

} // namespace

int main(int argc, char** argv) {
    surviveBrokenPipes();
    QString screenshotFolder;
    bool screenshotsOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshots") == 0 && i + 1 < argc) {
            screenshotFolder = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--screenshots-only") == 0) {
            screenshotsOnly = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage();
            return 0;
        }
    }
    if (screenshotsOnly && screenshotFolder.isEmpty()) screenshotFolder = QStringLiteral("screenshots");

    // One instance per user and X display, decided before anything is built: a later start hands
    // over to the first and ends. A screenshots-only run takes no part.
    ZelkSingleInstance instance;
    if (!screenshotsOnly) {
        // A start that cannot decide runs: claim() says first for it.
        const auto claim = instance.claim();
        if (claim == ZelkSingleInstance::Claim::handedOver) {
            std::fprintf(stderr, "ZelkDisplay is already running; its window was brought forward.\n");
            return 0;
        }
        if (claim == ZelkSingleInstance::Claim::notAnswered) {
            std::fprintf(stderr, "ZelkDisplay is already running but did not answer.\n");
            return 1;
        }
    }

    QApplication application(argc, argv);
    ZelkDisplayApp::configureApplication();

    auto executor = std::make_shared<QtMainExecutor>();
    auto choice = platform::chooseServices("ZelkDisplay", executor, !screenshotsOnly);
    if (choice.kind == platform::PlatformKind::simulated) choice.services.sleeper = std::make_shared<NoWaitSleeper>();
    platform::installServices(choice.services);

    DisplayStudioViewModel::Dependencies dependencies;
    dependencies.osdController = std::make_shared<DisplayOSDOverlayController>();
    dependencies.identifyController = std::make_shared<DisplayIdentifyOverlayController>();
    dependencies.curtainController = std::make_shared<DisplayPrivacyCurtainController>();
    dependencies.pipController = std::make_shared<DisplayPIPWindowController>();
    auto viewModel = DisplayStudioViewModel::create(std::move(dependencies));
    viewModel->start();

    auto shell = std::make_unique<ZelkDisplayApp>(viewModel, ZelkDisplayApp::Options{});
    gShell = shell.get();
    // A start that holds neither the selection nor the lock said so when it claimed; a socket that
    // cannot be made is told where it fails.
    if (!screenshotsOnly)
        instance.listen([&shell] { shell->reopen(); },
                        [&viewModel] {
                            viewModel->logger().log(ZelkLogLevel::warn, "lifecycle",
                                                    "Another client took the single-instance selection "
                                                    "on the display; a later start may run beside this one");
                        });
    ZelkTerminationSignals terminationSignals([&shell](const std::string& name) { shell->terminate(name); });

    shell->openStudio();
    shell->didFinishLaunching();
    if (qEnvironmentVariableIsSet("ZELK_EXIT_AFTER_FIRST_PAINT"))
        application.installEventFilter(new ExitAfterFirstPaint(shell->studioWindow()));
    std::unique_ptr<ScreenshotTour> tour;
    if (!screenshotFolder.isEmpty())
        tour = std::make_unique<ScreenshotTour>(*shell, *viewModel, screenshotFolder, screenshotsOnly);

    // Qt ends the process with exit() when the X connection breaks: the displays are given back
    // from there too. The threads end first: putting a mode back would wake the one that listens
    // for RandR changes while exit() destroys what it reaches. Registered last, it runs before the
    // destructors of the static objects made before the event loop.
    std::atexit([] {
        stopThreads();
        if (gShell) gShell->terminate("x-connection-lost");
    });
    const int status = QApplication::exec();
    shell->terminate("event-loop-ended");
    stopThreads();
    gShell = nullptr;
    return status;
}
