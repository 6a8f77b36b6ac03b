#pragma once
// Windows that draw their own header: the window is frameless, the kit draws the close, minimise
// and zoom buttons at the leading edge of the header, measures where they end (the metrics), and
// keeps the metrics current while the window resizes, changes screen or enters full screen. The
// header bar starts its content right of the buttons; its empty parts move the window through the
// window manager, and a double click does what the user default "AppleActionOnDoubleClick" says.
// The window's edges and corners resize it through the window manager.
#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QWidget>

#include "ZelkKit/Utilities/ZelkPublished.hpp"

enum class ZelkUnifiedTitlebarMode { unifiedHeader, fullHeightSidebar };

struct ZelkUnifiedTitlebarMetrics {
    // Where header content may start, from the window's leading edge.
    double leadingClearance = 93;
    // The window buttons' vertical centre and bottom edge, from the window's top.
    double trafficLightCenterY = 26;
    double trafficLightBottomY = 33;
    // The top inset a sidebar needs to clear the buttons.
    double sidebarTopClearance = 37;
    bool isFullScreen = false;

    static constexpr double standardHeight = 52;
    static constexpr double fallbackLeadingClearance = 93;
    static constexpr double fullscreenLeadingMargin = 16;
    static constexpr double trafficLightGap = 14;
    static constexpr double sidebarTrafficLightVerticalGap = 14;

    // The metrics for measured buttons. A right edge, centre or bottom of 0 or less means nothing
    // was measured and takes the fallback (93, 26, 23).
    static ZelkUnifiedTitlebarMetrics calculate(double trafficLightMaxX, double trafficLightCenterY,
                                                double trafficLightBottomY, bool isFullScreen,
                                                double fullscreenLeading, double gap, double sidebarVerticalGap);

    friend bool operator==(const ZelkUnifiedTitlebarMetrics&, const ZelkUnifiedTitlebarMetrics&) = default;
};

// --- The kit's window buttons ----------------------------------------------------------------

enum class ZelkWindowButtonKind { close, minimize, zoom };

// One round window button. The group shows its glyphs while the pointer is over any of them.
class ZelkWindowButton : public QAbstractButton {
public:
    ZelkWindowButton(ZelkWindowButtonKind kind, QWidget* parent = nullptr);
    ZelkWindowButtonKind kind() const { return kind_; }
    void setGlyphsShown(bool shown);

