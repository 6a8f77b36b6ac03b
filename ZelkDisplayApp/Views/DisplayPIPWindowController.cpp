/*
 * Keeps one session per display, holding its panel, content view, state and capturer, and runs a
 * capture loop for it. A pass starts on the main executor, captures in the background and posts
 * the result back, where the state is updated and the next pass is scheduled. The tasks hold
 * controller and session weakly and carry their loop with its cancel flag, so late results are
 * dropped after a close or a restart. The controller must be owned by a shared_ptr: without one
 * weak_from_this() is empty, and neither the buttons nor the loops would do anything.
 */
#include "ZelkDisplayApp/Views/DisplayPIPWindowController.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSizeGrip>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWindow>

#include "ZelkDisplayApp/Views/DisplayOSDOverlayController.hpp"
#include "ZelkKit/Design/ChromatophoreTheme.hpp"
#include "ZelkKit/System/ZelkSystemPermissions.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "platform/Services.hpp"

namespace {

ZelkAppLogger& logger() {
    return ZelkAppLogger::shared("ZelkDisplay");
}
constexpr std::string_view kCategory = "pip";

std::string idText(std::uint32_t id) {
    return "#" + std::to_string(id);
}

// Makes a deep copy, so the frame's own buffer can be recycled afterwards. The source rows are
// packed without padding: in a frame 640 wide, row 2 starts at element 1280 and 2560 bytes are
// copied. The target row comes from scanLine(), which respects the image's own stride.
QImage toImage(const platform::CapturedFrame& frame) {
    QImage image(frame.width, frame.height, QImage::Format_RGB32);
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(image.scanLine(y), frame.pixels.data() + static_cast<std::size_t>(y) * frame.width,
                    static_cast<std::size_t>(frame.width) * 4);
    return image;
}

} // namespace

// --- Panel -------------------------------------------------------------------------------------------

DisplayPIPPanel::DisplayPIPPanel() {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Shown without being activated, and seldom clicked into: Qt shows tool tips only in the active
    // window unless the window asks, and the buttons' tips are how they explain themselves.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // The session owns the panel through a unique_ptr, so Qt must not delete it when it closes.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(300, 185);
    // Has to agree with the opacity the state starts with, because nothing brings the two in line
    // before the first setOpacity().
    setWindowOpacity(DisplayPIPWindowState::kInitialOpacity);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window has no frame: this grip is the only way to resize it.
    auto* grip = new QSizeGrip(this);
    grip->setFixedSize(14, 14);
    grip->setStyleSheet("background: transparent;");
    grip_ = grip;
    // Without a compositor the rounded content's clear corners would show black.
    new DisplayWindowShape(this, &DisplayPIPContentView::outline);
    // Sets the window flags before the panel is first shown; as it is not visible yet, setPinned()
    // does not show it.
    setPinned(true);
}

void DisplayPIPPanel::placeGrip() {
    grip_->move(width() - grip_->width(), height() - grip_->height());
    // The grip is in no layout, so content that fills the panel would otherwise lie over it and
    // take its clicks.
    grip_->raise();
}

void DisplayPIPPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeGrip();
}

void DisplayPIPPanel::childEvent(QChildEvent* event) {
    // The grip's own constructor already sends such an event, at a time when grip_ is still null,
    // hence the null test below.
    QWidget::childEvent(event);
    // Content added later must not cover the grip.
    if (event->added() && grip_ && event->child() != grip_)
        placeGrip();
}

void DisplayPIPPanel::setPinned(bool pinned) {
    level_ = pinned ? 3 : 0;
    setProperty("zelkWindowLevel", level_);
    // The flags are built from scratch each time, so unpinning simply leaves the stay-on-top hint
    // out.
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
    if (pinned)
        flags |= Qt::WindowStaysOnTopHint;
    // setWindowFlags() hides a visible window, so visibility is read before it and restored after
    // it. A panel that was hidden stays hidden.
    const bool wasVisible = isVisible();
    setWindowFlags(flags);
    if (wasVisible)
        show();
}

// Reports any accepted close while onClosedByUser is set. closePIP() clears the callback first, so
// that a close made by the program is not taken for the user's.
void DisplayPIPPanel::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted() && onClosedByUser)
        onClosedByUser();
}

