// The overlay windows on an offscreen desk whose screens stand where the simulated desk's
// displays 1, 3 and 4 are; display 2 (the studio monitor) has no screen.
#include <chrono>
#include <filesystem>

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <gtest/gtest.h>

#include "Support/SimDeskFixture.hpp"
#include "Support/ui/ImageCompare.hpp"
#include "ZelkDisplayApp/Views/DisplayOSDOverlayController.hpp"
#include "ZelkDisplayApp/Views/DisplayOverlayViews.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"

using namespace std::chrono_literals;

namespace {

// Before main() makes the application: the offscreen platform reads its screens from a file.
const bool kScreensConfigured = [] {
    const auto config = std::filesystem::path(ZELK_FIXTURES_DIR) / "offscreen-desk-screens.json";
    // The part after the colon is a parameter for Qt's offscreen platform plugin. qputenv replaces
    // a value already set in the environment, so a run started with another platform chosen that
    // way still gets these screens.
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QByteArray::fromStdString(config.string()));
    // The value says only that the initialiser ran. SetUp asserts it, which also gives the
    // constant a use.
    return true;
}();

// The picture is for a person to look at: nothing compares it, so the assertions around a call
// carry the test. A second view saved under the same name replaces the first, so keep names
// distinct across the tests that share this folder.
void saveView(QWidget& widget, const std::string& name) {
    const auto folder = std::filesystem::path(ZELK_TEST_OUTPUT_DIR) / "views";
    std::filesystem::create_directories(folder);
    zelk::test::renderWidget(widget).save(QString::fromStdString((folder / (name + ".png")).string()), "PNG");
}

// Sets the ID and the name only. The other fields keep their defaults, so a descriptor from here
// has no current mode until a test gives it one.
DisplayDescriptor descriptor(std::uint32_t id, std::string name) {
    DisplayDescriptor display;
    display.displayID = id;
    display.name = std::move(name);
    return display;
}

class DisplayOverlayTest : public zelk::test::SimDeskTest {
protected:
    void SetUp() override {
        SimDeskTest::SetUp();
        ASSERT_TRUE(kScreensConfigured);
        // Three screens stand against four simulated displays. A fatal failure here makes
        // GoogleTest skip the test body, so a missing screen file shows up as this one message and
        // not as wrong positions later.
        ASSERT_EQ(QGuiApplication::screens().size(), 3) << "the offscreen screen file was not read";
    }
};

TEST_F(DisplayOverlayTest, ScreenLookupMatchesFramesAndFindsNothingForADisplayWithoutAScreen) {
    ASSERT_NE(DisplayScreenLookup::screen(1), nullptr);
    // These names come from the screen file and differ from the display names used below, so they
    // show which screen was matched and not merely that one was.
    EXPECT_EQ(DisplayScreenLookup::screen(1)->name(), "Panel");
    EXPECT_EQ(DisplayScreenLookup::screen(3)->name(), "Office");
    EXPECT_EQ(DisplayScreenLookup::screen(4)->name(), "Projector");
    // Display 2 exists on the desk without a screen and 99 exists nowhere. Callers get the same
    // null for both.
    EXPECT_EQ(DisplayScreenLookup::screen(2), nullptr);
    EXPECT_EQ(DisplayScreenLookup::screen(99), nullptr);
}

