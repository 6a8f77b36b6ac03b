/*
 * Turns a top-level widget into a frameless window with its own buttons and resize edges, and
 * tells headers and sidebars inside it how much room those buttons take.
 * zelkUnifiedTitlebarWindow() creates a metrics store and an observer. The observer configures the
 * window, places the decorations, measures the buttons and passes changed results to the store,
 * and its subscribers turn them into layout margins. The frame, store and observer are children of
 * the window and live as long as it does. Requests to move or resize go through one shared,
 * replaceable set of actions.
 */
#include "ZelkKit/Design/ZelkUnifiedTitlebar.hpp"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "ZelkKit/Design/ZelkQtLanguage.hpp"
#include "ZelkKit/Localization/ZelkLocalization.hpp"
#include "platform/Services.hpp"

namespace {

// The frame, store and button group are found again by these object names. Their classes declare
// no Q_OBJECT, so findChild() cannot tell them from other children by type; each name must stay
// unique among the window's direct children.
constexpr const char* kFrameName = "zelkUnifiedTitlebarFrame";
constexpr const char* kStoreName = "zelkTitlebarMetricsStore";
constexpr const char* kButtonsName = "zelkWindowButtons";
constexpr const char* kDoubleClickDefault = "AppleActionOnDoubleClick";
constexpr int kGripThickness = 5;

bool isFullScreen(const QWidget* window) {
    return window->windowState().testFlag(Qt::WindowFullScreen);
}

// A thin strip along an edge or a square at a corner that resizes the window from there.
class ResizeGrip : public QWidget {
public:
    ResizeGrip(Qt::Edges edges, QWidget* window) : QWidget(window), edges_(edges) {
        setObjectName(QStringLiteral("zelkResizeGrip"));
        setAttribute(Qt::WA_NoSystemBackground);
        const bool horizontal = edges.testFlag(Qt::LeftEdge) || edges.testFlag(Qt::RightEdge);
        const bool vertical = edges.testFlag(Qt::TopEdge) || edges.testFlag(Qt::BottomEdge);
        if (horizontal && vertical) {
            // The top-left and bottom-right corners lie on the falling diagonal and share one
            // cursor; the other two corners take the opposite one.
            const bool falling = edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
            setCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        } else {
            setCursor(horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        }
    }
    Qt::Edges edges() const { return edges_; }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            QWidget::mousePressEvent(event);
            return;
        }
        // An empty action is skipped, because calling an empty std::function throws. The press is
        // accepted either way, so it does not travel on to the parent.
        if (auto& resize = zelkWindowSystemActions().startResize)
            resize(window(), edges_);
        event->accept();
    }

private:
    Qt::Edges edges_;
};

// Owns the decorations of a frameless window and keeps them placed and on top.
class DecorationFrame : public QObject {
public:
    // The buttons and grips are children of the window, not of this frame. Qt deletes them with
    // the window, so the raw pointers kept here need no cleanup.
    DecorationFrame(QWidget* window, ZelkUnifiedTitlebarMode mode) : QObject(window), window_(window), mode_(mode) {
        setObjectName(QString::fromLatin1(kFrameName));
        buttons_ = new ZelkWindowButtons(window);
        const Qt::Edges all[] = {Qt::TopEdge,
                                 Qt::BottomEdge,
                                 Qt::LeftEdge,
                                 Qt::RightEdge,
                                 Qt::TopEdge | Qt::LeftEdge,
                                 Qt::TopEdge | Qt::RightEdge,
                                 Qt::BottomEdge | Qt::LeftEdge,
                                 Qt::BottomEdge | Qt::RightEdge};
        for (auto edges : all)
            grips_.push_back(new ResizeGrip(edges, window));
        // Installed after the buttons and grips exist, so creating them does not trigger the
        // ChildAdded branch of the filter.
        window->installEventFilter(this);
        layOut();
    }

    ZelkUnifiedTitlebarMode mode() const { return mode_; }
    // layOut() does not read the mode, so a change needs no new placement.
    void setMode(ZelkUnifiedTitlebarMode mode) { mode_ = mode; }

