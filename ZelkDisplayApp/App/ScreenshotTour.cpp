/*
 * Takes pictures by driving the live windows and grabbing what they show. The constructor only
 * schedules the work; when the timer fires, capture() changes the language or tab on the shared
 * view model, lets the event loop run through settle(), then grabs the window. Since that view
 * model is the application's own, capture() puts back the tab and the language it found.
 */
#include "ZelkDisplayApp/App/ScreenshotTour.hpp"

#include <chrono>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

#include "ZelkDisplayApp/App/ZelkDisplayApp.hpp"
#include "platform/Services.hpp"

namespace {

// A changed property or a new window shows only after its events have run, so this handles events
// for at least 250 ms, in slices of up to 25 ms.
void settle() {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 250) QCoreApplication::processEvents(QEventLoop::AllEvents, 25);
}

bool save(QWidget* window, const QString& file) {
    if (!window) return false;
    const bool saved = window->grab().save(file, "PNG");
    std::fprintf(stderr, "%s %s\n", saved ? "saved" : "could not save", file.toLocal8Bit().constData());
    return saved;
}

} // namespace

ScreenshotTour::ScreenshotTour(ZelkDisplayApp& shell, DisplayStudioViewModel& viewModel, QString folder, bool quitAfter) {
    // Once the window has been painted and the first refresh has settled.
    task_ = platform::services().mainExecutor->after(std::chrono::milliseconds(1200), [&shell, &viewModel, folder,
                                                                                       quitAfter] {
        const bool ok = capture(shell, viewModel, folder);
        if (quitAfter) {
            shell.terminate("screenshots");
            if (!ok) QCoreApplication::exit(1);
        }
    });
}

// The waiting task holds references to the shell and the view model, so it must not outlive them.
ScreenshotTour::~ScreenshotTour() { task_.cancel(); }

bool ScreenshotTour::capture(ZelkDisplayApp& shell, DisplayStudioViewModel& viewModel, const QString& folder) {
    QDir().mkpath(folder);
    const ZelkLanguage original = viewModel.language.get();
    bool ok = true;
    for (const ZelkLanguage language : {ZelkLanguage(ZelkLanguage::en), ZelkLanguage(ZelkLanguage::tr)}) {
        const QString tag = QString::fromStdString(std::string(language.rawValue()));
        viewModel.language = language;
        shell.openStudio();
        settle();
        // save() stands left of && so that a failed file still lets the later ones be written.
        ok = save(shell.studioWindow(), QDir(folder).filePath(QStringLiteral("studio-%1.png").arg(tag))) && ok;
        // Every other tab too, then back to the one that was open.
        const DisplayStudioTab openTab = viewModel.selectedTab.get();
        for (const DisplayStudioTab tab : allDisplayStudioTabs()) {
            if (tab == DisplayStudioTab::monitors) continue;
            viewModel.selectedTab = tab;
            settle();
            const QString name = QStringLiteral("studio-%1-%2.png").arg(QString::fromLatin1(toRaw(tab).data()), tag);
            ok = save(shell.studioWindow(), QDir(folder).filePath(name)) && ok;
        }
        viewModel.selectedTab = openTab;
        settle();
        const QRect frame = shell.studioWindow()->frameGeometry();
        // With the frame's left at 100, top at 50 and width 1180, right() is 1279 and the anchor
        // is (1079, 110).
        shell.showPopover(QPoint(frame.right() - 200, frame.top() + 60));
        settle();
        ok = save(shell.popoverWindow(), QDir(folder).filePath(QStringLiteral("popover-%1.png").arg(tag))) && ok;
        shell.hidePopover();
    }
    viewModel.language = original;
    return ok;
}