TEST_F(DisplayOverlayTest, IndicatorReusesItsPanelAndHides1450msAfterTheLatestMessage) {
    auto controller = std::make_shared<DisplayOSDOverlayController>();
    DisplayOSDMessage first{3, "Office Monitor 24", "sun.max.fill", "Brightness", 0.5, "50%"};
    controller->present(first);
    auto* panel = controller->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->level(), DisplayOverlayLevel::indicator);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_EQ(panel->size(), QSize(280, 86));
    // Centred on the office screen's usable area, 72 above its lower edge.
    EXPECT_EQ(panel->pos(), QPoint(4072 + 960 - 140, 1200 - 72 - 86));

    // The second message arrives at 1 s, which moves the hiding from 1.45 s to 2.45 s.
    executor->advance(1s);
    DisplayOSDMessage second{1, "Built-in Panel", "speaker.wave.2.fill", "Volume", std::nullopt, std::nullopt};
    controller->present(second);
    // The same pointer means the window was moved and refilled, not made again. The checks after
    // this line rely on that, as they keep using panel.
    EXPECT_EQ(controller->panel(), panel);
    EXPECT_EQ(panel->pos(), QPoint(756 - 140, 982 - 72 - 86));
    auto* pill = dynamic_cast<DisplayOSDPillView*>(panel->content());
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->message(), second);
    EXPECT_FALSE(pill->hasProgressBar());

    executor->advance(450ms + 10ms); // 1.45 s after the first message
    // The clock stands at 1.46 s. A timer left over from the first message would have hidden the
    // panel 10 ms ago.
    EXPECT_TRUE(panel->isVisible());
    executor->advance(1s);
    // Now it is 2.46 s, just past the 2.45 s at which the second message runs out.
    EXPECT_FALSE(panel->isVisible());

    // A display without a screen gets the indicator on the main screen.
    controller->present(DisplayOSDMessage{2, "Studio Monitor 27", "sun.max.fill", "Brightness", 1.0, "100%"});
    EXPECT_EQ(panel->screen(), QGuiApplication::primaryScreen());
    // Hiding does not use the panel up: the next message shows the same one again.
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(DisplayOverlayTest, PillDrawsTheLevelBarWithAMinimumAndAMaximum) {
    struct Case {
        double value, expected;
    } cases[] = {{-0.5, 6}, {0, 6}, {0.01, 6}, {0.5, 124}, {1, 248}, {3, 248}};
    // The value is held between 0 and 1 and scaled to the track of 248, and the result never falls
    // below 6. So 0.5 gives 124, 0.01 would give 2.48 but becomes 6, and 3 counts as 1 and gives
    // 248.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(DisplayOSDPillView::progressFillWidth(248, c.value), c.expected) << c.value;

    DisplayOSDPillView withBar({1, "Studio Monitor 27", "sun.max.fill", "Brightness", 0.62, "62%"}, QColor(92, 196, 255));
    withBar.resize(280, 86);
    DisplayOSDPillView plain({1, "Built-in Panel", "cable.connector", "Input: HDMI 1", std::nullopt, std::nullopt},
                             QColor(92, 196, 255));
    plain.resize(280, 86);
    // Both views have the same outer size, so the difference comes from the bar that only a
    // message with a value has.
    EXPECT_GT(withBar.pillHeight(), plain.pillHeight());
    saveView(withBar, "osd-pill-brightness");
    saveView(plain, "osd-pill-plain");
    // Outside the pill the panel stays clear.
    const QImage image = zelk::test::renderWidget(plain);
    // The point is halfway across and one pixel below the top edge, where the shorter pill leaves
    // a free strip.
    EXPECT_EQ(zelk::test::pixelAt(image, 140, 1).alpha(), 0);
}

TEST_F(DisplayOverlayTest, BadgesNumberByListPositionAndSkipDisplaysWithoutAScreen) {
    auto controller = std::make_shared<DisplayIdentifyOverlayController>();
    controller->identify({descriptor(1, "Built-in Panel"), descriptor(2, "Studio Monitor 27"), descriptor(3, "Office")});
    ASSERT_EQ(controller->panels().size(), 2u);
    // The controller owns the badges. This plain pointer must not be used after the next identify
    // call, which replaces them.
    auto* firstBadge = controller->panels()[0].get();
    EXPECT_EQ(firstBadge->property("zelkBadgeNumber").toInt(), 1);
    // The office display is the third entry but only the second panel: the entry without a screen
    // still uses up number 2, so a badge agrees with the display's place in the list.
    EXPECT_EQ(controller->panels()[1]->property("zelkBadgeNumber").toInt(), 3);
    EXPECT_EQ(firstBadge->level(), DisplayOverlayLevel::aboveEverything);
    EXPECT_TRUE(firstBadge->windowFlags() & Qt::BypassWindowManagerHint);
    // A badge of 300 by 150 is centred on its screen, here around (756, 491).
    EXPECT_EQ(firstBadge->geometry(), QRect(756 - 150, 491 - 75, 300, 150));
    EXPECT_EQ(controller->panels()[1]->geometry(), QRect(4072 + 960 - 150, 600 - 75, 300, 150));

    // A second request 1 s later replaces the badges at once and starts its own 2.4 s.
    executor->advance(1s);
    controller->identify({descriptor(4, "Meeting Room Projector")});
    ASSERT_EQ(controller->panels().size(), 1u);
    // The number restarts with each list and has nothing to do with the display ID: display 4
    // alone is number 1.
    EXPECT_EQ(controller->panels()[0]->property("zelkBadgeNumber").toInt(), 1);
    // This is 2.41 s after the first request and 1.41 s after the second. If the first timer still
    // counted, it would have removed the new badge by now.
    executor->advance(1400ms + 10ms);
    EXPECT_EQ(controller->panels().size(), 1u);
    // At 2.41 s after the second request its own 2.4 s have passed.
    executor->advance(1s);
    EXPECT_TRUE(controller->panels().empty());
}

