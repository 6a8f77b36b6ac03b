// The studio's tabs (modes, presets, settings, topology with its cards) driven by the real view
// model on the simulated desk, with renders of every tab in English and Turkish.
#include <filesystem>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "Platform/Sim/SimSession.hpp"
#include "Support/ui/ImageCompare.hpp"
#include "ZelkDisplayApp/ViewModels/StudioViewModelFixture.hpp"
#include "ZelkDisplayApp/Views/DisplayModesView.hpp"
#include "ZelkDisplayApp/Views/DisplayPresetsAndSettingsView.hpp"
#include "ZelkDisplayApp/Views/DisplayTopologyAndAppRulesView.hpp"
#include "ZelkDisplayApp/Views/MainDisplayStudioView.hpp"
#include "ZelkDisplayApp/Views/StudioWidgets.hpp"
#include "ZelkDisplayApp/Views/TopologyAutoProfileCardView.hpp"
#include "ZelkDisplayApp/Views/VirtualDisplayAndPIPCardView.hpp"
#include "ZelkDisplayCore/Services/DisplayProfileStore.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkLanguagePicker.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"

using namespace std::chrono_literals;
using platform::ActivationPolicy;

namespace {

// First half of the pairs setRequests() yields: the code a DDC/CI monitor is asked to set,
// followed by the value. The preset test expects (0x10, 50) as the last request.
constexpr int kBrightness = 0x10;

// Renders the widget into a PNG under the tests' output folder. create_directories accepts a
// folder that is already there, so the tests can call this in any order; a later picture with the
// same name replaces the earlier one.
void saveView(QWidget& widget, const std::string& name) {
    const auto folder = std::filesystem::path(ZELK_TEST_OUTPUT_DIR) / "tabs";
    std::filesystem::create_directories(folder);
    zelk::test::renderWidget(widget).save(QString::fromStdString((folder / (name + ".png")).string()), "PNG");
}

// Every label text under a widget, to ask whether a text is shown.
bool shows(QWidget& root, const QString& text) {
    // findChildren walks the whole subtree and the match is on the complete string. Visibility is
    // not looked at, which lets the language test ask a studio that it has not shown itself.
    for (auto* label : root.findChildren<QLabel*>())
        if (label->text() == text)
            return true;
    // Switches and check boxes carry their caption as button text, not in a QLabel, so they need a
    // search of their own.
    for (auto* button : root.findChildren<QAbstractButton*>())
        if (button->text() == text)
            return true;
    return false;
}

// Replaced tabs and toasts are deleted later: let that happen before a render.
void settle() {
    // deleteLater() posts a DeferredDelete event, and with no event loop running processEvents()
    // alone leaves it waiting. Asking for that event type by name, for every receiver, carries out
    // the deletions; the next call then handles the layout and paint events that follow from them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Reads the symbol's name from a dynamic property on the widget, so a test can compare names
// instead of pixels. A widget without the property gives an empty string, which fails the
// comparison rather than crashing.
QString symbolOf(QWidget* widget) {
    return widget->property(ZelkSymbols::kNameProperty).toString();
}

// Each test starts with the base fixture set up and then a running view model. A test that needs
// another desk repeats that in order: reset vm, install the desk, start the view model again.
class StudioTabsTest : public zelk::test::StudioViewModelTest {
protected:
    void SetUp() override {
        StudioViewModelTest::SetUp();
        startViewModel();
    }
    // Builds a parentless view on the fixture's view model and shows it, because the isVisible()
    // checks need a shown window. The test body owns the result, so the view is destroyed before
    // the fixture is torn down.
    template <class View> std::unique_ptr<View> make(int width = 1180, int height = 760) {
        auto view = std::make_unique<View>(vm, studio::accent());
        view->resize(width, height);
        view->show();
        return view;
    }
};

} // namespace

// Walks three displays through one view: selecting, filtering, then applying. Row 0 is display 1,
// row 1 is display 2 and row 2 is display 3, so a row index is one less than the id given to
// record().
TEST_F(StudioTabsTest, ModesFilterToHiDPIAndApplyStartsTheCountdown) {
    auto view = make<DisplayModesView>();
    ASSERT_EQ(view->displayRows().size(), 4u);
    EXPECT_TRUE(view->displayRows()[0].selected) << "no selection: the first display";
    EXPECT_EQ(view->heading->text(), QStringLiteral("Displays"));

    view->displayRows()[1].panel->press();
    EXPECT_EQ(vm->selectedDisplayID.get(), std::optional<std::uint32_t>(2u));
    EXPECT_TRUE(view->displayRows()[1].selected);
    EXPECT_EQ(view->headerTitle->text(), QStringLiteral("Studio Monitor 27"));
    const auto& studio = record(2);
    // Tiles follow the order of availableModes, which is what lets the loop below pair tile i with
    // mode i.
    auto tiles = view->modeTiles();
    ASSERT_EQ(tiles.size(), studio.availableModes.size());
    // 59.94 Hz reads 60 Hz; the current mode has its mark and no Apply.
    EXPECT_EQ(tiles[1].detail->text(), QStringLiteral("2560×1440 px · 60 Hz"));
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(tiles[i].modeID, studio.availableModes[i].id);
        // isVisibleTo() asks whether the widget would be visible if the view were, so the answer
        // depends on the hidden state inside the view and not on the window itself.
        EXPECT_EQ(tiles[i].currentMark->isVisibleTo(view.get()), studio.availableModes[i].isCurrent);
        EXPECT_EQ(tiles[i].applyButton->isVisibleTo(view.get()), !studio.availableModes[i].isCurrent);
    }

