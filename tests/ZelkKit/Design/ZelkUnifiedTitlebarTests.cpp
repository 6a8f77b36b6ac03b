/*
 * Checks the unified titlebar from three sides: the metrics calculation on bare numbers, a shown
 * window whose metrics are measured from its own buttons, and a sidebar that takes its top margin
 * from the window's metrics. The fixture builds a window for each of its tests, replaces the
 * system move and resize actions with recorders, and subscribes to the store that publishes the
 * metrics. The tests then resize, mirror, or send mouse events and compare the store, the header
 * and the recorded calls. Where a change arrives through the event loop, they run processEvents
 * before comparing.
 */
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "Support/TestEnvironment.hpp"
#include "Support/ui/ImageCompare.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkQtLanguage.hpp"
#include "ZelkKit/Design/ZelkUnifiedTitlebar.hpp"
#include "platform/Services.hpp"

namespace {

using Metrics = ZelkUnifiedTitlebarMetrics;

// Without moc, findChild<T> matches any QWidget: look the groups up by their real type.
int countButtonGroups(QWidget* window) {
    int count = 0;
    // findChildren searches all descendants, not just direct children, so a second group nested
    // deeper in the window is counted too.
    for (auto* child : window->findChildren<QWidget*>())
        count += dynamic_cast<ZelkWindowButtons*>(child) != nullptr;
    return count;
}
// Gives the first group found, or null when the window has none. The callers below use the result
// without a check, so the window must already have its buttons.
ZelkWindowButtons* buttonsOf(QWidget* window) {
    for (auto* child : window->findChildren<QWidget*>())
        if (auto* group = dynamic_cast<ZelkWindowButtons*>(child))
            return group;
    return nullptr;
}

// The fourth value is the third plus the vertical gap: 33 + 14 = 47 when measured, 23 + 14 = 37
// with the fallback.
TEST(TitlebarMetrics, CalculateRuleAndDefaults) {
    // Buttons ending at 69.5 with a gap of 14 give the ceiling of 83.5.
    EXPECT_EQ(Metrics::calculate(69.5, 26, 33, false, 16, 14, 14), (Metrics{84, 26, 33, 47, false}));
    // Nothing measured: the fallbacks.
    EXPECT_EQ(Metrics::calculate(0, 0, 0, false, 16, 14, 14), (Metrics{93, 26, 23, 37, false}));
    // Negative measurements count as unmeasured, just as zero does; otherwise the clearance here
    // would come out as -3 + 14 = 11.
    EXPECT_EQ(Metrics::calculate(-3, -1, -2, false, 16, 14, 14), (Metrics{93, 26, 23, 37, false}));
    // Full screen ignores the buttons.
    EXPECT_EQ(Metrics::calculate(70, 10, 20, true, 16, 14, 14), (Metrics{16, 26, 0, 16, true}));
    // The default value is not the same as the result for nothing measured: its third field is 33
    // where calculate gives 23.
    EXPECT_EQ(Metrics{}, (Metrics{93, 26, 33, 37, false}));
    // Pins the constants that the rows above write as plain numbers: 16, 14 and 14 go in, and 93
    // comes back when no buttons were measured.
    EXPECT_EQ(Metrics::standardHeight, 52);
    EXPECT_EQ(Metrics::fallbackLeadingClearance, 93);
    EXPECT_EQ(Metrics::fullscreenLeadingMargin, 16);
    EXPECT_EQ(Metrics::trafficLightGap, 14);
    EXPECT_EQ(Metrics::sidebarTrafficLightVerticalGap, 14);
}

// A window with the studio's header: a title on the left and a tag on the right.
class TitlebarWindowTest : public testing::Test {
protected:
    // The order counts: the recorders are installed before a window exists, and the subscription
    // is made before the window is shown, so that metrics published during the first layout are
    // recorded as well.
    void SetUp() override {
        zelk::test::reinstallServices();
        moves.clear();
        resizes.clear();
        // This overwrites an object shared beyond the fixture, and the lambdas capture this, so
        // TearDown has to reset it before the fixture is destroyed.
        zelkWindowSystemActions() = ZelkWindowSystemActions{
            [this](QWidget* w) {
                moves.push_back(w);
                return true;
            },
            [this](QWidget*, Qt::Edges edges) {
                resizes.push_back(edges);
                return true;
            },
        };
        window = std::make_unique<ZelkGroundBackground>(ZelkProductPalette::deepCobalt);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        title = zelkPlainLabel("ZelkDisplay");
        QPalette colors = title->palette();
        colors.setColor(QPalette::WindowText, Qt::white);
        title->setPalette(colors);
        row->addWidget(title);
        // Takes up the spare width and keeps the title at the leading edge, so that the title's x
        // is the leading clearance itself.
        row->addStretch(1);
        header = new ZelkUnifiedHeaderBar(content, 52, 18, 8, Qt::transparent);
        column->addWidget(header);
        column->addStretch(1);
        // The address is kept because a later call for the same window must return the same store.
        // The 16 and 14 are the full-screen margin and button gap that the tests pass again when
        // they measure directly.
        store = &zelkUnifiedTitlebarWindow(window.get(), ZelkUnifiedTitlebarMode::unifiedHeader, 16, 14);
        subscription = store->metrics.subscribe([this](const Metrics& m) { published.push_back(m); });
        window->resize(800, 300);
        window->show();
        QApplication::processEvents();
    }
    // The subscription ends first, because its callback writes into this fixture and the store is
    // reached through the window. The recorders go last, when the window that could call them is
    // gone.
    void TearDown() override {
        subscription.reset();
        window.reset();
        zelkResetWindowSystemActions();
    }
    // Delivers the event straight to the target, without the window system's hit testing. The
    // point is in the target's coordinates. The last argument is what is still held down, so a
    // release passes NoButton.
    void mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons = Qt::LeftButton) {
        QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    // Owns the widget tree; title and header are borrowed pointers into it and are valid until
    // TearDown.
    std::unique_ptr<QWidget> window;
    QLabel* title = nullptr;
    ZelkUnifiedHeaderBar* header = nullptr;
    ZelkTitlebarMetricsStore* store = nullptr;
    // Values in order of publication; an unchanged size shows that a step published nothing new.
    std::vector<Metrics> published;
    zelk::Subscription subscription;
    std::vector<QWidget*> moves;
    std::vector<Qt::Edges> resizes;
};

TEST_F(TitlebarWindowTest, MetricsComeFromTheDrawnButtons) {
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    ZelkWindowButton* zoom = zelkWindowButton(window.get(), ZelkWindowButtonKind::zoom);
    ASSERT_NE(zoom, nullptr);
    // QRect::right() is left + width - 1, so the check below adds 1 to get the edge itself: 69,
    // not 68.
    const QRect zoomRect(zoom->mapTo(window.get(), QPoint(0, 0)), zoom->size());
    // The buttons end at 69 and are centred 26 below the top: clearance ceil(69 + 14) = 83.
    EXPECT_EQ(zoomRect.right() + 1, 69);
    // The buttons' top is at 19, as checked further down, and they are 14 high: centre 19 + 7 =
    // 26, bottom 19 + 14 = 33, and 33 + 14 = 47 with the vertical gap.
    const Metrics measured{83, 26, 33, 47, false};
    // Reads one value by three routes: a direct measurement, the store, and the header. The
    // title's x then shows that the header really lays out its content from the clearance.
    EXPECT_EQ(zelkMeasureTitlebarMetrics(window.get(), 16, 14), measured);
    EXPECT_EQ(store->metrics.get(), measured);
    EXPECT_EQ(header->metrics(), measured);
    EXPECT_EQ(title->mapTo(window.get(), QPoint(0, 0)).x(), 83);

    // A second width: the buttons stay at the leading edge, nothing new is published.
    const auto before = published.size();
    window->resize(1200, 400);
    QApplication::processEvents();
    EXPECT_EQ(store->metrics.get(), measured);
    EXPECT_EQ(published.size(), before);
    EXPECT_EQ(zelkWindowButton(window.get(), ZelkWindowButtonKind::close)->mapTo(window.get(), QPoint(0, 0)),
              QPoint(13, 19));

    // Right to left: the buttons move to the right edge and are measured from there.
    window->setLayoutDirection(Qt::RightToLeft);
    QApplication::processEvents();
    // The inset of 13 is mirrored: 1200 less the inset and the button's width puts its left side
    // at 1173.
    EXPECT_EQ(zelkWindowButton(window.get(), ZelkWindowButtonKind::close)->mapTo(window.get(), QPoint(0, 0)).x(),
              1200 - 13 - 14);
    EXPECT_EQ(store->metrics.get(), measured);
    window->setLayoutDirection(Qt::LeftToRight);

    // Full screen: buttons hidden, the full-screen metrics; back again, the measured ones.
    window->showFullScreen();
    QApplication::processEvents();
    EXPECT_EQ(store->metrics.get(), (Metrics{16, 26, 0, 16, true}));
    EXPECT_EQ(header->metrics().leadingClearance, 16);
    EXPECT_FALSE(zelkWindowButton(window.get(), ZelkWindowButtonKind::close)->isVisible());
    window->showNormal();
    QApplication::processEvents();
    EXPECT_EQ(store->metrics.get(), measured);

    // Hidden buttons are not measured.
    buttonsOf(window.get())->setVisible(false);
    EXPECT_EQ(zelkMeasureTitlebarMetrics(window.get(), 16, 14), (Metrics{93, 26, 23, 37, false}));

    QImage render = zelk::test::renderWidget(*window);
    // The buttons must be visible again before the second render, or the pixel checked below would
    // show only the header.
    buttonsOf(window.get())->setVisible(true);
    render = zelk::test::renderWidget(*window);
    zelk::test::saveRender(render.copy(0, 0, render.width(), 60), "titlebar-header");
    // The close button is drawn red where it is measured.
    const QColor close = zelk::test::pixelAt(render, 20, 26);
    // The pixel at (20, 26) is the middle of the close button: 13 + 7 across and 19 + 7 down.
    EXPECT_GT(close.red(), 200);
    EXPECT_LT(close.green(), 130);
}

// SetUp has already prepared this window, so neither call here is the first. The last mode wins,
// while the button group and the store stay the same objects.
TEST_F(TitlebarWindowTest, ConfiguringTwiceMakesTheButtonsOnce) {
    zelkConfigureUnifiedTitlebar(window.get(), ZelkUnifiedTitlebarMode::unifiedHeader);
    zelkConfigureUnifiedTitlebar(window.get(), ZelkUnifiedTitlebarMode::fullHeightSidebar);
    EXPECT_EQ(countButtonGroups(window.get()), 1);
    EXPECT_EQ(zelkUnifiedTitlebarMode(window.get()), ZelkUnifiedTitlebarMode::fullHeightSidebar);
    EXPECT_EQ(&zelkUnifiedTitlebarWindow(window.get()), store);
}

TEST_F(TitlebarWindowTest, DragMovesTheWindowAndDoubleClickFollowsTheDefault) {
    // Pressing on the empty header (and on its label) and moving starts one system move.
    mouse(header, QEvent::MouseButtonPress, {400, 20});
    mouse(header, QEvent::MouseMove, {410, 22});
    // The first move has already handed the drag over, so this one must not ask for a second
    // system move.
    mouse(header, QEvent::MouseMove, {420, 24});
    mouse(header, QEvent::MouseButtonRelease, {420, 24}, Qt::NoButton);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], window.get());
    mouse(title, QEvent::MouseButtonPress, {2, 2});
    mouse(title, QEvent::MouseMove, {8, 2});
    EXPECT_EQ(moves.size(), 2u);
    // A press and release without movement moves nothing.
    mouse(header, QEvent::MouseButtonPress, {400, 20});
    mouse(header, QEvent::MouseButtonRelease, {400, 20}, Qt::NoButton);
    EXPECT_EQ(moves.size(), 2u);

    auto& defaults = *platform::services().defaults;
    // A stored value and the window state expected after a double click; nullopt means that the
    // key is removed, not that it is empty.
    struct Row {
        std::optional<std::string> stored;
        bool minimised;
        bool maximised;
    };
    // Among these rows only the exact word "Minimize" minimises and only "None" does nothing. A
    // missing value, an unknown one and the lower-case spelling all maximise.
    const Row rows[] = {
        {std::nullopt, false, true}, {"Maximize", false, true}, {"Minimize", true, false},
        {"None", false, false},      {"minimize", false, true}, {"Fill", false, true},
    };
    for (const auto& row : rows) {
        // Clears the state left by the row before; without this, "None" would find the window
        // still minimised by "Minimize".
        window->showNormal();
        QApplication::processEvents();
        if (row.stored)
            defaults.setString("AppleActionOnDoubleClick", *row.stored);
        else
            defaults.remove("AppleActionOnDoubleClick");
        mouse(header, QEvent::MouseButtonDblClick, {400, 20});
        QApplication::processEvents();
        EXPECT_EQ(window->isMinimized(), row.minimised) << row.stored.value_or("(none)");
        EXPECT_EQ(window->isMaximized(), row.maximised) << row.stored.value_or("(none)");
    }
    // Still the two moves from the drags: no double click started another.
    EXPECT_EQ(moves.size(), 2u);
}