    static constexpr int diameter = 14;
    QSize sizeHint() const override { return {diameter, diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZelkWindowButtonKind kind_;
    bool glyphsShown_ = false;
};

// The three buttons in a row, placed by the kit at the window's top leading corner.
class ZelkWindowButtons : public QWidget {
public:
    explicit ZelkWindowButtons(QWidget* window);
    ZelkWindowButton* button(ZelkWindowButtonKind kind) const;

    // Their place in the window: 13 from the leading edge, 7 apart, centred 26 below the top.
    static constexpr int leadingMargin = 13;
    static constexpr int spacing = 7;
    static constexpr int top = 19;

    // Tool tips in the interface language (zelkQtLanguage()); the zoom button's says what it does
    // now: maximise, or restore a maximised window.
    void updateToolTips();

protected:
    bool event(QEvent* event) override;

private:
    ZelkWindowButton* buttons_[3] = {};
};

// The kit's buttons of a configured window (nullptr when the window has none).
ZelkWindowButton* zelkWindowButton(const QWidget* window, ZelkWindowButtonKind kind);

// What the kit asks of the window manager. Tests replace the members to record the requests; the
// defaults go through QWindow.
struct ZelkWindowSystemActions {
    std::function<bool(QWidget* window)> startMove;
    std::function<bool(QWidget* window, Qt::Edges edges)> startResize;
};
ZelkWindowSystemActions& zelkWindowSystemActions();
// Puts back the QWindow-based actions.
void zelkResetWindowSystemActions();

// Zoom: maximised windows return to their normal size, others are maximised.
void zelkZoomWindow(QWidget* window);
// What a double click on a header does: "Minimize" minimises, "None" does nothing, anything else
// (and nothing stored) zooms. Read from the user default "AppleActionOnDoubleClick" each time.
void zelkPerformTitlebarDoubleClick(QWidget* window);

// --- Configuring and measuring ---------------------------------------------------------------

// Makes the window frameless with the kit's buttons and resize edges. Configuring again changes
// only the mode; the buttons and edges are made once.
void zelkConfigureUnifiedTitlebar(QWidget* window, ZelkUnifiedTitlebarMode mode);
// The window's mode, when it has been configured.
std::optional<ZelkUnifiedTitlebarMode> zelkUnifiedTitlebarMode(const QWidget* window);

// Measures the kit's buttons of the window (the visible ones with a size); in full screen the
// full-screen metrics.
ZelkUnifiedTitlebarMetrics zelkMeasureTitlebarMetrics(const QWidget* window, double fullscreenLeading,
                                                      double gap);

// Observable metrics; changed only when a measurement differs.
class ZelkTitlebarMetricsStore {
public:
    zelk::Published<ZelkUnifiedTitlebarMetrics> metrics{ZelkUnifiedTitlebarMetrics{}};
};

// Watches a window (resize, state, screen and layout-direction changes, layout passes) and
// passes each new measurement on, never the same twice in a row. Configures the window when it
// starts watching it. Lives as a child of the window.
class ZelkTitlebarObserver : public QObject {
public:
    ZelkTitlebarObserver(QWidget* window, ZelkUnifiedTitlebarMode mode, double fullscreenLeading,
                         double trafficLightGap,
                         std::function<void(const ZelkUnifiedTitlebarMetrics&)> onMetricsChange);
    void report();
    std::optional<ZelkUnifiedTitlebarMetrics> lastReported() const { return lastReported_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchScreen();

    QPointer<QWidget> window_;
    double fullscreenLeading_;
    double trafficLightGap_;
    std::function<void(const ZelkUnifiedTitlebarMetrics&)> onMetricsChange_;
    std::optional<ZelkUnifiedTitlebarMetrics> lastReported_;
    bool screenWatched_ = false;
};

// Configures the window and gives it a metrics store kept current by an observer; headers and
// sidebars inside the window read it. Calling it again returns the same store.
ZelkTitlebarMetricsStore& zelkUnifiedTitlebarWindow(QWidget* window,
                                                    ZelkUnifiedTitlebarMode mode = ZelkUnifiedTitlebarMode::unifiedHeader,
                                                    double fullscreenLeading = 16, double trafficLightGap = 14);
// The store of the window that `widget` is in, when that window was set up by the call above.
ZelkTitlebarMetricsStore* zelkTitlebarMetricsStore(const QWidget* widget);

// --- Header, drag area and sidebar clearance -------------------------------------------------

// An area that behaves like a title bar: a drag moves the window, a double click runs the
// double-click action. Children that take the mouse keep it.
class ZelkWindowDragArea : public QWidget {
public:
    explicit ZelkWindowDragArea(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

// The header row: its content padded on the leading side by the window's leading clearance, on
// the trailing side and vertically by the given paddings, at least `minHeight` high, on a
// background colour; its empty parts are a drag area.
class ZelkUnifiedHeaderBar : public ZelkWindowDragArea {
public:
    ZelkUnifiedHeaderBar(QWidget* content, double minHeight = 52, double trailingPadding = 18,
                         double verticalPadding = 8, QColor backgroundColor = Qt::transparent,
                         QWidget* parent = nullptr);
    QWidget* content() const { return content_; }
    ZelkUnifiedTitlebarMetrics metrics() const { return metrics_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void attach();
    void apply(const ZelkUnifiedTitlebarMetrics& metrics);

    QWidget* content_;
    double trailingPadding_;
    double verticalPadding_;
    QColor background_;
    ZelkUnifiedTitlebarMetrics metrics_;
    ZelkTitlebarMetricsStore* store_ = nullptr;
    zelk::Subscription subscription_;
};

// A sidebar's content padded at the top by `extraTop` plus the window's sidebar clearance.
class ZelkSidebarTitlebarClearance : public QWidget {
public:
    ZelkSidebarTitlebarClearance(QWidget* content, double extraTop = 0, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;

private:
    void attach();
    double extraTop_;
    ZelkTitlebarMetricsStore* store_ = nullptr;
    zelk::Subscription subscription_;
};
