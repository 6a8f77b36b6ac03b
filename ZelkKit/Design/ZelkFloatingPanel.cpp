/*
 * Provides floating windows and the drags that move or detach them. The controller creates one
 * borderless panel on first use, fills it with fresh content at each show, and funnels Escape,
 * loss of focus and hide into a single dismiss. The draggable panel watches mouse events on its
 * native window, so a drag can start over its content while plain clicks still reach it. The
 * tear-off grip moves nothing itself; it reports the pointer crossing the host window's edge and
 * the final drop. Both drag classes push an application-wide cursor and record it in a flag, so
 * that each push is undone once.
 */
#include "ZelkKit/Design/ZelkFloatingPanel.hpp"

#include <algorithm>
#include <cmath>

#include <QAbstractSlider>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWindow>

#include "ZelkKit/Design/ZelkUnifiedTitlebar.hpp"
#include "ZelkKit/Design/ZelkWindowActivation.hpp"

// One hook for the whole program, returned by reference so that a caller can install a function.
// It is empty until then, and haptic does nothing while it is.
std::function<void(ZelkHapticPattern)>& zelkHapticFeedback() {
    static std::function<void(ZelkHapticPattern)> feedback;
    return feedback;
}

namespace {

void haptic(ZelkHapticPattern pattern) {
    if (auto& feedback = zelkHapticFeedback())
        feedback(pattern);
}

// The controller's panel: borderless, floating above normal windows, transparent around its
// content, moved by dragging its background.
class FloatingPanelWindow : public ZelkWindowDragArea {
public:
    FloatingPanelWindow() {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_TranslucentBackground);
        setProperty(zelkPanelWindowProperty, true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    std::function<void()> onEscapePressed;
    std::function<void()> onResignKey;

    // The panel takes over the content. The old content is freed later, not at once, so it may be
    // replaced from within one of its own handlers. The new widget must not be the current one,
    // which is already marked for deletion. Null leaves the panel empty.
    void setContent(QWidget* content) {
        if (content_)
            content_->deleteLater();
        content_ = content;
        if (content_)
            layout()->addWidget(content_);
    }

protected:
    // Escape is accepted even with no handler set, so it goes no further; other keys take the base
    // class's path.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            if (onEscapePressed)
                onEscapePressed();
            event->accept();
            return;
        }
        ZelkWindowDragArea::keyPressEvent(event);
    }
    // A panel cannot be zoomed: a double click on its background is no title bar's.
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void changeEvent(QEvent* event) override {
        // Only a panel that was active can stop being so.
        if (event->type() == QEvent::ActivationChange) {
            if (isActiveWindow()) {
                wasActive_ = true;
            } else if (wasActive_) {
                // Cleared before the callback, so that one loss of focus is reported once even if
                // the callback hides the panel and causes further changes. A panel that is already
                // hidden reports nothing.
                wasActive_ = false;
                if (isVisible() && onResignKey)
                    onResignKey();
            }
        }
        ZelkWindowDragArea::changeEvent(event);
    }

private:
    QPointer<QWidget> content_;
    bool wasActive_ = false;
};

// Falls back from the screen under the pointer to the primary one and then to the first in the
// list. Null means there is no screen at all, and show then leaves the panel where it is.
QScreen* screenUnder(const QPoint& pointer) {
    if (QScreen* screen = QGuiApplication::screenAt(pointer))
        return screen;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return primary;
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

} // namespace

// --- Controller ------------------------------------------------------------------------------

ZelkFloatingPanelController::ZelkFloatingPanelController(QSize size, bool dismissOnResignKey,
                                                         std::function<void()> onDismiss)
    : pointerLocation([] { return QCursor::pos(); }), size_(size), dismissOnResignKey_(dismissOnResignKey),
      onDismiss_(std::move(onDismiss)) {}

// The controller owns the panel, although Qt knows no parent for it. If the panel was destroyed
// elsewhere, the guarded pointer is null and the delete does nothing.
ZelkFloatingPanelController::~ZelkFloatingPanelController() {
    *alive_ = false;
    delete panel_.data();
}

bool ZelkFloatingPanelController::isVisible() const {
    return panel_ && panel_->isVisible();
}

// In an area of 1000 x 800 at the origin, a 400 x 300 panel gets x = 500 - 200 = 300 and y =
// min(400 - 150 - 40, 800 - 24 - 300) = min(210, 476) = 210. The bottom limit takes over only when
// the panel is more than 32 taller than the area: height 900 gives min(-90, -124) = -124. The
// area's end is y + height, because QRect::bottom() is one less.
QPoint ZelkFloatingPanelController::centeredOrigin(const QRect& area, QSize size) {
    const double midX = area.x() + area.width() / 2.0;
    const double midY = area.y() + area.height() / 2.0;
    const double x = midX - size.width() * 0.5;
    // y grows downwards here: the centre stands 40 above the area's centre, and the bottom edge
    // stays at least 24 above the area's bottom.
    const double y =
        std::min(midY - size.height() * 0.5 - 40, double(area.y() + area.height()) - 24 - size.height());
    return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
}

