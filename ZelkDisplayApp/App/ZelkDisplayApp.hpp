#pragma once
// The application shell: the studio window, the tray icon with its quick panel, the command menu,
// the reopen reaction, and the termination path that gives the displays back (on X11 gamma ramps
// and enabled outputs outlive the process).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>
#include <QPalette>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include "ZelkDisplayApp/ViewModels/DisplayStudioViewModel.hpp"
#include "ZelkKit/Design/ZelkWindowActivation.hpp"
#include "ZelkKit/Utilities/ZelkPublished.hpp"

class MainDisplayStudioView;
class MenuBarDisplayPopoverView;
class QAction;
class QIcon;
class QMenu;
class QSystemTrayIcon;
namespace platform::native {
class X11CompositorWatch;
}

class ZelkDisplayApp {
public:
    static constexpr const char* kStudioTitle = "ZelkDisplay — by Vantelo";
    // "Refresh Connected Displays": Command-R, a key of the window only.
    static constexpr ZelkHotkeyDescriptor kRefreshKey{0x0F, 0x100};

    struct Options {
        bool useSystemTray = true; // when the desktop has a tray
    };
    ZelkDisplayApp(std::shared_ptr<DisplayStudioViewModel> viewModel, Options options);
    ~ZelkDisplayApp();
    ZelkDisplayApp(const ZelkDisplayApp&) = delete;
    ZelkDisplayApp& operator=(const ZelkDisplayApp&) = delete;

    // The launch: the activation delegate's "lifecycle" line and the studio window to the front
    // 0.1 s later.
    void didFinishLaunching();
    // Opens the studio window (created once, kept while hidden), raises and activates it.
    void openStudio();
    // A second start of the program, handed to the activation delegate: a visible studio window
    // comes to the front; with none visible the reopen notification opens it.
    void reopen();

    // The quick panel as a frameless popup at `at` (its top edge, centred), kept on screen.
    void showPopover(QPoint at);
    // The same under `anchor` (the tray icon), or above it when there is no room below, on the
    // screen that holds it; placed from the panel's final size and kept on screen while it grows.
    void showPopoverBelow(QRect anchor);
    void hidePopover();
    // At the tray icon when its place is known, else at the pointer.
    void togglePopoverAtTrayIcon();

    // Quit, signals and a lost X connection end here (once): puts back a mode change that is
    // waiting for confirmation, tells the process it will terminate (virtual displays are
    // released), gives every display its saved gamma ramps back, then runs `onTerminated`
    // (default: leave the event loop).
    void terminate(const std::string& reason);
    std::function<void()> onTerminated;
    bool isTerminating() const { return terminating_; }

    // The user default that keeps the answer to the question asked when the studio window is first
    // closed without a tray: "keepRunning" or "quit". Once it holds one, closing asks no more.
    static constexpr std::string_view kCloseWithoutTrayDefault = "com.vantelo.zelkdisplay.closeWithoutTray";
    // That question while it is shown, else null.
    QWidget* closeChoiceDialog() const { return closeChoice_; }
    QWidget* studioWindow() const { return studioWindow_; }
    MainDisplayStudioView* studioView() const { return studioView_; }
    QWidget* popoverWindow() const { return popoverWindow_; }
    MenuBarDisplayPopoverView* popoverView() const { return popoverView_; }
    QMenu* commandMenu() const { return commandMenu_; }
    const std::vector<QAction*>& commands() const { return commands_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }

    // The tray's text: the first display's brightness as a whole percentage; empty with no display.
    QString trayText() const;
    // The tray icon, `size` logical pixels square: the symbol with `text` below it, drawn in the
    // palette's text colour with an edge of its window colour.
    static QImage trayIconImage(const QString& text, const QPalette& palette, int size,
                                qreal devicePixelRatio);
    // The application's names as Qt shows them; the window title stays exactly kStudioTitle.
    static void configureApplication();
    QAction* openStudioAction() const { return openStudioAction_; }
    QAction* quitAction() const { return quitAction_; }
    // The brightness the increase and decrease commands set from the linked value.
    static double steppedBrightness(double linked, double step, double minimum, bool increase);

private:
    void buildCommandMenu();
    void retitleCommands();
    void updateTrayIcon();
    void placePopover();
    // Whether the studio window may close now: with a tray it hides as ever; without one the
    // remembered answer hides it or quits, and with none yet the person is asked and it stays.
    bool studioWindowMayClose();

    std::shared_ptr<DisplayStudioViewModel> viewModel_;
    ZelkAppActivationDelegate delegate_;
    QPointer<QWidget> studioWindow_;
    MainDisplayStudioView* studioView_ = nullptr;
    QPointer<QWidget> popoverWindow_;
    MenuBarDisplayPopoverView* popoverView_ = nullptr;
    QRect popoverAnchor_;
    QPointer<QWidget> closeChoice_;
    QMenu* commandMenu_ = nullptr;
    std::vector<QAction*> commands_;
    std::vector<ZelkHotkeyDescriptor> commandKeys_;
    QAction* openStudioAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    bool terminating_ = false;
    std::vector<zelk::Subscription> subscriptions_;
    std::unique_ptr<platform::native::X11CompositorWatch> compositorWatch_;
};
