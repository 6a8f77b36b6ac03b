// The picture-in-picture windows on the simulated desk (offscreen): what the content shows in
// each state (rendered to PNG), the window controller's bookkeeping, and the capture loop's
// cadence in virtual time with captures that never overlap.
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>

#include <QCoreApplication>
#include <QLabel>
#include <QApplication>
#include <QHelpEvent>
#include <QSlider>
#include <QToolTip>
#include <gtest/gtest.h>

#include "Platform/Sim/SimScreenCapture.hpp"
#include "Support/SimDeskFixture.hpp"
#include "Support/ui/ImageCompare.hpp"
#include "Support/ui/WidgetTestHelpers.hpp"
#include "Support/ui/WithoutCompositing.hpp"
#include "ZelkDisplayApp/Views/DisplayPIPContentView.hpp"
#include "ZelkDisplayApp/Views/DisplayPIPWindowController.hpp"
#include "ZelkDisplayApp/Views/StudioWidgets.hpp"
#include "ZelkKit/Design/ChromatophoreTheme.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"

using namespace std::chrono_literals;

namespace {

void saveView(QWidget& widget, const std::string& name) {
    const auto folder = std::filesystem::path(ZELK_TEST_OUTPUT_DIR) / "views";
    std::filesystem::create_directories(folder);
    zelk::test::renderWidget(widget).save(QString::fromStdString((folder / (name + ".png")).string()), "PNG");
}

// Reads the symbol name kept as a property on the widget, since an icon's pixels would be hard to
// compare. A widget without the property gives an empty string.
QString symbolOf(QWidget* widget) {
    return widget->property(ZelkSymbols::kNameProperty).toString();
}

// A frame as large as the view in ContentFixture, so it needs no scaling there. The yellow block
// covers x 180 to 299 and y 100 to 169, the exact middle, which makes a shifted or stretched
// picture easy to see in the PNG.
QImage testFrame() {
    QImage image(480, 270, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    for (int y = 100; y < 170; ++y)
        for (int x = 180; x < 300; ++x)
            image.setPixelColor(x, y, QColor(240, 200, 60));
    return image;
}

// A content view without its window controller. Tests play the controller's part: they write to
// the shared state and read the view, while the callbacks only count what the view asks for.
struct ContentFixture {
    explicit ContentFixture(ZelkLanguage language = ZelkLanguage::en)
        : state(std::make_shared<DisplayPIPWindowState>(3, "Office Monitor")) {
        DisplayPIPContentCallbacks callbacks;
        // The callbacks capture this, so a fixture must stay where it was built and not be copied
        // or moved. This one records the opacity without storing it in the state, which keeps the
        // two directions apart.
        callbacks.onOpacityChanged = [this](double value) { opacities.push_back(value); };
        callbacks.onTogglePin = [this] { ++pins; };
        callbacks.onManualRefresh = [this] { ++refreshes; };
        callbacks.onRequestPermission = [this] { ++permissionRequests; };
        callbacks.onClose = [this] { ++closes; };
        view = std::make_unique<DisplayPIPContentView>(
            state, language, callbacks, accentColor(ZelkProductPalette::deepCobalt).toQColor());
        view->resize(480, 270);
    }
    std::shared_ptr<DisplayPIPWindowState> state;
    std::unique_ptr<DisplayPIPContentView> view;
    std::vector<double> opacities;
    int pins = 0, refreshes = 0, permissionRequests = 0, closes = 0;
};

TEST(DisplayPIPContent, NewWindowConnectsInItsLanguageWithTheOverlayShown) {
    ContentFixture en;
    EXPECT_FALSE(en.view->placeholderContent()->isHidden());
    EXPECT_EQ(en.view->placeholderText()->text(), "Connecting to display stream...");
    EXPECT_FALSE(en.view->topControlBar()->isHidden());
    EXPECT_FALSE(en.view->bottomControlBar()->isHidden());
    EXPECT_TRUE(en.view->resolutionLabel()->isHidden());
    // The dot keeps the warning colour until a first frame has arrived; the next test follows it
    // to the success colour.
    EXPECT_EQ(en.view->statusDotColor(), ZelkGlassTokens::warning.toQColor());
    EXPECT_EQ(en.view->percentLabel()->text(), "96%");
    EXPECT_EQ(en.view->pinButton()->toolTip(), "Pinned Always on Top");
    EXPECT_EQ(symbolOf(en.view->pinButton()), "pin.fill");
    saveView(*en.view, "pip-connecting-en");

    // The language is given at construction, so the second language needs a view of its own.
    ContentFixture tr(ZelkLanguage::tr);
    EXPECT_EQ(tr.view->placeholderText()->text(), "Ekran akışına bağlanılıyor...");
    EXPECT_EQ(tr.view->refreshButton()->toolTip(), "PIP Akışını Yenile");
    saveView(*tr.view, "pip-connecting-tr");
}

TEST(DisplayPIPContent, ErrorPermissionAndFrameStates) {
    ContentFixture f;
    // Assigning to a state field is all it takes: the view has followed by the next line, without
    // a turn of the event loop.
    f.state->statusText = std::string("Target display #3 is no longer available.");
    EXPECT_EQ(f.view->placeholderText()->text(), "Target display #3 is no longer available.");
    EXPECT_TRUE(f.view->permissionButton()->isHidden());
    saveView(*f.view, "pip-error");

    f.state->needsScreenRecordingPermission = true;
    f.state->statusText = std::string("Screen Recording permission required");
    // The permission button takes the place of the text, even though a status text is set.
    EXPECT_TRUE(f.view->placeholderText()->isHidden());
    EXPECT_FALSE(f.view->permissionButton()->isHidden());
    f.view->permissionButton()->click();
    EXPECT_EQ(f.permissionRequests, 1);
    saveView(*f.view, "pip-permission");

    // A frame: the picture replaces the placeholder; the overlay stays while permission is needed.
    f.state->latestImage = testFrame();
    EXPECT_TRUE(f.view->placeholderContent()->isHidden());
    // The picture alone would let the bars go, but they stay as long as the permission flag is
    // set.
    EXPECT_FALSE(f.view->topControlBar()->isHidden());
    f.state->needsScreenRecordingPermission = false;
    f.state->statusText = std::nullopt;
    // With a frame there, no permission needed and no pointer over the window, nothing is left
    // that keeps the bars up.
    EXPECT_TRUE(f.view->topControlBar()->isHidden());
    EXPECT_EQ(f.view->statusDotColor(), ZelkGlassTokens::success.toQColor());
    saveView(*f.view, "pip-frame");

    f.state->capturedResolutionText = std::string("1920×1080");
    // Hovering brings the bars back without touching the frame.
    f.state->isHovering = true;
    EXPECT_FALSE(f.view->topControlBar()->isHidden());
    EXPECT_FALSE(f.view->resolutionLabel()->isHidden());
    EXPECT_EQ(f.view->resolutionLabel()->text(), "1920×1080"); // no estimate yet
    f.state->estimatedFPS = 12;
    EXPECT_EQ(f.view->resolutionLabel()->text(), "1920×1080 · 12fps");
    // An estimate of 0 counts as no estimate, so the label drops the rate and does not show 0fps.
    f.state->estimatedFPS = 0;
    EXPECT_EQ(f.view->resolutionLabel()->text(), "1920×1080");
    f.state->estimatedFPS = 12;
    f.state->isPinned = false;
    EXPECT_EQ(f.view->pinButton()->toolTip(), "Unpinned Window");
    EXPECT_EQ(symbolOf(f.view->pinButton()), "pin.slash");
    saveView(*f.view, "pip-frame-hover");

    // A later failure keeps the frame, the green dot and the hidden placeholder.
    f.state->isHovering = false;
    // The frame wins over a status text that comes after it. Before the first frame the same kind
    // of text was shown in the placeholder.
    f.state->statusText = std::string("The X server refused to read the display's pixels.");
    EXPECT_TRUE(f.view->placeholderContent()->isHidden());
    EXPECT_EQ(f.view->statusDotColor(), ZelkGlassTokens::success.toQColor());
}

TEST(DisplayPIPContent, ControlsCallBackAndTheSliderShowsTheClampedOpacity) {
    ContentFixture f;
    f.view->opacitySlider()->setValue(DisplayPIPContentView::kSliderMinimum);
    ASSERT_FALSE(f.opacities.empty());
    // The lowest slider position stands for 0.35, the same lower limit the controller applies in
    // setOpacity.
    EXPECT_DOUBLE_EQ(f.opacities.back(), 0.35);
    // The fixture did not store the reported value, so the test does what the controller would do
    // and then checks the label.
    f.state->opacity = 0.35;
    EXPECT_EQ(f.view->percentLabel()->text(), "35%");
    f.view->refreshButton()->click();
    f.view->pinButton()->click();
    f.view->closeButton()->click();
    EXPECT_EQ(f.refreshes, 1);
    EXPECT_EQ(f.pins, 1);
    EXPECT_EQ(f.closes, 1);
    // Showing a value never writes it back.
    const auto sent = f.opacities.size();
    // A change of state moves the slider too. If that movement counted as the person's, it would
    // call back with a value nobody chose.
    f.state->opacity = 0.8;
    EXPECT_EQ(f.opacities.size(), sent);
}

// Without a compositing manager the window cannot be translucent: the slider is off and its tip
// says why, for as long as that lasts.
TEST(DisplayPIPContent, WithoutCompositingTheOpacitySliderIsOffAndItsTipSaysWhy) {
    for (const auto language : {ZelkLanguage::en, ZelkLanguage::tr}) {
        const bool english = language == ZelkLanguage::en;
        ContentFixture f(language);
        f.view->show();
        QSlider* slider = f.view->opacitySlider();
        // Asks for the tip as a resting pointer does, with a help event 5 pixels into the slider.
        // An empty string stands for no visible tip, so one helper serves both the on and the off
        // case.
        const auto tipOverSlider = [&] {
            QToolTip::hideText();
            QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), slider->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(slider, &help);
            return QToolTip::isVisible() ? zelk::test::shownToolTip(QToolTip::text()) : QString();
        };
        // The state before the compositor goes away, so that the checks below show a change and
        // not a slider that was off from the start.
        EXPECT_TRUE(slider->isEnabled());
        EXPECT_EQ(tipOverSlider(), QString());
        {
            // Compositing is off until the end of this block. The view exists already, so it has
            // to react to the change and not just read the setting when built.
            zelk::test::WithoutCompositing noCompositor;
            EXPECT_FALSE(slider->isEnabled());
            EXPECT_EQ(tipOverSlider(), english ? QStringLiteral("Opacity needs a compositing manager, and none is "
                                                                "running: without one the desktop shows this "
                                                                "window fully opaque.")
                                               : QStringLiteral("Opaklık bir bileştirme yöneticisi (compositor) "
                                                                "gerektirir ve çalışan yok: o olmadan masaüstü bu "
                                                                "pencereyi tamamen opak gösterir."));
            // Qt shows tips in a private top-level widget without a public accessor, so it is
            // found by its class name.
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->inherits("QTipLabel") && widget->isVisible())
                    saveView(*widget, english ? "pip-no-compositor-tip-en" : "pip-no-compositor-tip-tr");
            saveView(*f.view, english ? "pip-no-compositor-en" : "pip-no-compositor-tr");
        }
        // The compositor came back.
        EXPECT_TRUE(slider->isEnabled());
        EXPECT_EQ(tipOverSlider(), QString());
        // Tips belong to the whole application, so one left open could reach into the next
        // language's pass.
        QToolTip::hideText();
    }
}