    // Places the decorations by hand from the window's current size, since they belong to no
    // layout of the window. It can be repeated at any time: the result depends on the window's
    // size, state and direction, not on earlier calls.
    void layOut() {
        const QSize size = window_->size();
        const bool rtl = window_->layoutDirection() == Qt::RightToLeft;
        const QSize group = buttons_->sizeHint();
        // The group is 56 wide, so in an 800 wide right-to-left window it starts at 800 - 13 - 56
        // = 731; left to right it starts at 13.
        const int x = rtl ? size.width() - ZelkWindowButtons::leadingMargin - group.width()
                          : ZelkWindowButtons::leadingMargin;
        buttons_->setGeometry(x, ZelkWindowButtons::top, group.width(), group.height());
        buttons_->setVisible(!isFullScreen(window_));
        // The zoom button's tip depends on whether the window is maximised, and a state change
        // arrives here.
        buttons_->updateToolTips();
        const bool resizable = !window_->isMaximized() && !isFullScreen(window_);
        const int t = kGripThickness;
        for (auto* grip : grips_) {
            const Qt::Edges e = grip->edges();
            // Strips stop short of the corners so that each corner square gets its own presses. In
            // an 800 by 600 window the left strip is at (0, 5), 5 by 590, and the bottom-right
            // square at (795, 595), 5 by 5.
            const int left = e.testFlag(Qt::LeftEdge) ? 0 : e.testFlag(Qt::RightEdge) ? size.width() - t : t;
            const int top = e.testFlag(Qt::TopEdge) ? 0 : e.testFlag(Qt::BottomEdge) ? size.height() - t : t;
            const int width = (e.testFlag(Qt::LeftEdge) || e.testFlag(Qt::RightEdge)) ? t : size.width() - 2 * t;
            const int height = (e.testFlag(Qt::TopEdge) || e.testFlag(Qt::BottomEdge)) ? t : size.height() - 2 * t;
            // A window under 10 pixels wide or high would give the strips a negative length, so it
            // is held at 0.
            grip->setGeometry(left, top, std::max(0, width), std::max(0, height));
            grip->setVisible(resizable);
        }
        raise();
    }

