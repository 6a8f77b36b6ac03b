#pragma once
// The picture-in-picture windows: at most one small frameless, resizable window per display that
// mirrors it with a screenshot every 75 ms while the window is visible. Each window has its own
// frame capturer and capture loop; captures run on a worker thread and their results are posted
// back to the main thread, and a window never has two captures in flight. Everything here is used
// on the main thread; timers run on the installed main executor.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QWidget>

#include "ZelkDisplayApp/Services/DisplayPIPFrameCapturer.hpp"
#include "ZelkDisplayApp/ViewModels/PictureInPictureController.hpp"
#include "ZelkDisplayApp/Views/DisplayPIPContentView.hpp"
#include "ZelkDisplayApp/Views/DisplayPIPWindowState.hpp"
#include "platform/Executor.hpp"

// The floating window of one display. Dragging its background moves it; the corner grip resizes it.
class DisplayPIPPanel : public QWidget {
public:
    DisplayPIPPanel();
    // Floating (level 3, above normal windows) while pinned, normal (0) otherwise; kept as the
    // property "zelkWindowLevel".
    void setPinned(bool pinned);
    int level() const { return level_; }
    // Called when the window system closes the panel (not when the controller does).
    std::function<void()> onClosedByUser;
    // The resize grip, kept in the bottom right corner above the content.
    QWidget* resizeGrip() const { return grip_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void placeGrip();
    int level_ = 3;
    QWidget* grip_ = nullptr;
};

class DisplayPIPWindowController : public PictureInPictureController,
                                   public std::enable_shared_from_this<DisplayPIPWindowController> {
public:
    static constexpr auto kFramePause = std::chrono::milliseconds(75);
    static constexpr auto kHiddenPause = std::chrono::milliseconds(250);
    static constexpr auto kErrorPause = std::chrono::milliseconds(900);
    static constexpr int kContentWidth = 480;

    // Runs one capture away from the main thread; the default uses Qt's global thread pool.
    using BackgroundRunner = std::function<void(std::function<void()>)>;
    explicit DisplayPIPWindowController(BackgroundRunner runInBackground = {});
    ~DisplayPIPWindowController() override;

    void openPIP(const DisplayDescriptor& descriptor, ZelkLanguage language) override;
    void closePIP(std::uint32_t displayID) override;
    void pruneDisconnectedDisplays(const std::set<std::uint32_t>& activeDisplayIDs) override;
    void togglePIP(const DisplayDescriptor& descriptor, ZelkLanguage language) override;
    void closeAllPIPs() override;

    // The window's controls (also reached through its content view).
    void togglePin(std::uint32_t displayID);
    void triggerManualRefresh(std::uint32_t displayID);
    void requestScreenRecordingPermission(std::uint32_t displayID);
    void setOpacity(std::uint32_t displayID, double value);

    // Inspection.
    DisplayPIPPanel* panel(std::uint32_t displayID) const;
    std::shared_ptr<DisplayPIPWindowState> state(std::uint32_t displayID) const;
    DisplayPIPContentView* content(std::uint32_t displayID) const;
    ZelkLanguage language(std::uint32_t displayID) const;
    bool captureInFlight(std::uint32_t displayID) const;

    // The content rectangle of a new window for a display frame of `width` × `height` (480 wide,
    // height from the aspect ratio clamped to 1...2.5, at least 220).
    static QSize contentSize(double width, double height);

private:
    struct Session;
    struct Loop;
    void startCaptureLoop(const std::shared_ptr<Session>& session);
    void runPass(const std::shared_ptr<Session>& session, const std::shared_ptr<Loop>& loop);
    void finishCapture(const std::shared_ptr<Session>& session, const std::shared_ptr<Loop>& loop,
                       PIPCaptureResult result);
    void schedule(const std::shared_ptr<Session>& session, const std::shared_ptr<Loop>& loop,
                  platform::Duration delay);
    // Removes the session and stops its loop; nullptr when the display has none.
    std::shared_ptr<Session> dropSession(std::uint32_t displayID);
    void forgetClosedByUser(std::uint32_t displayID);
    void publish();

    BackgroundRunner runInBackground_;
    std::map<std::uint32_t, std::shared_ptr<Session>> sessions_;
    std::map<std::uint32_t, std::string> lastLoggedErrorByDisplay_;
};
