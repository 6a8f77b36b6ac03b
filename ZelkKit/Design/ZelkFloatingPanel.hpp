#pragma once
// Small floating windows: a borderless panel per controller, shown centred under the pointer or
// at a place and closed on Escape, on request or when it stops being active; a panel the user
// moves by dragging anywhere on its content while controls inside keep their own dragging; a
// grip that reports when it is dragged out of its window (to tear content off); a host for
// content that acts on the first click; and a marker for widgets that track drags themselves.
#include <functional>
#include <optional>

#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

class QWindow;

// A widget that adopts this tracks its own drags: the draggable panel never moves the window from
// a press on it or inside it.
class ZelkCustomDragTrackingView {
public:
    virtual ~ZelkCustomDragTrackingView() = default;
};

// Haptic patterns of the tear-off grip. This desktop has no haptic device; the hook lets a shell
// that has one (and tests) take the taps.
enum class ZelkHapticPattern { alignment = 1, levelChange = 2 };
std::function<void(ZelkHapticPattern)>& zelkHapticFeedback();

// --- Floating panel controller ---------------------------------------------------------------

class ZelkFloatingPanelController {
public:
    ZelkFloatingPanelController(QSize size, bool dismissOnResignKey, std::function<void()> onDismiss);
    ~ZelkFloatingPanelController();
    ZelkFloatingPanelController(const ZelkFloatingPanelController&) = delete;
    ZelkFloatingPanelController& operator=(const ZelkFloatingPanelController&) = delete;

    bool isVisible() const;
    // Makes the panel the first time, replaces its content, sizes it and places it: at the anchor's
    // origin when given, else centred on the screen under the pointer when asked, else where it
    // was. Then shows and activates it.
    void show(bool centeredOnActiveScreen, std::optional<QRect> anchorFrame, const std::function<QWidget*()>& content);
    void toggle(bool centeredOnActiveScreen, std::optional<QRect> anchorFrame,
                const std::function<QWidget*()>& content);
    // Closes the panel and tells the owner (also when there never was a panel).
    void hide();
    // The panel stopped being the active window.
    void windowDidResignKey();

    QWidget* panel() const { return panel_; }
    QSize size() const { return size_; }

    // Where the pointer is, in global coordinates; tests replace it.
    std::function<QPoint()> pointerLocation;

    // The panel's top-left corner for a visible screen area: centred horizontally, its centre 40
    // above the area's centre, its bottom edge never closer than 24 to the area's bottom.
    static QPoint centeredOrigin(const QRect& visibleArea, QSize size);

private:
    QWidget* ensurePanel();
    void dismiss();

    QSize size_;
    bool dismissOnResignKey_;
    std::function<void()> onDismiss_;
    QPointer<QWidget> panel_;
    bool dismissing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// --- Draggable panel -------------------------------------------------------------------------

class ZelkDraggableFloatingPanel : public QWidget {
public:
    explicit ZelkDraggableFloatingPanel(QWidget* parent = nullptr,
                                        Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint);
    ~ZelkDraggableFloatingPanel() override;

    std::function<void()> onEscapePressed;
    std::function<void(const QRect&)> onDragBegan;
    std::function<void(const QRect&)> onDragMoved;
    std::function<void(const QPoint&)> onDragEnded;
    std::function<void()> onDragCancelled;
    // The pointer in global coordinates; every drag step reads it.
    std::function<QPointF()> screenMouseLocationProvider;

    static constexpr double dragThreshold = 4;

    bool trackingPotentialDrag() const { return trackingPotentialDrag_; }
    bool didStartDragging() const { return didStartDragging_; }
    bool pushedClosedHandCursor() const { return pushedClosedHandCursor_; }
    QPointF dragStartScreenPoint() const { return dragStartScreenPoint_; }
    QPoint dragStartWindowOrigin() const { return dragStartWindowOrigin_; }

    // Ends any drag in progress; pops the cursor if it was pushed; with `notifyCancelled`, a drag
    // that had started is reported as cancelled.
    void resetDragState(bool notifyCancelled);

    // The platform's own background dragging stays off: the panel moves itself.
    bool isMovableByWindowBackground() const { return false; }
    void setMovableByWindowBackground(bool) {}

    // Whether a press on `widget` belongs to a control that drags by itself (text fields and
    // views, sliders, scroll bars, and widgets adopting ZelkCustomDragTrackingView).
    static bool isInteractiveControlThatTracksDrag(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void watchWindow();
    bool handleMouse(QMouseEvent* event);

    bool trackingPotentialDrag_ = false;
    bool didStartDragging_ = false;
    bool pushedClosedHandCursor_ = false;
    QPointF dragStartScreenPoint_;
    QPoint dragStartWindowOrigin_;
    QPointer<QWindow> watchedWindow_;
    bool sendingSynthetic_ = false;
};

// --- First click host, tear-off grip ---------------------------------------------------------

// Hosts content that acts on the first click, also in an inactive window, and never drags its
// window.
class ZelkFirstClickHostingView : public QWidget {
public:
    explicit ZelkFirstClickHostingView(QWidget* content = nullptr, QWidget* parent = nullptr);
    bool acceptsFirstMouse() const { return true; }
    bool mouseDownCanMoveWindow() const { return false; }
};

// A grip: dragging it out of its window (grown by 4 on every side) reports true, coming back
// false; releasing outside reports false and then the drop point.
class ZelkTearOffDragRegion : public QWidget, public ZelkCustomDragTrackingView {
public:
    ZelkTearOffDragRegion(std::function<void(bool)> onTearOffStateChanged,
                          std::function<void(const QPointF&)> onTearOffDropped, QWidget* parent = nullptr);
    ~ZelkTearOffDragRegion() override;

    std::function<void(bool)> onTearOffStateChanged;
    std::function<void(const QPointF&)> onTearOffDropped;
    std::function<QPointF()> screenMouseLocationProvider;

    static constexpr double tearOffThreshold = 8;

    bool isTracking() const { return isTracking_; }
    bool isOutsideHost() const { return isOutsideHost_; }
    bool pushedCursor() const { return pushedCursor_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void cleanup();

    bool isTracking_ = false;
    bool isOutsideHost_ = false;
    QPointF startScreenPoint_;
    bool pushedCursor_ = false;
};
