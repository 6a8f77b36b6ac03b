// The application shell on the simulated desk: tray text, commands, reopen and the termination
// path.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPalette>
#include <gtest/gtest.h>

#include "Platform/Sim/SimHotkeys.hpp"
#include "ZelkDisplayApp/App/ZelkDisplayApp.hpp"
#include "ZelkDisplayApp/ViewModels/StudioViewModelFixture.hpp"
#include "Support/ui/WidgetTestHelpers.hpp"
#include "ZelkDisplayApp/Views/MenuBarDisplayPopoverView.hpp"
#include "ZelkDisplayApp/Views/StudioCloseChoiceDialog.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkUnifiedTitlebar.hpp"
#include "ZelkKit/Utilities/ZelkNotificationCenter.hpp"

using namespace std::chrono_literals;

namespace {

class ShellTest : public zelk::test::StudioViewModelTest {
protected:
    void SetUp() override {
        StudioViewModelTest::SetUp();
        startViewModel();
        shell = std::make_unique<ZelkDisplayApp>(vm, ZelkDisplayApp::Options{false});
        shell->onTerminated = [this] { ++terminations; };
    }
    void TearDown() override {
        shell.reset();
        StudioViewModelTest::TearDown();
    }
    std::unique_ptr<ZelkDisplayApp> shell;
    int terminations = 0;
};

TEST_F(ShellTest, TrayTextIsTheFirstDisplaysWholePercentage) {
    vm->setBrightness(0.736, record(1).displayID, false);
    ASSERT_NEAR(vm->displays->front().brightness, 0.736, 1e-6);
    EXPECT_EQ(shell->trayText(), QStringLiteral("74%"));
    vm->setBrightness(1.0, record(1).displayID, false);
    EXPECT_EQ(shell->trayText(), QStringLiteral("100%"));
    vm->displays = std::vector<DisplayDescriptor>{};
    EXPECT_EQ(shell->trayText(), QString());
}

TEST(ShellBrightnessSteps, StepsStopAtTheMinimumAndAtOne) {
    struct Case {
        double linked, step, minimum;
        bool increase;
        double expected;
    } cases[] = {
        {0.98, 0.06, 0.12, true, 1.0}, {0.15, 0.06, 0.12, false, 0.12}, {0.85, 0.06, 0.12, true, 0.91},
        {0.85, 0.06, 0.12, false, 0.79}, {0.18, 0.06, 0.12, false, 0.12},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ZelkDisplayApp::steppedBrightness(c.linked, c.step, c.minimum, c.increase), c.expected, 1e-12)
            << c.linked << (c.increase ? " up" : " down");
}

TEST_F(ShellTest, CommandMenuHasFourCommandsWithShortcutsInTheInterfaceLanguage) {
    auto* menu = shell->commandMenu();
    EXPECT_EQ(menu->title(), QStringLiteral("ZelkDisplay"));
    ASSERT_EQ(shell->commands().size(), 4u);
    // The key shown beside each title is the key that works.
    EXPECT_EQ(shell->commands()[0]->text(), QStringLiteral("Refresh Connected Displays\tCtrl+R"));
    EXPECT_EQ(shell->commands()[1]->text(), QStringLiteral("Increase Brightness (All)\tCtrl+Alt+↑"));
    EXPECT_EQ(shell->commands()[2]->text(), QStringLiteral("Decrease Brightness (All)\tCtrl+Alt+↓"));
    EXPECT_EQ(shell->commands()[3]->text(), QStringLiteral("Reset All Gamma && Color\tCtrl+Alt+0"));
    EXPECT_EQ(shell->openStudioAction()->text(), QStringLiteral("Open Studio"));
    EXPECT_EQ(shell->quitAction()->text(), QStringLiteral("Quit"));
    vm->language = ZelkLanguage::tr;
    EXPECT_EQ(shell->commands()[1]->text(), QStringLiteral("Parlaklığı Artır (Tümü)\tCtrl+Alt+↑"));
    EXPECT_EQ(shell->commands()[3]->text(), QStringLiteral("Tüm Gamma ve Renkleri Sıfırla\tCtrl+Alt+0"));
    EXPECT_EQ(shell->openStudioAction()->text(), QStringLiteral("Stüdyoyu Aç"));
    EXPECT_EQ(shell->quitAction()->text(), QStringLiteral("Çıkış"));
    EXPECT_EQ(menu->title(), QStringLiteral("ZelkDisplay"));
    EXPECT_EQ(menu->actions().size(), 8); // with the two dividers

    // Increase from the mean, as the hot key does.
    const double mean = vm->linkedBrightnessValue();
    shell->commands()[1]->trigger();
    EXPECT_NEAR(vm->linkedBrightnessValue(), std::min(1.0, mean + vm->settings->brightnessStep), 0.02);

    shell->openStudioAction()->trigger();
    ASSERT_NE(shell->studioWindow(), nullptr);
    EXPECT_TRUE(shell->studioWindow()->isVisible());
    shell->quitAction()->trigger();
    EXPECT_EQ(terminations, 1);
}

// Another program holds Ctrl+Alt+Up before the application starts.
class ShellWithAHeldKeyTest : public ShellTest {
protected:
    void SetUp() override {
        StudioViewModelTest::SetUp();
        auto keys = std::dynamic_pointer_cast<platform::sim::SimHotkeys>(platform::services().hotkeys);
        ASSERT_NE(keys, nullptr);
        ASSERT_EQ(keys->registerHotkey(126, ZelkHotkeyDescriptor::cmdOptionFlag, {0x4F544852, 1}).status,
                  platform::kHotkeyNoErr);
        startViewModel();
        shell = std::make_unique<ZelkDisplayApp>(vm, ZelkDisplayApp::Options{false});
    }
};

// The enabled actions of `window` and of the menus its menu bar holds that answer `key`: the one
// the key triggers, or several, when Qt would call the key ambiguous and trigger none.
std::vector<QAction*> actionsForKey(QWidget* window, const QKeySequence& key) {
    std::vector<QAction*> found;
    QList<QAction*> actions = window->actions();
    if (auto* bar = window->findChild<QMenuBar*>())
        for (auto* entry : bar->actions())
            if (entry->menu())
                actions += entry->menu()->actions();
    for (auto* action : actions)
        if (action->isEnabled() && action->shortcuts().contains(key) &&
            std::find(found.begin(), found.end(), action) == found.end())
            found.push_back(action);
    return found;
}

TEST_F(ShellWithAHeldKeyTest, ACommandWhoseKeyAnotherProgramHoldsKeepsTheWindowsKeyButNamesNone) {
    ASSERT_TRUE(vm->isHotkeyRefused(DisplayStudioViewModel::GlobalHotkey::brightnessUp));
    EXPECT_EQ(shell->commands()[1]->text(), QStringLiteral("Increase Brightness (All)"));
    EXPECT_EQ(shell->commands()[2]->text(), QStringLiteral("Decrease Brightness (All)\tCtrl+Alt+↓"));
    vm->language = ZelkLanguage::tr;
    EXPECT_EQ(shell->commands()[1]->text(), QStringLiteral("Parlaklığı Artır (Tümü)"));

    // Once the other program lets the key go, it reaches the studio window: the window answers it.
    shell->openStudio();
    QWidget* window = shell->studioWindow();
    const auto up = actionsForKey(window, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Up));
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up.front()->shortcutContext(), Qt::WindowShortcut);
    const double mean = vm->linkedBrightnessValue();
    up.front()->trigger();
    EXPECT_NEAR(vm->linkedBrightnessValue(), std::min(1.0, mean + vm->settings->brightnessStep), 0.02);

    // Should the key come free, the command names it again; the window's key stays the one.
    vm->refusedHotkeyCodes = std::set<std::uint32_t>{};
    EXPECT_EQ(shell->commands()[1]->text(), QStringLiteral("Parlaklığı Artır (Tümü)\tCtrl+Alt+↑"));
    EXPECT_EQ(actionsForKey(window, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Up)).size(), 1u);
}