    void raise() {
        buttons_->raise();
        for (auto* grip : grips_)
            grip->raise();
    }

protected:
    // Passes every event on, so the window still handles it itself. The delayed raise() uses this
    // frame as its context and is dropped if the frame is destroyed first.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_) {
            switch (event->type()) {
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::LayoutDirectionChange:
            case QEvent::WindowStateChange:
                layOut();
                break;
            case QEvent::ChildAdded:
                // Widgets added later stack above the decorations; put them back on top once the
                // newcomer is in place.
                QTimer::singleShot(0, this, [this] { raise(); });
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_;
    ZelkUnifiedTitlebarMode mode_;
    ZelkWindowButtons* buttons_ = nullptr;
    std::vector<ResizeGrip*> grips_;
};

// Gives nullptr for a null or unconfigured window, which is how callers tell whether the
// decorations exist. Searching direct children only keeps a nested widget's frame from being
// found.
DecorationFrame* frameOf(const QWidget* window) {
    return window ? window->findChild<DecorationFrame*>(QString::fromLatin1(kFrameName), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

// Wraps the store in a QObject so that the window owns it. The store's address stays the same
// until the window is destroyed, which lets the observer, headers and sidebars keep plain pointers
// to it.
class StoreHolder : public QObject {
public:
    explicit StoreHolder(QWidget* window) : QObject(window) { setObjectName(QString::fromLatin1(kStoreName)); }
    ZelkTitlebarMetricsStore store;
};

ZelkWindowSystemActions defaultActions() {
    return ZelkWindowSystemActions{
        [](QWidget* window) {
            // A widget has no window handle before its native window is created; the request then
            // returns false without doing anything.
            QWindow* handle = window ? window->windowHandle() : nullptr;
            return handle && handle->startSystemMove();
        },
        [](QWidget* window, Qt::Edges edges) {
            QWindow* handle = window ? window->windowHandle() : nullptr;
            return handle && handle->startSystemResize(edges);
        },
    };
}

} // namespace

// --- Metrics ---------------------------------------------------------------------------------

ZelkUnifiedTitlebarMetrics ZelkUnifiedTitlebarMetrics::calculate(double trafficLightMaxX, double centerY,
                                                                 double bottomY, bool fullScreen,
                                                                 double fullscreenLeading, double gap,
                                                                 double sidebarVerticalGap) {
    // With no buttons showing, both the leading and the sidebar clearance become the full-screen
    // margin. With a margin of 16 the result is 16, 26, 0, 16.
    if (fullScreen)
        return {fullscreenLeading, 26, 0, fullscreenLeading, true};
    ZelkUnifiedTitlebarMetrics metrics;
    // Rounded up so that content never starts inside the gap. A measured right edge of 69 with a
    // gap of 14 gives 83; the fallback of 93 is used as it is, without adding the gap.
    metrics.leadingClearance =
        trafficLightMaxX > 0 ? std::ceil(trafficLightMaxX + gap) : fallbackLeadingClearance;
    metrics.trafficLightCenterY = centerY > 0 ? centerY : 26;
    metrics.trafficLightBottomY = bottomY > 0 ? bottomY : 23;
    // Built from the bottom edge chosen above, so the fallback counts too: 33 + 14 = 47 when
    // measured, 23 + 14 = 37 when not.
    metrics.sidebarTopClearance = std::ceil(metrics.trafficLightBottomY + sidebarVerticalGap);
    metrics.isFullScreen = false;
    return metrics;
}

// --- Window buttons --------------------------------------------------------------------------

ZelkWindowButton::ZelkWindowButton(ZelkWindowButtonKind kind, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(diameter, diameter);
    // Indexed by the enum's value, as are the colours in paintEvent() and the group's buttons_
    // array, so all of them must keep the order close, minimise, zoom.
    static const char* names[] = {"zelkWindowButton.close", "zelkWindowButton.minimize", "zelkWindowButton.zoom"};
    setObjectName(QString::fromLatin1(names[static_cast<int>(kind)]));
}

void ZelkWindowButton::setGlyphsShown(bool shown) {
    if (glyphsShown_ == shown)
        return;
    glyphsShown_ = shown;
    update();
}

void ZelkWindowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    static const QColor fills[] = {QColor(0xFF, 0x5F, 0x57), QColor(0xFE, 0xBC, 0x2E), QColor(0x28, 0xC8, 0x40)};
    QColor fill = fills[static_cast<int>(kind_)];
    if (isDown())
        fill = fill.darker(125);
    // Half a pixel is taken off each side so that the outline, drawn centred on the circle's edge,
    // stays inside the widget.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(fill.darker(130), 0.8));
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    if (!glyphsShown_)
        return;
    painter.setPen(QPen(QColor(0, 0, 0, 150), 1.3, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = circle.center();
    // For a diameter of 14 this is 3.08, so the cross reaches 3.08 from the centre on each axis
    // and the straight bars 3.08 * 1.2, about 3.7.
    const double r = diameter * 0.22;
    switch (kind_) {
    case ZelkWindowButtonKind::close:
        painter.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
        painter.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
        break;
    case ZelkWindowButtonKind::minimize:
        painter.drawLine(c + QPointF(-r * 1.2, 0), c + QPointF(r * 1.2, 0));
        break;
    case ZelkWindowButtonKind::zoom:
        painter.drawLine(c + QPointF(-r * 1.2, 0), c + QPointF(r * 1.2, 0));
        painter.drawLine(c + QPointF(0, -r * 1.2), c + QPointF(0, r * 1.2));
        break;
    }
}

ZelkWindowButtons::ZelkWindowButtons(QWidget* window) : QWidget(window) {
    setObjectName(QString::fromLatin1(kButtonsName));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    const ZelkWindowButtonKind kinds[] = {ZelkWindowButtonKind::close, ZelkWindowButtonKind::minimize,
                                          ZelkWindowButtonKind::zoom};
    for (int i = 0; i < 3; ++i) {
        buttons_[i] = new ZelkWindowButton(kinds[i], this);
        row->addWidget(buttons_[i]);
    }
    // The group is the context object of these connections and a child of the window, so the
    // captured window pointer is not used after the window is gone.
    QObject::connect(buttons_[0], &QAbstractButton::clicked, this, [window] { window->close(); });
    QObject::connect(buttons_[1], &QAbstractButton::clicked, this, [window] { window->showMinimized(); });
    QObject::connect(buttons_[2], &QAbstractButton::clicked, this, [window] { zelkZoomWindow(window); });
    // Three buttons of 14 and two gaps of 7 make 56 by 14. layOut() reads this size through the
    // size hint.
    setFixedSize(3 * ZelkWindowButton::diameter + 2 * spacing, ZelkWindowButton::diameter);
    updateToolTips();
}

void ZelkWindowButtons::updateToolTips() {
    const ZelkLanguage language = zelkQtLanguage();
    const auto tip = [language](std::string_view en, std::string_view tr) {
        return QString::fromStdString(zelkText(en, tr, std::nullopt, language));
    };
    buttons_[0]->setToolTip(tip("Close", "Kapat"));
    buttons_[1]->setToolTip(tip("Minimise", "Simge Durumuna Küçült"));
    const QWidget* window = parentWidget();
    buttons_[2]->setToolTip(window && window->isMaximized() ? tip("Restore", "Önceki Boyut")
                                                            : tip("Maximise", "Ekranı Kapla"));
}

ZelkWindowButton* ZelkWindowButtons::button(ZelkWindowButtonKind kind) const {
    return buttons_[static_cast<int>(kind)];
}

bool ZelkWindowButtons::event(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        updateToolTips();
    // Moving from the group onto one of its buttons sends the group no Leave, since the pointer is
    // still within it. Handling this here rather than in each button keeps all three glyphs shown
    // while the pointer crosses the row.
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        for (auto* button : buttons_)
            button->setGlyphsShown(event->type() == QEvent::Enter);
    }
    return QWidget::event(event);
}

ZelkWindowButton* zelkWindowButton(const QWidget* window, ZelkWindowButtonKind kind) {
    if (!window)
        return nullptr;
    auto* group = window->findChild<ZelkWindowButtons*>(QString::fromLatin1(kButtonsName), Qt::FindDirectChildrenOnly);
    return group ? group->button(kind) : nullptr;
}

ZelkWindowSystemActions& zelkWindowSystemActions() {
    // Made on first use and shared by all windows. Grips and drag areas look it up at each
    // request, so a replaced action takes effect at once.
    static ZelkWindowSystemActions actions = defaultActions();
    return actions;
}

void zelkResetWindowSystemActions() {
    zelkWindowSystemActions() = defaultActions();
}

void zelkZoomWindow(QWidget* window) {
    if (!window)
        return;
    if (window->isMaximized())
        window->showNormal();
    else
        window->showMaximized();
}

void zelkPerformTitlebarDoubleClick(QWidget* window) {
    if (!window)
        return;
    // Stands when there is no defaults service; value_or() covers a service without a stored
    // value. The comparisons below are case-sensitive, so "minimize" would zoom.
    std::string action = "Maximize";
    if (const auto& defaults = platform::services().defaults)
        action = defaults->string(kDoubleClickDefault).value_or("Maximize");
    if (action == "Minimize")
        window->showMinimized();
    else if (action != "None")
        zelkZoomWindow(window);
}

// --- Configuring and measuring ---------------------------------------------------------------

void zelkConfigureUnifiedTitlebar(QWidget* window, ZelkUnifiedTitlebarMode mode) {
    if (!window)
        return;
    // An existing frame marks the window as configured. Without this check a second call would add
    // another set of buttons and grips.
    if (auto* frame = frameOf(window)) {
        frame->setMode(mode);
        return;
    }
    if (!window->windowFlags().testFlag(Qt::FramelessWindowHint)) {
        // Changing the flags of a shown window hides it; show it again as it was.
        const bool wasVisible = window->isVisible();
        window->setWindowFlag(Qt::FramelessWindowHint, true);
        if (wasVisible)
            window->show();
    }
    new DecorationFrame(window, mode);
}

std::optional<ZelkUnifiedTitlebarMode> zelkUnifiedTitlebarMode(const QWidget* window) {
    if (auto* frame = frameOf(window))
        return frame->mode();
    return std::nullopt;
}

// Starts from zeros and lets calculate() replace what was not measured, so a window without usable
// buttons gets the fallbacks instead of an error.
ZelkUnifiedTitlebarMetrics zelkMeasureTitlebarMetrics(const QWidget* window, double fullscreenLeading, double gap) {
    const double verticalGap = ZelkUnifiedTitlebarMetrics::sidebarTrafficLightVerticalGap;
    if (!window)
        return ZelkUnifiedTitlebarMetrics::calculate(0, 0, 0, false, fullscreenLeading, gap, verticalGap);
    if (isFullScreen(window))
        return ZelkUnifiedTitlebarMetrics::calculate(0, 0, 0, true, fullscreenLeading, gap, verticalGap);
    double right = 0, centre = 0, bottom = 0;
    const bool rtl = window->layoutDirection() == Qt::RightToLeft;
    for (auto kind : {ZelkWindowButtonKind::close, ZelkWindowButtonKind::minimize, ZelkWindowButtonKind::zoom}) {
        const ZelkWindowButton* button = zelkWindowButton(window, kind);
        // isVisibleTo() asks whether the button would show if the window did, so measuring also
        // works before the window is first shown.
        if (!button || !button->parentWidget() || !button->isVisibleTo(window) || button->width() <= 0 ||
            button->height() <= 0)
            continue;
        const QPoint origin = button->mapTo(window, QPoint(0, 0));
        const double top = origin.y();
        const double bottomEdge = origin.y() + button->height();
        // Distances are measured from the leading edge, which is the right one in right-to-left.
        const double trailingEdge = rtl ? window->width() - origin.x() : origin.x() + button->width();
        // The button farthest from the leading edge wins. Left to right, zoom starts at 13 + 2 *
        // (14 + 7) = 55 and ends at 69; in an 800 wide right-to-left window it starts at 731, and
        // 800 - 731 is again 69.
        right = std::max(right, trailingEdge);
        bottom = std::max(bottom, bottomEdge);
        // The buttons share one row, so it does not matter which one sets this last: (19 + 33) / 2
        // = 26.
        centre = (top + bottomEdge) / 2;
    }
    return ZelkUnifiedTitlebarMetrics::calculate(right, centre, bottom, false, fullscreenLeading, gap, verticalGap);
}

// --- Observer and store ----------------------------------------------------------------------

ZelkTitlebarObserver::ZelkTitlebarObserver(QWidget* window, ZelkUnifiedTitlebarMode mode, double fullscreenLeading,
                                           double trafficLightGap,
                                           std::function<void(const ZelkUnifiedTitlebarMetrics&)> onMetricsChange)
    : QObject(window), window_(window), fullscreenLeading_(fullscreenLeading), trafficLightGap_(trafficLightGap),
      onMetricsChange_(std::move(onMetricsChange)) {
    // Comes first because report() measures the buttons that this call creates. The window must
    // not be null: the next line uses it directly.
    zelkConfigureUnifiedTitlebar(window, mode);
    window->installEventFilter(this);
    watchScreen();
    report();
    // Once more after the window's first layout has settled.
    QTimer::singleShot(0, this, [this] { report(); });
}

void ZelkTitlebarObserver::report() {
    if (!window_)
        return;
    // Qt runs the most recently installed event filter first, so this observer sees a resize
    // before the frame does. Placing the decorations here keeps the measurement from using their
    // old positions.
    if (auto* frame = frameOf(window_))
        frame->layOut();
    const auto metrics = zelkMeasureTitlebarMetrics(window_, fullscreenLeading_, trafficLightGap_);
    // Also ends a loop: new metrics change a header's margins, which causes a LayoutRequest, which
    // leads back here with the same values.
    if (lastReported_ && *lastReported_ == metrics)
        return;
    // Stored before the callback runs, so a report() triggered from within it compares against the
    // new value.
    lastReported_ = metrics;
    if (onMetricsChange_)
        onMetricsChange_(metrics);
}

// Does nothing while there is no native window yet, and is tried again on Show and WinIdChange.
// The flag keeps those repeats from connecting the signal twice.
void ZelkTitlebarObserver::watchScreen() {
    if (screenWatched_ || !window_ || !window_->windowHandle())
        return;
    screenWatched_ = true;
    QObject::connect(window_->windowHandle(), &QWindow::screenChanged, this, [this](QScreen*) { report(); });
}

bool ZelkTitlebarObserver::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::WinIdChange:
            watchScreen();
            report();
            break;
        case QEvent::Resize:
        case QEvent::WindowStateChange:
        case QEvent::LayoutDirectionChange:
        case QEvent::LayoutRequest:
            report();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// The window must not be null. When a store already exists the other arguments go unused; the mode
// of such a window is changed through zelkConfigureUnifiedTitlebar().
ZelkTitlebarMetricsStore& zelkUnifiedTitlebarWindow(QWidget* window, ZelkUnifiedTitlebarMode mode,
                                                    double fullscreenLeading, double trafficLightGap) {
    if (auto* existing = window->findChild<StoreHolder*>(QString::fromLatin1(kStoreName), Qt::FindDirectChildrenOnly))
        return existing->store;
    auto* holder = new StoreHolder(window);
    ZelkTitlebarMetricsStore* store = &holder->store;
    // The observer belongs to the window, so the pointer is not kept. Its constructor reports
    // straight away, which is why the store has to exist before this line.
    new ZelkTitlebarObserver(window, mode, fullscreenLeading, trafficLightGap,
                             [store](const ZelkUnifiedTitlebarMetrics& metrics) {
                                 if (!(store->metrics.get() == metrics))
                                     store->metrics = metrics;
                             });
    return *store;
}

ZelkTitlebarMetricsStore* zelkTitlebarMetricsStore(const QWidget* widget) {
    if (!widget)
        return nullptr;
    // For a widget without a parent this is the widget itself, so a header not yet placed in a
    // window normally finds no store.
    const QWidget* window = widget->window();
    auto* holder = window->findChild<StoreHolder*>(QString::fromLatin1(kStoreName), Qt::FindDirectChildrenOnly);
    return holder ? &holder->store : nullptr;
}

// --- Drag area, header, sidebar --------------------------------------------------------------

ZelkWindowDragArea::ZelkWindowDragArea(QWidget* parent) : QWidget(parent) {}

// Only notes the press; the move request waits for the pointer to move, so a plain click or double
// click does not start a drag. Accepting the event makes this widget receive the moves that
// follow.
void ZelkWindowDragArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    event->accept();
}

void ZelkWindowDragArea::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // The window manager takes the pointer from here on; one request per press.
    pressed_ = false;
    if (auto& move = zelkWindowSystemActions().startMove)
        move(window());
    event->accept();
}