// A press gets here only if the child under the pointer ignored it, so buttons and slider keep
// theirs, while labels and empty areas move the window.
void DisplayPIPPanel::mousePressEvent(QMouseEvent* event) {
    // Movable by its background.
    if (event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

// --- Sessions and loops --------------------------------------------------------------------------------

struct DisplayPIPWindowController::Loop {
    // Each start of the loop makes a new Loop, and a cancelled one is never revived. The flag is
    // needed besides the handle: it stops a pass that is already posted and marks a capture still
    // running in the background, neither of which pending can call back.
    bool cancelled = false;
    platform::TaskHandle pending;
    // Start of the current frame rate measurement; frameCount holds the good frames since then.
    platform::MonotonicTime frameWindowStart{};
    int frameCount = 0;
    void cancel() {
        cancelled = true;
        pending.cancel();
    }
};

// The map in the controller holds the lasting reference and the tasks refer to it weakly, so
// dropping it from the map lets it die. content is a plain pointer because the panel, as its
// parent, deletes it.
struct DisplayPIPWindowController::Session {
    std::uint32_t displayID = 0;
    std::unique_ptr<DisplayPIPPanel> panel;
    DisplayPIPContentView* content = nullptr;
    std::shared_ptr<DisplayPIPWindowState> state;
    std::shared_ptr<DisplayPIPFrameCapturer> capturer;
    ZelkLanguage language{};
    std::shared_ptr<Loop> loop;
    // One capture at a time per window, also across a restarted loop: a new loop waits for the
    // capture of the loop it replaced.
    bool captureInFlight = false;
    // Set by runPass() and taken by finishCapture(). A second restart during the same capture
    // overwrites it, which loses nothing, as the loop stored before is cancelled by then.
    std::shared_ptr<Loop> waitingLoop;

    ~Session() {
        if (loop)
            loop->cancel();
        if (panel) {
            // The panel lives on until the event loop deletes it, and a close in that time must
            // not be reported.
            panel->onClosedByUser = nullptr;
            // The panel may be the sender of the click that closes it.
            panel.release()->deleteLater();
        }
    }
};

// The runner can be passed in; an empty one is replaced by the global thread pool. Even a runner
// that works at once does not make passes nest, because the result still goes through the main
// executor.
DisplayPIPWindowController::DisplayPIPWindowController(BackgroundRunner runInBackground)
    : runInBackground_(std::move(runInBackground)) {
    if (!runInBackground_)
        runInBackground_ = [](std::function<void()> work) {
            QThreadPool::globalInstance()->start(std::move(work));
        };
}

DisplayPIPWindowController::~DisplayPIPWindowController() = default;

QSize DisplayPIPWindowController::contentSize(double width, double height) {
    double aspect = 16.0 / 9.0;
    if (width > 0 && height > 0)
        aspect = std::clamp(width / height, 1.0, 2.5);
    const int contentHeight = std::max(220, static_cast<int>(std::lround(kContentWidth / aspect)));
    return {kContentWidth, contentHeight};
}

// Builds the full set from sessions_ and assigns it in one go. It has to follow each change of the
// map, as in openPIP() and dropSession().
void DisplayPIPWindowController::publish() {
    std::set<std::uint32_t> ids;
    for (const auto& [id, session] : sessions_)
        ids.insert(id);
    activeDisplayIDs = std::move(ids);
}

// A display has at most one window. Opening it again renews the name and brings the window to the
// front; its language, size and running loop stay as they are.
void DisplayPIPWindowController::openPIP(const DisplayDescriptor& descriptor, ZelkLanguage language) {
    const std::uint32_t id = descriptor.displayID;
    if (auto it = sessions_.find(id); it != sessions_.end()) {
        it->second->state->displayName = descriptor.name;
        it->second->panel->show();
        it->second->panel->raise();
        logger().log(ZelkLogLevel::debug, kCategory,
                     "Focused existing PIP window for display " + idText(id) + " '" + descriptor.name + "'");
        return;
    }

    const QSize size = contentSize(descriptor.frame.width, descriptor.frame.height);
    QPoint origin(120, 120);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    if (screen) {
        // Steps each new window up and to the left so that they do not cover each other, starting
        // over after five. With 7 open the offset is 7 % 5 * 26 = 52, so on an available area of
        // 1920×1040 at the origin the right edge falls at 1840 and the bottom edge at 954.
        const int offset = static_cast<int>(sessions_.size() % 5) * 26;
        const QRect visible = screen->availableGeometry();
        origin = QPoint(visible.x() + visible.width() - size.width() - 28 - offset,
                        visible.y() + visible.height() - 34 - offset - size.height());
    }

    auto session = std::make_shared<Session>();
    session->displayID = id;
    session->language = language;
    session->panel = std::make_unique<DisplayPIPPanel>();
    session->panel->setGeometry(QRect(origin, size));
    session->state = std::make_shared<DisplayPIPWindowState>(id, descriptor.name);
    const auto& services = platform::services();
    session->capturer = std::make_shared<DisplayPIPFrameCapturer>(id, services.screenCapture, services.clock);

    // The controller owns the session, which owns the view with these callbacks, so a strong
    // pointer here would form a cycle and keep the controller alive. They carry the id instead of
    // the session, and the methods they call do nothing once the id is gone.
    std::weak_ptr<DisplayPIPWindowController> weak = weak_from_this();
    DisplayPIPContentCallbacks callbacks;
    callbacks.onOpacityChanged = [weak, id](double value) {
        if (auto self = weak.lock())
            self->setOpacity(id, value);
    };
    callbacks.onTogglePin = [weak, id] {
        if (auto self = weak.lock())
            self->togglePin(id);
    };
    callbacks.onManualRefresh = [weak, id] {
        if (auto self = weak.lock())
            self->triggerManualRefresh(id);
    };
    callbacks.onRequestPermission = [weak, id] {
        if (auto self = weak.lock())
            self->requestScreenRecordingPermission(id);
    };
    callbacks.onClose = [weak, id] {
        if (auto self = weak.lock())
            self->closePIP(id);
    };
    session->content = new DisplayPIPContentView(session->state, language, std::move(callbacks),
                                                 accentColor(ZelkProductPalette::deepCobalt).toQColor());
    // Makes the panel the parent and owner of the content, and sends the child event that lifts
    // the grip above it.
    session->panel->layout()->addWidget(session->content);
    session->panel->onClosedByUser = [weak, id] {
        if (auto self = weak.lock())
            self->forgetClosedByUser(id);
    };
    session->panel->show();
    session->panel->raise();

    // From here on the map keeps the session alive. The capture tasks hold it weakly, so an
    // unstored session would end with this method.
    sessions_[id] = session;
    publish();
    logger().log(ZelkLogLevel::info, kCategory,
                 "Opened live PIP window for display " + idText(id) + " '" + descriptor.name + "'");
    startCaptureLoop(session);
}

// The session leaves the map first, and the local pointer keeps it alive until the name is logged.
// Only then does its destructor hand the panel over for deletion. An unknown id does nothing.
void DisplayPIPWindowController::closePIP(std::uint32_t displayID) {
    auto session = dropSession(displayID);
    if (!session)
        return;
    // close() below sends a close event, which would otherwise lead to forgetClosedByUser().
    session->panel->onClosedByUser = nullptr;
    session->panel->hide();
    session->panel->close();
    logger().log(ZelkLogLevel::info, kCategory,
                 "Closed live PIP window for display " + idText(displayID) + " '" +
                     session->state->displayName.get() + "'");
}

// The part shared by both ways of closing: takes the session off the map, stops its loop and
// publishes the new set. The session is returned so that the caller decides what happens to the
// panel; null means there was none.
std::shared_ptr<DisplayPIPWindowController::Session>
DisplayPIPWindowController::dropSession(std::uint32_t displayID) {
    auto it = sessions_.find(displayID);
    if (it == sessions_.end())
        return nullptr;
    // Copied before the erase, which invalidates the iterator and drops the map's reference.
    auto session = it->second;
    sessions_.erase(it);
    if (session->loop) {
        session->loop->cancel();
        session->loop.reset();
    }
    session->waitingLoop.reset();
    publish();
    // Lets a window opened again later log its first failure, even if the message is the same.
    lastLoggedErrorByDisplay_.erase(displayID);
    return session;
}

// Runs inside the panel's own closeEvent(). The returned session is released right here, which is
// why its destructor uses deleteLater() and does not delete the panel at once. The panel is
// already closing, so it is not closed again.
void DisplayPIPWindowController::forgetClosedByUser(std::uint32_t displayID) {
    if (!dropSession(displayID))
        return;
    logger().log(ZelkLogLevel::info, kCategory, "PIP window closed by user for display " + idText(displayID));
}

void DisplayPIPWindowController::pruneDisconnectedDisplays(const std::set<std::uint32_t>& present) {
    // The ids are gathered first because closePIP() erases from sessions_, which would invalidate
    // the iterator of a loop over it.
    std::vector<std::uint32_t> gone;
    for (const auto& [id, session] : sessions_)
        if (!present.count(id))
            gone.push_back(id);
    for (auto id : gone) {
        logger().log(ZelkLogLevel::warn, kCategory,
                     "Closing PIP window for disconnected display " + idText(id));
        closePIP(id);
    }
}

void DisplayPIPWindowController::togglePIP(const DisplayDescriptor& descriptor, ZelkLanguage language) {
    if (sessions_.count(descriptor.displayID))
        closePIP(descriptor.displayID);
    else
        openPIP(descriptor, language);
}

void DisplayPIPWindowController::closeAllPIPs() {
    // Copied for the same reason as in pruneDisconnectedDisplays().
    std::vector<std::uint32_t> ids;
    for (const auto& [id, session] : sessions_)
        ids.push_back(id);
    for (auto id : ids)
        closePIP(id);
}

void DisplayPIPWindowController::togglePin(std::uint32_t displayID) {
    auto it = sessions_.find(displayID);
    if (it == sessions_.end())
        return;
    auto& session = *it->second;
    const bool pinned = !session.state->isPinned.get();
    // The state carries the change to the pin button, while the panel has to be told separately on
    // the next line.
    session.state->isPinned = pinned;
    session.panel->setPinned(pinned);
    logger().log(ZelkLogLevel::debug, kCategory,
                 "PIP display " + idText(displayID) + " alwaysOnTop=" + (pinned ? "true" : "false"));
}

void DisplayPIPWindowController::setOpacity(std::uint32_t displayID, double value) {
    auto it = sessions_.find(displayID);
    if (it == sessions_.end())
        return;
    // The lower bound matches the slider's minimum of 350 thousandths: 0.1 becomes 0.35 and 1.2
    // becomes 1.0. NaN is tested on its own because std::clamp would hand it back unchanged.
    const double clamped = std::isnan(value) ? 1.0 : std::clamp(value, 0.35, 1.0);
    it->second->state->opacity = clamped;
    it->second->panel->setWindowOpacity(clamped);
}

// Restarting the loop captures at once instead of sitting out the current pause, which is useful
// after an error. The last frame stays on show meanwhile, and if a capture is still running the
// new loop waits for it.
void DisplayPIPWindowController::triggerManualRefresh(std::uint32_t displayID) {
    auto it = sessions_.find(displayID);
    if (it == sessions_.end())
        return;
    logger().log(ZelkLogLevel::debug, kCategory,
                 "Manual PIP refresh triggered for display " + idText(displayID));
    auto session = it->second;
    session->capturer->invalidateFilter();
    startCaptureLoop(session);
}

void DisplayPIPWindowController::requestScreenRecordingPermission(std::uint32_t displayID) {
    // X11 has no screen-capture permission to ask for: the answer is what the platform reports.
    const bool granted = ZelkPermissionCenter::isScreenRecordingGranted();
    logger().log(ZelkLogLevel::info, kCategory,
                 "Requested Screen Recording permission from PIP display " + idText(displayID) +
                     " (preflight=" + (granted ? "true" : "false") + ")");
    ZelkPermissionCenter::openSystemSettings(ZelkSystemPermissionKind::screenRecording);
}

// The pointer is borrowed: the session owns the panel and deletes it some time after the window is
// closed, so it should not be kept.
DisplayPIPPanel* DisplayPIPWindowController::panel(std::uint32_t displayID) const {
    auto it = sessions_.find(displayID);
    return it == sessions_.end() ? nullptr : it->second->panel.get();
}

std::shared_ptr<DisplayPIPWindowState> DisplayPIPWindowController::state(std::uint32_t displayID) const {
    auto it = sessions_.find(displayID);
    return it == sessions_.end() ? nullptr : it->second->state;
}

DisplayPIPContentView* DisplayPIPWindowController::content(std::uint32_t displayID) const {
    auto it = sessions_.find(displayID);
    return it == sessions_.end() ? nullptr : it->second->content;
}

ZelkLanguage DisplayPIPWindowController::language(std::uint32_t displayID) const {
    auto it = sessions_.find(displayID);
    return it == sessions_.end() ? ZelkLanguage{} : it->second->language;
}

bool DisplayPIPWindowController::captureInFlight(std::uint32_t displayID) const {
    auto it = sessions_.find(displayID);
    return it != sessions_.end() && it->second->captureInFlight;
}

// --- Capture loop ------------------------------------------------------------------------------------

void DisplayPIPWindowController::startCaptureLoop(const std::shared_ptr<Session>& session) {
    if (session->loop)
        session->loop->cancel();
    // A new object, not a reset of the old one: tasks of the previous loop still hold theirs and
    // must go on seeing it as cancelled.
    auto loop = std::make_shared<Loop>();
    session->loop = loop;
    // The window's own number; X11 screenshots cannot leave it out, it only renews the lookup.
    const auto windowID = session->panel->winId();
    session->capturer->setExcludedWindowID(static_cast<std::uint32_t>(windowID));
    loop->frameWindowStart = platform::services().clock->monotonicNow();
    std::weak_ptr<DisplayPIPWindowController> weak = weak_from_this();
    std::weak_ptr<Session> weakSession = session;
    // Posted and not called directly, so the first pass goes through the same weak checks as later
    // ones.
    platform::services().mainExecutor->post([weak, weakSession, loop] {
        auto self = weak.lock();
        auto session = weakSession.lock();
        if (self && session)
            self->runPass(session, loop);
    });
}

void DisplayPIPWindowController::schedule(const std::shared_ptr<Session>& session,
                                          const std::shared_ptr<Loop>& loop, platform::Duration delay) {
    std::weak_ptr<DisplayPIPWindowController> weak = weak_from_this();
    std::weak_ptr<Session> weakSession = session;
    // The handle is kept in the loop so that cancel() can call off a pass that is still waiting
    // for its time.
    loop->pending = platform::services().mainExecutor->after(delay, [weak, weakSession, loop] {
        auto self = weak.lock();
        auto session = weakSession.lock();
        if (self && session)
            self->runPass(session, loop);
    });
}

// One step of the loop, run on the main executor. It ends in one of four ways: cancelled, waiting
// for another loop's capture, asleep because the panel is hidden, or with a capture under way
// whose result reaches finishCapture().
void DisplayPIPWindowController::runPass(const std::shared_ptr<Session>& session,
                                         const std::shared_ptr<Loop>& loop) {
    if (loop->cancelled)
        return;
    if (session->captureInFlight) {
        session->waitingLoop = loop;
        return;
    }
    // A hidden panel costs no captures. The loop keeps looking at longer or shorter intervals set
    // by kHiddenPause, so it resumes by itself once the panel is shown.
    if (!session->panel->isVisible()) {
        schedule(session, loop, kHiddenPause);
        return;
    }
    // The frame is asked for in device pixels, with the scale capped at 2: a panel 480 wide on a
    // 3x screen asks for 960, not 1440. Small panels still ask for at least 320×180.
    double scale = std::min(2.0, session->panel->devicePixelRatioF());
    const double targetWidth = std::max(320.0, session->panel->width() * scale);
    const double targetHeight = std::max(180.0, session->panel->height() * scale);

    // Set here on the main executor, before the work is handed over, so that a loop restarted in
    // the meantime sees it and waits.
    session->captureInFlight = true;
    // The worker gets its own reference to the capturer, so a capture can finish even after the
    // session is closed. It does not touch panel or state.
    auto capturer = session->capturer;
    auto executor = platform::services().mainExecutor;
    std::weak_ptr<DisplayPIPWindowController> weak = weak_from_this();
    std::weak_ptr<Session> weakSession = session;
    runInBackground_([capturer, executor, weak, weakSession, loop, targetWidth, targetHeight] {
        // Held by a shared pointer so that the posted task does not copy the frame;
        // finishCapture() receives it by move.
        auto result = std::make_shared<PIPCaptureResult>(capturer->captureFrame(targetWidth, targetHeight));
        executor->post([weak, weakSession, loop, result] {
            auto self = weak.lock();
            auto session = weakSession.lock();
            if (self && session)
                self->finishCapture(session, loop, std::move(*result));
        });
    });
}

void DisplayPIPWindowController::finishCapture(const std::shared_ptr<Session>& session,
                                               const std::shared_ptr<Loop>& loop, PIPCaptureResult result) {
    // Must come before the waiting loop is started below, or runPass() would find the flag set and
    // put that loop back to wait.
    session->captureInFlight = false;
    // The result of a cancelled loop is thrown away, even if it is a good frame.
    if (loop->cancelled) {
        // The loop that replaced this one waited for this capture to return.
        if (auto waiting = std::exchange(session->waitingLoop, nullptr))
            runPass(session, waiting);
        return;
    }
    auto& state = *session->state;
    const auto id = session->displayID;
    if (result.image) {
        // The copy has to be made first, since the next line moves the pixels away.
        state.latestImage = toImage(*result.image);
        session->capturer->recycle(std::move(*result.image));
        state.needsScreenRecordingPermission = false;
        state.statusText = std::nullopt;
        // This is the size of the display, not that of the captured frame, which follows the
        // panel.
        state.capturedResolutionText = std::to_string(static_cast<long long>(result.displayWidth)) + "×" +
                                       std::to_string(static_cast<long long>(result.displayHeight));
        lastLoggedErrorByDisplay_.erase(id);
        ++loop->frameCount;
        const auto now = platform::services().clock->monotonicNow();
        const double elapsed = std::chrono::duration<double>(now - loop->frameWindowStart).count();
        // The rate is renewed at the first frame after a full second, using the time really
        // elapsed: 8 frames in 1.04 s give 7.69, shown as 8. A single frame in 2.5 s gives 0.4 and
        // rounds to 0, which the view leaves out.
        if (elapsed >= 1.0) {
            state.estimatedFPS = static_cast<int>(std::lround(loop->frameCount / elapsed));
            loop->frameWindowStart = now;
            loop->frameCount = 0;
        }
        // The pause starts when the capture is done, so the time between frames is the capture
        // time plus kFramePause, and slow captures do not pile up.
        schedule(session, loop, kFramePause);
        return;
    }
    const std::string message = result.error ? result.error->message : std::string("Capture failed.");
    // A failure is put down to permission only if access is missing; the capturer's own message
    // then goes to the log alone. The permission flag stays set until a good frame arrives.
    // latestImage is not touched, so an earlier frame remains visible.
    const bool access = ZelkPermissionCenter::isScreenRecordingGranted();
    if (access) {
        state.statusText = message;
    } else {
        state.needsScreenRecordingPermission = true;
        state.statusText = std::string("Screen Recording permission required");
    }
    // A lasting failure comes back with each pass, so a message is logged only when it differs
    // from the last one: A, A, B, A gives three lines.
    auto logged = lastLoggedErrorByDisplay_.find(id);
    if (logged == lastLoggedErrorByDisplay_.end() || logged->second != message) {
        lastLoggedErrorByDisplay_[id] = message;
        logger().log(ZelkLogLevel::warn, kCategory,
                     "PIP capture error on display " + idText(id) +
                         " (access=" + (access ? "true" : "false") + "): " + message);
    }
    session->capturer->invalidateFilter();
    // A failure does not end the loop. It tries again after kErrorPause, so the window recovers
    // without the user's help.
    schedule(session, loop, kErrorPause);
}