// Creates the panel on the first call and returns the same one afterwards; a panel destroyed in
// between is replaced. show relies on the concrete class made here for its cast.
QWidget* ZelkFloatingPanelController::ensurePanel() {
    if (panel_)
        return panel_;
    auto* panel = new FloatingPanelWindow;
    std::weak_ptr<bool> alive = alive_;
    // The panel may outlive its controller for a moment; Escape then does nothing.
    panel->onEscapePressed = [this, alive] {
        if (alive.lock())
            dismiss();
    };
    panel->onResignKey = [this, alive] {
        if (alive.lock())
            windowDidResignKey();
    };
    panel_ = panel;
    return panel;
}

void ZelkFloatingPanelController::dismiss() {
    // Hiding the panel deactivates it, which asks to dismiss it again: that is the same closing.
    if (dismissing_)
        return;
    // The flag covers just the hide call and is down again before onDismiss_ runs, so that handler
    // may show the panel anew.
    dismissing_ = true;
    // Read before hiding, since afterwards the answer would be false in any case. With no panel
    // yet, the handler is still told.
    const bool wasVisible = isVisible();
    if (panel_)
        panel_->hide();
    dismissing_ = false;
    // Told once per closing: a panel that was already closed is not closed again.
    if ((wasVisible || !panel_) && onDismiss_)
        onDismiss_();
}

// The factory runs at every show, so content is built anew and its earlier state is lost. An
// anchor wins over centring and gives only the top left corner, the size being size_; with
// neither, the panel keeps its position.
void ZelkFloatingPanelController::show(bool centeredOnActiveScreen, std::optional<QRect> anchorFrame,
                                       const std::function<QWidget*()>& content) {
    auto* panel = static_cast<FloatingPanelWindow*>(ensurePanel());
    panel->setContent(content ? content() : nullptr);
    panel->resize(size_);
    if (anchorFrame) {
        panel->move(anchorFrame->topLeft());
    } else if (centeredOnActiveScreen) {
        // availableGeometry leaves out task bars and docks, so the panel is centred in the usable
        // part of the screen.
        if (QScreen* screen = screenUnder(pointerLocation ? pointerLocation() : QCursor::pos()))
            panel->move(centeredOrigin(screen->availableGeometry(), size_));
    }
    // Shown first, because a hidden window cannot be activated. Activation brings Escape to the
    // panel, and it is also what later lets a loss of focus count.
    panel->show();
    panel->raise();
    panel->activateWindow();
}

// When the panel is visible this closes it, and the anchor and the factory go unused.
void ZelkFloatingPanelController::toggle(bool centeredOnActiveScreen, std::optional<QRect> anchorFrame,
                                         const std::function<QWidget*()>& content) {
    if (!isVisible())
        show(centeredOnActiveScreen, anchorFrame, content);
    else
        dismiss();
}

// Goes through dismiss, so hiding from code tells onDismiss_ just as Escape does.
void ZelkFloatingPanelController::hide() {
    dismiss();
}

// Does nothing unless the controller was created to close on loss of focus.
void ZelkFloatingPanelController::windowDidResignKey() {
    if (dismissOnResignKey_ && isVisible())
        dismiss();
}

// --- Draggable panel -------------------------------------------------------------------------

ZelkDraggableFloatingPanel::ZelkDraggableFloatingPanel(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), screenMouseLocationProvider([] { return QPointF(QCursor::pos()); }) {
    setProperty(zelkPanelWindowProperty, true);
}

ZelkDraggableFloatingPanel::~ZelkDraggableFloatingPanel() {
    // A panel destroyed mid-drag still gives the cursor back.
    resetDragState(false);
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
}

// The flags are cleared and the cursor restored before the callback runs. A callback that hides
// the panel comes back here, finds no drag started and is not called twice. The cursor override is
// a stack shared by the application, so it is popped only if this panel pushed it.
void ZelkDraggableFloatingPanel::resetDragState(bool notifyCancelled) {
    const bool hadStarted = didStartDragging_;
    trackingPotentialDrag_ = false;
    didStartDragging_ = false;
    if (pushedClosedHandCursor_) {
        QGuiApplication::restoreOverrideCursor();
        pushedClosedHandCursor_ = false;
    }
    if (notifyCancelled && hadStarted && onDragCancelled)
        onDragCancelled();
}