TEST(DisplayPIPContent, TopBarKeepsTheSpaceAfterTheCapsuleAndCutsALongName) {
    ContentFixture f;
    f.state->capturedResolutionText = std::string("1920×1080");
    f.state->estimatedFPS = 12;
    f.view->show();
    // Positions are final only after the layout has run, which takes a turn of the event loop. The
    // same is needed after the name changes below.
    QCoreApplication::processEvents();
    // Puts every widget into the top bar's coordinates, so ones with different parents can be
    // compared.
    const auto frameIn = [&](QWidget* widget) {
        return QRect(widget->mapTo(f.view->topControlBar(), QPoint(0, 0)), widget->size());
    };
    // QRect::right() is the last pixel inside, hence the extra 1 in the distances below. A name
    // ending at pixel 99 and a capsule starting at 108 have 108 - 99 - 1 = 8 free pixels between
    // them.
    const QRect name = frameIn(f.view->nameLabel());
    const QRect capsule = frameIn(f.view->resolutionLabel());
    const QRect refresh = frameIn(f.view->refreshButton());
    const QRect close = frameIn(f.view->closeButton());
    // Name, capsule at the stack's spacing, the free space, then the buttons at the trailing edge.
    EXPECT_EQ(capsule.left() - name.right() - 1, 8);
    EXPECT_GT(refresh.left() - capsule.right(), 100);
    // In a view 480 wide the button's last pixel is 467, which leaves pixels 468 to 479 as the
    // margin of 12.
    EXPECT_EQ(close.right(), f.view->width() - 12 - 1);
    EXPECT_EQ(f.view->nameLabel()->text(), "Office Monitor");
    saveView(*f.view, "pip-top-bar");

    // Eighty wide letters cannot fit in the bar, so the name has to give way.
    f.state->displayName = std::string(80, 'N');
    QCoreApplication::processEvents();
    auto* label = static_cast<StudioElidedLabel*>(f.view->nameLabel());
    // 0x2026 is the ellipsis character. shownText() is the text as cut for the current width.
    EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026))) << label->shownText().toStdString();
    // The name shrinks and the capsule and buttons keep their places. A label that insisted on its
    // full width would push the close button out of the window.
    EXPECT_LT(frameIn(label).right(), frameIn(f.view->resolutionLabel()).left());
    EXPECT_EQ(frameIn(f.view->closeButton()).right(), f.view->width() - 12 - 1);
    saveView(*f.view, "pip-top-bar-long-name");
}