    // The panel lists HiDPI and plain modes; the filter keeps the HiDPI ones in their order.
    view->displayRows()[0].panel->press();
    const auto& panel = record(1);
    const auto all = view->modeTiles().size();
    view->hidpiSwitch->click();
    EXPECT_TRUE(vm->onlyHiDPIModes.get());
    std::vector<std::string> expected;
    for (const auto& mode : panel.availableModes)
        if (mode.isHiDPI)
            expected.push_back(mode.id);
    tiles = view->modeTiles();
    ASSERT_EQ(tiles.size(), expected.size());
    // Guards the check itself: if every mode of the panel were HiDPI, a filter that does nothing
    // would pass too.
    ASSERT_LT(tiles.size(), all);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(tiles[i].modeID, expected[i]);
        EXPECT_TRUE(tiles[i].badge->isVisibleTo(view.get()));
    }
    // A display without HiDPI modes keeps the header and switch with an empty grid.
    view->displayRows()[2].panel->press();
    EXPECT_TRUE(view->modeTiles().empty());
    EXPECT_TRUE(view->hidpiSwitch->isVisibleTo(view.get()));
    EXPECT_TRUE(view->hidpiSwitch->isChecked());
    // The filter belongs to the view model and outlasts the change of display. It has to go off
    // again here, or display 3 would still have no tiles and tiles[1] below would not exist.
    view->hidpiSwitch->click();

    // Apply on a mode that is not current: the mode changes and the 12 s countdown starts.
    const auto target = record(3).availableModes[1];
    // The target is a copy taken before the click, so this checks the state beforehand; a current
    // mode would have its Apply button hidden.
    ASSERT_FALSE(target.isCurrent);
    tiles = view->modeTiles();
    tiles[1].applyButton->click();
    // Read straight after the click with no time advanced on the executor, so the countdown still
    // stands at its full value.
    EXPECT_EQ(vm->pendingModeRevertCountdown.get(), 12);
    EXPECT_TRUE(record(3).availableModes[1].isCurrent);
    // The tiles are fetched again after the change, since the list taken earlier describes the
    // state before Apply.
    tiles = view->modeTiles();
    EXPECT_TRUE(tiles[1].currentMark->isVisibleTo(view.get()));
    EXPECT_FALSE(tiles[1].applyButton->isVisibleTo(view.get()));
    saveView(*view, "modes-after-apply");
}

TEST_F(StudioTabsTest, ModesWithoutDisplaysShowOnlyTheHeading) {
    // The view model from SetUp must go before the desk under it is replaced. The default scenario
    // has no displays, and the new view model starts on that empty desk.
    vm.reset();
    installDesk(platform::sim::SimScenario{});
    startViewModel();
    auto view = make<DisplayModesView>();
    EXPECT_TRUE(view->displayRows().empty());
    EXPECT_FALSE(view->modeColumn->isVisibleTo(view.get()));
    // Positions are settled by the layout, so pending events are handled before the heading's
    // place is measured.
    settle();
    // The heading stays where it is with displays: at the top left, inside the page's margins.
    const QPoint at = view->heading->mapTo(view.get(), QPoint(0, 0));
    EXPECT_EQ(at, QPoint(22, 22));
}

TEST_F(StudioTabsTest, PresetSavedFromTheSelectedDisplayIsAppliedToAllOverDDC) {
    // The new preset takes its values from the selected display, so the selection and the 0.5
    // brightness are set before the name is typed and saved.
    vm->selectedDisplayID = 2u;
    vm->setBrightness(0.5, 2, false);
    auto view = make<DisplayPresetsView>();
    // The four presets present at the start offer no delete button; the saved one, checked further
    // down as tiles[4], does.
    ASSERT_EQ(view->presetTiles().size(), 4u);
    for (const auto& tile : view->presetTiles())
        EXPECT_FALSE(tile.deleteButton->isVisibleTo(view.get()));
    EXPECT_FALSE(view->saveButton->isEnabled());
    view->nameField->setText(QStringLiteral(" \t\n"));
    EXPECT_FALSE(view->saveButton->isEnabled()) << "blanks only";
    // The name is trimmed at both ends but otherwise kept as typed. The ampersand and the tags
    // show that the tile treats it as plain text: with automatic rich text the markup would vanish
    // from view and "Late" would turn bold.
    view->nameField->setText(QStringLiteral("  Reading & <b>Late</b> "));
    ASSERT_TRUE(view->saveButton->isEnabled());
    view->saveButton->click();
    EXPECT_TRUE(view->nameField->text().isEmpty());
    ASSERT_EQ(vm->presets->size(), 5u);
    const auto saved = vm->presets->back();
    EXPECT_EQ(saved.name, "Reading & <b>Late</b>");
    EXPECT_DOUBLE_EQ(saved.brightness, 0.5);
    auto tiles = view->presetTiles();
    ASSERT_EQ(tiles.size(), 5u);
    EXPECT_EQ(tiles[4].name->textFormat(), Qt::PlainText);
    EXPECT_EQ(tiles[4].name->text(), QStringLiteral("Reading & <b>Late</b>"));
    EXPECT_EQ(tiles[4].values->text(), QStringLiteral("50% · 6500K"));
    EXPECT_TRUE(tiles[4].deleteButton->isVisibleTo(view.get()));
    // Remembered so that the end of the test can tell a kept tile from one that was rebuilt with
    // the same content.
    QWidget* const tileBefore = tiles[0].tile;

    // Every display gets it; the DDC/CI monitors receive the brightness as bytes on the bus.
    vm->setBrightness(0.9, 2, false);
    vm->setBrightness(0.9, 3, false);
    // Lets the 0.9 writes go out before the records are cleared. What is recorded afterwards then
    // comes from the preset, and display 2, which was at 0.5 already, has a real change to make.
    executor->advance(1s);
    clearMonitorRecords();
    tiles[4].activateButton->click();
    executor->advance(1s);
    for (std::uint32_t id : {2u, 3u}) {
        // Several requests may go out for one change, so the last one counts: 0.5 must reach each
        // monitor as 50. The ASSERT keeps back() from being called on an empty list.
        ASSERT_FALSE(setRequests(id).empty()) << id;
        EXPECT_EQ(setRequests(id).back(), std::make_pair(kBrightness, 50)) << id;
    }
    EXPECT_EQ(toast(), "Applied preset: Reading & <b>Late</b>");

    view->presetTiles()[4].deleteButton->click();
    EXPECT_EQ(vm->presets->size(), 4u);
    EXPECT_EQ(view->presetTiles().size(), 4u);
    // Comparing the widget's address shows that deleting one preset leaves the tile of another in
    // place instead of rebuilding the whole list.
    EXPECT_EQ(view->presetTiles()[0].tile, tileBefore) << "tiles are kept by identity";
}