// Climbs from the widget under the pointer to its window, so a part inside a text field or slider
// counts as that control. These need the mouse movement themselves, to select text or move a
// handle. Null gives false.
bool ZelkDraggableFloatingPanel::isInteractiveControlThatTracksDrag(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (dynamic_cast<const QLineEdit*>(w) || dynamic_cast<const QTextEdit*>(w) ||
            dynamic_cast<const QPlainTextEdit*>(w) || dynamic_cast<const QAbstractSlider*>(w) ||
            dynamic_cast<const ZelkCustomDragTrackingView*>(w))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

// The native window exists only once the panel has been shown or given an id, and it can be
// replaced. The filter moves along from the old handle to the new; an unchanged handle is left
// alone, so it is not installed twice.
void ZelkDraggableFloatingPanel::watchWindow() {
    QWindow* handle = windowHandle();
    if (!handle || handle == watchedWindow_)
        return;
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    watchedWindow_ = handle;
    // Every mouse event of the panel passes its window first, once, before it reaches a child.
    handle->installEventFilter(this);
}

bool ZelkDraggableFloatingPanel::event(QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange)
        watchWindow();
    return QWidget::event(event);
}

// Returning true swallows the event before the content sees it. While the artificial release is
// being sent, the filter steps aside, or it would handle its own event as the end of a drag.
bool ZelkDraggableFloatingPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched != watchedWindow_ || sendingSynthetic_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        return handleMouse(static_cast<QMouseEvent*>(event));
    case QEvent::KeyPress:
        // Cancels a running drag before reporting the key, so the handler finds the panel at rest.
        // The content does not get this key press, even when no handler is set.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            resetDragState(true);
            if (onEscapePressed)
                onEscapePressed();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// A drag has three stages: a left press arms it, a move past the threshold starts it, and the
// release ends it. Until it starts, all events pass through; from then on moves and the release
// are kept from the content.
bool ZelkDraggableFloatingPanel::handleMouse(QMouseEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        if (event->button() != Qt::LeftButton)
            return false;
        trackingPotentialDrag_ = false;
        // Clears what is left of an earlier drag whose release did not arrive, without reporting a
        // cancellation.
        resetDragState(false);
        // No child under the pointer means the bare background, which may be dragged.
        const QWidget* hit = childAt(event->position().toPoint());
        if (hit && isInteractiveControlThatTracksDrag(hit))
            return false;
        trackingPotentialDrag_ = true;
        // Screen coordinates, because the panel moves under the pointer and positions relative to
        // it would shift along.
        dragStartScreenPoint_ =
            screenMouseLocationProvider ? screenMouseLocationProvider() : QPointF(QCursor::pos());
        dragStartWindowOrigin_ = pos();
        return false; // the content receives every press
    }
    if (event->type() == QEvent::MouseMove) {
        if (!trackingPotentialDrag_ || !(event->buttons() & Qt::LeftButton))
            return false;
        const QPointF pointer =
            screenMouseLocationProvider ? screenMouseLocationProvider() : QPointF(QCursor::pos());
        // The distance is taken from the start of the drag, not from the last move, so rounding
        // errors do not add up. With the window at (100, 50), the press at (400, 300) and the
        // pointer at (410.4, 297), the panel goes to (110, 47).
        const QPointF delta = pointer - dragStartScreenPoint_;
        const QPoint moved = dragStartWindowOrigin_ + QPoint(static_cast<int>(std::lround(delta.x())),
                                                             static_cast<int>(std::lround(delta.y())));
        if (didStartDragging_) {
            move(moved);
        } else {
            // Measured in a straight line. The threshold is not subtracted afterwards, so the
            // first move brings the panel fully up to the pointer.
            if (std::hypot(delta.x(), delta.y()) < dragThreshold)
                return false; // small movements belong to the content
            didStartDragging_ = true;
            if (!pushedClosedHandCursor_) {
                QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
                pushedClosedHandCursor_ = true;
            }
            move(moved);
            // Called after the first move, so it gets the new geometry; onDragMoved follows in the
            // same event.
            if (onDragBegan)
                onDragBegan(geometry());
        }
        if (onDragMoved)
            onDragMoved(geometry());
        return true;
    }
    // Release.
    if (event->button() != Qt::LeftButton)
        return false;
    // A plain click: the release goes on to the content, which then completes it.
    if (!didStartDragging_) {
        trackingPotentialDrag_ = false;
        return false;
    }
    // Position and flags are settled before the artificial release goes out, so code it sets off
    // finds no drag in progress, and hiding the panel there does not count as a cancellation.
    const QRect frame = geometry();
    trackingPotentialDrag_ = false;
    didStartDragging_ = false;
    if (pushedClosedHandCursor_) {
        QGuiApplication::restoreOverrideCursor();
        pushedClosedHandCursor_ = false;
    }
    // The content gets a release far outside itself, so the press that began the drag clicks
    // nothing.
    QMouseEvent far(QEvent::MouseButtonRelease, QPointF(-10000, -10000), QPointF(-10000, -10000),
                    Qt::LeftButton, Qt::NoButton, event->modifiers());
    far.setTimestamp(event->timestamp());
    sendingSynthetic_ = true;
    QApplication::sendEvent(watchedWindow_, &far);
    sendingSynthetic_ = false;
    if (onDragEnded)
        onDragEnded(frame.topLeft());
    // The real release is swallowed, as the content has already had the distant one.
    return true;
}