TEST_F(TitlebarWindowTest, EdgesResizeThroughTheWindowManager) {
    // The grips share one object name, so the corner is found by position: (798, 298) is just
    // inside the 800 by 300 window. geometry() is in the parent's coordinates, so this needs a
    // parent that starts at the window's origin.
    QWidget* bottomRight = nullptr;
    for (auto* child : window->findChildren<QWidget*>("zelkResizeGrip"))
        if (child->geometry().contains(QPoint(798, 298)))
            bottomRight = child;
    ASSERT_NE(bottomRight, nullptr);
    // A press alone is enough; the resize is handed over without waiting for a move.
    mouse(bottomRight, QEvent::MouseButtonPress, {1, 1});
    ASSERT_EQ(resizes.size(), 1u);
    EXPECT_EQ(resizes[0], Qt::BottomEdge | Qt::RightEdge);
    // The window buttons work: zoom maximises and restores, minimise minimises.
    zelkWindowButton(window.get(), ZelkWindowButtonKind::zoom)->click();
    EXPECT_TRUE(window->isMaximized());
    zelkWindowButton(window.get(), ZelkWindowButtonKind::zoom)->click();
    EXPECT_FALSE(window->isMaximized());
    zelkWindowButton(window.get(), ZelkWindowButtonKind::minimize)->click();
    EXPECT_TRUE(window->isMinimized());
}