TEST_F(StudioTabsTest, EnterInThePresetNameFieldSavesAsTheButtonDoes) {
    auto view = make<DisplayPresetsView>();
    const auto enter = [&] {
        // sendEvent() delivers at once and does not take ownership, so the event can live on the
        // stack; postEvent() would need one from the heap. Sending it straight to the field also
        // makes the test independent of keyboard focus.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(view->nameField, &press);
    };
    // A blank name does nothing, as the disabled button would; the field keeps what was typed.
    for (const QString& blank : {QString(), QStringLiteral("  \t")}) {
        view->nameField->setText(blank);
        enter();
        EXPECT_EQ(vm->presets->size(), 4u);
        EXPECT_EQ(view->nameField->text(), blank);
    }
    // The same path as the button: the name is trimmed to "Evening", one preset is added to the
    // four, and the field is emptied.
    view->nameField->setText(QStringLiteral(" Evening "));
    enter();
    ASSERT_EQ(vm->presets->size(), 5u);
    EXPECT_EQ(vm->presets->back().name, "Evening");
    EXPECT_TRUE(view->nameField->text().isEmpty());
    EXPECT_EQ(view->presetTiles().size(), 5u);
}

// Follows each control down to the file, then puts values outside the controls' ranges into the
// view model to see that displaying them changes nothing.
TEST_F(StudioTabsTest, NightHoursAndWarmthAreSavedAndOutOfRangeValuesAreNotWrittenBack) {
    auto view = make<DisplayPresetsView>();
    EXPECT_EQ(view->startLabel->text(), QStringLiteral("Start: 21:00"));
    EXPECT_EQ(view->endLabel->text(), QStringLiteral("End: 07:00"));
    view->startUp->click();
    view->endDown->click();
    // A second store reading the same folder sees what was written to disk, not what the view
    // model holds in memory.
    auto stored = DisplayProfileStore(profileFolder).load().settings;
    EXPECT_EQ(stored.nightStartHour, 22);
    EXPECT_EQ(stored.nightEndHour, 6);
    EXPECT_EQ(view->startLabel->text(), QStringLiteral("Start: 22:00"));
    // The second step takes the hour from 22 to 23, where the button turns itself off; there is no
    // wrap to 0.
    view->startUp->click();
    EXPECT_FALSE(view->startUp->isEnabled()) << "23 is the last hour";
    EXPECT_EQ(view->startLabel->text(), QStringLiteral("Start: 23:00"));

    view->temperatureSlider->setValue(view->temperatureSlider->maximum());
    EXPECT_DOUBLE_EQ(DisplayProfileStore(profileFolder).load().settings.nightWarmthKelvin, 5500);
    EXPECT_EQ(view->temperatureValue->text(), QStringLiteral("5500K"));

    // A hand-edited file: shown clamped, stored value untouched until the user acts.
    auto settings = vm->settings.get();
    settings.nightStartHour = 30;
    settings.nightWarmthKelvin = 9000.7;
    // Assigning the property updates the view without saving, as the stored hour of 23 a few lines
    // below confirms. That imitates settings that arrived with values the controls could never
    // produce.
    vm->settings = settings;
    EXPECT_EQ(view->startLabel->text(), QStringLiteral("Start: 23:00"));
    // The label drops the fraction, 9000.7 giving 9000K and not 9001K, and is not limited to the
    // slider's range. The slider itself can go no further than its maximum.
    EXPECT_EQ(view->temperatureValue->text(), QStringLiteral("9000K"));
    EXPECT_EQ(view->temperatureSlider->value(), view->temperatureSlider->maximum());
    EXPECT_EQ(vm->settings->nightStartHour, 30);
    EXPECT_DOUBLE_EQ(vm->settings->nightWarmthKelvin, 9000.7);
    EXPECT_EQ(DisplayProfileStore(profileFolder).load().settings.nightStartHour, 23);
    // The step starts from the hour shown, not the one stored: 30 is shown as 23, and one down
    // gives 22 rather than 29.
    view->startDown->click();
    EXPECT_EQ(vm->settings->nightStartHour, 22);

    // The switch saves and evaluates the schedule.
    view->nightToggle->click();
    EXPECT_TRUE(DisplayProfileStore(profileFolder).load().settings.nightScheduleEnabled);
}