void ZelkWindowDragArea::mouseReleaseEvent(QMouseEvent* event) {
    pressed_ = false;
    QWidget::mouseReleaseEvent(event);
}

void ZelkWindowDragArea::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The second press of a double click arrives as this event instead of a press. With the flag
    // cleared, moving the pointer while the button is still held does not start a drag.
    pressed_ = false;
    zelkPerformTitlebarDoubleClick(window());
    event->accept();
}

ZelkUnifiedHeaderBar::ZelkUnifiedHeaderBar(QWidget* content, double minHeight, double trailingPadding,
                                           double verticalPadding, QColor backgroundColor, QWidget* parent)
    : ZelkWindowDragArea(parent), content_(content), trailingPadding_(trailingPadding),
      verticalPadding_(verticalPadding), background_(backgroundColor) {
    setObjectName(QStringLiteral("zelkUnifiedHeaderBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumHeight(static_cast<int>(std::ceil(minHeight)));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);
    // The content may be null, which leaves a bar that is drag area throughout. Adding it to the
    // layout makes it a child of this bar.
    if (content_)
        row->addWidget(content_, 1, Qt::AlignVCenter);
    // Needs the layout created above, as apply() sets its margins. Until a store is found, the
    // default metrics leave 93 on the leading side.
    apply(metrics_);
}

void ZelkUnifiedHeaderBar::apply(const ZelkUnifiedTitlebarMetrics& metrics) {
    metrics_ = metrics;
    const int vertical = static_cast<int>(std::lround(verticalPadding_));
    // Layout margins follow the layout direction: "left" is the leading side here.
    layout()->setContentsMargins(static_cast<int>(std::ceil(metrics.leadingClearance)), vertical,
                                 static_cast<int>(std::lround(trailingPadding_)), vertical);
}

// Links the bar to the store of the window it is in now. It runs on several kinds of event, so it
// returns early when the store is unchanged, and it switches over when the bar has moved to
// another window.
void ZelkUnifiedHeaderBar::attach() {
    ZelkTitlebarMetricsStore* store = zelkTitlebarMetricsStore(this);
    if (store == store_)
        return;
    store_ = store;
    subscription_.reset();
    if (!store_) {
        apply(ZelkUnifiedTitlebarMetrics{});
        return;
    }
    // Takes the store's present value directly, so the bar is right at once rather than after the
    // next change.
    apply(store_->metrics.get());
    subscription_ = store_->metrics.subscribe([this](const ZelkUnifiedTitlebarMetrics& m) { apply(m); });
}

bool ZelkUnifiedHeaderBar::event(QEvent* event) {
    // ParentChange reports a new parent of this bar itself. When an ancestor is moved into another
    // window instead, the Show that follows is what brings the bar to the right store.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show ||
        event->type() == QEvent::Polish)
        attach();
    if (event->type() == QEvent::Show)
        raise();
    return ZelkWindowDragArea::event(event);
}

void ZelkUnifiedHeaderBar::paintEvent(QPaintEvent*) {
    // The default background is fully transparent, so nothing is painted and what lies behind the
    // bar shows through.
    if (background_.alpha() == 0)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), background_);
}