TEST_F(DisplayOverlayTest, BadgeShowsTheModeLineOnlyWithACurrentMode) {
    auto display = descriptor(2, "Studio Monitor 27");
    DisplayIdentifyBadgeView withoutMode(2, display, QColor(92, 196, 255));
    EXPECT_TRUE(withoutMode.modeLine().isEmpty());
    // Only the current mode differs between the two views, so the mode line must come from it.
    display.currentMode = DisplayModeOption(2560, 1440, 2560, 1440, 60, false, true);
    DisplayIdentifyBadgeView withMode(2, display, QColor(92, 196, 255));
    EXPECT_EQ(withMode.modeLine(), QStringLiteral("2560 × 1440 · 60 Hz"));
    withMode.resize(300, 150);
    saveView(withMode, "identify-badge");
}

// Where nothing blends a window with the desktop its clear corners would show black: the indicator
// and the badges are cut to their rounded outline then, and whole again once something blends them.
TEST_F(DisplayOverlayTest, WithoutCompositingIndicatorAndBadgesAreCutToTheirRoundedOutline) {
    // A reference to a switch the whole process shares: writing through it changes what every
    // overlay sees, also in later tests.
    auto& composited = DisplayOverlayComposition::composited();
    // Puts the switch back when the test ends, including when an ASSERT returns early.
    struct Restore {
        ~Restore() { DisplayOverlayComposition::composited() = true; }
    } restore;
    composited = false;
    auto indicator = std::make_shared<DisplayOSDOverlayController>();
    indicator->present(DisplayOSDMessage{3, "Office Monitor 24", "sun.max.fill", "Brightness", 0.5, "50%"});
    auto badges = std::make_shared<DisplayIdentifyOverlayController>();
    badges->identify({descriptor(1, "Built-in Panel")});
    ASSERT_EQ(badges->panels().size(), 1u);
    auto* pillPanel = indicator->panel();
    auto* badgePanel = badges->panels()[0].get();

    const int pillHeight = dynamic_cast<DisplayOSDPillView*>(pillPanel->content())->pillHeight();
    // The pill sits in the vertical middle of the 86 high panel. A pill 60 high, for example,
    // would start at (86 - 60) / 2 = 13.
    const int pillTop = (86 - pillHeight) / 2;
    struct Probe {
        QWidget* panel;
        QRect bounds;
        std::vector<QPoint> inside, outside;
    };
    // Points are in panel coordinates. The inside points lie in the middle and on the straight
    // parts of the edge; the outside ones lie in the corners the rounding removes and, for the
    // pill, in the strip above it.
    const Probe probes[] = {
        {pillPanel,
         QRect(0, pillTop, 280, pillHeight),
         {{140, 43}, {1, 43}, {140, pillTop}},
         {{0, pillTop}, {279, pillTop}, {0, pillTop + pillHeight - 1}, {140, pillTop - 1}, {140, 0}}},
        {badgePanel,
         QRect(0, 0, 300, 150),
         {{150, 75}, {150, 0}, {0, 75}, {299, 75}},
         {{0, 0}, {299, 0}, {0, 149}, {299, 149}, {3, 3}}},
    };
    for (const auto& probe : probes) {
        const QRegion mask = probe.panel->mask();
        // The bounds catch an outline of the wrong size or place, which the few points alone could
        // miss.
        EXPECT_EQ(mask.boundingRect(), probe.bounds);
        for (const auto& point : probe.inside)
            EXPECT_TRUE(mask.contains(point)) << point.x() << "," << point.y();
        for (const auto& point : probe.outside)
            EXPECT_FALSE(mask.contains(point)) << point.x() << "," << point.y();
    }

    // Writing the switch is enough: panels already on screen must drop their mask without being
    // presented again.
    composited = true;
    for (const auto& probe : probes)
        EXPECT_TRUE(probe.panel->mask().isEmpty());
    // A curtain covers its whole screen: never cut.
    composited = false;
    DisplayPrivacyCurtainController curtains;
    ASSERT_TRUE(curtains.showCurtain({3, "Office Monitor 24", true, 1.0, {}}));
    EXPECT_TRUE(curtains.curtain(3)->mask().isEmpty());
    // The pill panel was not touched since the switch went back to false, so the new mask comes
    // from the change itself.
    EXPECT_EQ(pillPanel->mask().boundingRect(), probes[0].bounds) << "cut again";
}