// Once the panel loses activation the release may go elsewhere, so a running drag is cancelled and
// reported.
void ZelkDraggableFloatingPanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        resetDragState(true);
    QWidget::changeEvent(event);
}

// A hidden panel gets no release, so the drag ends here and the cursor is given back.
void ZelkDraggableFloatingPanel::hideEvent(QHideEvent* event) {
    resetDragState(true);
    QWidget::hideEvent(event);
}

// --- First click host ------------------------------------------------------------------------

ZelkFirstClickHostingView::ZelkFirstClickHostingView(QWidget* content, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content)
        layout->addWidget(content);
}

// --- Tear-off grip ---------------------------------------------------------------------------

ZelkTearOffDragRegion::ZelkTearOffDragRegion(std::function<void(bool)> stateChanged,
                                             std::function<void(const QPointF&)> dropped, QWidget* parent)
    : QWidget(parent), onTearOffStateChanged(std::move(stateChanged)), onTearOffDropped(std::move(dropped)),
      screenMouseLocationProvider([] { return QPointF(QCursor::pos()); }) {
    setCursor(Qt::OpenHandCursor);
}

// Restores the cursor if the grip is destroyed mid-drag. The callbacks are not told.
ZelkTearOffDragRegion::~ZelkTearOffDragRegion() {
    if (pushedCursor_)
        QGuiApplication::restoreOverrideCursor();
}

void ZelkTearOffDragRegion::mousePressEvent(QMouseEvent* event) {
    isTracking_ = true;
    isOutsideHost_ = false;
    startScreenPoint_ = screenMouseLocationProvider();
    event->accept();
}

void ZelkTearOffDragRegion::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!isTracking_)
        return;
    // Read at each move, so the test holds even if the host window has moved or changed size.
    const QRect host = window()->frameGeometry();
    const QPointF pointer = screenMouseLocationProvider();
    const QPointF delta = pointer - startScreenPoint_;
    if (std::hypot(delta.x(), delta.y()) < tearOffThreshold)
        return;
    if (!pushedCursor_) {
        QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
        pushedCursor_ = true;
    }
    // A margin of 4 keeps a pointer resting on the edge from counting as outside. For a host
    // spanning x from 100 to 400, 402 is still inside and 405 is outside.
    const QRectF grown = QRectF(host).adjusted(-4, -4, 4, 4);
    const bool outside = !grown.contains(pointer);
    // Only crossings are reported, not every move. The pointer may leave and return several times
    // in one drag; the haptic pulse marks leaving alone.
    if (outside != isOutsideHost_) {
        isOutsideHost_ = outside;
        if (outside)
            haptic(ZelkHapticPattern::alignment);
        if (onTearOffStateChanged)
            onTearOffStateChanged(outside);
    }
}

void ZelkTearOffDragRegion::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!isTracking_)
        return;
    // Both values are taken before cleanup, which resets the flag and runs a callback.
    const bool wasOutside = isOutsideHost_;
    const QPointF pointer = screenMouseLocationProvider();
    // cleanup reports the state as false before the drop is reported, so a listener can take down
    // its preview first and then act on the position.
    cleanup();
    if (wasOutside) {
        haptic(ZelkHapticPattern::levelChange);
        if (onTearOffDropped)
            onTearOffDropped(pointer);
    }
}

// Ends the tracking and undoes what the drag left behind. A state of outside is taken back with a
// final false, its flag cleared first, so a listener that heard true also hears the end of it.
void ZelkTearOffDragRegion::cleanup() {
    isTracking_ = false;
    if (isOutsideHost_) {
        isOutsideHost_ = false;
        if (onTearOffStateChanged)
            onTearOffStateChanged(false);
    }
    if (pushedCursor_) {
        QGuiApplication::restoreOverrideCursor();
        pushedCursor_ = false;
    }
}