// A capture runner the test drives: work waits until the test runs it.
struct QueuedRunner {
    std::deque<std::function<void()>> jobs;
    // Runs the oldest waiting job. The queue must not be empty, as front() on an empty deque is
    // undefined.
    void runOne() {
        auto job = std::move(jobs.front());
        // The job leaves the queue before it runs, so jobs.size() afterwards counts only work that
        // was added since.
        jobs.pop_front();
        job();
    }
};

class DisplayPIPControllerTest : public zelk::test::SimDeskTest {
protected:
    void SetUp() override {
        SimDeskTest::SetUp();
        // The controller hands its capture work to this function instead of a thread, so a test
        // decides when a capture returns. The runner is declared before the controller and so
        // outlives it.
        controller = std::make_shared<DisplayPIPWindowController>(
            [this](std::function<void()> job) { runner.jobs.push_back(std::move(job)); });
        // The cast gives null if the installed service is not the simulated one, and the assertion
        // then stops the test before capture is used.
        capture =
            std::dynamic_pointer_cast<platform::sim::SimScreenCapture>(platform::services().screenCapture);
        ASSERT_TRUE(capture);
    }
    void TearDown() override {
        // The windows and their loops end before the base class takes the desk down.
        controller->closeAllPIPs();
        SimDeskTest::TearDown();
    }