TEST_F(StudioTabsTest, SettingsSwitchesSaveAndTheShortcutListUsesThisPlatformsKeys) {
    auto view = make<DisplaySettingsView>();
    EXPECT_TRUE(view->preferDDCToggle->isChecked());
    view->floatingOSDToggle->click();
    EXPECT_FALSE(DisplayProfileStore(profileFolder).load().settings.showFloatingOSD);
    // This switch does more than save: it makes the view model refresh the displays, and display 2
    // moves from hardware control to software gamma.
    view->preferDDCToggle->click();
    EXPECT_FALSE(DisplayProfileStore(profileFolder).load().settings.preferHardwareDDC);
    EXPECT_EQ(record(2).backend, DisplayControlBackend::softwareGamma)
        << "the refresh chose the backend again";
    ASSERT_EQ(view->shortcutKeyLabels.size(), 3u);
    EXPECT_EQ(view->shortcutKeyLabels[0]->text(), QStringLiteral("Ctrl+Alt+↑"));
    EXPECT_EQ(view->shortcutKeyLabels[1]->text(), QStringLiteral("Ctrl+Alt+↓"));
    EXPECT_EQ(view->shortcutKeyLabels[2]->text(), QStringLiteral("Ctrl+Alt+0"));
    EXPECT_EQ(view->shortcutDescriptions[2]->text(), QStringLiteral("Emergency restore of neutral gamma"));
}

TEST_F(StudioTabsTest, SettingsSayForAsLongAsItLastsThatChangesAreNotSaved) {
    using Problem = DisplayProfileStore::LoadProblem;
    auto view = make<DisplaySettingsView>();
    // Plain isVisible() is enough in this test because make() has shown the view and the labels
    // are read directly on it.
    EXPECT_FALSE(view->profileProblemLabel->isVisible());
    EXPECT_FALSE(view->savingFailsLabel->isVisible());
    // The problem is set on the view model's property, with no broken file on disk. The view
    // reacts to the property alone, so the label appears without a reload.
    vm->profileLoadProblem =
        Problem{Problem::Reason::untrustedLink, "/home/u/.local/share/p.json", std::nullopt};
    EXPECT_TRUE(view->profileProblemLabel->isVisible());
    EXPECT_EQ(view->profileProblemLabel->textFormat(), Qt::PlainText);
    EXPECT_TRUE(view->profileProblemLabel->text().startsWith(
        QStringLiteral("Changes are not being saved: the saved settings in /home/u/.local/share/p.json")));
    // A second, separate condition: both labels can be up together, one for a profile that was not
    // accepted and one for writes that fail. Each goes away with its own property.
    vm->isSaveFailing = true;
    EXPECT_TRUE(view->savingFailsLabel->isVisible());
    EXPECT_TRUE(view->savingFailsLabel->text().startsWith(QStringLiteral("Changes are not being saved")));
    view->resize(760, 560); // the studio's tab at the window's smallest
    settle();
    settle();
    saveView(*view, "settings-saving-held-back-en");
    // Both labels are visible when the language changes, so their texts must be rebuilt from the
    // current state, path included, not just from fixed captions.
    vm->language = ZelkLanguage::tr;
    EXPECT_TRUE(view->profileProblemLabel->text().startsWith(QStringLiteral("Değişiklikler kaydedilmiyor")));
    EXPECT_TRUE(view->savingFailsLabel->text().startsWith(QStringLiteral("Değişiklikler kaydedilemiyor")));
    settle();
    settle();
    saveView(*view, "settings-saving-held-back-tr");

    // The copy's place is said for as long as the run lasts.
    vm->profileLoadProblem = Problem{Problem::Reason::notAProfile, "/p.json", "/p.json.corrupt-1"};
    EXPECT_TRUE(view->profileProblemLabel->text().contains(QStringLiteral("/p.json.corrupt-1")));
    vm->isSaveFailing = false;
    EXPECT_FALSE(view->savingFailsLabel->isVisible());
    vm->profileLoadProblem = std::nullopt;
    EXPECT_FALSE(view->profileProblemLabel->isVisible());
}

// An autostart entry that can never start shows as the error it is, not as switched on, for as long
// as it lasts; switching on writes a good one.
TEST_F(StudioTabsTest, LaunchAtLoginThatCanNeverStartIsAnErrorUnderTheSwitch) {
    // The cast to a reference throws std::bad_cast if the service is not the simulated one, which
    // ends the test with a clear failure instead of working on a wrong object.
    auto& login = dynamic_cast<platform::sim::SimLoginItems&>(*platform::services().loginItems);
    auto view = make<DisplaySettingsView>();
    EXPECT_FALSE(view->launchAtLoginErrorLabel->isVisible());
    // The program went away while the studio ran: the page reads the entry again when it is shown.
    login.setStatus(platform::LoginItemStatus::notFound);
    // The new page is built and shown before the assignment destroys the old one. It picks up the
    // status set above, which the first page was created too early to see.
    view = make<DisplaySettingsView>(1020, 600);
    EXPECT_FALSE(view->launchAtLoginToggle->isChecked());
    EXPECT_TRUE(view->launchAtLoginErrorLabel->isVisible());
    EXPECT_EQ(view->launchAtLoginErrorLabel->textFormat(), Qt::PlainText);
    EXPECT_TRUE(view->launchAtLoginErrorLabel->text().startsWith(QStringLiteral("The autostart entry names")));
    settle();
    saveView(*view, "settings-launch-at-login-cannot-start-en");
    vm->language = ZelkLanguage::tr;
    EXPECT_TRUE(view->launchAtLoginErrorLabel->text().startsWith(QStringLiteral("Otomatik başlatma kaydı")));
    settle();
    saveView(*view, "settings-launch-at-login-cannot-start-tr");
    // The switch stands at off while the entry is unusable, so a single click means switching on.
    // That registers again, and the error under it disappears.
    view->launchAtLoginToggle->click();
    EXPECT_TRUE(view->launchAtLoginToggle->isChecked());
    EXPECT_FALSE(view->launchAtLoginErrorLabel->isVisible());
}

