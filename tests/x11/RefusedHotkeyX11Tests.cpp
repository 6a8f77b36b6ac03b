// A hot key that another X client holds (window managers commonly bind Ctrl+Alt+Up and Down to
// workspaces): the application logs it once, marks its row in the settings tab and leaves it out of
// the key hints.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QLabel>

#include "Platform/Linux/X11Hotkeys.hpp"
#include "ZelkDisplayApp/ViewModels/StudioViewModelFixture.hpp"
#include "ZelkDisplayApp/Views/DisplayPresetsAndSettingsView.hpp"
#include "ZelkDisplayApp/Views/MonitorsWorkspaceView.hpp"
#include "ZelkDisplayApp/Views/StudioViewSupport.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

class RefusedHotkeyOnXorg : public zelk::test::StudioViewModelTest {
protected:
    void SetUp() override {
        const char* display = std::getenv("ZELK_TEST_X_DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "ZELK_TEST_X_DISPLAY is not set (scripts/test sets it)";
        StudioViewModelTest::SetUp();
        other_ = XOpenDisplay(display);
        ASSERT_NE(other_, nullptr);
        auto services = platform::services();
        services.hotkeys = platform::native::X11HotkeyService::open(display);
        ASSERT_NE(services.hotkeys, nullptr);
        platform::installServices(services);
    }
    void TearDown() override {
        vm.reset();
        if (other_)
            XCloseDisplay(other_);
        StudioViewModelTest::TearDown();
    }
    Display* other_ = nullptr;
};

TEST_F(RefusedHotkeyOnXorg, AnotherClientHoldingCtrlAltUpIsLoggedAndShownInTheSettings) {
    // The other client: Ctrl+Alt+Up on the root window, as a window manager binds it.
    const KeyCode up = XKeysymToKeycode(other_, XK_Up);
    ASSERT_NE(up, 0);
    XGrabKey(other_, up, ControlMask | Mod1Mask, DefaultRootWindow(other_), True, GrabModeAsync,
             GrabModeAsync);
    XSync(other_, False);

    startViewModel();
    using Hotkey = DisplayStudioViewModel::GlobalHotkey;
    EXPECT_TRUE(vm->isHotkeyRefused(Hotkey::brightnessUp));
    for (auto hotkey : {Hotkey::brightnessDown, Hotkey::resetColor, Hotkey::cinemaFocus, Hotkey::identify})
        EXPECT_FALSE(vm->isHotkeyRefused(hotkey));
    EXPECT_EQ(
        lines(ZelkLogLevel::warn),
        std::vector<std::string>{"WARN lifecycle Global hot key Ctrl+Alt+↑ is in use by another program"});

    DisplaySettingsView settings(vm, studio::accent());
    settings.resize(1180, 760);
    settings.show();
    ASSERT_EQ(settings.shortcutRefusedLabels.size(), 3u);
    EXPECT_EQ(settings.shortcutKeyLabels[0]->text(), QStringLiteral("Ctrl+Alt+↑"));
    EXPECT_FALSE(settings.shortcutRefusedLabels[0]->isHidden());
    EXPECT_EQ(settings.shortcutRefusedLabels[0]->text(), QStringLiteral("In use by another program"));
    EXPECT_TRUE(settings.shortcutRefusedLabels[1]->isHidden());

    // The key hints beside the presets leave it out.
    MonitorsWorkspaceView workspace(vm, studio::accent());
    EXPECT_EQ(workspace.hotkeyHint->text(),
              QStringLiteral("Ctrl+Alt+↓ · Ctrl+Alt+B · Ctrl+Alt+I · Ctrl+Alt+0"));
}

} // namespace