    // Builds the descriptor from what the desk reports, so tests hold for any display they pick by
    // index. A display without a name becomes "Display".
    DisplayDescriptor descriptorOf(std::uint32_t id) {
        DisplayDescriptor d;
        d.displayID = id;
        d.name = desk->properties(id).name.value_or("Display");
        const auto bounds = desk->properties(id).bounds;
        d.frame = {bounds.x, bounds.y, bounds.width, bounds.height};
        return d;
    }

    QueuedRunner runner;
    std::shared_ptr<DisplayPIPWindowController> controller;
    std::shared_ptr<platform::sim::SimScreenCapture> capture;
};

TEST_F(DisplayPIPControllerTest, WindowSizeFollowsTheDisplayShape) {
    // The width is 480 and the height follows the display's shape, held between 220 and 480. An
    // unknown size falls back to 480 by 270. A portrait 1080 by 1920 would need 853 and gets 480;
    // 5120 by 1440 would need 135 and gets 220; 1920 by 1080 gives 270 as it is.
    EXPECT_EQ(DisplayPIPWindowController::contentSize(0, 0), QSize(480, 270));
    EXPECT_EQ(DisplayPIPWindowController::contentSize(1080, 1920), QSize(480, 480));
    EXPECT_EQ(DisplayPIPWindowController::contentSize(5120, 1440), QSize(480, 220));
    EXPECT_EQ(DisplayPIPWindowController::contentSize(1920, 1080), QSize(480, 270));
}