TEST_F(StudioTabsTest, ACheckedSwitchShowsAWhiteTickOnItsBox) {
    auto view = make<DisplaySettingsView>();
    settle();
    // Light pixels in the box's square at the leading edge: the tick (text lies further right).
    const auto lightInBox = [&](QCheckBox* toggle) {
        const QImage image = toggle->grab().toImage();
        // At most an 18 by 18 square is scanned, 324 pixels, and less if the check box is lower
        // than that. The limit keeps the light caption text to the right out of the count.
        const int side = std::min(image.height(), 18);
        int light = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if (QColor(image.pixel(x, y)).lightness() > 220)
                    ++light;
        return light;
    };
    ASSERT_TRUE(view->preferDDCToggle->isChecked());
    // A threshold instead of an exact number leaves room for smoothing and for styles that draw
    // the tick a little differently.
    EXPECT_GT(lightInBox(view->preferDDCToggle), 6);
    view->preferDDCToggle->click();
    // Zero when unchecked proves that the light pixels counted before belonged to the tick and not
    // to the box or its border.
    EXPECT_EQ(lightInBox(view->preferDDCToggle), 0);
}

TEST_F(StudioTabsTest, TurkishReTextsTheOpenTabAtOnce) {
    auto studio = std::make_unique<MainDisplayStudioView>(vm, studio::accent());
    studio->resize(1180, 760);
    struct Case {
        DisplayStudioTab tab;
        QString english;
        QString turkish;
    };
    const Case cases[] = {
        {DisplayStudioTab::modes, QStringLiteral("Displays"), QStringLiteral("Ekranlar")},
        {DisplayStudioTab::presets, QStringLiteral("Scene Presets"), QStringLiteral("Ekran Sahneleri")},
        {DisplayStudioTab::settings, QStringLiteral("General & Hardware"),
         QStringLiteral("Genel ve Donanım")},
        {DisplayStudioTab::topology, QStringLiteral("Physical Monitor Topology & Quick Actions"),
         QStringLiteral("Fiziksel Monitör Düzeni & Hızlı Aksiyonlar")},
    };
    // Every round goes back to English first, because the round before ended in Turkish.
    // tabContent() is asked for again each time, since choosing a tab replaces the content.
    for (const auto& c : cases) {
        vm->language = ZelkLanguage::en;
        vm->selectedTab = c.tab;
        EXPECT_TRUE(shows(*studio->tabContent(), c.english)) << toRaw(c.tab);
        vm->language = ZelkLanguage::tr;
        EXPECT_TRUE(shows(*studio->tabContent(), c.turkish)) << toRaw(c.tab);
        // The English text must be gone as well; otherwise a Turkish label added beside the old
        // one would pass.
        EXPECT_FALSE(shows(*studio->tabContent(), c.english)) << toRaw(c.tab);
    }
    // The settings view itself re-texts in place too.
    vm->language = ZelkLanguage::en;
    auto settings = make<DisplaySettingsView>();
    vm->language = ZelkLanguage::tr;
    EXPECT_EQ(settings->launchAtLoginToggle->text(), QStringLiteral("Oturum Açılışında Başlat"));
    EXPECT_EQ(settings->languagePicker->language(), ZelkLanguage(ZelkLanguage::tr));
}

// The height limits the scale here: 1080 becomes 176 on a canvas 220 high, so 1920 becomes about
// 312.9, and the tile is centred at (400, 110).
TEST(TopologyCanvasMaths, TilesArePlacedFromTheFrames) {
    const QSizeF canvas(800, 220);
    auto rects = TopologyCanvas::tileRects({{0, 0, 1920, 1080}}, canvas);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_NEAR(rects[0].width(), 1920 * 176.0 / 1080, 1e-9);
    EXPECT_NEAR(rects[0].height(), 176, 1e-9);
    EXPECT_NEAR(rects[0].center().x(), 400, 1e-9);
    EXPECT_NEAR(rects[0].center().y(), 110, 1e-9);

    // Side by side the two need about 625.8 of the 800 available, so the scale stays the same and
    // their shared edge lands in the middle, at 400. QRectF::right() is the true edge, without the
    // one-off of QRect.
    rects = TopologyCanvas::tileRects({{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}}, canvas);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_NEAR(rects[0].right(), 400, 1e-9);
    EXPECT_NEAR(rects[1].left(), 400, 1e-9);

    // A small display far away: at least 90 × 56 around its scaled centre.
    rects = TopologyCanvas::tileRects({{0, 0, 1920, 1080}, {10000, 0, 100, 100}}, canvas);
    // The whole arrangement is 10100 wide, so fitting it into 800 shrinks the 100-wide display to
    // under 8. The minimum size is what keeps it readable and clickable.
    EXPECT_DOUBLE_EQ(rects[1].width(), 90);
    EXPECT_DOUBLE_EQ(rects[1].height(), 56);
    EXPECT_TRUE(TopologyCanvas::tileRects({}, canvas).empty());
}

