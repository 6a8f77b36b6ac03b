// The studio window's root view, the display card and the quick panel, driven by the real view
// model on the simulated desk (recording overlay controllers, virtual time).
#include <filesystem>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QSlider>
#include <QThread>
#include <QToolButton>
#include <gtest/gtest.h>

#include "Support/ui/ImageCompare.hpp"
#include "ZelkDisplayApp/ViewModels/StudioViewModelFixture.hpp"
#include "ZelkDisplayApp/Views/DisplayCardView.hpp"
#include "ZelkDisplayApp/Views/MainDisplayStudioView.hpp"
#include "ZelkDisplayApp/Views/MenuBarDisplayPopoverView.hpp"
#include "ZelkDisplayApp/Views/MonitorsWorkspaceView.hpp"
#include "ZelkDisplayApp/Views/StudioWidgets.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"

using namespace std::chrono_literals;

namespace {

// Renders the widget into views/<name>.png under the test output folder. An existing folder is
// accepted and a picture of the same name is overwritten, so runs can be repeated.
void saveView(QWidget& widget, const std::string& name) {
    const auto folder = std::filesystem::path(ZELK_TEST_OUTPUT_DIR) / "views";
    std::filesystem::create_directories(folder);
    zelk::test::renderWidget(widget).save(QString::fromStdString((folder / (name + ".png")).string()), "PNG");
}

// Replaced tabs are deleted later: let that happen.
void settle() {
    // processEvents() alone does not deliver DeferredDelete events here, because no event loop is
    // running. They are sent explicitly first, for every receiver (nullptr), and then the
    // remaining events are handled.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Gives each test a running view model and helpers to build the studio and find its cards. Views
// and test bodies share the same `vm`, so a change made on one side is read back on the other.
class StudioViewsTest : public zelk::test::StudioViewModelTest {
protected:
    void SetUp() override {
        // The base fixture comes first, then the view model starts: makeStudio() hands `vm` to the
        // view, so it has to exist by then.
        StudioViewModelTest::SetUp();
        startViewModel();
    }
    // The view is sized but not shown. Tests on it therefore ask isHidden(), which reports the
    // widget's own flag; isVisible() stays false until the window is shown.
    std::unique_ptr<MainDisplayStudioView> makeStudio() {
        auto view = std::make_unique<MainDisplayStudioView>(vm, QColor(92, 196, 255));
        view->resize(1180, 760);
        return view;
    }
    // Searches the cards the view holds at this moment, so calling it again after a change avoids
    // relying on an earlier pointer. A missing card is reported with ADD_FAILURE, since the fatal
    // ASSERT macros cannot be used in a function that returns a value.
    DisplayCardView* card(MainDisplayStudioView& view, std::uint32_t id) {
        for (auto* c : view.cards())
            if (c->display().displayID == id)
                return c;
        ADD_FAILURE() << "no card for #" << id;
        return nullptr;
    }
};

// Clicks go through the real buttons, and both the view model's selected tab and the buttons' own
// state are checked. Cards exist only while the monitors tab is shown: four, then none, then four
// again.
TEST_F(StudioViewsTest, TabsSwitchTheContentAndOnlyTheSelectedTab) {
    auto view = makeStudio();
    EXPECT_TRUE(view->tabButtons[DisplayStudioTab::monitors]->isSelected());
    EXPECT_EQ(view->cards().size(), 4u);
    view->tabButtons[DisplayStudioTab::modes]->click();
    EXPECT_EQ(vm->selectedTab.get(), DisplayStudioTab::modes);
    EXPECT_TRUE(view->tabButtons[DisplayStudioTab::modes]->isSelected());
    EXPECT_FALSE(view->tabButtons[DisplayStudioTab::monitors]->isSelected());
    EXPECT_TRUE(view->cards().empty());
    view->tabButtons[DisplayStudioTab::monitors]->click();
    EXPECT_EQ(view->cards().size(), 4u);
    EXPECT_EQ(view->tabButtons[DisplayStudioTab::topology]->text(), QStringLiteral("Topology & Apps"));
    // Assigning the language retranslates the existing widgets at once; no events are processed
    // before the new texts are read.
    vm->language = ZelkLanguage::tr;
    EXPECT_EQ(view->tabButtons[DisplayStudioTab::topology]->text(), QStringLiteral("Düzen & Kurallar"));
    EXPECT_EQ(view->subtitle->text(), QStringLiteral("DDC/CI · HiDPI · Sanal Ekran · Canlı PIP"));
}

TEST_F(StudioViewsTest, RevertBannerCountsDownFromTwelveToOneThenHides) {
    auto view = makeStudio();
    EXPECT_TRUE(view->revertBanner->isHidden());
    const auto& studio = record(2);
    // The test applies the mode at index 2, so the display needs at least three modes.
    ASSERT_GE(studio.availableModes.size(), 3u);
    // A copy: applying replaces the display list the record lives in.
    const DisplayModeOption mode = studio.availableModes[2];
    vm->applyDisplayMode(mode, 2);
    ASSERT_EQ(vm->pendingModeRevertCountdown.get(), 12);
    EXPECT_FALSE(view->revertBanner->isHidden());
    EXPECT_EQ(view->revertText->text(),
              QStringLiteral("Keep new resolution? Automatically reverting in 12s..."));
    // Virtual time: after 11 of the 12 seconds the text must say 1s. The language change below
    // rewrites that text without restarting the countdown, and one more second brings it to zero
    // and hides the banner.
    executor->advance(11s);
    EXPECT_EQ(view->revertText->text(),
              QStringLiteral("Keep new resolution? Automatically reverting in 1s..."));
    vm->language = ZelkLanguage::tr;
    EXPECT_EQ(view->revertText->text(),
              QStringLiteral("Yeni çözünürlük korunsun mu? 1 saniye içinde otomatik geri alınacak..."));
    executor->advance(1s);
    EXPECT_TRUE(view->revertBanner->isHidden());
}

// Keep and revert are both pressed without advancing time, so only the buttons can end the
// countdown.
TEST_F(StudioViewsTest, BannerButtonsKeepOrRevertTheMode) {
    auto view = makeStudio();
    // `auto` takes a copy, which still holds the starting mode after applyDisplayMode() has
    // replaced the display list.
    const auto original = record(2).currentMode;
    ASSERT_TRUE(original);
    // The explicit DisplayModeOption makes a temporary copy that lives until the call returns. A
    // reference into the record would point into the list being replaced.
    vm->applyDisplayMode(DisplayModeOption(record(2).availableModes[2]), 2);
    view->keepButton->click();
    EXPECT_EQ(vm->pendingModeRevertCountdown.get(), 0);
    EXPECT_TRUE(view->revertBanner->isHidden());
    EXPECT_NE(record(2).currentMode->logicalWidth, original->logicalWidth);

    // The second change is applied while the first still waits for an answer. Mode 2 was kept
    // above, then 0 and 2 are applied in turn, so revert must land on mode 0, the one in force
    // just before the latest change.
    vm->applyDisplayMode(DisplayModeOption(record(2).availableModes[0]), 2);
    vm->applyDisplayMode(DisplayModeOption(record(2).availableModes[2]), 2);
    ASSERT_FALSE(view->revertBanner->isHidden());
    view->revertButton->click();
    EXPECT_TRUE(view->revertBanner->isHidden());
    EXPECT_EQ(record(2).currentMode->logicalWidth, record(2).availableModes[0].logicalWidth);
}

TEST_F(StudioViewsTest, MasterCardWithAnEmptyDeskAndPresetButtonsLimitedToFour) {
    // The running view model is released before the desk under it is exchanged, then a new one
    // starts on a scenario without displays.
    vm.reset();
    installDesk(platform::sim::SimScenario{});
    startViewModel();
    auto view = makeStudio();
    auto* workspace = view->monitorsWorkspace();
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(workspace->masterTitle->text(), QStringLiteral("Unified Multi-Display Control (0 connected)"));
    // With no display connected the master card still shows a percentage instead of an empty text.
    EXPECT_EQ(workspace->masterPercent->text(), QStringLiteral("85%"));
    EXPECT_TRUE(view->cards().empty());
    vm->language = ZelkLanguage::tr;
    EXPECT_EQ(workspace->masterTitle->text(),
              QStringLiteral("Birleşik Çoklu Monitör Kontrolü (0 ekran bağlı)"));

    ASSERT_EQ(vm->presets->size(), 4u);
    // Works on a copy and assigns it back as a whole, because the assignment is what publishes the
    // change to the view. The fifth preset starts as a copy of the first, so it gets its own id
    // and name.
    auto presets = vm->presets.get();
    presets.push_back(presets.front());
    presets.back().id = zelk::Uuid::random();
    presets.back().name = "Fifth & Last";
    vm->presets = presets;
    ASSERT_EQ(vm->presets->size(), 5u);
    // Five presets are stored but four buttons appear. The loop checks that they are the first
    // four in stored order, so the fifth is the one left out.
    ASSERT_EQ(workspace->presetButtons().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(workspace->presetButtons()[i]->text().toStdString(), vm->presets.get()[i].name);
    // Below the limit there is one button per preset, and the surplus buttons are removed.
    vm->presets = {vm->presets.get()[0]};
    EXPECT_EQ(workspace->presetButtons().size(), 1u);
}

// Visits each other tab, lets the monitors tab be destroyed and then changes everything it
// displays. A subscription that outlived the tab would reach deleted widgets here.
TEST_F(StudioViewsTest, PublishedChangesWhileAnotherTabIsShownTouchNothingOfTheMonitorsTab) {
    auto view = makeStudio();
    const DisplayStudioTab others[] = {DisplayStudioTab::presets, DisplayStudioTab::topology,
                                       DisplayStudioTab::modes, DisplayStudioTab::settings};
    int saved = 0;
    for (const auto tab : others) {
        view->tabButtons[tab]->click();
        EXPECT_EQ(view->monitorsWorkspace(), nullptr);
        // The monitors tab is really gone before the view model publishes anything.
        settle();
        // Numbers the presets Evening 1 to Evening 4, one for each of the four tabs visited.
        vm->addCustomPreset("Evening " + std::to_string(++saved));
        vm->displays = vm->displays.get();
        auto settings = vm->settings.get();
        // Flipped once per tab, so after four passes the setting is back at its starting value;
        // the language, switched below, also ends where it began.
        settings.linkBrightnessAcrossDisplays = !settings.linkBrightnessAcrossDisplays;
        vm->settings = settings;
        vm->language = vm->language.get() == ZelkLanguage::en ? ZelkLanguage::tr : ZelkLanguage::en;
        vm->showToast("Saved", false);
        settle();
    }
    // Returning builds a new workspace, which has to read the current state itself because it saw
    // none of the changes. The added presets do not raise the number of buttons above four.
    view->tabButtons[DisplayStudioTab::monitors]->click();
    auto* workspace = view->monitorsWorkspace();
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(view->cards().size(), 4u);
    const auto buttons = workspace->presetButtons();
    ASSERT_EQ(buttons.size(), 4u);
    for (std::size_t i = 0; i < buttons.size(); ++i)
        EXPECT_EQ(buttons[i]->text().toStdString(), vm->presets.get()[i].name);
    EXPECT_EQ(workspace->linkSwitch->isChecked(), vm->settings->linkBrightnessAcrossDisplays);
}

// A second message replaces the first while the first banner is still leaving, so two banners
// exist for a moment and toast() must name the newer one.
TEST_F(StudioViewsTest, ToastShowsTheLatestMessageUntilTheViewModelClearsIt) {
    auto view = makeStudio();
    EXPECT_EQ(view->toast(), nullptr);
    vm->showToast("Saved", false);
    ASSERT_NE(view->toast(), nullptr);
    EXPECT_EQ(view->toast()->message(), QStringLiteral("Saved"));
    vm->showToast("Display not found", true);
    ASSERT_NE(view->toast(), nullptr);
    EXPECT_EQ(view->toast()->message(), QStringLiteral("Display not found"));
    EXPECT_TRUE(view->toast()->isError());
    // No banner ever showed a message in the other message's style (the leaving ones included).
    int banners = 0;
    // Only direct children are searched, and the cast picks the toast banners out of the view's
    // other child widgets.
    for (auto* child : view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (auto* banner = dynamic_cast<ZelkToastBanner*>(child)) {
            ++banners;
            // One comparison covers both banners: "Display not found" must be styled as an error
            // and "Saved" must not.
            EXPECT_EQ(banner->isError(), banner->message() == QStringLiteral("Display not found"))
                << banner->message().toStdString();
        }
    EXPECT_EQ(banners, 2) << "the leaving banner and the new one";
    // No virtual time passed between the two messages, so this step counts from the latest one and
    // is enough for the view model to clear it.
    executor->advance(2800ms);
    EXPECT_EQ(view->toast(), nullptr);
}

TEST_F(StudioViewsTest, AToastThatArrivesBeforeAResizeSettlesAtTheBottomOfTheNewSize) {
    // Built by hand instead of with makeStudio(), because the toast has to start in a smaller
    // window. The resize follows before any event is processed, so the slide-in was aimed at the
    // old height.
    auto view = std::make_unique<MainDisplayStudioView>(vm, QColor(92, 196, 255));
    view->resize(400, 300);
    view->show();
    vm->showToast("Saved", false);
    view->resize(1180, 760);
    ASSERT_NE(view->toast(), nullptr);
    // The slide-in runs on real time: wait for it to come to rest.
    const auto expected = [&] { return 760 - 22 - view->toast()->height(); };
    // Five seconds of real time bound the wait, so a toast that never arrives fails the check
    // below instead of hanging the run. Virtual time stands still meanwhile, so the view model's
    // timer does not clear the toast during the loop.
    QDeadlineTimer deadline(5000);
    while (view->toast()->y() != expected() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    EXPECT_EQ(view->toast()->y(), expected());
    // Centred with integer division: a banner 201 wide would sit at x = 489.
    EXPECT_EQ(view->toast()->x(), (1180 - view->toast()->width()) / 2);
}

TEST_F(StudioViewsTest, SyncingASliderOutsideItsRangeNeverWritesToHardware) {
    auto view = makeStudio();
    // Requests recorded during start-up are dropped, and the gamma call count and brightness are
    // noted, so that any write seen later was caused by the syncing.
    clearMonitorRecords();
    const auto gammaBefore = desk->gammaCalls().size();
    const auto brightnessBefore = record(3).brightness;
    // The office monitor sits at 40 %: below the new minimum, so its slider clamps while syncing.
    auto settings = vm->settings.get();
    settings.minimumSafeBrightness = 0.5;
    vm->settings = settings;
    // Assigns the display list again unchanged, so the cards are also synced from the displays and
    // not just from the settings.
    vm->displays = vm->displays.get();
    // The brightness of 0.4 lies below the range 0.5 to 1, so the slider stops at position 0. If
    // that clamped position were taken for user input, 0.5 would be sent to the monitor; requests,
    // gamma calls and the stored value must all be untouched.
    EXPECT_EQ(card(*view, 3)->brightnessRow.slider->value(), 0);
    EXPECT_TRUE(setRequests(3).empty());
    EXPECT_EQ(desk->gammaCalls().size(), gammaBefore);
    EXPECT_DOUBLE_EQ(record(3).brightness, brightnessBefore);
    // A stored minimum above 1 leaves no range: the slider is disabled and writes nothing.
    settings.minimumSafeBrightness = 1.5;
    vm->settings = settings;
    EXPECT_FALSE(card(*view, 3)->brightnessRow.slider->isEnabled());
    EXPECT_FALSE(view->monitorsWorkspace()->masterSlider->isEnabled());
    EXPECT_TRUE(setRequests(3).empty());
}

TEST_F(StudioViewsTest, CardSectionsFollowTheBuiltInFlagAlone) {
    auto view = makeStudio();
    // isVisible() is true only when the whole chain of parents is shown, so this test has to show
    // the window.
    view->show();
    auto* panel = card(*view, 1);
    auto* projector = card(*view, 4); // software gamma, not built in
    // Makes sure the projector really uses software gamma. Its volume and input sections must be
    // visible all the same, which shows that the backend does not decide about them.
    ASSERT_EQ(record(4).backend, DisplayControlBackend::softwareGamma);
    EXPECT_FALSE(panel->volumeRow.row->isVisible());
    EXPECT_FALSE(panel->inputBlock->isVisible());
    EXPECT_TRUE(panel->rgbRow->isVisible());
    EXPECT_TRUE(projector->volumeRow.row->isVisible());
    EXPECT_TRUE(projector->inputBlock->isVisible());
    EXPECT_FALSE(projector->probeText->isVisible()) << "no probe text yet";
    EXPECT_EQ(panel->backendLabel->text(), QStringLiteral("Native Backlight"));
    EXPECT_EQ(projector->backendLabel->text(), QStringLiteral("Software Gamma"));
    EXPECT_TRUE(panel->mainBadge->isVisible());
    EXPECT_EQ(panel->mainBadge->text(), QStringLiteral("MAIN"));
    EXPECT_FALSE(projector->mainBadge->isVisible());
    EXPECT_EQ(panel->warmthRow.value->text(), QStringLiteral("6500K"));
    saveView(*view, "studio-monitors");
}

TEST_F(StudioViewsTest, RgbSliderSendsTheWholeCalibrationFromTheCardsRecord) {
    auto view = makeStudio();
    auto* studio = card(*view, 2);
    auto gains = record(2).rgbCalibration;
    gains.red = 0.8;
    // Red is changed through the view model after the card was built, so the card must pick up 0.8
    // from the record and not keep the value it started with.
    vm->setRGBCalibration(gains, 2);
    ASSERT_DOUBLE_EQ(record(2).rgbCalibration.red, 0.8);
    // Slider 1 is green. The mapping has to use the slider's own range, 0.5 to 1, to turn 0.9 into
    // a position.
    studio->rgbSliders[1]->setValue(studio::DoubleSliderMapping(0.5, 1).toPosition(0.9));
    EXPECT_NEAR(record(2).rgbCalibration.red, 0.8, 1e-9);
    // The tolerance is wider than for red and blue because green went through a whole-number
    // slider position.
    EXPECT_NEAR(record(2).rgbCalibration.green, 0.9, 1e-4);
    EXPECT_NEAR(record(2).rgbCalibration.blue, 1.0, 1e-9);
}

TEST_F(StudioViewsTest, ExactlyTheActiveInputLooksActive) {
    auto view = makeStudio();
    auto* studio = card(*view, 2);
    // Reads the buttons' state anew on each call, so the same lambda serves before and after the
    // click.
    const auto activeCount = [&] {
        return std::count_if(studio->inputButtons.begin(), studio->inputButtons.end(),
                             [](auto* b) { return b->isActive(); });
    };
    // A display may not know its active input yet; in that case no button may be highlighted.
    if (!record(2).activeInput) {
        EXPECT_EQ(activeCount(), 0);
    }
    ASSERT_EQ(studio->inputButtons.size(), 6u);
    studio->inputButtons[2]->click(); // HDMI 1
    ASSERT_EQ(record(2).activeInput, DisplayInputSource::hdmi1);
    EXPECT_EQ(activeCount(), 1);
    EXPECT_TRUE(card(*view, 2)->inputButtons[2]->isActive());
    EXPECT_EQ(card(*view, 2)->inputButtons[2]->text(), QStringLiteral("HDMI 1"));
}

TEST_F(StudioViewsTest, PipAndCurtainButtonsShowTheirSymbols) {
    auto view = makeStudio();
    // The card is looked up again after each click, so the checks read the card the view shows at
    // that time.
    auto* studio = card(*view, 2);
    EXPECT_EQ(studio->pipButton->symbolName(), QStringLiteral("pip.enter"));
    studio->pipButton->click();
    executor->runPending(); // the controller's windows are mirrored on a later turn
    EXPECT_EQ(pip->calls.back(), "open 2");
    EXPECT_EQ(card(*view, 2)->pipButton->symbolName(), QStringLiteral("pip.exit"));
    EXPECT_TRUE(card(*view, 2)->pipButton->isActive());
    // The same button closes what it opened: the recorded calls go from "open 2" to "close 2" and
    // the symbol returns to its first state.
    card(*view, 2)->pipButton->click();
    executor->runPending();
    EXPECT_EQ(pip->calls.back(), "close 2");
    EXPECT_EQ(card(*view, 2)->pipButton->symbolName(), QStringLiteral("pip.enter"));

    EXPECT_EQ(card(*view, 2)->curtainButton->symbolName(), QStringLiteral("eye.slash"));
    // Unlike the picture-in-picture button, this one needs no runPending(): the record and the
    // symbol change within the click.
    card(*view, 2)->curtainButton->click();
    ASSERT_TRUE(record(2).isPrivacyBlackout);
    EXPECT_EQ(card(*view, 2)->curtainButton->symbolName(), QStringLiteral("eye.fill"));
    EXPECT_TRUE(card(*view, 2)->curtainButton->isActive());
}

TEST_F(StudioViewsTest, CardBrightnessAsksForTheIndicatorThePopoverNever) {
    auto view = makeStudio();
    // Popover and studio share one view model, so a change made in either must show in both. The
    // two callbacks stay empty because neither button is pressed here.
    MenuBarDisplayPopoverView popover(vm, {}, {}, QColor(92, 196, 255));
    ASSERT_EQ(popover.displayRows().size(), 4u);
    const auto& row = popover.displayRows()[2];
    ASSERT_EQ(row.displayID, 3u);
    // Earlier messages are cleared, so an empty list after the popover's change proves that this
    // change asked for no indicator.
    osd->messages.clear();
    // 0.12 is the lower end of the slider's range; the position is computed from the same range,
    // so that it stands for 0.8. Setting it acts like a drag and updates both views.
    row.slider->setValue(studio::DoubleSliderMapping(0.12, 1).toPosition(0.8));
    EXPECT_NEAR(record(3).brightness, 0.8, 1e-3);
    EXPECT_TRUE(osd->messages.empty());
    EXPECT_EQ(popover.displayRows()[2].percent->text(), QStringLiteral("80%"));
    EXPECT_EQ(card(*view, 3)->brightnessRow.value->text(), QStringLiteral("80%"));

    card(*view, 3)->brightnessRow.slider->setValue(studio::DoubleSliderMapping(0.12, 1).toPosition(0.6));
    EXPECT_NEAR(record(3).brightness, 0.6, 1e-3);
    EXPECT_FALSE(osd->messages.empty());
}

TEST_F(StudioViewsTest, PopoverTextsPresetsAndActions) {
    bool opened = false, quit = false;
    MenuBarDisplayPopoverView popover(
        vm, [&] { opened = true; }, [&] { quit = true; }, QColor(92, 196, 255));
    // The popover offers at most three presets, one fewer than the workspace. With only two
    // stored, further down, it shows two.
    EXPECT_EQ(popover.presetButtons.size(), 3u);
    EXPECT_EQ(popover.cinemaButton->text(), QStringLiteral("Cinema Focus"));
    popover.cinemaButton->click();
    EXPECT_TRUE(vm->isCinemaFocusActive.get());
    EXPECT_EQ(popover.cinemaButton->text(), QStringLiteral("Cinema ON"));
    vm->language = ZelkLanguage::tr;
    EXPECT_EQ(popover.cinemaButton->text(), QStringLiteral("Sinema AÇIK"));
    EXPECT_EQ(popover.quitButton->text(), QStringLiteral("Çıkış"));
    // A second click switches the focus mode off again, and the label returns to its off text in
    // the language chosen meanwhile.
    popover.cinemaButton->click();
    EXPECT_EQ(popover.cinemaButton->text(), QStringLiteral("Sinema Odağı"));
    popover.identifyButton->click();
    EXPECT_EQ(identify->requests.size(), 1u);
    popover.openButton->click();
    popover.quitButton->click();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(quit);
    // Never shown, the popover has not taken its natural size; it is fitted to its contents before
    // the picture is made.
    popover.adjustSize();
    saveView(popover, "popover-tr");

    vm->presets = {vm->presets.get()[0], vm->presets.get()[1]};
    EXPECT_EQ(popover.presetButtons.size(), 2u);
    // An empty display list removes all rows while the popover stays open for use.
    vm->displays = std::vector<DisplayDescriptor>{};
    EXPECT_TRUE(popover.displayRows().empty());
}

} // namespace