TEST_F(TitlebarWindowTest, TheButtonsSayWhatTheyDoInTheInterfaceLanguage) {
    // Reads the tooltips anew at each call, in the order close, minimise, zoom, so that one lambda
    // serves before and after each change.
    const auto tips = [this] {
        std::vector<std::string> out;
        for (auto kind : {ZelkWindowButtonKind::close, ZelkWindowButtonKind::minimize, ZelkWindowButtonKind::zoom})
            out.push_back(zelkWindowButton(window.get(), kind)->toolTip().toStdString());
        return out;
    };
    using Tips = std::vector<std::string>;
    EXPECT_EQ(tips(), (Tips{"Close", "Minimise", "Maximise"}));
    // Only the zoom button's text depends on the window state.
    window->showMaximized();
    QApplication::processEvents();
    EXPECT_EQ(tips(), (Tips{"Close", "Minimise", "Restore"}));

    // Told of a new language, the open window's buttons change at once.
    zelkApplyQtLanguage(ZelkLanguage::tr);
    QApplication::processEvents();
    EXPECT_EQ(tips(), (Tips{"Kapat", "Simge Durumuna Küçült", "Önceki Boyut"}));
    window->showNormal();
    QApplication::processEvents();
    EXPECT_EQ(tips().back(), "Ekranı Kapla");
    zelkApplyQtLanguage(ZelkLanguage::en);
    QApplication::processEvents();
    EXPECT_EQ(tips(), (Tips{"Close", "Minimise", "Maximise"}));
}

TEST(SidebarClearance, FollowsTheWindowMetrics) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* sidebar = new ZelkSidebarTitlebarClearance(new QLabel("Sidebar"), 6);
    column->addWidget(sidebar);
    // The titlebar is set up after the sidebar was added, so the sidebar must pick up metrics that
    // did not exist when it was built.
    zelkUnifiedTitlebarWindow(&window);
    window.resize(400, 300);
    window.show();
    QApplication::processEvents();
    // The sidebar's own 6 is added to the metrics' fourth value, the buttons' bottom at 33 plus
    // the gap of 14.
    EXPECT_EQ(sidebar->layout()->contentsMargins().top(), 6 + 47);
}

} // namespace