TEST_F(DisplayPIPControllerTest, TheResizeGripFollowsTheCornerAndTheWindowKeepsItsMinimum) {
    const auto display = descriptorOf(desk->displayIDs()[1]);
    controller->openPIP(display, ZelkLanguage::en);
    DisplayPIPPanel* panel = controller->panel(display.displayID);
    QWidget* grip = panel->resizeGrip();
    // Lets the new window finish its layout, without which the grip's place would not be settled.
    QCoreApplication::processEvents();
    // Opened without activation: its buttons' tool tips show only because the window asks.
    EXPECT_TRUE(panel->testAttribute(Qt::WA_AlwaysShowToolTips));
    const auto* content = panel->findChild<DisplayPIPContentView*>();
    ASSERT_NE(content, nullptr);
    for (QAbstractButton* button : {content->refreshButton(), content->pinButton(), content->closeButton()})
        EXPECT_FALSE(button->toolTip().isEmpty());
    const auto gripAtTheCorner = [&](const char* when) {
        // The first check finds the grip in the corner; the one below it asks which child lies on
        // top there, as a grip covered by the picture would have the right place and still get no
        // mouse events.
        EXPECT_EQ(grip->geometry().bottomRight(), panel->rect().bottomRight()) << when;
        // Above the picture: the corner's pixels belong to the grip.
        EXPECT_EQ(panel->childAt(panel->rect().bottomRight() - QPoint(3, 3)), grip) << when;
    };
    gripAtTheCorner("opened");
    panel->resize(200, 120);
    QCoreApplication::processEvents();
    // Both requested sides are below the minimum of 300 by 185, so both are raised.
    EXPECT_EQ(panel->size(), QSize(300, 185));
    gripAtTheCorner("shrunk");
    // Growing again shows that the grip follows in both directions and that the minimum does not
    // fix the size.
    panel->resize(900, 620);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->size(), QSize(900, 620));
    gripAtTheCorner("grown");
}

// Where nothing blends a window with the desktop its clear corners would show black: the window is
// cut to its rounded content at every size the person gives it, also after a pin change (which
// makes a new native window), and is whole while something blends it.
TEST_F(DisplayPIPControllerTest, WithoutCompositingTheWindowIsCutToItsRoundedContentAtEverySize) {
    // Holds for the rest of the test and is in place before the window opens, so the first outline
    // is already the cut one.
    zelk::test::WithoutCompositing noCompositor;
    // The same switch the guard controls, taken by reference to turn compositing on and off while
    // the window is open.
    auto& composited = DisplayOverlayComposition::composited();
    const auto display = descriptorOf(desk->displayIDs()[1]);
    controller->openPIP(display, ZelkLanguage::en);
    DisplayPIPPanel* panel = controller->panel(display.displayID);
    QCoreApplication::processEvents();
    zelk::test::expectCutToRoundedWindow(*panel, "opened");
    panel->resize(700, 430);
    QCoreApplication::processEvents();
    zelk::test::expectCutToRoundedWindow(*panel, "grown");
    // Just above the minimum of 300 by 185, so the window really takes this size and the outline
    // is checked at nearly its smallest.
    panel->resize(310, 190);
    QCoreApplication::processEvents();
    zelk::test::expectCutToRoundedWindow(*panel, "shrunk");
    // A window opens pinned, so this call unpins it. The panel object stays the same, which keeps
    // the pointer valid.
    controller->togglePin(display.displayID);
    QCoreApplication::processEvents();
    zelk::test::expectCutToRoundedWindow(*panel, "unpinned");

    composited = true;
    // No events are processed in between: the mask must go as soon as the switch changes.
    EXPECT_TRUE(panel->mask().isEmpty());
    composited = false;
    zelk::test::expectCutToRoundedWindow(*panel, "cut again");
}

