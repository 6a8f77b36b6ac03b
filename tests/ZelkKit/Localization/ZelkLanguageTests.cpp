/*
 * Checks how language tags are matched to supported languages, how the active language is picked
 * from a stored preference and the system's list, and when a choice is written back. Matching and
 * language properties are tested without services; the other tests install simulated defaults and
 * a simulated locale, change them, and read the outcome through the static calls. A setter both
 * stores a value and posts a notification, while a raised persistence guard holds back the
 * storing. That guard is one object shared by the whole process, so its depth has to be 0 at the
 * start of each fixture test.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Platform/Sim/SimSystem.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Localization/ZelkLanguage.hpp"
#include "ZelkKit/Utilities/ZelkNotificationCenter.hpp"

namespace {

// Fresh simulated services per test: empty user defaults and an injectable language list.
class ZelkLanguageTest : public testing::Test {
protected:
    // Keeps pointers to the very locale and defaults objects that are installed, so a test can
    // change them later and the language code sees the change. The locale therefore has to be put
    // into the services before they are installed.
    void SetUp() override {
        auto services = platform::sim::makeServices(zelk::test::makeTempFolder("language"));
        locale = std::make_shared<platform::sim::FixedLocale>(std::vector<std::string>{"en-US"});
        services.locale = locale;
        // The cast is unchecked and holds only while the simulated services supply a
        // MemoryDefaults.
        defaults = std::static_pointer_cast<platform::sim::MemoryDefaults>(services.defaults);
        platform::installServices(services);
        // A depth left over from elsewhere would keep setCurrent from storing, and tests would
        // then fail for a reason far from their own code.
        ASSERT_EQ(ZelkLanguagePersistenceGuard::shared().depth(), 0);
    }
    // Also runs after a failed ASSERT in the test body, so a raise whose matching lower was
    // skipped does not leak into the next test.
    void TearDown() override {
        while (ZelkLanguagePersistenceGuard::shared().depth() > 0)
            ZelkLanguagePersistenceGuard::shared().lower();
    }

    // Writes straight to the defaults, so no notification is recorded and the guard plays no part.
    // It takes JSON rather than a string so that a wrong type, such as 42, can be stored as well.
    void store(const nlohmann::json& value) { defaults->setValue(ZelkLanguage::defaultsKey, value); }
    std::optional<std::string> stored() const { return defaults->string(ZelkLanguage::defaultsKey); }

    // Records every language-change notification's object while alive.
    struct Recorder {
        std::vector<std::string> objects;
        // Declared after the vector so that it is destroyed first, while the vector its callback
        // fills still exists. The callback captures this, so a Recorder has to stay where it was
        // created.
        zelk::Subscription subscription = zelk::NotificationCenter::shared().observe(
            zelkLanguageDidChange, [this](const zelk::Notification& n) { objects.push_back(n.object); });
    };

    std::shared_ptr<platform::sim::FixedLocale> locale;
    std::shared_ptr<platform::sim::MemoryDefaults> defaults;
};

// Turns the match into an owned string, or nullopt, so that a table row can state the expected tag
// as plain text.
std::optional<std::string> matchedTag(std::string_view tag) {
    auto language = ZelkLanguage::match(tag);
    return language ? std::optional<std::string>(language->rawValue()) : std::nullopt;
}

TEST(ZelkLanguageMatch, SystemTagsMapToTheSupportedLanguages) {
    // Case, outer whitespace and "_" versus "-" make no difference. The region can outweigh the
    // script: "zh-Hans-HK" gives zh-Hant. Portuguese goes to pt-BR unless the region is PT, so
    // "pt-AO" is pt-BR. The older codes "iw" and "in" lead to he and id, and "no" and "nn" lead to
    // nb. A longer code is not cut down to a known one: "nob" matches nothing.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", std::nullopt},    {"   ", std::nullopt},  {"de_DE", "de"},
        {" de ", "de"},        {"zh", "zh-Hans"},      {"zh-TW", "zh-Hant"},
        {"zh_HK", "zh-Hant"},  {"zh-MO", "zh-Hant"},   {"zh-Hans-HK", "zh-Hant"},
        {"zh-CN", "zh-Hans"},  {"pt", "pt-BR"},        {"pt-AO", "pt-BR"},
        {"pt-PT-x", "pt-PT"},  {"no", "nb"},           {"nn-NO", "nb"},
        {"nb-NO", "nb"},       {"iw-IL", "he"},        {"in", "id"},
        {"en-GB", "en"},       {"sr", std::nullopt},   {"fil", std::nullopt},
        {"-", std::nullopt},   {"ZH-HANT", "zh-Hant"}, {"pt-br", "pt-BR"},
        {"EN", "en"},          {"-en", "en"},          {"\tfr-CA\n", "fr"},
        {"nob", std::nullopt},
    };
    for (const auto& [tag, expected] : cases)
        EXPECT_EQ(matchedTag(tag), expected) << "tag \"" << tag << "\"";
}

TEST(ZelkLanguageMatch, RawValuesAreExactButResolveUsesMatching) {
    EXPECT_EQ(ZelkLanguage::fromRawValue("pt-BR"), ZelkLanguage(ZelkLanguage::ptBR));
    EXPECT_EQ(ZelkLanguage::fromRawValue("pt-br"), std::nullopt);
    EXPECT_EQ(ZelkLanguage::fromRawValue("EN"), std::nullopt);

    // The first entry that matches wins: "sr-RS" and "fil" match nothing, "de-AT" gives de, and
    // "fr" has no say. With no match, or an empty list, the answer is en.
    EXPECT_EQ(ZelkLanguage::resolve({"sr-RS", "fil", "de-AT", "fr"}), ZelkLanguage::de);
    EXPECT_EQ(ZelkLanguage::resolve({"sr-RS"}), ZelkLanguage::en);
    EXPECT_EQ(ZelkLanguage::resolve({}), ZelkLanguage::en);
}

TEST(ZelkLanguageProperties, NamesCodesAndFallbacks) {
    struct Row {
        ZelkLanguage language;
        const char* displayName;
        const char* shortCode;
        std::optional<ZelkLanguage> fallback;
    };
    // Only the regional or script variants zh-Hant and pt-PT have a parent here, and their parents
    // have none, so a fallback goes one step and ends. The parents also carry the bare short codes
    // "ZH" and "PT".
    const std::vector<Row> rows = {
        {ZelkLanguage::en, "English", "EN", std::nullopt},
        {ZelkLanguage::de, "Deutsch (German)", "DE", std::nullopt},
        {ZelkLanguage::zhHant, "繁體中文 (Chinese (Traditional))", "ZH-TW", ZelkLanguage::zhHans},
        {ZelkLanguage::zhHans, "简体中文 (Chinese (Simplified))", "ZH", std::nullopt},
        {ZelkLanguage::ptPT, "Português (Portugal) (Portuguese (Portugal))", "PT-PT", ZelkLanguage::ptBR},
        {ZelkLanguage::ptBR, "Português (Brasil) (Portuguese (Brazil))", "PT", std::nullopt},
        {ZelkLanguage::tr, "Türkçe (Turkish)", "TR", std::nullopt},
        {ZelkLanguage::nb, "Norsk Bokmål (Norwegian Bokmål)", "NB", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.language.rawValue()));
        EXPECT_EQ(row.language.displayName(), row.displayName);
        EXPECT_EQ(row.language.shortCode(), row.shortCode);
        EXPECT_EQ(row.language.fallbackParent(), row.fallback);
    }

    // Compared as an ordered list, so the order of allCases counts here as well as the membership.
    std::vector<std::string> rightToLeft;
    for (auto language : ZelkLanguage::allCases())
        if (language.isRTL())
            rightToLeft.emplace_back(language.rawValue());
    EXPECT_EQ(rightToLeft, (std::vector<std::string>{"ar", "fa", "he"}));
    EXPECT_EQ(ZelkLanguage(ZelkLanguage::zhHant).locale(), "zh-Hant");
    // Adding a language means changing this count and the sorted list in the next test, which
    // names the same 37 tags.
    EXPECT_EQ(ZelkLanguage::allCases().size(), 37u);
    EXPECT_EQ(std::hash<ZelkLanguage>{}(ZelkLanguage::ptBR), std::hash<std::string_view>{}("pt-BR"));
}

TEST(ZelkLanguageProperties, SortedByEnglishName) {
    std::string order;
    for (auto language : ZelkLanguage::sortedCases())
        order.append(language.rawValue()).append(" ");
    // The English name decides, not the tag: zh-Hans stands between ca and hr because it sorts as
    // Chinese, and de follows fr as German. Each tag is appended with a space, hence the one at
    // the end.
    EXPECT_EQ(order,
              "ar az bg ca zh-Hans zh-Hant hr cs da nl en fi fr de el he hi hu id it ja ko ms nb fa pl "
              "pt-BR pt-PT ro ru sk es sv th tr uk vi ");
}

TEST_F(ZelkLanguageTest, CurrentFollowsStoredThenSystemLanguages) {
    struct Case {
        std::optional<nlohmann::json> stored;
        std::vector<std::string> preferred;
        ZelkLanguage expected;
        bool following;
    };
    // A missing, blank or non-string value counts as following the system, as does "system" in any
    // case. The last row is the subtle one: "xx" matches no language, so de comes from the system
    // list, yet the user is not reported as following the system.
    const std::vector<Case> cases = {
        {std::nullopt, {"sr-RS", "de-AT"}, ZelkLanguage::de, true},
        {"SYSTEM", {"sr-RS", "de-AT"}, ZelkLanguage::de, true},
        {"system", {"sr-RS", "fil"}, ZelkLanguage::en, true},
        {"  \n", {"fr-FR"}, ZelkLanguage::fr, true},
        {42, {"ja-JP"}, ZelkLanguage::ja, true},
        {"pt-br", {"de"}, ZelkLanguage::ptBR, false},
        {"de-DE", {"fr"}, ZelkLanguage::de, false},
        {" fr ", {"de"}, ZelkLanguage::fr, false},
        {"xx", {"de-AT"}, ZelkLanguage::de, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored->dump() : "(missing)");
        // The rows share one defaults object, so a row without a value has to remove the key
        // instead of leaving it alone.
        if (c.stored)
            store(*c.stored);
        else
            defaults->remove(ZelkLanguage::defaultsKey);
        locale->setPreferredLanguages(c.preferred);
        EXPECT_EQ(ZelkLanguage::current(), c.expected);
        EXPECT_EQ(ZelkLanguage::isFollowingSystem(), c.following);
        // For "xx" this expects an explicit selection of de, the language that was resolved, not
        // the unknown code.
        EXPECT_EQ(ZelkLanguageSelection::current(),
                  c.following ? ZelkLanguageSelection::system()
                              : ZelkLanguageSelection::explicitLanguage(c.expected));
    }
    store(" pt-br ");
    EXPECT_EQ(ZelkLanguage::storedPreferenceCode(), "pt-br"); // trimmed, case kept
}

TEST_F(ZelkLanguageTest, SetCurrentStoresAndAnnounces) {
    Recorder recorder;
    ZelkLanguage::setCurrent(ZelkLanguage::ptBR);
    EXPECT_EQ(stored(), "pt-BR");
    EXPECT_EQ(recorder.objects, std::vector<std::string>{"pt-BR"});

    // "sr" has no match, so "it-CH" decides. The word "system" is stored, but listeners get the
    // resolved tag "it".
    locale->setPreferredLanguages({"sr", "it-CH"});
    ZelkLanguage::setFollowSystem();
    EXPECT_EQ(stored(), "system");
    EXPECT_EQ(recorder.objects, (std::vector<std::string>{"pt-BR", "it"}));
    EXPECT_EQ(ZelkLanguage::current(), ZelkLanguage::it);
}

TEST_F(ZelkLanguageTest, FollowSystemHandOverKeepsSystemStored) {
    // The stored "fr" differs from the system's German, so neither value can be mistaken for the
    // result of the hand-over.
    locale->setPreferredLanguages({"de-CH"});
    store("fr");
    Recorder recorder;
    // A depth is never negative, so -1 would show that the body had not run.
    std::int64_t depthInBody = -1;
    // A picker whose callback stores whatever language it is handed.
    ZelkLanguage::applyFollowSystem([&] {
        depthInBody = ZelkLanguagePersistenceGuard::shared().depth();
        ZelkLanguage::setCurrent(ZelkLanguage::systemResolved());
    });
    EXPECT_EQ(depthInBody, 1);
    EXPECT_EQ(ZelkLanguagePersistenceGuard::shared().depth(), 0);
    EXPECT_EQ(stored(), "system");
    // The hand-over produces two announcements, both with the resolved tag and not the word
    // "system".
    EXPECT_EQ(recorder.objects, (std::vector<std::string>{"de", "de"}));

    // After the hand-over, choices are stored again; the depth never goes below 0.
    ZelkLanguagePersistenceGuard::shared().lower();
    EXPECT_EQ(ZelkLanguagePersistenceGuard::shared().depth(), 0);
    ZelkLanguage::setCurrent(ZelkLanguage::ja);
    EXPECT_EQ(stored(), "ja");

    // A body that throws still lowers the depth.
    EXPECT_THROW(ZelkLanguage::applyFollowSystem([] { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    // A depth stuck at 1 would stop later choices from being saved.
    EXPECT_EQ(ZelkLanguagePersistenceGuard::shared().depth(), 0);
}

TEST_F(ZelkLanguageTest, NestedGuardSuppressesOnlyWhileRaised) {
    auto& guard = ZelkLanguagePersistenceGuard::shared();
    // Raises are counted, so two of them need two lowers. The same choice is made at depth 2, 1
    // and 0, and only the last one reaches the defaults.
    guard.raise();
    guard.raise();
    ZelkLanguage::setCurrent(ZelkLanguage::ko);
    EXPECT_EQ(stored(), std::nullopt);
    guard.lower();
    ZelkLanguage::setCurrent(ZelkLanguage::ko);
    EXPECT_EQ(stored(), std::nullopt);
    guard.lower();
    ZelkLanguage::setCurrent(ZelkLanguage::ko);
    EXPECT_EQ(stored(), "ko");
}

TEST_F(ZelkLanguageTest, JSONReadingIsLenient) {
    // No row names Japanese, so a result of ja shows that the value was not usable and the system
    // language stepped in.
    locale->setPreferredLanguages({"ja-JP"});
    const std::vector<std::pair<nlohmann::json, ZelkLanguage>> cases = {
        {"de", ZelkLanguage::de},     {" de ", ZelkLanguage::de},  {"de-AT", ZelkLanguage::de},
        {"DE", ZelkLanguage::de},     {"", ZelkLanguage::ja},      {"system", ZelkLanguage::ja},
        {"System", ZelkLanguage::ja}, {42, ZelkLanguage::ja},      {nullptr, ZelkLanguage::ja},
        {true, ZelkLanguage::ja},     {"xx-YY", ZelkLanguage::ja}, {"zh_TW", ZelkLanguage::zhHant},
    };
    for (const auto& [json, expected] : cases)
        EXPECT_EQ(ZelkLanguage::fromJSON(json), expected) << json.dump();
    EXPECT_EQ(ZelkLanguage(ZelkLanguage::zhHans).toJSON(), nlohmann::json("zh-Hans"));
}

TEST_F(ZelkLanguageTest, SelectionEqualityHashingAndResolution) {
    // Finnish is the system language on purpose: following the system and choosing fi explicitly
    // resolve alike, but must stay unequal because they are different preferences.
    locale->setPreferredLanguages({"fi"});
    auto system = ZelkLanguageSelection::system();
    auto german = ZelkLanguageSelection::explicitLanguage(ZelkLanguage::de);
    EXPECT_EQ(system, ZelkLanguageSelection::system());
    EXPECT_EQ(german, ZelkLanguageSelection::explicitLanguage(ZelkLanguage::de));
    EXPECT_NE(german, ZelkLanguageSelection::explicitLanguage(ZelkLanguage::fi));
    EXPECT_NE(system, ZelkLanguageSelection::explicitLanguage(ZelkLanguage::fi));
    EXPECT_EQ(system.resolvedLanguage(), ZelkLanguage::fi);
    EXPECT_EQ(german.resolvedLanguage(), ZelkLanguage::de);

    // Of the three selections two are equal, so the set keeps 2, which also needs equal selections
    // to have equal hashes.
    std::unordered_set<ZelkLanguageSelection> set{system, german, ZelkLanguageSelection::system()};
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