TEST_F(StudioTabsTest, TheMapPlacesThreeDisplaysAndAClickSelects) {
    auto scenario = platform::sim::SimScenario::builtInDefault();
    // Drops the built-in desk's further displays so that three remain, before the desk is
    // installed and a new view model reads it.
    scenario.displays.resize(3);
    vm.reset();
    installDesk(scenario);
    startViewModel();
    vm->selectedTab = DisplayStudioTab::topology;
    auto view = make<DisplayTopologyAndAppRulesView>(1180, 2000);
    auto* canvas = view->canvas;
    // Fixes the canvas at the size used for tileRects() below; the expected rectangles hold for
    // exactly this size.
    canvas->resize(800, 220);
    auto tiles = canvas->tiles();
    ASSERT_EQ(tiles.size(), 3u);
    std::vector<DisplayRect> frames;
    for (const auto& d : vm->displays.get())
        frames.push_back(d.frame);
    const auto rects = TopologyCanvas::tileRects(frames, QSizeF(800, 220));
    for (std::size_t i = 0; i < 3; ++i) {
        // Widget geometry is in whole pixels, so the expected rectangle is rounded in the same way
        // before comparing.
        EXPECT_EQ(tiles[i].panel->geometry(), rects[i].toRect()) << i;
        EXPECT_EQ(tiles[i].number->text(), QStringLiteral("[%1]").arg(i + 1));
    }
    EXPECT_LT(tiles[0].panel->geometry().center().x(), tiles[1].panel->geometry().center().x());
    EXPECT_LT(tiles[1].panel->geometry().center().x(), tiles[2].panel->geometry().center().x());
    EXPECT_TRUE(tiles[0].selected);
    EXPECT_EQ(tiles[0].panel->borderWidth(), 2);

    vm->togglePrivacyBlackout(3);
    // An alpha of 217 out of 255 is about 85 % black. The same colour is expected again after
    // selection, where the border alone marks the tile.
    EXPECT_EQ(canvas->tiles()[2].panel->fill(), QColor(0, 0, 0, 217));

    // One press does two things: it selects the display and moves the studio to the monitors tab.
    tiles[2].panel->press();
    EXPECT_EQ(vm->selectedDisplayID.get(), std::optional<std::uint32_t>(3u));
    EXPECT_EQ(vm->selectedTab.get(), DisplayStudioTab::monitors);
    EXPECT_TRUE(canvas->tiles()[2].selected);
    EXPECT_EQ(canvas->tiles()[2].panel->fill(), QColor(0, 0, 0, 217)) << "blackout keeps its fill";
    EXPECT_EQ(canvas->tiles()[2].panel->borderWidth(), 2);

    view->cinemaButton->click();
    EXPECT_TRUE(view->cinemaButton->isActive());
    EXPECT_EQ(view->cinemaButton->text(), QStringLiteral("Cinema Focus ON"));
    view->identifyButton->click();
    EXPECT_EQ(identify->requests.size(), 1u);
}

TEST_F(StudioTabsTest, AnAppRuleIsAddedFromTheRunningApplicationsAndRemoved) {
    workspace().setRunningApplications({
        {"org.beta", "Beta", 1, ActivationPolicy::regular},
        {"org.tom", "Tom & Jerry", 2, ActivationPolicy::regular},
        {"org.tray", "Tray", 3, ActivationPolicy::accessory},
    });
    auto view = make<DisplayTopologyAndAppRulesView>(1180, 2000);
    auto* card = view->appRulesCard;
    const auto before = vm->settings->appRules.size();
    {
        // With no other application the menu still opens, and says why it offers nothing.
        workspace().setRunningApplications({});
        // The menu is a snapshot of the running applications taken when it is rebuilt. Calling
        // this directly does so without opening a popup, which would wait for input.
        card->rebuildPickMenu();
        const auto none = card->pickMenu->actions();
        ASSERT_EQ(none.size(), 1);
        EXPECT_EQ(none[0]->text(), QStringLiteral("No other applications are running"));
        EXPECT_FALSE(none[0]->isEnabled());
        vm->language = ZelkLanguage::tr;
        card->rebuildPickMenu();
        EXPECT_EQ(card->pickMenu->actions().value(0)->text(), QStringLiteral("Çalışan başka uygulama yok"));
        vm->language = ZelkLanguage::en;
    }
    workspace().setRunningApplications({
        {"org.beta", "Beta", 1, ActivationPolicy::regular},
        {"org.tom", "Tom & Jerry", 2, ActivationPolicy::regular},
        {"org.tray", "Tray", 3, ActivationPolicy::accessory},
    });
    ASSERT_EQ(card->ruleRows().size(), before);
    // Text that is already there shows that picking an application replaces the field's content
    // and does not append to it.
    card->nameField->setText(QStringLiteral("typed"));
    card->rebuildPickMenu();
    const auto actions = card->pickMenu->actions();
    ASSERT_EQ(actions.size(), 2) << "regular applications only";
    // In a menu a single & marks the next letter as a shortcut, so the name needs it doubled. The
    // name field below receives the real name with one &.
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Tom && Jerry"));
    actions[1]->trigger();
    EXPECT_EQ(card->nameField->text(), QStringLiteral("Tom & Jerry"));
    EXPECT_EQ(card->bundleField->text(), QStringLiteral("org.tom"));
    card->dimToggle->click();
    card->addButton->click();
    EXPECT_TRUE(card->nameField->text().isEmpty());
    EXPECT_TRUE(card->bundleField->text().isEmpty());
    // Adding clears the two text fields but leaves the switches as they were, ready for a similar
    // rule.
    EXPECT_TRUE(card->lockToggle->isChecked());
    EXPECT_TRUE(card->dimToggle->isChecked());
    ASSERT_EQ(vm->settings->appRules.size(), before + 1);
    // A new rule goes to the front of the list, which is why rows[0] is the one tested and removed
    // below.
    const auto rule = vm->settings->appRules.front();
    EXPECT_EQ(rule.appName, "Tom & Jerry");
    EXPECT_EQ(rule.bundleIdentifier, "org.tom");
    EXPECT_TRUE(rule.dimSecondaryDisplays);
    auto rows = card->ruleRows();
    ASSERT_EQ(rows.size(), before + 1);
    EXPECT_EQ(rows[0].name->text(), QStringLiteral("Tom & Jerry"));
    EXPECT_TRUE(rows[0].lockTag->isVisibleTo(card));
    EXPECT_TRUE(rows[0].dimTag->isVisibleTo(card));

    // The rule in force shows in the chip; removing it ends it in the view model, and the chip goes.
    workspace().setFrontmost(
        platform::RunningApplication{"org.tom", "Tom & Jerry", 2, ActivationPolicy::regular});
    // The view model handles the change of front application on the executor, so nothing has
    // happened until the pending work is run.
    executor->runPending();
    ASSERT_EQ(vm->activeAppRuleName.get(), std::optional<std::string>("Tom & Jerry"));
    ASSERT_TRUE(card->activeChip->isVisibleTo(card));
    EXPECT_EQ(card->activeChip->text(), QStringLiteral("ACTIVE: Tom & Jerry"));
    rows[0].trash->click();
    EXPECT_EQ(vm->settings->appRules.size(), before);
    EXPECT_EQ(card->ruleRows().size(), before);
    EXPECT_FALSE(card->activeChip->isVisibleTo(card));
    EXPECT_EQ(DisplayProfileStore(profileFolder).load().settings.appRules.size(), before);
}

