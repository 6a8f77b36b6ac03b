#pragma once
// The application's activation: one launch line in the log, the studio window brought to the
// front shortly after launch, and the reaction to a "reopen" (the program started a second time,
// which the application learns over its own channel and hands to the delegate here).
#include <string>
#include <string_view>

class QWidget;

// Posted on the in-process notification centre when a reopen finds no window to bring forward:
// the application opens its studio window again.
inline constexpr std::string_view zelkReopenStudioWindow = "com.vantelo.reopenStudioWindow";

// What an application delegate answers. The launcher of the standard menu bar drives one.
class ZelkApplicationDelegate {
public:
    virtual ~ZelkApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching() {}
    // A reopen request; `hasVisibleWindows` tells whether any studio window is on screen.
    virtual bool applicationShouldHandleReopen(bool hasVisibleWindows) {
        (void)hasVisibleWindows;
        return true;
    }
};

class ZelkAppActivationDelegate : public ZelkApplicationDelegate {
public:
    // The delay between the launch and bringing the studio window forward.
    static constexpr int frontDelayMilliseconds = 100;

    // Writes the launch line and schedules bringing the studio window to the front.
    void applicationDidFinishLaunching() override;
    // Activates the application; brings the studio window forward when one is visible, else
    // posts zelkReopenStudioWindow. Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;

    // The reopen as the application receives it: whether a studio window is visible is looked up.
    bool handleReopen();

    // The first top-level window that can be a studio window (a normal window, not a panel, tool,
    // popup or dialog) and is on screen or minimised: restored when minimised, shown, raised and
    // activated. Nothing happens when there is none.
    static void bringStudioWindowToFront();
    // That window, or nullptr.
    static QWidget* studioWindow();
    static bool hasVisibleStudioWindow();

    // The name in the launch line: the bundle's display name, else its name, else the process
    // name; an empty value counts as none.
    static std::string launchAppName();
    // "<name> v<short> (<build>) launched (<system description>)".
    static std::string launchLine(std::string_view appName);
};

// A widget property that keeps a top-level window out of the studio-window search, for
// frameless panels that are ordinary windows to Qt.
inline constexpr const char* zelkPanelWindowProperty = "zelkPanelWindow";