// Every command's key works in the studio window exactly once, also where the window's menu bar
// holds the command menu (no tray), which would otherwise make the keys ambiguous.
TEST_F(ShellTest, TheStudioWindowAnswersEachCommandsKeyOnce) {
    shell->openStudio();
    ASSERT_NE(shell->studioWindow()->findChild<QMenuBar*>(), nullptr);
    const QKeySequence keys[] = {QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Up),
                                 QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Down),
                                 QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_0)};
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        const auto found = actionsForKey(shell->studioWindow(), keys[i]);
        ASSERT_EQ(found.size(), 1u) << keys[i].toString().toStdString();
        int triggered = 0;
        const auto connection =
            QObject::connect(shell->commands()[i], &QAction::triggered, [&triggered] { ++triggered; });
        found.front()->trigger();
        QObject::disconnect(connection);
        EXPECT_EQ(triggered, 1) << keys[i].toString().toStdString();
    }
}

TEST_F(ShellTest, WithNoTrayTheStudioWindowsMenuBarHoldsTheCommandMenu) {
    shell->openStudio();
    auto* bar = shell->studioWindow()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 1);
    EXPECT_EQ(bar->actions()[0]->menu(), shell->commandMenu());
    EXPECT_EQ(shell->studioWindow()->windowTitle(), QStringLiteral("ZelkDisplay — by Vantelo"));
}

