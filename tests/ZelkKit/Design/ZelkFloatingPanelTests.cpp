/*
 * Drives the floating panels with synthetic key and mouse events and checks where they stand, when
 * they close and what they report. The controller tests hand over a factory for the content and
 * count the dismiss callback. The drag tests feed two inputs side by side: the event that triggers
 * the code, and an injected screen pointer from which the distance is measured. Callbacks append
 * to a list of strings, so an expectation checks the order of the reports as well as their values.
 * The override cursor and the haptic handler are shared by the whole process, so a test must leave
 * them as it found them.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Design/ZelkFloatingPanel.hpp"
#include "ZelkKit/Design/ZelkWindowActivation.hpp"

namespace {

// sendEvent delivers at once and leaves the event with its sender, so the event can live on the
// stack. Only the press is sent, with no release after it.
void sendKey(QObject* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

// The same point serves as local and as global position, so the global one is no real screen
// position. Code that measures on the screen must get its pointer through
// screenMouseLocationProvider. `buttons` is the state after the event: left for a press or a move,
// none for a release.
void sendMouse(QObject* target, QEvent::Type type, QPointF local, Qt::MouseButtons buttons) {
    QMouseEvent event(type, local, local, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

TEST(FloatingPanel, CentredPlacementKeepsTheBottomMargin) {
    // A visible area from y = 0 to 800: a 600-high panel stands with its bottom 140 above the
    // area's bottom (top at 60), a 900-high one 24 above it (top at -124).
    EXPECT_EQ(ZelkFloatingPanelController::centeredOrigin(QRect(0, 0, 1000, 800), QSize(400, 600)),
              QPoint(300, 60));
    EXPECT_EQ(ZelkFloatingPanelController::centeredOrigin(QRect(0, 0, 1000, 800), QSize(400, 900)),
              QPoint(300, -124));
    // The area's own offset is added: x = 1920 + (1280 - 200) / 2 = 2460. An exactly centred top
    // would be 100 + (1000 - 100) / 2 = 550, and the panel stands 40 above that.
    EXPECT_EQ(ZelkFloatingPanelController::centeredOrigin(QRect(1920, 100, 1280, 1000), QSize(200, 100)),
              QPoint(2460, 510));
}

// One counter runs through the whole test: 1 after the early hide, 2 after Escape, 3 after the
// lost activation, 4 after the toggle. A step added in between shifts the later numbers.
TEST(FloatingPanel, ShowEscapeAndDeactivationDismissOnce) {
    int dismissed = 0;
    ZelkFloatingPanelController controller(QSize(320, 200), true, [&] { ++dismissed; });
    // Hiding before any show tells the owner and makes no panel.
    controller.hide();
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(controller.panel(), nullptr);

    controller.show(false, QRect(40, 50, 10, 10), [] { return new QLabel("one"); });
    QApplication::processEvents();
    QWidget* panel = controller.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(controller.isVisible());
    // Only the rectangle's top left corner places the panel; its size of 10 by 10 has no effect,
    // as the size comes from the constructor.
    EXPECT_EQ(panel->pos(), QPoint(40, 50));
    EXPECT_EQ(panel->size(), QSize(320, 200));
    EXPECT_TRUE(panel->property(zelkPanelWindowProperty).toBool());
    EXPECT_EQ(ZelkAppActivationDelegate::studioWindow(), nullptr);

    // A second show replaces the content and keeps the one panel.
    controller.show(true, QRect(70, 80, 1, 1), [] { return new QLabel("two"); });
    QApplication::processEvents();
    EXPECT_EQ(controller.panel(), panel);
    EXPECT_EQ(panel->pos(), QPoint(70, 80));

    sendKey(panel, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(controller.isVisible());
    // One from the hide before any show, one from Escape. Replacing the content did not count as a
    // dismissal.
    EXPECT_EQ(dismissed, 2);
    // Losing activation after closing tells nothing more; hiding again neither.
    controller.windowDidResignKey();
    controller.hide();
    EXPECT_EQ(dismissed, 2);

    // Deactivation closes it once.
    controller.show(false, std::nullopt, [] { return new QLabel("three"); });
    QApplication::processEvents();
    // The offscreen platform does not activate tool windows by itself.
    QApplication::setActiveWindow(panel);
    // Only an active panel can lose activation, so without this the next steps would prove
    // nothing.
    ASSERT_TRUE(panel->isActiveWindow());
    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::processEvents();
    EXPECT_FALSE(controller.isVisible());
    EXPECT_EQ(dismissed, 3);

    // toggle shows, toggle hides.
    controller.toggle(false, std::nullopt, [] { return new QLabel("four"); });
    EXPECT_TRUE(controller.isVisible());
    controller.toggle(false, std::nullopt, [] { return new QLabel("four"); });
    EXPECT_FALSE(controller.isVisible());
    EXPECT_EQ(dismissed, 4);
}

TEST(FloatingPanel, ADoubleClickOnTheBackgroundLeavesThePanelAsItIs) {
    ZelkFloatingPanelController controller(QSize(320, 200), false, [] {});
    controller.show(false, QRect(40, 50, 10, 10), [] { return new QLabel("content"); });
    QApplication::processEvents();
    QWidget* panel = controller.panel();
    ASSERT_NE(panel, nullptr);
    const QRect before = panel->geometry();
    // A double click arrives as press, release, double-click, release: the double-click event
    // takes the place of the second press.
    sendMouse(panel, QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton);
    sendMouse(panel, QEvent::MouseButtonRelease, QPointF(5, 5), Qt::NoButton);
    sendMouse(panel, QEvent::MouseButtonDblClick, QPointF(5, 5), Qt::LeftButton);
    sendMouse(panel, QEvent::MouseButtonRelease, QPointF(5, 5), Qt::NoButton);
    QApplication::processEvents();
    EXPECT_FALSE(panel->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)) << panel->windowState();
    EXPECT_EQ(panel->geometry(), before);
    EXPECT_TRUE(controller.isVisible());
}

TEST(FloatingPanel, StaysOpenWhenNotDismissedOnDeactivation) {
    int dismissed = 0;
    ZelkFloatingPanelController controller(QSize(200, 100), false, [&] { ++dismissed; });
    controller.pointerLocation = [] { return QPoint(5, 5); };
    controller.show(true, std::nullopt, [] { return new QLabel("stay"); });
    // The handler is called directly, with no second window involved. The constructor's `false`
    // keeps the panel open here; with `true` a lost activation closes it.
    controller.windowDidResignKey();
    EXPECT_TRUE(controller.isVisible());
    EXPECT_EQ(dismissed, 0);
}

class DraggableTest : public testing::Test {
protected:
    void SetUp() override {
        panel = std::make_unique<ZelkDraggableFloatingPanel>();
        panel->setGeometry(100, 100, 300, 200);
        // The layout belongs to the panel, and adding the widgets makes the panel their parent.
        // `button` and `field` therefore die with the panel and must not be used after
        // panel.reset().
        auto* column = new QVBoxLayout(panel.get());
        button = new QPushButton("Press");
        field = new QLineEdit("text");
        column->addWidget(button);
        column->addWidget(field);
        column->addStretch(1);
        panel->screenMouseLocationProvider = [this] { return pointer; };
        panel->onDragBegan = [this](const QRect&) { events.push_back("began"); };
        panel->onDragMoved = [this](const QRect& frame) {
            events.push_back("moved " + std::to_string(frame.x()) + "," + std::to_string(frame.y()));
        };
        panel->onDragEnded = [this](const QPoint& origin) {
            events.push_back("ended " + std::to_string(origin.x()) + "," + std::to_string(origin.y()));
        };
        panel->onDragCancelled = [this] { events.push_back("cancelled"); };
        panel->onEscapePressed = [this] { events.push_back("escape"); };
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        panel->show();
        QApplication::processEvents();
        // The handle exists only once show() has created the native window. Events go to this
        // window and not to a child, so Qt itself picks the widget under the point.
        window = panel->windowHandle();
        ASSERT_NE(window, nullptr);
    }
    void press(QWidget* on) {
        pointer = QPointF(500, 500);
        sendMouse(window, QEvent::MouseButtonPress, QPointF(on->mapTo(panel.get(), QPoint(5, 5))),
                  Qt::LeftButton);
    }
    void dragTo(QPointF to) {
        pointer = to;
        // The event's own point stays at (20, 20) however far the drag goes; only `pointer` moves.
        // Distances count from the (500, 500) that press() sets.
        sendMouse(window, QEvent::MouseMove, QPointF(20, 20), Qt::LeftButton);
    }
    void release() {
        // The release lands on the button, where it would complete a click if the panel let it
        // through after a drag.
        sendMouse(window, QEvent::MouseButtonRelease, QPointF(button->mapTo(panel.get(), QPoint(5, 5))),
                  Qt::NoButton);
    }

    std::unique_ptr<ZelkDraggableFloatingPanel> panel;
    QWindow* window = nullptr;
    QPushButton* button = nullptr;
    QLineEdit* field = nullptr;
    QPointF pointer;
    std::vector<std::string> events;
    int clicks = 0;
};

TEST_F(DraggableTest, SmallMovementsAreClicksLargerOnesMoveThePanel) {
    press(button);
    // 3 to the right is too little for a drag, so the button gets an ordinary click.
    dragTo({503, 500});
    release();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(panel->pos(), QPoint(100, 100));
    EXPECT_TRUE(events.empty());

    press(button);
    dragTo({510, 495}); // 10 right, 5 up
    EXPECT_EQ(panel->pos(), QPoint(110, 95));
    EXPECT_TRUE(panel->pushedClosedHandCursor());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
    // Counted from the press again and not from the last move: 100 + 20 and 100 + 0 give (120,
    // 100).
    dragTo({520, 500});
    release();
    EXPECT_EQ(events, (std::vector<std::string>{"began", "moved 110,95", "moved 120,100", "ended 120,100"}));
    // The release after a drag does not click the button it began on; the cursor is back.
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(panel->isMovableByWindowBackground());
    // Asking for background movement must have no effect, since the panel does its own dragging.
    panel->setMovableByWindowBackground(true);
    EXPECT_FALSE(panel->isMovableByWindowBackground());
}

TEST_F(DraggableTest, ControlsKeepTheirDragsAndEscapeCancels) {
    press(field);
    dragTo({560, 500});
    release();
    EXPECT_EQ(panel->pos(), QPoint(100, 100));
    EXPECT_TRUE(events.empty());

    press(button);
    dragTo({520, 520});
    // Escape in mid-drag reports the cancelled drag first and the key second. With no drag
    // running, only the key is reported.
    sendKey(window, Qt::Key_Escape);
    EXPECT_EQ(events, (std::vector<std::string>{"began", "moved 120,120", "cancelled", "escape"}));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    events.clear();
    sendKey(window, Qt::Key_Escape);
    EXPECT_EQ(events, std::vector<std::string>{"escape"});

    // Destroyed in the middle of a drag: the cursor stack is balanced all the same.
    press(button);
    dragTo({540, 540});
    // Proves that a cursor was pushed, without which the check after the reset would pass for
    // nothing.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    panel.reset();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(TearOffRegion, ReportsLeavingReturningAndDropping) {
    QWidget host;
    host.setGeometry(100, 100, 200, 200);
    std::vector<std::string> events;
    int taps = 0;
    zelkHapticFeedback() = [&](ZelkHapticPattern pattern) {
        // Encodes two counts in one number: the ones count alignment taps, the tens count any
        // other pattern.
        taps += pattern == ZelkHapticPattern::alignment ? 1 : 10;
    };
    QPointF pointer(150, 150);
    auto* grip = new ZelkTearOffDragRegion([&](bool outside) { events.push_back(outside ? "out" : "in"); },
                                           [&](const QPointF& p) {
                                               events.push_back("drop " + std::to_string(int(p.x())) + "," +
                                                                std::to_string(int(p.y())));
                                           },
                                           &host);
    grip->screenMouseLocationProvider = [&] { return pointer; };
    grip->setGeometry(0, 0, 40, 20);
    host.show();
    QApplication::processEvents();
    const QRect frame = host.frameGeometry();
    const auto at = [&](QEvent::Type type, QPointF p, Qt::MouseButtons buttons) {
        pointer = p;
        sendMouse(grip, type, QPointF(5, 5), buttons);
    };
    at(QEvent::MouseButtonPress, {150, 150}, Qt::LeftButton);
    at(QEvent::MouseMove, {155, 150}, Qt::LeftButton); // under 8: nothing, not even the cursor
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The frame's edge has some tolerance: 3 beyond it is still inside, 20 beyond it is outside.
    // The cursor already changes here because the drag has begun.
    at(QEvent::MouseMove, {double(frame.right()) + 3, 150}, Qt::LeftButton); // inside the grown frame
    EXPECT_TRUE(events.empty());
    EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
    at(QEvent::MouseMove, {double(frame.right()) + 20, 150}, Qt::LeftButton);
    // Still outside, so no second "out" is reported; only a crossing is.
    at(QEvent::MouseMove, {double(frame.right()) + 30, 150}, Qt::LeftButton);
    at(QEvent::MouseMove, {165, 150}, Qt::LeftButton);
    EXPECT_EQ(events, (std::vector<std::string>{"out", "in"}));
    EXPECT_EQ(taps, 1);
    at(QEvent::MouseMove, {600, 700}, Qt::LeftButton);
    at(QEvent::MouseButtonRelease, {600, 700}, Qt::NoButton);
    // A drop outside first reports "in" and then the drop, so the owner's outside state is ended
    // before the drop arrives.
    EXPECT_EQ(events, (std::vector<std::string>{"out", "in", "out", "in", "drop 600,700"}));
    // Two alignment taps for the two crossings outwards and one other pattern for the drop: 2 +
    // 10. Returning gives no tap.
    EXPECT_EQ(taps, 12);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // Released inside: nothing further.
    events.clear();
    at(QEvent::MouseButtonPress, {150, 150}, Qt::LeftButton);
    at(QEvent::MouseMove, {170, 150}, Qt::LeftButton);
    at(QEvent::MouseButtonRelease, {170, 150}, Qt::NoButton);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The handler is global and refers to the local `taps`, so it must be removed before the test
    // returns.
    zelkHapticFeedback() = {};
}

} // namespace
