/*
 * Drives the language picker and the language menu button as a user or an owner would, and checks
 * what they show, store and announce. A choice is written to the defaults, sent out as a
 * notification and then handed to the owner through a callback or a binding; the fixture reads the
 * first two from in-memory services and a list of received notifications. Tests seed the stored
 * choice before they build a widget, because the widget takes its first state from there. Changes
 * made by code, or made elsewhere, have to show up without being written back. One test without
 * the fixture covers layout direction and locale.
 */
#include <QLabel>
#include <QMenu>
#include <gtest/gtest.h>

#include "Platform/Sim/SimSystem.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Design/ZelkLanguagePicker.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"
#include "ZelkKit/Utilities/ZelkNotificationCenter.hpp"

namespace {

// Held as a string so that it can be joined into the expected write records, such as "set "
// followed by the key.
const std::string kKey(ZelkLanguage::defaultsKey);

class LanguagePickerTest : public testing::Test {
protected:
    // The services are installed anew first, and only then are the pointers taken: they point into
    // services owned elsewhere. A failed assertion here keeps the test body from running on a null
    // pointer.
    void SetUp() override {
        zelk::test::reinstallServices();
        defaults = dynamic_cast<platform::sim::MemoryDefaults*>(platform::services().defaults.get());
        locale = dynamic_cast<platform::sim::FixedLocale*>(platform::services().locale.get());
        ASSERT_NE(defaults, nullptr);
        ASSERT_NE(locale, nullptr);
        subscription = zelk::NotificationCenter::shared().observe(
            zelkLanguageDidChange,
            [this](const zelk::Notification& n) { notifications.push_back(n.object); });
    }
    // Seeds the stored choice and then forgets that write, so that writes() later lists only what
    // the code under test wrote.
    void store(std::string_view value) {
        defaults->setString(kKey, value);
        defaults->clearWrites();
    }
    std::optional<std::string> stored() const { return defaults->string(kKey); }