TEST_F(StudioTabsTest, TopologyRulesBindApplyNowAndRemove) {
    auto view = make<DisplayTopologyAndAppRulesView>(1180, 2000);
    auto* card = view->autoProfileCard;
    EXPECT_TRUE(card->emptyBox->isVisibleTo(card));
    EXPECT_EQ(card->setupKey->text().toStdString(), vm->currentTopologySignature->key);
    ASSERT_TRUE(card->bindButton->isEnabled());
    card->presetPicker->setCurrentIndex(1);
    // setCurrentIndex() emits no activated(), which Qt reserves for a choice by the user. It is
    // emitted by hand so the card learns of the new choice.
    emit card->presetPicker->activated(1);
    card->bindButton->click();
    ASSERT_EQ(vm->settings->topologyRules.size(), 1u);
    EXPECT_EQ(vm->settings->topologyRules[0].presetID, vm->presets.get()[1].id);
    EXPECT_FALSE(card->emptyBox->isVisibleTo(card));
    auto rows = card->ruleRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].current);
    EXPECT_EQ(symbolOf(rows[0].icon), QStringLiteral("checkmark.seal.fill"));
    EXPECT_EQ(rows[0].presetChip->text().toStdString(), vm->presets.get()[1].name);
    ASSERT_TRUE(card->matchedChip->isVisibleTo(card));
    EXPECT_EQ(card->matchedChip->text().toStdString(), "MATCHED: " + vm->presets.get()[1].name);
    // Binding records the rule but does not count as applying it, so there is no time to show
    // until Apply is pressed.
    EXPECT_FALSE(rows[0].appliedAt->isVisibleTo(card));

    rows[0].enabledSwitch->click();
    EXPECT_FALSE(vm->settings->topologyRules[0].isEnabled);
    EXPECT_FALSE(card->matchedChip->isVisibleTo(card)) << "a disabled rule matches nothing";
    // Being for the current desk and being in force are separate: a switched-off rule loses the
    // match but keeps its mark as the current one.
    EXPECT_TRUE(card->ruleRows()[0].currentChip->isVisibleTo(card));
    clearMonitorRecords();
    // Apply works on request even though the rule was switched off just above. The records were
    // cleared first, so the requests found for display 2 stem from this click.
    rows[0].applyButton->click();
    EXPECT_TRUE(vm->settings->topologyRules[0].lastAppliedAt.has_value());
    EXPECT_TRUE(card->ruleRows()[0].appliedAt->isVisibleTo(card));
    EXPECT_FALSE(setRequests(2).empty()) << "the bound preset reached the monitors";

    // A second rule (another desk) stacks 8 below the first.
    auto settings = vm->settings.get();
    auto other = settings.topologyRules[0];
    // The copy needs its own id, or two rules would share one identity; the different key makes it
    // belong to a desk that is not connected.
    other.id = zelk::Uuid::random();
    other.topologyKey = "another-desk";
    settings.topologyRules.push_back(other);
    vm->settings = settings;
    settle();
    ASSERT_EQ(card->ruleRows().size(), 2u);
    // QRect::bottom() is y + height - 1, hence the extra 1. With a first row at y 0 and 40 high,
    // bottom() is 39, and a second row at 48 gives 48 - 39 - 1 = 8.
    EXPECT_EQ(card->ruleRows()[1].row->y() - card->ruleRows()[0].row->geometry().bottom() - 1, 8);
    settings.topologyRules.pop_back();
    vm->settings = settings;

    card->autoSwitch->click();
    EXPECT_FALSE(DisplayProfileStore(profileFolder).load().settings.topologyAutoSwitchEnabled);
    card->ruleRows()[0].trash->click();
    EXPECT_TRUE(vm->settings->topologyRules.empty());
    EXPECT_TRUE(card->ruleRows().empty());
    EXPECT_TRUE(card->emptyBox->isVisibleTo(card));
}