TEST_F(DisplayPIPControllerTest, OpenFocusCloseAndPruneKeepTheActiveSetAndLog) {
    const auto first = descriptorOf(desk->displayIDs()[0]);
    const auto second = descriptorOf(desk->displayIDs()[1]);
    controller->openPIP(first, ZelkLanguage::tr);
    controller->openPIP(second, ZelkLanguage::en);
    EXPECT_EQ(controller->activeDisplayIDs.get(),
              (std::set<std::uint32_t>{first.displayID, second.displayID}));
    // Cascaded by 26 up and to the left.
    EXPECT_EQ(controller->panel(first.displayID)->x() - controller->panel(second.displayID)->x(), 26);
    // Level 3 is the pinned state and 0 the unpinned one, as the two togglePin calls below show.
    EXPECT_EQ(controller->panel(first.displayID)->level(), 3);

    auto renamed = first;
    renamed.name = "Renamed";
    // Opening a display that already has a window keeps that window. It takes over the new name
    // but not the new language, so it stays Turkish although English is passed.
    controller->openPIP(renamed, ZelkLanguage::en);
    EXPECT_EQ(controller->state(first.displayID)->displayName.get(), "Renamed");
    EXPECT_EQ(controller->language(first.displayID), ZelkLanguage::tr);

    controller->togglePin(first.displayID);
    EXPECT_EQ(controller->panel(first.displayID)->level(), 0);
    controller->togglePin(first.displayID);
    EXPECT_EQ(controller->panel(first.displayID)->level(), 3);
    controller->setOpacity(first.displayID, 0.2);
    // Opacity is held between 0.35 and 1.0, so 0.2 is raised to 0.35 and the 1.2 below is lowered
    // to 1.0.
    EXPECT_DOUBLE_EQ(controller->state(first.displayID)->opacity.get(), 0.35);
    controller->setOpacity(first.displayID, 1.2);
    EXPECT_DOUBLE_EQ(controller->state(first.displayID)->opacity.get(), 1.0);

    controller->closePIP(999); // nothing
    // The argument lists the displays that are still connected. A window whose display is not in
    // it is closed, here the first one.
    controller->pruneDisconnectedDisplays({second.displayID});
    EXPECT_EQ(controller->activeDisplayIDs.get(), (std::set<std::uint32_t>{second.displayID}));
    const auto id = std::to_string(first.displayID);
    // One copy of the log after all the steps. The lines are compared whole, so a change to level,
    // category or wording breaks these checks.
    const auto log = lines();
    auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
    EXPECT_TRUE(has("INFO pip Opened live PIP window for display #" + id + " '" + first.name + "'"));
    EXPECT_TRUE(has("DEBUG pip Focused existing PIP window for display #" + id + " 'Renamed'"));
    EXPECT_TRUE(has("DEBUG pip PIP display #" + id + " alwaysOnTop=false"));
    EXPECT_TRUE(has("DEBUG pip PIP display #" + id + " alwaysOnTop=true"));
    EXPECT_TRUE(has("WARN pip Closing PIP window for disconnected display #" + id));
    // The closing line carries the name from the second openPIP call, while the opening line above
    // still has the first.
    EXPECT_TRUE(has("INFO pip Closed live PIP window for display #" + id + " 'Renamed'"));

    // The second window is still open, so toggling closes it and leaves the set empty.
    controller->togglePIP(second, ZelkLanguage::en);
    EXPECT_TRUE(controller->activeDisplayIDs.get().empty());
}

