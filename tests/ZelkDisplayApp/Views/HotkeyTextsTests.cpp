// Every text that names a hot key shows the combination the view model registers, in this
// desktop's notation; a combination another program holds is marked in the settings tab.
#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QLabel>
#include <gtest/gtest.h>

#include "Platform/Sim/SimHotkeys.hpp"
#include "Support/ui/ImageCompare.hpp"
#include "ZelkDisplayApp/ViewModels/StudioViewModelFixture.hpp"
#include "ZelkDisplayApp/Views/DisplayPresetsAndSettingsView.hpp"
#include "ZelkDisplayApp/Views/DisplayTopologyAndAppRulesView.hpp"
#include "ZelkDisplayApp/Views/MainDisplayStudioView.hpp"
#include "ZelkDisplayApp/Views/MonitorsWorkspaceView.hpp"
#include "ZelkDisplayApp/Views/StudioViewSupport.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Localization/ZelkLocalizationStore.hpp"

namespace {

// Adds two helpers to the shared view-model fixture: one builds a view on the fixture's view
// model, the other saves a rendering of a widget for a person to look at. Tests that need a key to
// be taken register it before startViewModel(), because the view model finds out at its start
// which combinations are refused.
class HotkeyTextsTest : public zelk::test::StudioViewModelTest {
protected:
    // The view is given the fixture's vm, so a change a test makes there reaches views built
    // earlier. The caller owns the view, and several can be shown at once, as the tests below do.
    template <class View> std::unique_ptr<View> make() {
        auto view = std::make_unique<View>(vm, studio::accent());
        view->resize(1180, 760);
        view->show();
        return view;
    }
    void save(QWidget& widget, const std::string& name) {
        const auto folder = std::filesystem::path(ZELK_TEST_OUTPUT_DIR) / "tabs";
        std::filesystem::create_directories(folder);
        zelk::test::renderWidget(widget).save(QString::fromStdString((folder / (name + ".png")).string()),
                                              "PNG");
    }
};

TEST_F(HotkeyTextsTest, EveryPlaceNamesTheRegisteredCombinations) {
    startViewModel();
    auto studioView = make<MainDisplayStudioView>();
    ASSERT_NE(studioView->monitorsWorkspace(), nullptr);
    // Up and Down share one entry, "↑/↓", while both work. With Up held the entry shrinks to
    // "Ctrl+Alt+↓", as the test with held keys expects.
    EXPECT_EQ(studioView->monitorsWorkspace()->hotkeyHint->text(),
              QStringLiteral("Ctrl+Alt+↑/↓ · Ctrl+Alt+B · Ctrl+Alt+I · Ctrl+Alt+0"));
    EXPECT_EQ(studioView->identifyButton->toolTip(), QStringLiteral("Identify Displays (Ctrl+Alt+I)"));

    auto topology = make<DisplayTopologyAndAppRulesView>();
    EXPECT_EQ(topology->identifyButton->text(), QStringLiteral("Identify [1][2] (Ctrl+Alt+I)"));
    EXPECT_EQ(topology->cinemaButton->text(), QStringLiteral("Cinema Focus (Ctrl+Alt+B)"));
    // The views exist already, and no event is processed between this assignment and the next
    // read, so the texts have to follow the language synchronously.
    vm->language = ZelkLanguage::tr;
    EXPECT_EQ(topology->identifyButton->text(), QStringLiteral("Ekranları Tanımla (Ctrl+Alt+I)"));
    EXPECT_EQ(topology->cinemaButton->text(), QStringLiteral("Sinema Odağı (Ctrl+Alt+B)"));

    auto settings = make<DisplaySettingsView>();
    ASSERT_EQ(settings->shortcutKeyLabels.size(), 3u);
    // The labels' order is Up, Down, 0, and the later tests rely on it when they index
    // shortcutRefusedLabels with 0 for Up and 1 for Down.
    const char* keys[] = {"Ctrl+Alt+↑", "Ctrl+Alt+↓", "Ctrl+Alt+0"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(settings->shortcutKeyLabels[i]->text(), QString::fromUtf8(keys[i]));
        EXPECT_TRUE(settings->shortcutRefusedLabels[i]->isHidden()) << "nothing holds them here";
    }
}

TEST_F(HotkeyTextsTest, CatalogTextsWrittenWithTheOtherPlatformsGlyphsStillTranslate) {
    const auto folder = zelk::test::makeTempFolder("catalogs");
    std::ofstream(folder / "de.json") << R"json({"Identify [1][2] (⌥⌘I)": "Bildschirme erkennen (⌥⌘I)"})json";
    ZelkLocalizationStore::shared().registerSearchDirectory(folder);
    const ZelkHotkeyDescriptor identify{34, ZelkHotkeyDescriptor::cmdOptionFlag};
    // The catalog is keyed by the English text with the key written as ⌥⌘I, while callers pass a
    // template with {key}. The lookup has to bridge the two to find the entry, and the translation
    // found must then have its glyphs replaced by the local notation.
    EXPECT_EQ(studio::textNamingKey("Identify [1][2] ({key})", "Ekranları Tanımla ({key})", identify,
                                    ZelkLanguage::de),
              QStringLiteral("Bildschirme erkennen (Ctrl+Alt+I)"));
    // No entry: the English text, with the key as it reads here.
    EXPECT_EQ(
        studio::textNamingKey("Cinema Focus ({key})", "Sinema Odağı ({key})", {11, 0x900}, ZelkLanguage::de),
        QStringLiteral("Cinema Focus (Ctrl+Alt+B)"));
}

TEST_F(HotkeyTextsTest, ACombinationHeldByAnotherProgramIsLoggedAndMarked) {
    // Another program holds Ctrl+Alt+Up before the application starts.
    auto keys = std::dynamic_pointer_cast<platform::sim::SimHotkeys>(platform::services().hotkeys);
    ASSERT_NE(keys, nullptr);
    // The status is asserted because a failed claim would leave the key free for the view model,
    // and the refusal expected below would have no cause.
    ASSERT_EQ(keys->registerHotkey(126, ZelkHotkeyDescriptor::cmdOptionFlag, {0x4F544852, 1}).status,
              platform::kHotkeyNoErr);
    startViewModel();
    using Hotkey = DisplayStudioViewModel::GlobalHotkey;
    EXPECT_TRUE(vm->isHotkeyRefused(Hotkey::brightnessUp));
    EXPECT_FALSE(vm->isHotkeyRefused(Hotkey::brightnessDown));
    EXPECT_FALSE(vm->isHotkeyRefused(Hotkey::identify));
    // The count proves that the message is there exactly once, and the size that no other warning
    // came with it, such as one for Down or Identify.
    const auto all = lines(ZelkLogLevel::warn);
    EXPECT_EQ(std::count(all.begin(), all.end(),
                         "WARN lifecycle Global hot key Ctrl+Alt+↑ is in use by another program"),
              1);
    EXPECT_EQ(all.size(), 1u);

    auto settings = make<DisplaySettingsView>();
    ASSERT_EQ(settings->shortcutRefusedLabels.size(), 3u);
    EXPECT_FALSE(settings->shortcutRefusedLabels[0]->isHidden());
    EXPECT_EQ(settings->shortcutRefusedLabels[0]->text(), QStringLiteral("In use by another program"));
    EXPECT_TRUE(settings->shortcutRefusedLabels[1]->isHidden());
    EXPECT_TRUE(settings->shortcutRefusedLabels[2]->isHidden());
    // The settings tab in the studio window, as the user sees it.
    vm->selectedTab = DisplayStudioTab::settings;
    // Built after the tab is selected, so the settings page is what it opens with. The separate
    // settings view above stays alive and follows the same view model, which is why the language
    // change below is checked on it.
    auto studioView = make<MainDisplayStudioView>();
    QCoreApplication::processEvents();
    save(*studioView, "studio-settings-refused-key-en");
    vm->language = ZelkLanguage::tr;
    EXPECT_EQ(settings->shortcutRefusedLabels[0]->text(), QStringLiteral("Başka bir program kullanıyor"));
    QCoreApplication::processEvents();
    save(*studioView, "studio-settings-refused-key-tr");
}

TEST_F(HotkeyTextsTest, KeysHeldByAnotherProgramAreNotOfferedAndReturnWhenTheyWork) {
    // Another program holds Ctrl+Alt+Up and Ctrl+Alt+I, and then Ctrl+Alt+B too.
    auto keys = std::dynamic_pointer_cast<platform::sim::SimHotkeys>(platform::services().hotkeys);
    ASSERT_NE(keys, nullptr);
    // 126 is Up and 34 is I. The code doubles as the second part of the id, which keeps the two
    // claims distinct.
    for (std::uint32_t code : {126u, 34u})
        ASSERT_EQ(keys->registerHotkey(code, ZelkHotkeyDescriptor::cmdOptionFlag, {0x4F544852, code}).status,
                  platform::kHotkeyNoErr);
    startViewModel();
    auto studioView = make<MainDisplayStudioView>();
    ASSERT_NE(studioView->monitorsWorkspace(), nullptr);
    QLabel* hint = studioView->monitorsWorkspace()->hotkeyHint;
    auto topology = make<DisplayTopologyAndAppRulesView>();
    auto settings = make<DisplaySettingsView>();
    EXPECT_EQ(hint->text(), QStringLiteral("Ctrl+Alt+↓ · Ctrl+Alt+B · Ctrl+Alt+0"));
    QCoreApplication::processEvents();
    save(*studioView, "studio-monitors-held-keys-en");
    EXPECT_EQ(studioView->identifyButton->toolTip(), QStringLiteral("Identify Displays"));
    EXPECT_EQ(topology->identifyButton->text(), QStringLiteral("Identify [1][2]"));
    EXPECT_EQ(topology->cinemaButton->text(), QStringLiteral("Cinema Focus (Ctrl+Alt+B)"));
    vm->language = ZelkLanguage::tr;
    EXPECT_EQ(studioView->identifyButton->toolTip(), QStringLiteral("Ekranları Tanımla"));
    EXPECT_EQ(topology->identifyButton->text(), QStringLiteral("Ekranları Tanımla"));
    vm->language = ZelkLanguage::en;
    vm->togglePrivacyBlackout(3);
    ASSERT_FALSE(curtains->requests.empty());
    EXPECT_TRUE(curtains->requests.back().wakeKeyWorks) << "Ctrl+Alt+B still works";
    // Toggling the same display again undoes the first call, so the next toggle starts a new
    // curtain and requests.back() describes the key as it stands then.
    vm->togglePrivacyBlackout(3);

    // The state changes: Ctrl+Alt+B is held as well, then every key works.
    vm->refusedHotkeyCodes = std::set<std::uint32_t>{126u, 34u, 11u};
    EXPECT_EQ(hint->text(), QStringLiteral("Ctrl+Alt+↓ · Ctrl+Alt+0"));
    EXPECT_EQ(topology->cinemaButton->text(), QStringLiteral("Cinema Focus"));
    vm->togglePrivacyBlackout(3);
    EXPECT_FALSE(curtains->requests.back().wakeKeyWorks);
    vm->togglePrivacyBlackout(3);
    vm->refusedHotkeyCodes = std::set<std::uint32_t>{};
    EXPECT_EQ(hint->text(), QStringLiteral("Ctrl+Alt+↑/↓ · Ctrl+Alt+B · Ctrl+Alt+I · Ctrl+Alt+0"));
    EXPECT_EQ(studioView->identifyButton->toolTip(), QStringLiteral("Identify Displays (Ctrl+Alt+I)"));
    EXPECT_EQ(topology->identifyButton->text(), QStringLiteral("Identify [1][2] (Ctrl+Alt+I)"));
    for (auto* refused : settings->shortcutRefusedLabels)
        EXPECT_TRUE(refused->isHidden());
    // Every key held: no hint at all rather than an empty one.
    vm->refusedHotkeyCodes = std::set<std::uint32_t>{126u, 125u, 29u, 11u, 34u};
    // The five codes are Up, Down, 0, B and I, the keys the full hint names, so no entry is left
    // to join.
    EXPECT_TRUE(hint->isHidden());
    EXPECT_FALSE(settings->shortcutRefusedLabels[1]->isHidden());
}

} // namespace