    platform::sim::MemoryDefaults* defaults = nullptr;
    platform::sim::FixedLocale* locale = nullptr;
    std::vector<std::string> notifications;
    // As the last member it is destroyed first, before the list its handler writes to.
    zelk::Subscription subscription;
};

// Starts at row 2, after the system row and the divider. Each language row carries its tag as item
// data, so the order can be compared whatever the rows' texts are.
std::vector<std::string> rowTags(const QComboBox& combo) {
    std::vector<std::string> tags;
    for (int i = 2; i < combo.count(); ++i)
        tags.push_back(combo.itemData(i).toString().toStdString());
    return tags;
}

TEST(LayoutDirection, RightToLeftOnlyForArabicPersianHebrew) {
    int rightToLeft = 0;
    for (auto language : ZelkLanguage::allCases()) {
        const bool rtl =
            language == ZelkLanguage::ar || language == ZelkLanguage::fa || language == ZelkLanguage::he;
        EXPECT_EQ(layoutDirection(language), rtl ? Qt::RightToLeft : Qt::LeftToRight) << language.rawValue();
        rightToLeft += rtl;
    }
    // The loop alone would also pass if one of the three were missing from allCases; the count
    // rules that out.
    EXPECT_EQ(rightToLeft, 3);
    // Both settings go on the parent and are read from the child, to show that they are inherited.
    // Hebrew and Brazilian Portuguese are mixed deliberately: setting a left-to-right locale
    // afterwards must not turn the direction back.
    QWidget parent;
    QWidget child(&parent);
    zelkContentLayoutDirection(&parent, ZelkLanguage::he);
    zelkLocaleEnvironment(&parent, ZelkLanguage::ptBR);
    EXPECT_EQ(child.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(child.locale().language(), QLocale::Portuguese);
    EXPECT_EQ(child.locale().territory(), QLocale::Brazil);
}

TEST_F(LanguagePickerTest, RowsTitleAndSystemCaption) {
    locale->setPreferredLanguages({"de-CH"});
    ZelkLanguagePicker picker(std::nullopt, ZelkLanguage::en, true, {});
    auto* combo = picker.comboBox();
    // The system row, the divider and 37 languages.
    ASSERT_EQ(combo->count(), 39);
    EXPECT_EQ(combo->itemText(0), "System Language (Deutsch)");
    EXPECT_EQ(picker.title(), "Language");
    EXPECT_TRUE(combo->itemText(1).isEmpty()); // the divider
    // The order follows the English names, not the tags or the names shown: "de" comes after "fr"
    // as German after French, and "hr" after Chinese as Croatian.
    const std::vector<std::string> byEnglishName = {
        "ar",    "az",    "bg", "ca", "zh-Hans", "zh-Hant", "hr", "cs", "da", "nl", "en", "fi", "fr",
        "de",    "el",    "he", "hi", "hu",      "id",      "it", "ja", "ko", "ms", "nb", "fa", "pl",
        "pt-BR", "pt-PT", "ro", "ru", "sk",      "es",      "sv", "th", "tr", "uk", "vi"};
    EXPECT_EQ(rowTags(*combo), byEnglishName);
    // "de" is at position 13 of the list counted from zero, and two rows come before the
    // languages, so it is row 15.
    EXPECT_EQ(combo->itemText(2 + 13), QString::fromStdString(ZelkLanguage(ZelkLanguage::de).displayName()));

    // The Turkish picker's own texts are Turkish; the rows are the same.
    ZelkLanguagePicker turkish(std::nullopt, ZelkLanguage::tr, false, {});
    EXPECT_EQ(turkish.title(), "Dil");
    EXPECT_EQ(turkish.systemMenuLabel(), "Sistem Dili (Deutsch)");
    EXPECT_EQ(rowTags(*turkish.comboBox()), byEnglishName);
    // The third argument decides whether the title label is shown. The title text is still there
    // when it is hidden, as checked above.
    EXPECT_TRUE(turkish.titleLabel()->isHidden());
    EXPECT_EQ(turkish.comboBox()->minimumWidth(), 190);
    EXPECT_EQ(turkish.comboBox()->maximumWidth(), 260);

    // A system language outside the 37 falls back to English.
    locale->setPreferredLanguages({"xx-YY"});
    // The picker was built while "de-CH" was preferred, so its label has to follow the locale and
    // not keep the language found at construction.
    EXPECT_EQ(picker.systemMenuLabel(), "System Language (English)");
}

TEST_F(LanguagePickerTest, ChoosingTheSystemInTheSettingsTabKeepsSystemStored) {
    store("fr");
    locale->setPreferredLanguages({"de-DE"});
    // The settings tab's binding: the view model's language, stored through setCurrent as well.
    ZelkLanguage viewModelLanguage = ZelkLanguage::fr;
    // The setter calls setCurrent with a concrete language, which could replace the stored
    // "system" by "de". The test is there to catch that.
    ZelkBinding<ZelkLanguage> binding{[&] { return viewModelLanguage; },
                                      [&](ZelkLanguage language) {
                                          viewModelLanguage = language;
                                          ZelkLanguage::setCurrent(language);
                                      }};
    ZelkLanguagePicker picker("Interface Language", binding, false);
    EXPECT_EQ(picker.comboBox()->currentData().toString(), "fr");
    notifications.clear();

    // Qt emits this signal only for a user's choice. Emitting it doesn't move the combo box's row,
    // so the row checked below was set by the picker itself.
    picker.comboBox()->activated(0); // the user picks the follow-the-system row
    EXPECT_EQ(stored(), "system");
    // The owner gets the language the system resolves to, "de" from "de-DE", while the defaults
    // keep "system".
    EXPECT_EQ(viewModelLanguage, ZelkLanguage::de);
    // A choice without such a setter notifies once, as the next test shows; the setter's own
    // setCurrent brings the second notification.
    EXPECT_EQ(notifications.size(), 2u);
    EXPECT_TRUE(picker.uiState().isFollowingSystem.get());
    EXPECT_EQ(picker.comboBox()->currentIndex(), 0);
    // The guard is shared by the whole process, so a depth left above zero would carry over into
    // later choices.
    EXPECT_EQ(ZelkLanguagePersistenceGuard::shared().depth(), 0);
}

TEST_F(LanguagePickerTest, ChoosingALanguageStoresThenTellsTheOwner) {
    store("system");
    std::vector<std::string> events;
    // Notifications and callbacks go into one list, so their order can be compared.
    zelk::Subscription order = zelk::NotificationCenter::shared().observe(
        zelkLanguageDidChange, [&](const zelk::Notification&) { events.push_back("notified"); });
    ZelkLanguagePicker picker(std::nullopt, ZelkLanguage::en, true, [&](ZelkLanguage language) {
        // The stored value is read at the moment of the call, which proves that it was written
        // before the owner was told.
        events.push_back("onSelect " + std::string(language.rawValue()) + " stored " + *stored());
    });
    EXPECT_EQ(picker.comboBox()->currentIndex(), 0); // following the system
    const int french = picker.comboBox()->findData("fr");
    picker.comboBox()->activated(french);
    EXPECT_EQ(events, (std::vector<std::string>{"notified", "onSelect fr stored fr"}));
    // One choice makes exactly one write, with no second one from the picker updating itself.
    EXPECT_EQ(defaults->writes(), std::vector<std::string>{"set " + kKey});
    EXPECT_FALSE(picker.uiState().isFollowingSystem.get());
    EXPECT_EQ(notifications, std::vector<std::string>{"fr"});
}

TEST_F(LanguagePickerTest, ProgrammaticSyncWritesNothing) {
    store("system");
    // The callback is for choices by the user only, so here any call fails the test.
    ZelkLanguagePicker picker(std::nullopt, ZelkLanguage::en, true, [](ZelkLanguage) { FAIL(); });
    // The owner passes its language while "system" is stored: the system row stays selected.
    picker.setLanguage(ZelkLanguage::ja);
    EXPECT_EQ(picker.comboBox()->currentIndex(), 0);
    EXPECT_TRUE(picker.selection().isSystem());
    // Showing, hiding and syncing read the stored choice. A write from any of them would look like
    // a choice nobody made.
    picker.show();
    picker.hide();
    picker.uiState().syncFromDefaults();
    EXPECT_TRUE(defaults->writes().empty());
    EXPECT_TRUE(notifications.empty());
}

TEST_F(LanguagePickerTest, StoredChoiceChangedElsewhereIsSeenWhenShownAgain) {
    store("fr");
    ZelkLanguagePicker picker(std::nullopt, ZelkLanguage::fr, true, {});
    int changes = 0;
    // The zero checked below also shows that subscribing doesn't report the current value by
    // itself.
    auto watch = picker.uiState().isFollowingSystem.subscribe([&](bool) { ++changes; });
    picker.uiState().syncFromDefaults(); // same value: observers are not told
    EXPECT_EQ(changes, 0);
    ZelkLanguage::setFollowSystem(); // e.g. from the application menu
    // The picker doesn't watch the defaults: until it is shown again it keeps the old state and
    // row, even though "system" is stored by now.
    EXPECT_FALSE(picker.uiState().isFollowingSystem.get());
    EXPECT_EQ(picker.comboBox()->currentData().toString(), "fr");
    picker.show();
    EXPECT_TRUE(picker.uiState().isFollowingSystem.get());
    EXPECT_EQ(picker.comboBox()->currentIndex(), 0);
    // One change in all: the sync with an equal value added nothing, and showing the picker
    // reported the switch once.
    EXPECT_EQ(changes, 1);
}

TEST_F(LanguagePickerTest, MenuButtonMarksAndRepeatsTheChoice) {
    store("de");
    ZelkLanguage chosen = ZelkLanguage::en;
    int calls = 0;
    ZelkLanguageMenuButton button(ZelkLanguage::de, [&](ZelkLanguage language) {
        chosen = language;
        ++calls;
    });
    EXPECT_EQ(button.toolTip(), "Language");
    EXPECT_EQ(button.property(ZelkSymbols::kNameProperty).toString(), "globe");
    // The menu isn't opened here, so its entries are built by an explicit call.
    button.rebuildMenu();
    const auto actions = button.languageMenu()->actions();
    ASSERT_EQ(actions.size(), 39);
    EXPECT_TRUE(actions[0]->text().startsWith("System Language ("));
    // Not valid means that the property was never set, which is stricter than an empty name.
    EXPECT_FALSE(actions[0]->property(ZelkSymbols::kNameProperty).isValid());
    QAction* german = nullptr;
    // The loop also passes the system entry and the divider, so it proves that German is the only
    // marked entry.
    for (auto* action : actions) {
        const bool marked = action->property(ZelkSymbols::kNameProperty).toString() == "checkmark";
        if (action->text() == QString::fromStdString(ZelkLanguage(ZelkLanguage::de).displayName())) {
            german = action;
            EXPECT_TRUE(marked);
        } else {
            EXPECT_FALSE(marked) << action->text().toStdString();
        }
    }
    ASSERT_NE(german, nullptr);

    // The marked language again: the whole sequence runs again.
    german->trigger();
    EXPECT_EQ(defaults->writes(), std::vector<std::string>{"set " + kKey});
    EXPECT_EQ(notifications, std::vector<std::string>{"de"});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(chosen, ZelkLanguage::de);

    // Following the system: only the system item is marked.
    actions[0]->trigger();
    EXPECT_EQ(stored(), "system");
    button.rebuildMenu();
    // The entries are fetched again, because the list above was taken before the menu was rebuilt.
    EXPECT_EQ(button.languageMenu()->actions()[0]->property(ZelkSymbols::kNameProperty).toString(),
              "checkmark");
    for (int i = 2; i < button.languageMenu()->actions().size(); ++i)
        EXPECT_FALSE(button.languageMenu()->actions()[i]->property(ZelkSymbols::kNameProperty).isValid());
}

TEST_F(LanguagePickerTest, PickerOnABindingShowsTheBindingsValue) {
    store("fr");
    zelk::Published<ZelkLanguage> owned{ZelkLanguage::fr};
    ZelkLanguagePicker picker(std::nullopt, zelkBinding(owned), true);
    EXPECT_EQ(picker.comboBox()->currentData().toString(), "fr");

    // The owner changes its value: the combo follows at once.
    owned = ZelkLanguage::ja;
    EXPECT_EQ(picker.language(), ZelkLanguage::ja);
    EXPECT_EQ(picker.comboBox()->currentData().toString(), "ja");

    // A choice is written into the binding and shown from it.
    picker.comboBox()->activated(picker.comboBox()->findData("de"));
    EXPECT_EQ(owned.get(), ZelkLanguage::de);
    EXPECT_EQ(picker.comboBox()->currentData().toString(), "de");
    EXPECT_EQ(stored(), "de");

    // An owner that keeps its own value after a choice: the combo shows that value, not the choice.
    ZelkLanguage kept = ZelkLanguage::it;
    // A setter that ignores its argument. After a choice the picker has to read the binding again;
    // showing the chosen row would claim "es" while the owner still has "it".
    ZelkBinding<ZelkLanguage> stubborn{[&] { return kept; }, [](ZelkLanguage) {}};
    ZelkLanguagePicker second(std::nullopt, stubborn, true);
    second.comboBox()->activated(second.comboBox()->findData("es"));
    EXPECT_EQ(second.comboBox()->currentData().toString(), "it");
    // Changed without telling: seen the next time the picker is shown.
    kept = ZelkLanguage::pl;
    // A plain variable can't notify anyone, so showing the picker has to read the getter again.
    second.show();
    EXPECT_EQ(second.comboBox()->currentData().toString(), "pl");
}

} // namespace