ZelkSidebarTitlebarClearance::ZelkSidebarTitlebarClearance(QWidget* content, double extraTop, QWidget* parent)
    : QWidget(parent), extraTop_(extraTop) {
    auto* column = new QVBoxLayout(this);
    // Uses the default clearance of 37 until attach() runs, so the content does not start at the
    // very top. extraTop is added before rounding up.
    column->setContentsMargins(0, static_cast<int>(std::ceil(extraTop_ + ZelkUnifiedTitlebarMetrics{}.sidebarTopClearance)),
                               0, 0);
    if (content)
        column->addWidget(content);
}

void ZelkSidebarTitlebarClearance::attach() {
    ZelkTitlebarMetricsStore* store = zelkTitlebarMetricsStore(this);
    if (store == store_)
        return;
    store_ = store;
    subscription_.reset();
    // Used both for the immediate update and as the subscriber, which outlives this call; it
    // therefore captures just this. An extraTop of 8 with a clearance of 47 gives a top margin of
    // 55.
    const auto apply = [this](const ZelkUnifiedTitlebarMetrics& metrics) {
        layout()->setContentsMargins(0, static_cast<int>(std::ceil(extraTop_ + metrics.sidebarTopClearance)), 0, 0);
    };
    // Without a store the margin returns to the default metrics, so a sidebar taken out of a
    // configured window does not keep that window's clearance.
    apply(store_ ? store_->metrics.get() : ZelkUnifiedTitlebarMetrics{});
    if (store_)
        subscription_ = store_->metrics.subscribe(apply);
}

bool ZelkSidebarTitlebarClearance::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show || event->type() == QEvent::Polish)
        attach();
    return QWidget::event(event);
}