TEST_F(StudioTabsTest, AVirtualDisplayFromAPresetIsListedMirroredAndDisconnected) {
    auto view = make<DisplayTopologyAndAppRulesView>(1180, 2400);
    auto* card = view->virtualCard;
    ASSERT_EQ(card->presetTiles().size(), VirtualDisplayPreset::curatedPresets().size());
    for (const auto& tile : card->presetTiles())
        EXPECT_EQ(tile.refresh->text(), QStringLiteral("60 Hz"));
    EXPECT_FALSE(card->activeSection->isVisibleTo(card));
    EXPECT_FALSE(card->closeAllButton->isVisibleTo(card));
    EXPECT_FALSE(card->disconnectAllButton->isVisibleTo(card));
    ASSERT_TRUE(vm->virtualDisplayCapability->isAvailable);
    EXPECT_EQ(card->capabilityChip->text(), QStringLiteral("RandR Ready"));

    const auto desksBefore = desk->displayIDs().size();
    card->presetTiles()[0].createButton->click();
    // Creating the display is finished by work on the executor, so simulated time has to pass
    // before the list and the desk are checked.
    executor->advance(2s);
    ASSERT_EQ(vm->activeVirtualDisplays->size(), 1u);
    const auto created = vm->activeVirtualDisplays->front();
    EXPECT_EQ(desk->displayIDs().size(), desksBefore + 1);
    EXPECT_TRUE(card->activeSection->isVisibleTo(card));
    EXPECT_EQ(card->activeTitle->text(), QStringLiteral("Active Virtual Displays (1)"));
    auto rows = card->activeRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].number->text(), QStringLiteral("#%1").arg(created.displayID));
    EXPECT_EQ(rows[0].pipToggle->text(), QStringLiteral("Open Live PIP"));
    auto launchers = card->launcherTiles();
    // Launchers cover every display, physical and virtual alike. The new one comes last, with its
    // own symbol, while the first is the built-in panel.
    ASSERT_EQ(launchers.size(), vm->displays->size());
    EXPECT_EQ(symbolOf(launchers.back().displaySymbol), QStringLiteral("sparkles.rectangle.stack"));
    EXPECT_EQ(symbolOf(launchers[0].displaySymbol), QStringLiteral("laptopcomputer"));

    rows[0].pipToggle->click();
    executor->runPending();
    // The fixture's PIP double logs its calls as text, so the check covers both the action and the
    // display id it was given.
    EXPECT_EQ(pip->calls.back(), "open " + std::to_string(created.displayID));
    // rows was fetched before the click, so this also shows that the row's button is updated in
    // place and not replaced.
    EXPECT_EQ(rows[0].pipToggle->text(), QStringLiteral("Close PIP"));
    EXPECT_TRUE(rows[0].pipToggle->isActive());
    EXPECT_TRUE(card->launcherTiles().back().open);
    card->launcherTiles()[0].tile->press();
    executor->runPending();
    // One window was opened from the row and one from the launcher; the button counts both,
    // whichever way they were opened.
    EXPECT_EQ(card->closeAllButton->text(), QStringLiteral("Close PIPs (2)"));
    vm->language = ZelkLanguage::tr;
    EXPECT_EQ(rows[0].pipToggle->text(), QStringLiteral("PIP Kapat"));
    EXPECT_EQ(card->launcherTiles()[0].state->text(), QStringLiteral("Canlı PIP Açık"));
    vm->language = ZelkLanguage::en;
    card->closeAllButton->click();
    executor->runPending();
    EXPECT_TRUE(vm->activePIPDisplayIDs->empty());
    EXPECT_FALSE(card->closeAllButton->isVisibleTo(card));

    // Disconnecting is also finished on the executor. Afterwards the desk must be back at its
    // earlier number of displays, not merely the card's list empty.
    rows[0].trash->click();
    executor->advance(2s);
    EXPECT_TRUE(vm->activeVirtualDisplays->empty());
    EXPECT_EQ(desk->displayIDs().size(), desksBefore);
    EXPECT_TRUE(card->activeRows().empty());
    EXPECT_FALSE(card->activeSection->isVisibleTo(card));
    EXPECT_EQ(card->launcherTiles().size(), vm->displays->size());
}

TEST_F(StudioTabsTest, RendersOfEveryTabInEnglishAndTurkish) {
    auto studio = std::make_unique<MainDisplayStudioView>(vm, studio::accent());
    studio->resize(1180, 900);
    vm->selectedDisplayID = 2u;
    // Gives the cards something to draw: an app rule, a bound desk and a virtual display, so the
    // pictures show filled lists and not just the empty states.
    vm->addAppRule("Tom & Jerry", "org.tom", true, true);
    vm->bindCurrentTopology(vm->presets.get()[0].id);
    vm->createVirtualDisplay(VirtualDisplayPreset::curatedPresets()[0]);
    executor->advance(2s);
    // The steps above may leave a message up, which would otherwise cover part of the first
    // pictures.
    vm->toastMessage = std::nullopt;
    settle();
    for (const ZelkLanguage language : {ZelkLanguage(ZelkLanguage::en), ZelkLanguage(ZelkLanguage::tr)}) {
        vm->language = language;
        const std::string tag(language.rawValue());
        for (const auto tab : allDisplayStudioTabs()) {
            if (tab == DisplayStudioTab::monitors)
                continue;
            // Changing the tab replaces its content, so the old one has to be deleted and the new
            // one laid out before the picture is taken.
            vm->selectedTab = tab;
            settle();
            saveView(*studio, "studio-" + std::string(toRaw(tab)) + "-" + tag);
        }
        // The whole topology tab, unscrolled.
        ZelkGroundBackground ground(ZelkProductPalette::deepCobalt);
        // The layout belongs to ground, and addWidget() makes the view its child too. Both are
        // therefore deleted with ground at the end of each round, although they are created with
        // new.
        auto* layout = new QVBoxLayout(&ground);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new DisplayTopologyAndAppRulesView(vm, studio::accent()));
        ground.resize(1180, 1900);
        saveView(ground, "topology-full-" + tag);
    }
}