TEST_F(DisplayPIPControllerTest, LoopCapturesEvery75msOneAtATimeAndBacksOffAfterErrors) {
    const auto display = descriptorOf(desk->displayIDs()[0]);
    controller->openPIP(display, ZelkLanguage::en);
    // openPIP only schedules the loop. Its first capture reaches the runner once the executor has
    // run.
    executor->runPending();
    ASSERT_EQ(runner.jobs.size(), 1u);
    EXPECT_TRUE(controller->captureInFlight(display.displayID));
    // While the capture runs nothing else starts, however long it takes; a manual refresh waits too.
    executor->advance(2s);
    controller->triggerManualRefresh(display.displayID);
    executor->runPending();
    EXPECT_EQ(runner.jobs.size(), 1u);
    runner.runOne(); // the replaced loop's capture returns: its frame is dropped, the new loop captures
    executor->runPending();
    EXPECT_TRUE(controller->state(display.displayID)->latestImage.get().isNull());
    // The job just run belonged to the old loop. This one comes from the refresh, which had to
    // wait until the old capture was back.
    ASSERT_EQ(runner.jobs.size(), 1u);
    runner.runOne();
    executor->runPending();
    auto state = controller->state(display.displayID);
    ASSERT_FALSE(state->latestImage.get().isNull());
    const auto bounds = desk->properties(display.displayID).bounds;
    EXPECT_EQ(state->capturedResolutionText.get(), std::to_string(static_cast<int>(bounds.width)) + "×" +
                                                       std::to_string(static_cast<int>(bounds.height)));
    EXPECT_TRUE(runner.jobs.empty());
    // 74 ms and then 1 ms pin the pause to exactly 75 ms, counted from the end of the last
    // capture.
    executor->advance(74ms);
    EXPECT_TRUE(runner.jobs.empty());
    executor->advance(1ms);
    ASSERT_EQ(runner.jobs.size(), 1u);

    // Frames every 75 ms for a second and more give an estimate (capture time is zero here).
    for (int i = 0; i < 14; ++i) {
        // One pass is one capture and one pause. Fourteen passes take 14 × 75 = 1050 ms, just over
        // the second the estimate needs.
        runner.runOne();
        executor->runPending();
        executor->advance(75ms);
    }
    // 1000 / 75 is about 13.3 frames a second. The range from 12 to 14 leaves room for rounding
    // and for where the measured span begins.
    EXPECT_GE(state->estimatedFPS.get(), 12);
    EXPECT_LE(state->estimatedFPS.get(), 14);

    // An error: the status text, the frame kept, one warn line, then 0.9 s before the next try.
    capture->setGrabError("grab refused");
    // Counted before the failing capture runs, so earlier warnings do not matter.
    const auto before = lines(ZelkLogLevel::warn).size();
    runner.runOne();
    executor->runPending();
    EXPECT_EQ(state->statusText.get(), std::optional<std::string>("grab refused"));
    EXPECT_FALSE(state->latestImage.get().isNull());
    // 899 ms and then 1 ms pin the pause after an error to 900 ms, twelve times the normal one.
    executor->advance(899ms);
    EXPECT_TRUE(runner.jobs.empty());
    executor->advance(1ms);
    ASSERT_EQ(runner.jobs.size(), 1u);
    runner.runOne();
    executor->runPending();
    EXPECT_EQ(lines(ZelkLogLevel::warn).size(), before + 1); // the same message is logged once

    // Hidden: no capture, a look every 0.25 s.
    controller->panel(display.displayID)->hide();
    // Covers the pause after the second error. The loop then wakes, finds the window hidden and
    // queues nothing.
    executor->advance(900ms);
    // Another second holds about four of the looks at a hidden window, and none of them may start
    // a capture.
    executor->advance(1s);
    EXPECT_TRUE(runner.jobs.empty());
    controller->panel(display.displayID)->show();
    // A look is never more than 250 ms away, so this is the longest the loop can take to notice
    // that the window is back.
    executor->advance(250ms);
    EXPECT_EQ(runner.jobs.size(), 1u);

    // Closing stops the loop; a capture under way changes nothing when it returns.
    controller->closePIP(display.displayID);
    // This job was queued before the window closed and returns after it, so it must cope with the
    // window being gone.
    runner.runOne();
    executor->runPending();
    // Five seconds outlast every pause the loop knows, 75, 250 and 900 ms, so a loop still alive
    // would have queued a job by now.
    executor->advance(5s);
    EXPECT_TRUE(runner.jobs.empty());
}

} // namespace
