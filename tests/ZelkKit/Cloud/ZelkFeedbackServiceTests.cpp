/*
 * Pins down how the address of the feedback page is built and when it is opened. The base comes
 * from the first source that is not blank (argument, environment variable, stored default,
 * built-in address), is trimmed and checked, and then gets a path for the language and a query
 * with kind, system, app slug and version. The last test follows that address into openInBrowser,
 * where a recording workspace shows what would have been opened. The environment variable belongs
 * to the whole process, so the fixture clears it before and after each test.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "Platform/Sim/SimSystem.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Cloud/ZelkFeedbackService.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "ZelkKit/Utilities/ZelkNotificationCenter.hpp"

namespace {

using namespace ZelkFeedbackService;

class FeedbackServiceTest : public testing::Test {
protected:
    void SetUp() override {
        zelk::test::reinstallServices();
        // The variable outranks the stored default and the built-in address, so a value inherited
        // from the shell would change the expected results.
        unsetenv("VANTELO_FEEDBACK_BASE_URL");
    }
    void TearDown() override { unsetenv("VANTELO_FEEDBACK_BASE_URL"); }
    // Looks the workspace up at each call, so it is the one installed by the latest SetUp. The
    // cast is to a reference and throws std::bad_cast if another kind of workspace is installed.
    platform::sim::RecordingWorkspace& workspace() {
        return dynamic_cast<platform::sim::RecordingWorkspace&>(*platform::services().workspace);
    }
};

// The title takes its language as an argument, so this test needs no global language and no
// fixture.
TEST(FeedbackKind, RawValuesSymbolsAndTitles) {
    struct Row {
        ZelkFeedbackKind kind;
        const char* raw;
        const char* symbol;
        const char* english;
        const char* turkish;
    };
    const Row rows[] = {
        {ZelkFeedbackKind::bug, "bug", "ladybug.fill", "Bug Report", "Hata Bildirimi"},
        {ZelkFeedbackKind::feature, "feature", "sparkles", "Feature & Improvement", "Özellik & İyileştirme"},
        {ZelkFeedbackKind::newApp, "new_app", "lightbulb.fill", "New App Idea", "Yeni Program Fikri"},
        {ZelkFeedbackKind::general, "general", "bubble.left.and.bubble.right.fill", "General Feedback",
         "Genel Görüş"},
    };
    // Indexing both lists together also pins the order of allZelkFeedbackKinds, not only its
    // contents.
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& row = rows[i];
        EXPECT_EQ(allZelkFeedbackKinds[i], row.kind);
        EXPECT_EQ(toRaw(row.kind), row.raw);
        EXPECT_EQ(fromRaw<ZelkFeedbackKind>(row.raw), row.kind);
        EXPECT_EQ(symbolName(row.kind), row.symbol);
        EXPECT_EQ(title(row.kind, ZelkLanguage::en), row.english);
        EXPECT_EQ(title(row.kind, ZelkLanguage::tr), row.turkish);
    }
    // Raw values are matched exactly, without folding case or trimming. "newApp" fails because the
    // raw value is "new_app", whatever the enumerator is called.
    for (const char* other : {"Bug", "NEW_APP", "newApp", "", " bug"})
        EXPECT_FALSE(fromRaw<ZelkFeedbackKind>(other).has_value()) << other;
}

// Sources are added from the weakest to the strongest, so each new value has to win over those
// already set. Later they are blanked again to show the way back down.
TEST_F(FeedbackServiceTest, BaseAddressPrecedenceAndTrimming) {
    auto& defaults = *platform::services().defaults;
    EXPECT_EQ(resolvedBaseURL(), "https://vantelo.com");
    defaults.setString(baseURLDefaultsKey, "  https://defaults.example/ \n");
    EXPECT_EQ(resolvedBaseURL(), "https://defaults.example");
    // The last argument makes setenv replace an existing value. Both trailing slashes are dropped,
    // not just one.
    setenv("VANTELO_FEEDBACK_BASE_URL", "https://env.example//", 1);
    EXPECT_EQ(resolvedBaseURL(), "https://env.example");
    EXPECT_EQ(resolvedBaseURL(" \thttps://arg.example/\n"), "https://arg.example");
    // Blank values pass on to the next source.
    EXPECT_EQ(resolvedBaseURL("   "), "https://env.example");
    setenv("VANTELO_FEEDBACK_BASE_URL", " \n ", 1);
    EXPECT_EQ(resolvedBaseURL("\n"), "https://defaults.example");
    // With the argument empty and both the environment and the stored default blank, only the
    // built-in address is left.
    defaults.setString(baseURLDefaultsKey, "   ");
    EXPECT_EQ(resolvedBaseURL(""), "https://vantelo.com");
    // A value of slashes only is not blank, and leaves nothing.
    EXPECT_EQ(resolvedBaseURL("///"), "");
}

TEST_F(FeedbackServiceTest, SlugAndApplicationName) {
    // A slug keeps letters and digits, also those outside ASCII, lower-cases them and drops the
    // rest.
    EXPECT_EQ(normalizedAppSlug("ZelkDisplay"), "zelkdisplay");
    EXPECT_EQ(normalizedAppSlug("Zelk Display"), "zelkdisplay");
    EXPECT_EQ(normalizedAppSlug("zelk-display!"), "zelkdisplay");
    // Lower-casing does not follow the Turkish locale: "I" becomes "i" everywhere.
    EXPECT_EQ(normalizedAppSlug("Işık Ekranı 2"), "işıkekranı2");
    // An empty slug is a valid outcome; the address then leaves out the app item, as the "..." row
    // further down shows.
    EXPECT_EQ(normalizedAppSlug("!?- ."), "");

    // The display name is blank, so the next key is used and trimmed. With both present, as in the
    // next step, the display name wins.
    platform::sim::SimBundle bundle({{"CFBundleDisplayName", "   "}, {"CFBundleName", "  Zelk Name \n"}}, "/");
    EXPECT_EQ(resolvedCurrentAppName(bundle, "Fallback"), "Zelk Name");
    bundle.setInfo({{"CFBundleDisplayName", " Shown "}, {"CFBundleName", "Other"}});
    EXPECT_EQ(resolvedCurrentAppName(bundle, "Fallback"), "Shown");
    // Without either bundle key the process name is taken, here "zelk-proc".
    bundle.setInfo(nlohmann::json::object());
    auto& system = dynamic_cast<platform::sim::SimSystemInfo&>(*platform::services().systemInfo);
    system.set("macOS 14.5.0 (Apple Silicon)", "", "zelk-proc");
    EXPECT_EQ(resolvedCurrentAppName(bundle, "Fallback"), "zelk-proc");
    system.set("macOS 14.5.0 (Apple Silicon)", "", "  ");
    // A blank process name leads to the fallback, which is returned as given: its trailing space
    // stays, unlike the names above.
    EXPECT_EQ(resolvedCurrentAppName(bundle, "Fallback "), "Fallback ");
}

TEST_F(FeedbackServiceTest, PageAddressForTheWorkedExample) {
    const ZelkAppVersion version{"1.4.2", "212"};
    // Checked first because the description becomes the os item of the address; if the simulated
    // default changed, this line would tell why the next one fails.
    EXPECT_EQ(currentOSDescription(), "macOS 14.5.0 (Apple Silicon)");
    // Spaces become %20 and brackets %28 and %29. Of the version only "1.4.2" appears; the second
    // part, "212", is not sent.
    EXPECT_EQ(webFeedbackURL("ZelkDisplay", version, ZelkFeedbackKind::feature, ZelkLanguage::en),
              "https://vantelo.com/en/feedback?type=feature&source=desktop_app&os=macOS%2014.5.0%20%28Apple%"
              "20Silicon%29&app=zelkdisplay&version=1.4.2");
}

TEST_F(FeedbackServiceTest, PathsQueryItemsAndEncoding) {
    auto& system = dynamic_cast<platform::sim::SimSystemInfo&>(*platform::services().systemInfo);
    system.set("Linux 6.1.0 (x86_64)", "", "zelkdisplay");
    const ZelkAppVersion version{"2.0.0", "5"};
    struct Row {
        ZelkLanguage language;
        ZelkFeedbackKind kind;
        std::string appName;
        ZelkAppVersion version;
        std::string expected;
    };
    const std::string os = "os=Linux%206.1.0%20%28x86_64%29";
    // Turkish has its own path word; the other languages in these rows use "feedback". A name
    // without letters or digits drops the app item, and an empty version drops the version item.
    // The plus sign in "1.0+beta&x=1" must become %2B, since form decoding reads a bare plus as a
    // space, and & and = are encoded so that they do not start a new item.
    const Row rows[] = {
        {ZelkLanguage::tr, ZelkFeedbackKind::bug, "ZelkDisplay", version,
         "https://b.example/tr/geri-bildirim?type=bug&source=desktop_app&" + os + "&app=zelkdisplay&version=2.0.0"},
        {ZelkLanguage::ar, ZelkFeedbackKind::newApp, "ZelkDisplay", version,
         "https://b.example/ar/feedback?type=new_app&source=desktop_app&" + os + "&app=zelkdisplay&version=2.0.0"},
        {ZelkLanguage::ptBR, ZelkFeedbackKind::general, "...", version,
         "https://b.example/pt-BR/feedback?type=general&source=desktop_app&" + os + "&version=2.0.0"},
        {ZelkLanguage::zhHant, ZelkFeedbackKind::feature, "A+B&C=D", ZelkAppVersion{"", "9"},
         "https://b.example/zh-Hant/feedback?type=feature&source=desktop_app&" + os + "&app=abcd"},
        {ZelkLanguage::en, ZelkFeedbackKind::feature, "X", ZelkAppVersion{"1.0+beta&x=1", "9"},
         "https://b.example/en/feedback?type=feature&source=desktop_app&" + os +
             "&app=x&version=1.0%2Bbeta%26x%3D1"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(webFeedbackURL(row.appName, row.version, row.kind, row.language, "https://b.example/"),
                  row.expected)
            << row.language.rawValue();
}

TEST_F(FeedbackServiceTest, OnlySafeBaseAddressesAreUsed) {
    const ZelkAppVersion version{"1.0.0", "100"};
    struct Row {
        const char* base;
        bool accepted;
    };
    const Row rows[] = {
        {"https://vantelo.com", true},
        {"HTTPS://Vantelo.com:8443/site", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost", true},
        {"http://[::1]:9000", true},
        {"http://vantelo.com", false},
        {"http://127.0.0.1.evil.example", false},
        {"http://10.0.0.1", false},
        {"ftp://vantelo.com", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"https://user:pw@vantelo.com", false},
        {"https://vantelo.com/a?b=c", false},
        {"https://vantelo.com/a#frag", false},
        {"https://", false},
        {"https://van telo.com", false},
        {"vantelo.com", false},
        {"///", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(webFeedbackURL("Z", version, ZelkFeedbackKind::feature, ZelkLanguage::en, row.base).has_value(),
                  row.accepted)
            << row.base;
    }
    // A refused environment value is not replaced by a later source: nothing opens, and the user
    // hears of it as of a missing opener.
    ZelkAppLogger& logger = ZelkAppLogger::shared("Z");
    // The logger is shared under its name, so older lines are removed before the count below
    // expects exactly one.
    logger.clear();
    int unavailable = 0;
    const auto subscription = zelk::NotificationCenter::shared().observe(feedbackPageUnavailableNotification,
                                                                         [&](const zelk::Notification& note) {
                                                                             EXPECT_EQ(note.object, "Z");
                                                                             ++unavailable;
                                                                         });
    setenv("VANTELO_FEEDBACK_BASE_URL", "http://vantelo.com", 1);
    // The refusal shows in four places: the return value, no recorded action, one notification and
    // one warning.
    EXPECT_FALSE(openInBrowser("Z", version, ZelkFeedbackKind::feature, ZelkLanguage::en));
    EXPECT_TRUE(workspace().actions().empty());
    EXPECT_EQ(unavailable, 1);
    const auto lines = logger.recentEntries(10, ZelkLogLevel::debug);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, ZelkLogLevel::warn);
    EXPECT_EQ(lines[0].message,
              "Could not open the feedback page: the address is refused: http://vantelo.com");
    // The button's override wins over the environment.
    openInBrowser("Z", version, ZelkFeedbackKind::feature, ZelkLanguage::en, "http://localhost:8080/");
    // The environment still holds the refused address here. A total of one action shows both that
    // the override was opened and that the earlier attempt recorded nothing.
    ASSERT_EQ(workspace().actions().size(), 1u);
    EXPECT_EQ(workspace().actions()[0].rfind("open http://localhost:8080/en/feedback?type=feature&", 0), 0u);
}

} // namespace