// The drawn window buttons share the window's top with the header: the menu bar, there only
// without a tray, must not run into them, at the first size or a maximised one.
TEST_F(ShellTest, WithNoTrayTheMenuBarLeavesTheWindowButtonsClear) {
    shell->openStudio();
    QWidget* window = shell->studioWindow();
    auto* bar = window->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    for (const bool maximised : {false, true}) {
        if (maximised)
            window->showMaximized();
        QApplication::processEvents();
        const QRect barRect(bar->mapTo(window, QPoint()), bar->size());
        EXPECT_TRUE(bar->isVisible());
        EXPECT_TRUE(window->rect().contains(barRect));
        for (const auto kind : {ZelkWindowButtonKind::close, ZelkWindowButtonKind::minimize, ZelkWindowButtonKind::zoom}) {
            QWidget* button = zelkWindowButton(window, kind);
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(button->isVisible());
            const QRect buttonRect(button->mapTo(window, QPoint()), button->size());
            EXPECT_FALSE(buttonRect.intersects(barRect))
                << (maximised ? "maximised: " : "") << "button at y " << buttonRect.top() << "-" << buttonRect.bottom()
                << ", menu bar at y " << barRect.top() << "-" << barRect.bottom();
        }
    }
}

TEST(ShellTrayIcon, ReadsOnALightAndADarkPanelAtTheTraysSizeAndDensity) {
    // A light panel wants dark glyphs, a dark one light glyphs; the edge keeps them apart from a
    // panel of the other kind.
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xf2, 0xf2, 0xf2));
    light.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    const QString folder = QStringLiteral(ZELK_TEST_OUTPUT_DIR "/tray");
    QDir().mkpath(folder);
    for (qreal ratio : {1.0, 2.0}) {
        for (const auto& [name, palette] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
            const QImage icon = ZelkDisplayApp::trayIconImage(QStringLiteral("74%"), palette, 22, ratio);
            EXPECT_EQ(icon.size(), QSize(22, 22) * ratio);
            EXPECT_EQ(icon.devicePixelRatio(), ratio);
            // The icon on its panel, as the tray shows it.
            QImage panel(icon.size(), QImage::Format_ARGB32);
            panel.setDevicePixelRatio(ratio);
            panel.fill(palette.color(QPalette::Window));
            {
                QPainter painter(&panel);
                painter.drawImage(QPointF(0, 0), icon);
            }
            const QString file = QStringLiteral("%1/tray-%2-%3x").arg(folder, QLatin1String(name)).arg(ratio);
            panel.save(file + QStringLiteral(".png"));
            // Enlarged, for a person to look at.
            panel.scaled(panel.size() * (8 / ratio)).save(file + QStringLiteral("-zoomed.png"));
            // Enough strongly contrasting pixels to make out the symbol and the number.
            const int ground = qGray(palette.color(QPalette::Window).rgb());
            int inked = 0;
            for (int y = 0; y < panel.height(); ++y)
                for (int x = 0; x < panel.width(); ++x)
                    if (std::abs(qGray(panel.pixel(x, y)) - ground) > 120)
                        ++inked;
            EXPECT_GT(inked, panel.width() * panel.height() / 8) << name << " " << ratio;
            // The ink is the palette's text colour, not a fixed white.
            const int ink = qGray(palette.color(QPalette::WindowText).rgb());
            int closeToInk = 0;
            for (int y = 0; y < icon.height(); ++y)
                for (int x = 0; x < icon.width(); ++x)
                    if (qAlpha(icon.pixel(x, y)) >= 200 && std::abs(qGray(icon.pixel(x, y)) - ink) < 60)
                        ++closeToInk;
            EXPECT_GT(closeToInk, icon.width() * icon.height() / 12) << name << " " << ratio;
        }
    }
}