TEST_F(DisplayOverlayTest, CurtainsDimThroughClicksOrBlackOutAboveEverythingAndWakeOnClick) {
    DisplayPrivacyCurtainController curtains;
    int wakes = 0;
    EXPECT_FALSE(curtains.showCurtain({2, "Studio Monitor 27", true, 1.0, [&] { ++wakes; }}))
        << "no screen: no panel";
    EXPECT_TRUE(curtains.curtainDisplayIDs().empty());

    // The third field picks the kind of curtain: false dims by the strength that follows and lets
    // input through, true blacks the screen out.
    ASSERT_TRUE(curtains.showCurtain({3, "Office Monitor 24", false, 0.45, [&] { ++wakes; }}));
    auto* dim = curtains.curtain(3);
    EXPECT_EQ(dim->level(), DisplayOverlayLevel::dimmingCurtain);
    EXPECT_TRUE(dim->windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_EQ(dim->geometry(), QRect(4072, 0, 1920, 1200));
    EXPECT_FALSE(curtains.hasBlackoutCurtain());
    auto* dimView = dynamic_cast<PrivacyCurtainContentView*>(dim->content());
    ASSERT_NE(dimView, nullptr);
    EXPECT_EQ(dimView->titleLabel(), nullptr);
    // Despite its name the event is a button release, and that alone is what wakes a blackout
    // curtain below.
    QMouseEvent press(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
    // sendEvent hands the event straight to the view, past the window flag that lets input
    // through. So this checks that the dimming view itself ignores a click.
    QCoreApplication::sendEvent(dimView, &press);
    EXPECT_EQ(wakes, 0);

    // The same display's panel turns into a blackout curtain.
    ASSERT_TRUE(curtains.showCurtain({3, "Office Monitor 24", true, 1.0, [&] { ++wakes; }}));
    EXPECT_EQ(curtains.curtain(3), dim);
    EXPECT_EQ(dim->level(), DisplayOverlayLevel::aboveEverything);
    EXPECT_FALSE(dim->windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(curtains.hasBlackoutCurtain());
    // The content is fetched again after each showCurtain call, since the kind of view may have
    // changed while the panel stayed.
    auto* blackout = dynamic_cast<PrivacyCurtainContentView*>(dim->content());
    ASSERT_NE(blackout, nullptr);
    EXPECT_EQ(blackout->titleLabel()->text(), QStringLiteral("Office Monitor 24 — Privacy Blackout"));
    EXPECT_EQ(blackout->wakeButton()->text(), QStringLiteral("Click or Press Ctrl+Alt+B to Wake"));
    QCoreApplication::sendEvent(blackout, &press);
    EXPECT_EQ(wakes, 1);
    // The button is a second way to the same callback, and one click must count once, taking wakes
    // from 1 to 2.
    blackout->wakeButton()->click();
    EXPECT_EQ(wakes, 2);
    // Another program holds the key: the prompt does not offer it.
    ASSERT_TRUE(curtains.showCurtain({3, "Office Monitor 24", true, 1.0, [&] { ++wakes; }, false}));
    auto* keyless = dynamic_cast<PrivacyCurtainContentView*>(curtains.curtain(3)->content());
    ASSERT_NE(keyless, nullptr);
    EXPECT_EQ(keyless->wakeButton()->text(), QStringLiteral("Click to Wake"));

    QWidget frame;
    frame.resize(640, 400);
    // The parent widget owns the view and deletes it, so the plain new needs no delete. The empty
    // callback is fine as nobody clicks here.
    auto* shown = new PrivacyCurtainContentView("Office Monitor 24", true, 1.0, {}, &frame);
    shown->resize(640, 400);
    saveView(frame, "privacy-blackout");

    ASSERT_TRUE(curtains.showCurtain({1, "Built-in Panel", false, 0.3, {}}));
    // The IDs come back in ascending order although display 3 got its curtain first.
    EXPECT_EQ(curtains.curtainDisplayIDs(), (std::vector<std::uint32_t>{1, 3}));
    curtains.removeCurtain(3);
    // Removing a curtain that is already gone must do nothing, and display 1 must keep its own.
    curtains.removeCurtain(3);
    EXPECT_EQ(curtains.curtainDisplayIDs(), (std::vector<std::uint32_t>{1}));
    curtains.removeAll();
    EXPECT_TRUE(curtains.curtainDisplayIDs().empty());
}

} // namespace