TEST_F(ShellTest, ReopenBringsTheOneStudioWindowForward) {
    EXPECT_EQ(shell->studioWindow(), nullptr);
    shell->reopen();
    QWidget* window = shell->studioWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("ZelkDisplay — by Vantelo"));
    EXPECT_EQ(window->minimumSize(), QSize(1020, 660));
    // Qt's offscreen screen (800 x 800) is narrower than the studio's usual 1180 x 760: the window
    // opens at its minimum width.
    EXPECT_EQ(window->size(), QSize(1020, 760));
    window->hide();
    zelk::NotificationCenter::shared().post(zelkReopenStudioWindow);
    EXPECT_TRUE(window->isVisible());
    shell->reopen();
    EXPECT_EQ(shell->studioWindow(), window);
    int studioWindows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QStringLiteral("ZelkDisplay — by Vantelo")) ++studioWindows;
    EXPECT_EQ(studioWindows, 1);
}

TEST_F(ShellTest, QuitFromThePopoverRunsTheTerminationPathOnce) {
    int willTerminate = 0;
    auto observer = zelk::NotificationCenter::shared().observe(zelk::applicationWillTerminateNotification,
                                                               [&](const zelk::Notification&) { ++willTerminate; });
    const int restoresBefore = desk->restoreCount();
    shell->showPopover(QPoint(400, 40));
    ASSERT_NE(shell->popoverView(), nullptr);
    EXPECT_TRUE(shell->popoverWindow()->isVisible());
    shell->popoverView()->quitButton->click();
    EXPECT_EQ(willTerminate, 1);
    EXPECT_EQ(desk->restoreCount(), restoresBefore + 1);
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(shell->popoverWindow()->isVisible());
    shell->terminate("SIGTERM");
    EXPECT_EQ(willTerminate, 1);
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(desk->modeChanges().empty()) << "nothing was pending, so no mode was set";
}

// A new mode that nobody confirmed does not outlive the process: it may be one the screen cannot
// show, and its countdown ends with the process. It goes back before anything else is given back.
TEST_F(ShellTest, QuittingWhileANewModeAwaitsConfirmationPutsTheOldModeBackFirst) {
    const auto sizeOf = [this](platform::DisplayID id) {
        const auto mode = desk->currentMode(id);
        return mode ? std::make_pair(mode->width, mode->height) : std::make_pair(std::int64_t{0}, std::int64_t{0});
    };
    const auto old = sizeOf(2);
    const auto& modes = record(2).availableModes;
    const auto wanted = std::find_if(modes.begin(), modes.end(), [&](const DisplayModeOption& m) {
        return !m.isHiDPI && m.logicalWidth != old.first && m.logicalHeight != old.second;
    });
    ASSERT_NE(wanted, modes.end());
    vm->applyDisplayMode(*wanted, 2);
    ASSERT_NE(sizeOf(2), old);
    executor->advance(2s);
    ASSERT_EQ(vm->pendingModeRevertCountdown.get(), 10);

    const int restoresBefore = desk->restoreCount();
    std::optional<std::pair<std::int64_t, std::int64_t>> sizeWhenEnding;
    int restoresWhenEnding = -1;
    auto observer = zelk::NotificationCenter::shared().observe(zelk::applicationWillTerminateNotification,
                                                               [&](const zelk::Notification&) {
                                                                   sizeWhenEnding = sizeOf(2);
                                                                   restoresWhenEnding = desk->restoreCount();
                                                               });
    shell->terminate("SIGTERM");
    EXPECT_EQ(sizeOf(2), old);
    EXPECT_EQ(sizeWhenEnding, old) << "the mode goes back before virtual displays and gamma";
    // A virtual display's output keeps the ramps it has when released: they go back first.
    EXPECT_EQ(restoresWhenEnding, restoresBefore + 1) << "the gamma goes back before virtual displays";
    EXPECT_EQ(desk->restoreCount(), restoresBefore + 1);
    EXPECT_EQ(vm->pendingModeRevertCountdown.get(), 0);
    EXPECT_TRUE(hasLine("WARN modes Reverted display #2 to " + std::to_string(old.first) + " × " +
                        std::to_string(old.second) + " (", true));
    EXPECT_TRUE(hasLine(") reason=application-quit ok=true", true));
    executor->advance(20s);
    EXPECT_EQ(desk->modeChanges().size(), 2u) << "one change and one revert";
}

// Without a tray a closed studio window would leave the application running unseen: the first
// close asks (the window stays meanwhile), Escape chooses nothing, and the answer is kept.
class NoTrayCloseTest : public ShellTest {
protected:
    StudioCloseChoiceDialog* dialog() const {
        return dynamic_cast<StudioCloseChoiceDialog*>(shell->closeChoiceDialog());
    }
    std::optional<std::string> answer() const {
        return platform::services().defaults->string(ZelkDisplayApp::kCloseWithoutTrayDefault);
    }
    static int dialogsShown() {
        int shown = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            shown += dynamic_cast<StudioCloseChoiceDialog*>(w) && w->isVisible();
        return shown;
    }
};

TEST_F(NoTrayCloseTest, TheFirstCloseAsksOnceAndKeepingItRunningIsRemembered) {
    shell->openStudio();
    QWidget* window = shell->studioWindow();
    EXPECT_FALSE(window->close());
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(dialog()->isVisible());
    EXPECT_TRUE(window->isVisible()) << "the window stays while the person is asked";
    EXPECT_EQ(dialog()->keepRunningButton->text(), QStringLiteral("Keep Running in the Background"));
    EXPECT_FALSE(window->close());
    EXPECT_EQ(dialogsShown(), 1) << "a second close asks no second time";

    // Escape: nothing chosen, the window stays, and the next close asks again.
    dialog()->reject();
    zelk::test::settle();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(answer());
    EXPECT_FALSE(window->close());
    ASSERT_NE(dialog(), nullptr);

    dialog()->keepRunningButton->click();
    zelk::test::settle();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(dialogsShown(), 0);
    EXPECT_EQ(answer(), "keepRunning");
    EXPECT_EQ(terminations, 0);

    // From now on a close hides the window without asking.
    shell->openStudio();
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(terminations, 0);
}

TEST_F(NoTrayCloseTest, ChoosingQuitQuitsThroughTheTerminationPathNowAndAtEveryLaterClose) {
    int willTerminate = 0;
    auto observer = zelk::NotificationCenter::shared().observe(zelk::applicationWillTerminateNotification,
                                                               [&](const zelk::Notification&) { ++willTerminate; });
    const int restoresBefore = desk->restoreCount();
    vm->language = ZelkLanguage::tr;
    shell->openStudio();
    EXPECT_FALSE(shell->studioWindow()->close());
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title->text(), QStringLiteral("ZelkDisplay çalışmaya devam etsin mi?"));
    EXPECT_EQ(dialog()->quitButton->text(), QStringLiteral("Çıkış"));
    dialog()->quitButton->click();
    EXPECT_EQ(answer(), "quit");
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(willTerminate, 1) << "virtual displays are released";
    EXPECT_EQ(desk->restoreCount(), restoresBefore + 1) << "the gamma tables are given back";

    // The next run: closing the window quits at once.
    shell = std::make_unique<ZelkDisplayApp>(vm, ZelkDisplayApp::Options{false});
    shell->onTerminated = [this] { ++terminations; };
    shell->openStudio();
    shell->studioWindow()->close();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(terminations, 2);
    EXPECT_EQ(willTerminate, 2);
    EXPECT_EQ(desk->restoreCount(), restoresBefore + 2);
}

} // namespace
