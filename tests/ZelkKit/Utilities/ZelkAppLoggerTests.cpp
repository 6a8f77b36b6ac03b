/*
 * Runs the application logger against real files in a temporary folder and simulated platform
 * services, and checks what lands on disk, in the recorded system log, on standard error and in
 * posted notifications. Most tests take a logger from the fixture with a fixed clock, id and
 * version, so whole lines can be compared byte for byte. Log files are often laid out by hand
 * first, then one more entry is logged and the folder is read back. The rotation tests rest on
 * line lengths measured against the 4096-byte minimum limit, so changing a filler length or the
 * entry format can change which files appear. Later tests swap folders, files and links between
 * two entries of the same logger, to pin down where the next line may go.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Sim/SimSystem.hpp"
#include "Support/TestEnvironment.hpp"
#include "Support/WithoutFileAccessOverride.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"
#include "ZelkKit/Utilities/ZelkNotificationCenter.hpp"

namespace fs = std::filesystem;

namespace {

// 2025-01-02T03:04:05.678Z
zelk::SystemTime fixedTime() {
    using namespace std::chrono;
    // sys_days counts from midnight UTC, so the expected timestamps hold in whatever time zone the
    // tests run. The 678 milliseconds show that the fraction is written with three digits.
    return sys_days{year{2025} / January / 2} + hours(3) + minutes(4) + seconds(5) + milliseconds(678);
}

// Must stay a well-formed UUID, because fixedSources dereferences the parse result unchecked. It
// is spelled in capitals because the expected lines hold it that way.
constexpr const char* fixedId = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

// Supplies the clock and the id generator of a logger. All entries of such a logger carry the same
// time and id, so a test that needs to tell entries apart does it by message, or leaves these
// sources out as the threaded test does.
ZelkAppLogger::Sources fixedSources() {
    return {fixedTime, [] { return *zelk::Uuid::parse(fixedId); }};
}

// Handed to loggers as a function, not as a value, since the logger asks for the version itself
// when it needs it.
ZelkAppVersion fixedVersion() {
    return {"1.4.2", "212"};
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so comparing with "" does not prove that the file exists.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces the content of an existing file in place. Failures are not reported here, so the folder
// has to exist before the call; that is why tests create it by hand when the logger has not logged
// yet.
void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Follows links and keeps only the nine permission bits, dropping the file type. If stat fails the
// expectation records it and the zeroed struct gives 0.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// The cast is to a reference, so it throws std::bad_cast if the installed service is not the
// recording one, rather than giving a null pointer to trip over later.
platform::sim::RecordingUnifiedLog& unifiedLog() {
    return dynamic_cast<platform::sim::RecordingUnifiedLog&>(*platform::services().unifiedLog);
}

platform::sim::RecordingWorkspace& workspace() {
    return dynamic_cast<platform::sim::RecordingWorkspace&>(*platform::services().workspace);
}

// Gives the tests fresh services and a log folder path of their own. Nothing is created at that
// path in advance, so a test that wants the folder there before the first entry has to make it.
class ZelkAppLoggerTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests count recorded log lines and workspace actions from zero, so the services have to
        // be put back before the body runs.
        zelk::test::reinstallServices();
        // Two levels below the temporary folder, neither of them made yet, so a first entry has to
        // create both. Tests use parent_path() twice to get back to the scratch root.
        folder = zelk::test::makeTempFolder("logs") / "nested" / "logs";
    }

    // The default limit of 1048576 bytes is high enough that tests which are not about rotation
    // stay in one file. The folder is read at the moment of the call, so a test that changes it
    // must do so before asking for the logger.
    std::unique_ptr<ZelkAppLogger> makeLogger(std::uint64_t maxBytes = 1 << 20, std::int64_t rotated = 5,
                                              const std::string& name = "ZelkDisplay") {
        return std::make_unique<ZelkAppLogger>(name, folder, maxBytes, rotated, fixedVersion, fixedSources());
    }

    // The folder that holds the log files themselves, not one above it to which a "logs" part is
    // added.
    fs::path folder;
};

// Pins the on-disk format to the byte: keys sorted, "/" written as "\/", quotes escaped, the two
// bytes of a non-ASCII letter left as they are, and one newline at the end.
TEST_F(ZelkAppLoggerTests, WritesTheExactLine) {
    auto logger = makeLogger();
    logger->log(ZelkLogLevel::warn, "profile/store", "Saved to /tmp/x \xC3\xBC \"q\"");
    EXPECT_EQ(
        readFile(logger->currentLogFileURL()),
        "{\"build\":\"212\",\"category\":\"profile\\/store\",\"id\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\","
        "\"level\":\"warn\",\"message\":\"Saved to \\/tmp\\/x \xC3\xBC \\\"q\\\"\","
        "\"timestamp\":\"2025-01-02T03:04:05.678Z\",\"version\":\"1.4.2\"}\n");
    // The folder and the file are private to the user.
    EXPECT_EQ(modeOf(folder), 0700u);
    // The folder above did not exist either, so it too was made by the logger and has to be closed
    // to others, not left to the process's umask.
    EXPECT_EQ(modeOf(folder.parent_path()), 0700u);
    EXPECT_EQ(modeOf(logger->currentLogFileURL()), 0600u);

    // A second entry is appended, not written over the first.
    logger->log(ZelkLogLevel::info, "c", "second");
    // Both entries coming back shows that the first line survived the second write.
    EXPECT_EQ(logger->recentEntries(10, ZelkLogLevel::debug).size(), 2u);
    EXPECT_EQ(modeOf(logger->currentLogFileURL()), 0600u);
}

// A line much longer than its neighbours must be written and read as one piece. The 200,000
// characters stay below the default limit of 1048576 bytes, so no rotation moves "before" out of
// the current file.
TEST_F(ZelkAppLoggerTests, AVeryLongMessageIsOneWholeLineBetweenShortOnes) {
    auto logger = makeLogger();
    const std::string longMessage(200'000, 'x');
    logger->log(ZelkLogLevel::info, "c", "before");
    logger->log(ZelkLogLevel::info, "c", longMessage);
    logger->log(ZelkLogLevel::info, "c", "after");
    const auto entries = logger->recentEntries(10, ZelkLogLevel::debug);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].message, "after");
    EXPECT_EQ(entries[1].message, longMessage);
    EXPECT_EQ(entries[2].message, "before");
}

// Broken text is repaired rather than dropped, in the category as well as in the message, because
// a line with invalid UTF-8 could not be encoded or read back.
TEST_F(ZelkAppLoggerTests, InvalidUTF8IsWrittenAsReplacementCharacters) {
    auto logger = makeLogger();
    logger->log(ZelkLogLevel::info, "cat\xC3", "bad \xFF byte and a cut \xE2\x82");
    auto entries = logger->recentEntries(1, ZelkLogLevel::debug);
    ASSERT_EQ(entries.size(), 1u);
    // The cut sequence E2 82 is the start of one three-byte character, so it becomes a single
    // U+FFFD, not one for each byte. The stray FF gets one of its own.
    EXPECT_EQ(entries[0].message, "bad \xEF\xBF\xBD byte and a cut \xEF\xBF\xBD");
    EXPECT_EQ(entries[0].category, "cat\xEF\xBF\xBD");
}

// The folder keeps the app name as given, while the file name and the subsystem use it in lower
// case with the space turned into a hyphen: "Zelk Display" gives "zelk-display".
TEST_F(ZelkAppLoggerTests, NamesOnDiskAndInTheSystemLog) {
    const fs::path support = platform::services().folders->applicationSupport();
    // No folder is given, so the logger derives one from the application support folder. The zero
    // limits do not matter here, since nothing is logged.
    ZelkAppLogger spaced("Zelk Display", std::nullopt, 0, 0, fixedVersion);
    EXPECT_EQ(spaced.logDirectoryURL(), support / "Vantelo" / "Zelk Display" / "logs");
    EXPECT_EQ(spaced.currentLogFileURL(), support / "Vantelo" / "Zelk Display" / "logs" / "zelk-display.log");
    EXPECT_EQ(spaced.unifiedLogSubsystem(), "com.vantelo.zelk-display");
    EXPECT_EQ(spaced.appName(), "Zelk Display");

    ZelkAppLogger plain("ZelkDisplay", std::nullopt, 0, 0, fixedVersion);
    EXPECT_EQ(plain.currentLogFileURL(), support / "Vantelo" / "ZelkDisplay" / "logs" / "zelkdisplay.log");
    EXPECT_EQ(plain.unifiedLogSubsystem(), "com.vantelo.zelkdisplay");

    // A given folder is used as it is: no "logs" is appended.
    ZelkAppLogger given("ZelkDisplay", folder, 0, 0, fixedVersion);
    EXPECT_EQ(given.currentLogFileURL(), folder / "zelkdisplay.log");

    // Names that would be paths stay inside Vantelo in a folder and file of their own.
    for (const char* name : {"a/../../b", ".", "..", ""}) {
        // These names hold separators, are the special dot names, or are empty. Each has to end up
        // as exactly one folder name below Vantelo, with "logs" under it.
        ZelkAppLogger odd(name, std::nullopt, 0, 0, fixedVersion);
        // Normalizing resolves any ".." first; otherwise a path that climbs out of Vantelo could
        // still look right when compared part by part.
        const fs::path logs = odd.logDirectoryURL().lexically_normal();
        EXPECT_EQ(logs.parent_path().parent_path(), support / "Vantelo") << name;
        EXPECT_EQ(logs.filename(), "logs") << name;
        EXPECT_EQ(odd.currentLogFileURL().parent_path(), odd.logDirectoryURL()) << name;
        // The file name needs the same check as the folder: if it held a separator or "..", the
        // normalized file would sit in another folder than the logs.
        EXPECT_EQ(odd.currentLogFileURL().lexically_normal().parent_path(), logs) << name;
    }
    // Making a logger touches nothing on disk.
    EXPECT_FALSE(fs::exists(spaced.logDirectoryURL()));
    EXPECT_FALSE(fs::exists(plain.logDirectoryURL()));
}

// Limits that are too small are raised instead of refused: at least 4096 bytes for a file and at
// least one older file. Larger values pass through unchanged.
TEST_F(ZelkAppLoggerTests, LimitsAreClamped) {
    struct Case {
        std::uint64_t bytes;
        std::int64_t rotated;
        std::uint64_t expectedBytes;
        int expectedRotated;
    };
    // The rows sit at the edges: 4095 becomes 4096 while 4096 stays, and both 0 and -3 older files
    // become 1.
    const Case cases[] = {
        {1000, 0, 4096, 1}, {0, -3, 4096, 1},         {4095, 1, 4096, 1},
        {4096, 5, 4096, 5}, {2097152, 7, 2097152, 7},
    };
    for (const auto& c : cases) {
        ZelkAppLogger logger("ZelkDisplay", folder, c.bytes, c.rotated, fixedVersion);
        EXPECT_EQ(logger.maxFileBytes(), c.expectedBytes) << c.bytes;
        EXPECT_EQ(logger.maxRotatedFiles(), c.expectedRotated) << c.rotated;
    }
}

// With one older file allowed, rotation moves the current file onto ".1", so what ".1" held before
// is gone and no ".2" appears.
TEST_F(ZelkAppLoggerTests, RotationWithOneOlderFile) {
    auto logger = makeLogger(4096, 1);
    fs::create_directories(folder);
    const fs::path current = logger->currentLogFileURL();
    // Exactly 4096 bytes is already full at a limit of 4096, so the next entry rotates first. One
    // byte less would not, as a test below shows.
    writeFile(current, std::string(4096, 'C'));
    writeFile(fs::path(current.string() + ".1"), "old");

    logger->log(ZelkLogLevel::info, "c", "fresh");
    EXPECT_EQ(readFile(current.string() + ".1"), std::string(4096, 'C'));
    EXPECT_FALSE(fs::exists(current.string() + ".2"));
    auto entries = logger->recentEntries(10, ZelkLogLevel::debug);
    // The block of C's is now in ".1", so only the new entry is left in the current file.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "fresh");
}

// Older files move up by one number, highest first in effect: "file 4" ends in ".5", "file 1" in
// ".2", and the current file becomes ".1". "file 5" drops off the end, since a ".6" would exceed
// the configured five.
TEST_F(ZelkAppLoggerTests, RotationWithFiveOlderFilesShiftsEachOne) {
    auto logger = makeLogger(4096, 5);
    fs::create_directories(folder);
    const std::string current = logger->currentLogFileURL().string();
    // 5000 bytes is past the limit, as a file is after its last entry; it has to move whole, not
    // be cut to 4096.
    writeFile(current, std::string(5000, 'C'));
    for (int i = 1; i <= 5; ++i)
        writeFile(current + "." + std::to_string(i), "file " + std::to_string(i));

    logger->log(ZelkLogLevel::info, "c", "fresh");
    EXPECT_EQ(readFile(current + ".1"), std::string(5000, 'C'));
    for (int i = 2; i <= 5; ++i)
        EXPECT_EQ(readFile(current + "." + std::to_string(i)), "file " + std::to_string(i - 1));
    EXPECT_FALSE(fs::exists(current + ".6"));
    EXPECT_EQ(logger->recentEntries(10, ZelkLogLevel::debug).size(), 1u);
}

// The size is judged before the write and without the length of the new entry. A file of 4095
// bytes therefore still takes a line and grows past the limit, and only the entry after that
// rotates.
TEST_F(ZelkAppLoggerTests, OneByteBelowTheLimitTakesOneMoreEntry) {
    auto logger = makeLogger(4096, 5);
    fs::create_directories(folder);
    const std::string current = logger->currentLogFileURL().string();
    writeFile(current, std::string(4095, 'C'));

    logger->log(ZelkLogLevel::info, "c", "past the limit");
    EXPECT_FALSE(fs::exists(current + ".1"));
    const std::string grown = readFile(current);
    EXPECT_GT(grown.size(), 4096u);
    // Only the first 4095 bytes are compared, because the filler has no newline at its end and the
    // logger may have to end that line before adding its own.
    EXPECT_EQ(grown.substr(0, 4095), std::string(4095, 'C'));

    logger->log(ZelkLogLevel::info, "c", "rotated");
    // The overlong file has to arrive in ".1" byte for byte, with the line that took it past the
    // limit still in it.
    EXPECT_EQ(readFile(current + ".1"), grown);
    EXPECT_FALSE(fs::exists(current + ".2"));
    auto entries = logger->recentEntries(10, ZelkLogLevel::debug);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "rotated");
}

// Around a one-letter category and an info level a line has 160 bytes besides its message, so
// these are 460 bytes long. Eight make 3680 and nine make 4140, so a file takes nine; 100 entries
// fill eleven files, far more than the three that may remain.
TEST_F(ZelkAppLoggerTests, RotationKeepsAtMostTheConfiguredFiles) {
    auto logger = makeLogger(4096, 2);
    const std::string filler(300, 'x');
    for (int i = 0; i < 100; ++i)
        logger->log(ZelkLogLevel::info, "c", filler);
    const std::string current = logger->currentLogFileURL().string();
    EXPECT_TRUE(fs::exists(current + ".1"));
    EXPECT_TRUE(fs::exists(current + ".2"));
    EXPECT_FALSE(fs::exists(current + ".3"));
    // A file ends at most one entry past the limit.
    for (const auto& file : {current, current + ".1", current + ".2"})
        EXPECT_LT(fs::file_size(file), 4096u + 600u);
}

// A line is the compact JSON object with "/" escaped, keys sorted: what the JSON encoder writes.
TEST(ZelkLogEntry, LineIsTheEncodedObject) {
    // The message mixes control characters with short escapes, such as tab and newline, with ones
    // that have none, such as 07, plus an embedded NUL. The NUL is added as a character because a
    // string literal passed as a pointer ends at the first one.
    const ZelkLogEntry entry{"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                             "2025-01-02T03:04:05.678Z",
                             ZelkLogLevel::debug,
                             "a/b \"c\"",
                             std::string("tab\tnl\ncr\rbs\\ bell\x07 nul") + '\0' +
                                 " \b\f \xC3\xBC\xE2\x80\x94 /x/",
                             "2.0/beta",
                             ""};
    zelk::json::EncodeOptions options;
    options.escapeSlashes = true;
    const zelk::json::Json object = {
        {"build", entry.build},     {"category", entry.category}, {"id", entry.id},
        {"level", "debug"},         {"message", entry.message},   {"timestamp", entry.timestamp},
        {"version", entry.version},
    };
    // The line is compared with the output of the general encoder, so a special encoder for
    // entries may not drift from it in escaping or key order. Decoding the line then has to give
    // back an equal entry.
    EXPECT_EQ(entry.encodedLine(), zelk::json::encode(object, options));
    EXPECT_EQ(ZelkLogEntry::decodeLine(*entry.encodedLine()), entry);

    // An entry does not repair its own text: with a cut character in the message there is no line
    // at all. The repair has to be done before the entry is encoded, as logging does.
    ZelkLogEntry broken = entry;
    broken.message = "cut \xE2\x82";
    EXPECT_FALSE(broken.encodedLine());
}

// States the redaction rules as input and expected output. A change to a pattern should come with
// rows here on both sides of the edge it moves.
TEST(ZelkAppLoggerRedaction, Rules) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // Many rows come in pairs around a minimum: 7 characters after "Bearer " stay and 8 go, 9
    // after "sk-" stay and 10 go, 15 after "AIza" stay and 16 go. The rows that stay unchanged
    // matter as much as the others, since they keep ordinary messages readable.
    const Case cases[] = {
        // bearer tokens: word and white space kept in their own case; 8 characters or more
        {"Authorization: Bearer abcdefgh", "Authorization: Bearer [REDACTED]"},
        {"BEARER \t abc.def_ghi-123 rest", "BEARER \t [REDACTED] rest"},
        {"xbearer abcdefgh", "xbearer [REDACTED]"},
        {"Bearer abcdefg", "Bearer abcdefg"},
        {"Bearerabcdefghij", "Bearerabcdefghij"},
        // secret keys: case-sensitive prefix, at least 10 characters, whole words
        {"key sk-abcdefghij end", "key [REDACTED_KEY] end"},
        {"(sk-ABC_def-123456)", "([REDACTED_KEY])"},
        {"sk-abcdefghi", "sk-abcdefghi"},
        {"SK-abcdefghijkl", "SK-abcdefghijkl"},
        {"ask-abcdefghijkl", "ask-abcdefghijkl"},
        // API keys: 16 characters or more after the prefix
        {"k=AIzaSyA1234567890abcdefgh!", "k=[REDACTED_KEY]!"},
        {"AIza0123456789abcde", "AIza0123456789abcde"},
        {"aiza0123456789abcdefghij", "aiza0123456789abcdefghij"},
        // assignments: key and separator kept, value up to blank, comma, semicolon or quote
        {"login password=hunter2, next", "login password=[REDACTED], next"},
        {"Secret = s3cr3t;more", "Secret = [REDACTED];more"},
        {"api_key: abc def", "api_key: [REDACTED] def"},
        {"API-KEY=abc\"x", "API-KEY=[REDACTED]\"x"},
        {"apikey:abc'x", "apikey:[REDACTED]'x"},
        {"mytoken=abc", "mytoken=[REDACTED]"},
        {"api key=abc", "api key=abc"},
        {"api_key: 'quoted'", "api_key: 'quoted'"},
        {"password is long", "password is long"},
        {"token refreshed, then token=abc", "token refreshed, then token=[REDACTED]"},
        {"password \t\r\n=abc", "password \t\r\n=[REDACTED]"},
        {"Token\t: abc", "Token\t: [REDACTED]"},
        // rules run in order on each other's result; "$1" in the text is only text
        {"Bearer sk-abcdefghijklmnop token=xyz", "Bearer [REDACTED] token=[REDACTED]"},
        {"cost $1 \\1 token=abc", "cost $1 \\1 token=[REDACTED]"},
        {"sk-abcdefghijkl=xyz", "[REDACTED_KEY]=xyz"},
        {"\xC5\x9F"
         "ifre password=\xC3\xA7ok gizli",
         "\xC5\x9F"
         "ifre password=[REDACTED] gizli"},
        {"", ""},
        {"3 displays found", "3 displays found"},
        // case-insensitive rules fold non-ASCII letters: KELVIN SIGN is a "k", LONG S an "s"
        {"api\xE2\x84\xAA"
         "ey=abc",
         "api\xE2\x84\xAA"
         "ey=[REDACTED]"},
        {"\xC5\xBF"
         "ecret: abc",
         "\xC5\xBF"
         "ecret: [REDACTED]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZelkAppLogger::redactSecrets(c.input), c.expected) << c.input;
}

// ASCII text is redacted without the regular expressions, so the two ways must agree to the byte:
// on every ASCII character at the edges of each rule, and on texts made of pieces that sit at those
// edges (the words in mixed case, every kind of white space, separators, word boundaries, runs just
// short of and past the lengths).
TEST(ZelkAppLoggerRedaction, OtherTextGivesWhatTheRegularExpressionsGive) {
    // Text beyond ASCII that no pattern can match is passed over; the rest, including the letters
    // that case-insensitive matching folds onto ASCII ones, goes to the patterns.
    const std::string passedOver[] = {
        "Monitor topology updated (launch): 4-Ekran · Studio Monitor 27",
        "Ekran adı: Çalışma Odası · 1920 × 1080",
        "key without a separator · ü",
    };
    // Invalid UTF-8 comes back repaired, as the patterns give it.
    EXPECT_EQ(ZelkAppLogger::redactSecrets("bad \xFF · cut \xE2\x82"),
              zelk::detail::redactSecretsWithRegexes("bad \xFF · cut \xE2\x82"));
    // These have to come back untouched although they hold non-ASCII text, digits and even the
    // word "key", because nothing in them forms a secret.
    for (const auto& text : passedOver)
        EXPECT_EQ(ZelkAppLogger::redactSecrets(text), text);

    // A secret of each kind next to non-ASCII letters, so the text cannot take the way reserved
    // for plain ASCII and the secret must still be found.
    const std::string secrets[] = {
        "token=abcdef · ü",         "Authorization: Bearer abcdefgh12 ü", "anahtar sk-abcdefghijkl ü",
        "AIza0123456789abcdefgh ü", "éapi-key=x sk-abcdefghijkl é",
    };
    // U+212A folds to "k" and U+017F to "s" when case is ignored, so a quick search for ASCII
    // words alone would miss these keys. The sharp s row probes a letter that only resembles "ss".
    const std::string foldedLetters[] = {"to\u212Aen=abcdef ü", "api_\u212Aey: değer", "\u017Fecret=abcdef",
                                         "pa\u00DFword=abcdef"};
    for (const auto& text : secrets) {
        const std::string expected = zelk::detail::redactSecretsWithRegexes(text);
        // Guards the test itself: if the patterns changed nothing, equal results would say nothing
        // about finding secrets.
        EXPECT_NE(expected, text);
        EXPECT_EQ(ZelkAppLogger::redactSecrets(text), expected) << text;
    }
    // Only agreement is asked here, not that something was redacted, since not all of these rows
    // need to match a rule.
    for (const auto& text : foldedLetters)
        EXPECT_EQ(ZelkAppLogger::redactSecrets(text), zelk::detail::redactSecretsWithRegexes(text)) << text;
}

// The patterns serve as the reference for the ASCII shortcut. First each shape is tried with all
// 128 ASCII characters in its gaps, then 5000 texts are put together at random from pieces the
// rules care about.
TEST(ZelkAppLoggerRedaction, AsciiTextGivesWhatTheRegularExpressionsGive) {
    int redacted = 0;
    const auto expectSame = [&](const std::string& text) {
        const std::string expected = zelk::detail::redactSecretsWithRegexes(text);
        EXPECT_EQ(ZelkAppLogger::redactSecrets(text), expected) << testing::PrintToString(text);
        // Adds 1 when the patterns changed the text and 0 when not, for the check on the share of
        // redacted texts at the end.
        redacted += expected != text;
    };
    // "{}" marks the gaps, which sit just before, inside or after a match. In "sk-abcdefghi{}"
    // there are nine characters before the gap, so the inserted one decides whether the minimum of
    // ten is reached.
    const char* shapes[] = {"bearer{}abcdefgh",
                            "bearer {}bcdefgh",
                            "{}bearer abcdefgh",
                            "x sk-abcdefghij{}",
                            "{}sk-abcdefghijkl",
                            "sk-abcdefghi{}",
                            "AIza0123456789abcde{}",
                            "{}AIza0123456789abcdef",
                            "token{}=v",
                            "token ={}v",
                            "token=v{}w",
                            "api{}key=v",
                            "secret:{}",
                            "password{}:{}value{}"};
    for (const char* shape : shapes) {
        // Starts at 0 so that NUL is covered too, which works because the text is a std::string
        // and not a C string.
        for (int c = 0; c < 128; ++c) {
            std::string text = shape;
            // All gaps of a shape get the same character. Each pass swaps two characters for one,
            // so the loop ends even when the inserted character is itself a brace.
            for (auto at = text.find("{}"); at != std::string::npos; at = text.find("{}"))
                text.replace(at, 2, 1, static_cast<char>(c));
            expectSame(text);
        }
    }

    // Holds whole key words, their halves and wrong-case forms, so random joins produce matches as
    // well as near misses: "api", "_", "key", "=" and "a" in a row make an assignment.
    const std::vector<std::string> pieces = {
        "bearer",     "Bearer",  "bEaReR",   "sk-",        "sk",
        "AIza",       "aiza",    "AIZA",     "api",        "API",
        "_",          "-",       "key",      "Key",        "token",
        "TOKEN",      "secret",  "Secret",   "password",   "PassWord",
        " ",          "  ",      "\t",       "\n",         "\v",
        "\f",         "\r",      "=",        ":",          ",",
        ";",          "\"",      "'",        ".",          "$1",
        "\\",         "a",       "Z",        "0",          "9",
        "x",          "abcdefg", "abcdefgh", "0123456789", "0123456789abcdef",
        "[REDACTED]", "(",       ")"};
    // The seed is fixed and the numbers are reduced with % rather than a distribution, whose
    // results may differ between standard libraries. A failing text therefore comes up again on
    // the next run.
    std::mt19937 random(27);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        for (auto count = 1 + random() % 12; count > 0; --count) {
            // About one part in eight is a random ASCII character, to reach neighbours the list of
            // pieces does not contain.
            if (random() % 8 == 0)
                text += static_cast<char>(random() % 128);
            else
                text += pieces[random() % pieces.size()];
        }
        expectSame(text);
    }
    // Without a fair share of texts that something happens to, agreement would prove little.
    EXPECT_GT(redacted, 1000);
}

// The category here would itself be redacted if it were a message, and it has to come through
// unchanged in both places. Callers must therefore not put secrets into a category.
TEST_F(ZelkAppLoggerTests, MessagesAreRedactedInFileAndMirrorButCategoriesAreNot) {
    auto logger = makeLogger();
    logger->log(ZelkLogLevel::error, "token=abc", "Bearer ABCdefgh12 failed");
    auto entries = logger->recentEntries(1, ZelkLogLevel::debug);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Bearer [REDACTED] failed");
    EXPECT_EQ(entries[0].category, "token=abc");

    auto records = unifiedLog().records();
    ASSERT_EQ(records.size(), 1u);
    // The mirror has to carry the redacted text, not the original: the system log is a second way
    // out for the same secret.
    EXPECT_EQ(records[0].message, "[token=abc] Bearer [REDACTED] failed");
}

// The system log types have no match for warn in use here, so warn and error both arrive as the
// error type. The entry's own category goes into the message in brackets, while the record's
// category is "runtime".
TEST_F(ZelkAppLoggerTests, MirrorTypesAndSwitch) {
    auto logger = makeLogger(1 << 20, 5, "Zelk Display");
    const std::pair<ZelkLogLevel, platform::UnifiedLogType> cases[] = {
        {ZelkLogLevel::debug, platform::UnifiedLogType::debug},
        {ZelkLogLevel::info, platform::UnifiedLogType::info},
        {ZelkLogLevel::warn, platform::UnifiedLogType::error},
        {ZelkLogLevel::error, platform::UnifiedLogType::error},
    };
    for (const auto& [level, type] : cases)
        logger->log(level, "cat", "msg");
    auto records = unifiedLog().records();
    ASSERT_EQ(records.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i].type, cases[i].second);
        EXPECT_EQ(records[i].subsystem, "com.vantelo.zelk-display");
        EXPECT_EQ(records[i].category, "runtime");
        EXPECT_EQ(records[i].message, "[cat] msg");
    }
    // A disabled system log gets nothing; the file still does.
    unifiedLog().clear();
    // The records were cleared just before, so an empty list afterwards means the disabled log
    // took nothing rather than that old records were dropped.
    unifiedLog().setEnabled(false);
    logger->log(ZelkLogLevel::error, "cat", "quiet");
    EXPECT_TRUE(unifiedLog().records().empty());
    EXPECT_EQ(logger->recentEntries(1, ZelkLogLevel::debug).at(0).message, "quiet");
}

// The raw names are what the log lines hold, so they have to convert both ways. Matching is exact:
// "Info" and "warning" are not levels.
TEST_F(ZelkAppLoggerTests, LevelsRawValuesAndLabels) {
    const char* raws[] = {"debug", "info", "warn", "error"};
    const char* labels[] = {"DEBUG", "INFO", "WARN", "ERROR"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(toRaw(allZelkLogLevels[i]), raws[i]);
        EXPECT_EQ(label(allZelkLogLevels[i]), labels[i]);
        EXPECT_EQ(fromRaw<ZelkLogLevel>(raws[i]), allZelkLogLevels[i]);
    }
    EXPECT_EQ(fromRaw<ZelkLogLevel>("Info"), std::nullopt);
    EXPECT_EQ(fromRaw<ZelkLogLevel>("warning"), std::nullopt);
    // Filtering by a minimum level relies on this order of severity.
    EXPECT_LT(ZelkLogLevel::debug, ZelkLogLevel::info);
    EXPECT_LT(ZelkLogLevel::warn, ZelkLogLevel::error);
}

// Entries come back newest first, filtered by level and then limited. The levels take turns, so 60
// entries hold 15 of each.
TEST_F(ZelkAppLoggerTests, ReadBackNewestFirstWithLimitAndLevel) {
    auto logger = makeLogger();
    const ZelkLogLevel levels[] = {ZelkLogLevel::debug, ZelkLogLevel::info, ZelkLogLevel::warn,
                                   ZelkLogLevel::error};
    for (int i = 0; i < 60; ++i)
        logger->log(levels[i % 4], "c", "m" + std::to_string(i));

    auto all = logger->recentEntries(120, ZelkLogLevel::debug);
    // All 60 share one timestamp and one id, so the order that follows can only come from their
    // position in the file.
    ASSERT_EQ(all.size(), 60u);
    EXPECT_EQ(all.front().message, "m59");
    EXPECT_EQ(all.back().message, "m0");
    EXPECT_EQ(all.front().id, fixedId);
    EXPECT_EQ(all.front().timestamp, "2025-01-02T03:04:05.678Z");
    EXPECT_EQ(all.front().version, "1.4.2");
    EXPECT_EQ(all.front().build, "212");

    auto warnings = logger->recentEntries(120, ZelkLogLevel::warn);
    // Warn and error together are 30 of the 60; debug and info are left out.
    ASSERT_EQ(warnings.size(), 30u);
    for (const auto& entry : warnings)
        EXPECT_GE(entry.level, ZelkLogLevel::warn);

    auto newest = logger->recentEntries(3, ZelkLogLevel::debug);
    ASSERT_EQ(newest.size(), 3u);
    EXPECT_EQ(newest[0].message, "m59");
    // With a limit of 3 the result is m59, m58 and m57: the newest are kept, not the first in the
    // file.
    EXPECT_EQ(newest[2].message, "m57");

    // A limit of zero or below gives an empty list, not an error and not everything.
    EXPECT_TRUE(logger->recentEntries(0, ZelkLogLevel::debug).empty());
    EXPECT_TRUE(logger->recentEntries(-5, ZelkLogLevel::debug).empty());
}

// One bad line must cost only itself. Reading goes on behind it, and writing must not join a new
// entry to a line that was cut off.
TEST_F(ZelkAppLoggerTests, ReadBackSkipsDamagedLinesOnly) {
    auto logger = makeLogger();
    fs::create_directories(folder);
    // Builds well-formed lines with the entry's own encoder, to place known good entries among the
    // damaged ones.
    auto line = [](const std::string& message) {
        ZelkLogEntry entry{fixedId, "2025-01-02T03:04:05.678Z", ZelkLogLevel::info, "c", message, "1", "2"};
        return *entry.encodedLine() + "\n";
    };
    // The lines skipped have an unknown level, a missing key, a number for a string, no JSON, an
    // array, nothing at all, or invalid UTF-8. The unknown "extra" key is no damage, so that entry
    // counts. The last line stops in the middle and has no newline.
    const std::string file =
        line("first") +
        R"({"build":"2","category":"c","id":"x","level":"fatal","message":"bad level","timestamp":"t","version":"1"})"
        "\n" +
        R"({"category":"c","id":"x","level":"info","message":"no build","timestamp":"t","version":"1"})"
        "\n" +
        R"({"build":2,"category":"c","id":"x","level":"info","message":"number build","timestamp":"t","version":"1"})"
        "\n" +
        "not json at all\n" + "[1,2]\n" + "\n\n" +
        "{\"build\":\"2\",\"category\":\"c\",\"id\":\"x\",\"level\":\"info\",\"message\":\"bad \xFF\","
        "\"timestamp\":\"t\",\"version\":\"1\"}\n" +
        R"({"build":"2","category":"c","extra":5,"id":"x","level":"error","message":"extra key","timestamp":"t","version":"1"})"
        "\n" +
        line("last") + "{\"build\":\"2\",\"category\":\"c\",\"id\":\"x\",\"lev";
    writeFile(logger->currentLogFileURL(), file);

    auto entries = logger->recentEntries(120, ZelkLogLevel::debug);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].message, "last");
    EXPECT_EQ(entries[1].message, "extra key");
    EXPECT_EQ(entries[1].level, ZelkLogLevel::error);
    EXPECT_EQ(entries[2].message, "first");

    // The next entry after a cut-off line starts a line of its own and is read back.
    logger->log(ZelkLogLevel::info, "c", "after the cut");
    const std::string grown = readFile(logger->currentLogFileURL());
    // What was there stays as it is and only a newline is put behind the cut line before the new
    // entry follows.
    EXPECT_EQ(grown.substr(0, file.size() + 1), file + "\n");
    entries = logger->recentEntries(120, ZelkLogLevel::debug);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].message, "after the cut");
    EXPECT_EQ(entries[1].message, "last");

    // Another writer cuts a line short after this logger's own entry.
    writeFile(logger->currentLogFileURL(), grown + "{\"build\":\"2\",\"cat");
    logger->log(ZelkLogLevel::info, "c", "after another writer");
    entries = logger->recentEntries(120, ZelkLogLevel::debug);
    // The four entries from before plus the new one; the second cut line is skipped like the
    // first.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].message, "after another writer");
    EXPECT_EQ(entries[1].message, "after the cut");
}

// These lines are 661 bytes long, so six make 3966 and the seventh takes the file to 4627. Entries
// 0 to 6 end in ".1", and 7 and 8 are in the current file.
TEST_F(ZelkAppLoggerTests, OlderFilesAreNeverReadBack) {
    auto logger = makeLogger(4096, 5);
    const std::string filler(500, 'x');
    for (int i = 0; i < 9; ++i)
        logger->log(ZelkLogLevel::info, "c", filler + std::to_string(i));
    ASSERT_TRUE(fs::exists(logger->currentLogFileURL().string() + ".1"));
    auto entries = logger->recentEntries(120, ZelkLogLevel::debug);
    const std::string current = readFile(logger->currentLogFileURL());
    const std::string older = readFile(logger->currentLogFileURL().string() + ".1");
    // One entry is expected for each newline in the current file, so a count that included ".1"
    // would be too high.
    ASSERT_EQ(entries.size(), std::size_t(std::count(current.begin(), current.end(), '\n')));
    EXPECT_EQ(entries.front().message, filler + "8");
    // substr(500) is the number behind the filler, here a single digit. The "x" in front ties the
    // search to the end of a message, since a bare digit would be found in ids and timestamps as
    // well.
    for (const auto& entry : entries)
        EXPECT_EQ(older.find("x" + entry.message.substr(500)), std::string::npos);
}

// The export runs oldest first, the reverse of recentEntries, as it is meant to be read from top
// to bottom. There is no newline after the last entry, and without a log file the result is an
// empty string.
TEST_F(ZelkAppLoggerTests, ExportOldestFirstAsPlainText) {
    auto logger = makeLogger();
    EXPECT_EQ(logger->exportPlainText(250, ZelkLogLevel::debug), "");

    logger->log(ZelkLogLevel::debug, "engine", "hidden");
    logger->log(ZelkLogLevel::info, "display", "hello");
    logger->log(ZelkLogLevel::error, "store", "two\nlines");
    // A minimum of info drops the debug entry. The line break in the message is written as a real
    // one, so an entry can take up more than one line of the export.
    EXPECT_EQ(logger->exportPlainText(250, ZelkLogLevel::info),
              "[2025-01-02T03:04:05.678Z] [INFO] [v1.4.2#212] [display] hello\n"
              "[2025-01-02T03:04:05.678Z] [ERROR] [v1.4.2#212] [store] two\nlines");
    // A limit of 1 keeps the newest entry; the turn to oldest first happens after the limit, not
    // before.
    EXPECT_EQ(logger->exportPlainText(1, ZelkLogLevel::debug),
              "[2025-01-02T03:04:05.678Z] [ERROR] [v1.4.2#212] [store] two\nlines");
}

// These lines are 760 bytes long and six of them fill a file, so 30 entries rotate four times and
// all three older files exist before the clear.
TEST_F(ZelkAppLoggerTests, ClearRemovesAllFilesButKeepsTheFolder) {
    auto logger = makeLogger(4096, 3);
    const std::string filler(600, 'x');
    for (int i = 0; i < 30; ++i)
        logger->log(ZelkLogLevel::info, "c", filler);
    const std::string current = logger->currentLogFileURL().string();
    ASSERT_TRUE(fs::exists(current + ".3"));

    EXPECT_TRUE(logger->tryClear().ok());
    for (const auto& file : {current, current + ".1", current + ".2", current + ".3"})
        EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(logger->recentEntries(10, ZelkLogLevel::debug).empty());
    EXPECT_TRUE(logger->tryClear().ok()) << "nothing left to remove is no error";

    // The same logger must go on working after a clear, with a new file that is private again.
    logger->log(ZelkLogLevel::info, "c", "anew");
    EXPECT_EQ(logger->exportPlainText(10, ZelkLogLevel::debug),
              "[2025-01-02T03:04:05.678Z] [INFO] [v1.4.2#212] [c] anew");
    EXPECT_EQ(modeOf(current), 0600u);
}

// Without a log file there is nothing to select, so the folder is created and opened. Once the
// file exists it is selected instead, and the recorded actions show both in that order.
TEST_F(ZelkAppLoggerTests, RevealOpensTheFolderThenSelectsTheFile) {
    auto logger = makeLogger();
    logger->revealInFinder();
    EXPECT_TRUE(fs::is_directory(folder));
    logger->log(ZelkLogLevel::info, "c", "m");
    logger->revealInFinder();
    EXPECT_EQ(workspace().actions(),
              (std::vector<std::string>{"folder " + folder.string(),
                                        "reveal " + logger->currentLogFileURL().string()}));
}

// A plain file stands where a folder would have to be made, so creation fails whatever the
// permissions are, even for root. Logging must then return normally and leave a single line on
// standard error.
TEST_F(ZelkAppLoggerTests, AFolderThatCannotBeMadeGivesOneLineOnStandardError) {
    const fs::path blocker = zelk::test::makeTempFolder("blocked") / "file";
    writeFile(blocker, "not a folder");
    ZelkAppLogger logger("Broken App", blocker / "logs", 0, 0, fixedVersion, fixedSources());

    testing::internal::CaptureStderr();
    logger.log(ZelkLogLevel::error, "c", "lost");
    const std::string err = testing::internal::GetCapturedStderr();

    const std::string prefix = "[ZelkAppLogger:Broken App] write failed: ";
    // rfind with position 0 looks only at the start, so this means that the output begins with the
    // prefix.
    ASSERT_EQ(err.rfind(prefix, 0), 0u) << err;
    // Some reason has to follow the prefix: more than the newline alone.
    EXPECT_GT(err.size(), prefix.size() + 1);
    EXPECT_EQ(err.back(), '\n');
    // The first newline is also the last character, so the message is a single line.
    EXPECT_EQ(err.find('\n'), err.size() - 1);
    // The mirror went out before the failed write.
    ASSERT_EQ(unifiedLog().records().size(), 1u);
    EXPECT_EQ(unifiedLog().records()[0].message, "[c] lost");
    EXPECT_TRUE(logger.recentEntries(10, ZelkLogLevel::debug).empty());
}

// A link at the log folder's own name is refused even though it leads to a folder that could be
// written. Otherwise whoever places the link would choose where the entries go.
TEST_F(ZelkAppLoggerTests, ALinkInPlaceOfTheFolderIsRefusedAndTheFirstFailureIsPostedOnce) {
    const fs::path elsewhere = zelk::test::makeTempFolder("elsewhere");
    // Only the last part of the path is a link; the folder above is a real one, so the refusal can
    // come from nothing else.
    fs::create_directories(folder.parent_path());
    fs::create_directory_symlink(elsewhere, folder);
    std::vector<zelk::Notification> posted;
    const auto subscription = zelk::NotificationCenter::shared().observe(
        ZelkAppLogger::writeFailedNotification,
        [&](const zelk::Notification& note) { posted.push_back(note); });
    auto logger = makeLogger();
    EXPECT_FALSE(logger->isFailingToWrite());

    testing::internal::CaptureStderr();
    logger->log(ZelkLogLevel::info, "c", "first");
    logger->log(ZelkLogLevel::info, "c", "second");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing went through the link";
    // Standard error gets a line for each lost entry, while the notification is posted only for
    // the first failure.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_TRUE(logger->isFailingToWrite());
    ASSERT_EQ(posted.size(), 1u) << "said once";
    EXPECT_EQ(posted[0].object, "ZelkDisplay");

    // Once the link gives way to a folder the lines go in, and nothing more is posted.
    fs::remove(folder);
    logger->log(ZelkLogLevel::info, "c", "third");
    // Just "third" is there: the two entries lost before are not kept and written later.
    ASSERT_EQ(logger->recentEntries(10, ZelkLogLevel::debug).size(), 1u);
    EXPECT_FALSE(logger->isFailingToWrite());
    EXPECT_EQ(posted.size(), 1u);
}

// A link put in place of the folder after the first line (the folder moved aside or removed) is
// refused like one that was there from the start: no line, rotation or clearing reaches through
// it, and once a folder is back at the name the lines go there.
TEST_F(ZelkAppLoggerTests, AFolderSwappedForALinkAfterTheFirstLineLeadsNowhere) {
    // Moved aside, the first folder still exists under another name and could go on taking lines
    // through an open handle. Removed, it is gone. The logger has to notice both.
    for (const bool movedAside : {true, false}) {
        const std::string where = movedAside ? "moved aside" : "removed";
        fs::remove_all(folder.parent_path());
        const fs::path target = zelk::test::makeTempFolder("link-target");
        // A small limit, so that the entries sent at the link would also rotate the files there if
        // they got through.
        auto logger = makeLogger(4096, 2);
        const std::string name = logger->currentLogFileURL().filename().string();
        // A line the log would show, were it read through the link.
        const std::string theirs = R"({"build":"1","category":"c","id":"4F7C1D2E-8A3B-4C5D-9E6F-0A1B2C3D4E5F",)"
                                   R"("level":"info","message":"theirs","timestamp":"2026-01-01T00:00:00.000Z",)"
                                   R"("version":"1.0"})"
                                   "\n";
        writeFile(target / name, theirs);
        writeFile(target / (name + ".1"), "theirs too\n");

        logger->log(ZelkLogLevel::info, "c", "first");
        const fs::path aside = folder.parent_path() / "aside";
        if (movedAside)
            fs::rename(folder, aside);
        else
            fs::remove_all(folder);
        fs::create_directory_symlink(target, folder);

        testing::internal::CaptureStderr();
        const std::string filler(600, 'x');
        // Twelve lines of 760 bytes are 9120, more than two full files, so a logger that followed
        // the link would have had to rotate.
        for (int i = 0; i < 12; ++i) // more than a file holds
            logger->log(ZelkLogLevel::info, "c", filler);
        EXPECT_FALSE(logger->tryClear().ok()) << where;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(logger->recentEntries(10, ZelkLogLevel::debug).empty()) << where << ": nothing read there";
        EXPECT_EQ(readFile(target / name), theirs) << where;
        EXPECT_EQ(readFile(target / (name + ".1")), "theirs too\n") << where;
        // The target still holds just the two files put there, so no file was added under any
        // name.
        EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 2) << where;
        // One line for each of the twelve entries; the failed clear reports through its result and
        // writes no line here.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 12) << where << ": one line a lost entry";
        EXPECT_TRUE(logger->isFailingToWrite()) << where;
        // Only this case still has the first folder to look into. Its file must hold none of the
        // filler, as entries must not go on into a folder that no longer has the log's name.
        if (movedAside)
            EXPECT_EQ(readFile(aside / name).find("xxx"), std::string::npos) << "the lines left with the name";

        fs::remove(folder);
        logger->log(ZelkLogLevel::info, "c", "back");
        EXPECT_FALSE(logger->isFailingToWrite()) << where;
        const auto entries = logger->recentEntries(10, ZelkLogLevel::debug);
        ASSERT_EQ(entries.size(), 1u) << where;
        EXPECT_EQ(entries[0].message, "back");
    }
}

// Whatever happens to the folder, to a folder above it or to the file after the first line, the
// next line goes where the name leads now: into a folder made again, a new file, or through a
// link of the user's above the folder. It is not lost, and nothing more goes where the first went.
// A link on the way to the folder is replaced by one that leads elsewhere (as `ln -sfn` does, by a
// rename over the link): the next line goes where the name leads now.
TEST_F(ZelkAppLoggerTests, TheNextLineFollowsALinkOnTheWayThatWasReplaced) {
    // Two levels up from the folder is the temporary folder itself, where links and targets can be
    // laid out side by side.
    const fs::path root = folder.parent_path().parent_path();
    fs::create_directories(root / "first" / "logs");
    fs::create_directories(root / "second" / "logs");
    fs::create_directory_symlink(root / "first", root / "link");
    // Set before the logger is made, since makeLogger takes the folder as it is then. The link is
    // above the log folder here, not at its name, so it may be followed.
    folder = root / "link" / "logs";
    auto logger = makeLogger();
    logger->log(ZelkLogLevel::info, "c", "first");
    fs::create_directory_symlink(root / "second", root / "link.new");
    // rename puts the new link over the old one in a single step, so there is no moment at which
    // the path is missing and an error would give the change away.
    fs::rename(root / "link.new", root / "link");
    logger->log(ZelkLogLevel::info, "c", "next");

    EXPECT_FALSE(logger->isFailingToWrite());
    const auto entries = logger->recentEntries(10, ZelkLogLevel::debug);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "next");
    EXPECT_TRUE(fs::exists(root / "second" / "logs" / "zelkdisplay.log"));
}

// Each case logs once, changes something behind the logger's back and logs again. The second entry
// must be alone in the log the name now leads to, and the first must be where the change left it.
TEST_F(ZelkAppLoggerTests, TheNextLineGoesWhereTheNameLeadsAfterAnyMoveOrRemoval) {
    const fs::path root = folder.parent_path().parent_path();
    const std::string name = "zelkdisplay.log";
    struct Case {
        std::string what;
        std::function<void()> change;
        fs::path firstLineStays; // where the first line is afterwards; empty: gone
    };
    // The changes are stored as functions because they may run only after the first entry of their
    // own case, when the folder and the file exist.
    const Case cases[] = {
        {"folder moved aside", [&] { fs::rename(folder, root / "aside"); }, root / "aside" / name},
        {"folder removed", [&] { fs::remove_all(folder); }, {}},
        {"folder above moved aside", [&] { fs::rename(folder.parent_path(), root / "above"); },
         root / "above" / "logs" / name},
        {"folder above replaced by a link of the user's",
         [&] {
             fs::rename(folder.parent_path(), root / "above");
             fs::create_directories(root / "linked");
             // The link leads to an empty folder, so the logger has to follow it and make "logs"
             // inside.
             fs::create_directory_symlink(root / "linked", folder.parent_path());
         },
         root / "above" / "logs" / name},
        {"folder emptied and another put in its place",
         [&] {
             fs::remove(folder / name);
             fs::create_directories(root / "other");
             // A folder can be renamed over another only if that one is empty, which is why the
             // log file is removed first. The path then looks the same but is a different folder.
             fs::rename(root / "other", folder);
         },
         {}},
        {"file moved aside", [&] { fs::rename(folder / name, root / "moved.log"); }, root / "moved.log"},
        {"file removed", [&] { fs::remove(folder / name); }, {}},
        {"file replaced by another", [&] {
             writeFile(root / "replacement", "");
             // The name never goes missing, but it now belongs to another file. A logger that kept
             // the first one open would write its entry where nobody can read it.
             fs::rename(root / "replacement", folder / name);
         }, {}},
    };
    for (const Case& c : cases) {
        // Clears what the case before left, including the scratch root. The logger has to create
        // all the missing folders of the path.
        fs::remove_all(root);
        auto logger = makeLogger();
        logger->log(ZelkLogLevel::info, "c", "first");
        c.change();
        logger->log(ZelkLogLevel::info, "c", "next");

        EXPECT_FALSE(logger->isFailingToWrite()) << c.what;
        const auto entries = logger->recentEntries(10, ZelkLogLevel::debug);
        EXPECT_EQ(entries.size(), 1u) << c.what;
        // The size is tested first because a failed EXPECT does not stop the test, and entries[0]
        // must not be read when there are none.
        EXPECT_TRUE(!entries.empty() && entries[0].message == "next") << c.what;
        if (!c.firstLineStays.empty()) {
            const std::string left = readFile(c.firstLineStays);
            EXPECT_NE(left.find("first"), std::string::npos) << c.what;
            EXPECT_EQ(left.find("next"), std::string::npos) << c.what;
        }
    }
}

// A link to someone else's file put under the log's name after the first line takes nothing.
TEST_F(ZelkAppLoggerTests, AFileSwappedForALinkAfterTheFirstLineLeadsNowhere) {
    const fs::path victim = zelk::test::makeTempFolder("victim") / "theirs.txt";
    writeFile(victim, "theirs\n");
    auto logger = makeLogger();
    logger->log(ZelkLogLevel::info, "c", "first");
    const fs::path link = folder / "link";
    fs::create_symlink(victim, link);
    // rename acts on the link itself and puts it over the log file in one step, so the logger
    // finds a link where its own file was a moment ago.
    fs::rename(link, logger->currentLogFileURL());

    testing::internal::CaptureStderr();
    logger->log(ZelkLogLevel::info, "c", "secret of the user");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(readFile(victim), "theirs\n");
    EXPECT_TRUE(logger->isFailingToWrite());
    EXPECT_EQ(err.rfind("[ZelkAppLogger:ZelkDisplay] write failed: ", 0), 0u) << err;
}

// Two processes of the user writing one log (one on each of two displays) rotate and clear it in
// turn: each file ends at most one entry past the limit, and no line after the clear is lost or
// written twice.
TEST_F(ZelkAppLoggerTests, TwoLoggersOfOneLogFollowEachOthersRotationAndClear) {
    // As many as 100 older files are allowed so that rotation deletes nothing. Lines have 363
    // bytes and a file takes twelve, so the 200 entries after the clear need 17 files.
    auto first = makeLogger(4096, 100);
    auto second = makeLogger(4096, 100);
    const std::string filler(200, 'x');
    constexpr int lines = 200;
    for (int i = 0; i < 2 * lines; ++i) {
        // Halfway through, one logger clears the log for both, so entries 0 to 199 are gone and
        // 200 to 399 must remain. The other logger learns of it only from the files.
        if (i == lines)
            second->clear();
        (i % 3 == 0 ? second : first)->log(ZelkLogLevel::info, "c", std::to_string(i) + filler);
    }

    std::set<int> seen;
    std::size_t count = 0;
    for (const auto& file : fs::directory_iterator(folder)) {
        EXPECT_LT(file.file_size(), 4096u + 600u) << file.path();
        std::istringstream text(readFile(file.path()));
        for (std::string line; std::getline(text, line); ++count) {
            const auto entry = ZelkLogEntry::decodeLine(line);
            ASSERT_TRUE(entry) << line;
            // stoi stops at the first "x" of the filler, so the entry's running number is what is
            // collected.
            seen.insert(std::stoi(entry->message));
        }
    }
    // Equal counts of lines and of distinct numbers mean nothing is lost or doubled, and 200 as
    // the smallest means nothing from before the clear came back.
    EXPECT_EQ(count, std::size_t(lines));
    EXPECT_EQ(seen.size(), std::size_t(lines));
    EXPECT_EQ(*seen.begin(), lines);
}

// A log that cannot be read says so, unlike one that is not there yet; clearing leaves what is
// not the user's own file in place and says that it failed. Nothing behind a link is touched.
TEST_F(ZelkAppLoggerTests, AnUnreadableLogAndAClearThatRemovesNothingAreErrors) {
    // Mode bits do not hold back root, so the case with mode 000 could be read without this. It
    // has to live until the end of the test.
    const zelk::test::WithoutFileAccessOverride asUser;
    const fs::path victim = zelk::test::makeTempFolder("victim");
    const std::string name = "zelkdisplay.log";
    struct Case {
        std::string what;
        std::function<void()> make;
    };
    // Four ways in which a log is there but may not be used. The texts in "what" are more than
    // labels: their ending decides on a check further down.
    const Case cases[] = {
        {"folder with mode 000",
         [&] {
             fs::create_directories(folder);
             fs::permissions(folder, fs::perms::none);
         }},
        {"link in place of the folder",
         [&] {
             fs::create_directories(folder.parent_path());
             fs::create_directory_symlink(victim, folder);
         }},
        {"link in place of the file",
         [&] {
             fs::create_directories(folder);
             fs::create_symlink(victim / name, folder / name);
         }},
        {"FIFO in place of the file",
         [&] {
             fs::create_directories(folder);
             // Opening a FIFO for reading normally waits for a writer, so a logger that opened it
             // like a plain file would hang here instead of failing.
             ASSERT_EQ(::mkfifo((folder / name).c_str(), 0600), 0);
         }},
    };
    for (const Case& c : cases) {
        fs::remove_all(folder.parent_path());
        writeFile(victim / name, "theirs\n");
        c.make();
        auto logger = makeLogger();
        const auto read = logger->readRecentEntries(10, ZelkLogLevel::debug);
        EXPECT_FALSE(read.ok()) << c.what;
        EXPECT_FALSE(logger->tryClear().ok()) << c.what;
        EXPECT_EQ(readFile(victim / name), "theirs\n") << c.what;
        // Picks the cases about the file itself. symlink_status looks at the link and not at its
        // target, so a link that was removed shows.
        if (c.what.ends_with("file"))
            EXPECT_TRUE(fs::exists(fs::symlink_status(folder / name))) << c.what << ": left in place";
        std::error_code ignored;
        // Gives back the rights so that the next remove_all can enter the folder. nofollow keeps
        // the victim's folder unchanged in the link case, and an error there does not matter.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace | fs::perm_options::nofollow, ignored);
    }

    // Not there yet: no entries, and nothing to clear.
    fs::remove_all(folder.parent_path());
    auto logger = makeLogger();
    // A missing log is an empty one, not a failure, and so differs from the cases above, where the
    // result is an error.
    const auto read = logger->readRecentEntries(10, ZelkLogLevel::debug);
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(read->empty());
    EXPECT_TRUE(logger->tryClear().ok());
}

// A folder that already exists with mode 0777 is not refused but narrowed to 0700 on the first
// entry, and the entry is written.
TEST_F(ZelkAppLoggerTests, AFolderOthersCanEnterIsMadePrivate) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all);
    auto logger = makeLogger();
    logger->log(ZelkLogLevel::info, "c", "private");
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(logger->recentEntries(10, ZelkLogLevel::debug).size(), 1u);
    EXPECT_FALSE(logger->isFailingToWrite());
}

TEST_F(ZelkAppLoggerTests, OnlyTheUsersOwnPlainFileTakesEntries) {
    // A link to someone else's file under the log's name, and another user's file itself.
    const fs::path victim = zelk::test::makeTempFolder("victim") / "theirs.txt";
    for (bool link : {true, false}) {
        // Starts over for each kind, or the link of the first pass would still be at the log's
        // name in the second.
        fs::remove_all(folder);
        fs::create_directories(folder);
        auto logger = makeLogger();
        writeFile(victim, "theirs\n");
        if (link) {
            fs::create_symlink(victim, logger->currentLogFileURL());
        } else {
            writeFile(logger->currentLogFileURL(), "theirs\n");
            // Needs root. The link case runs first, so it has been checked even when the test is
            // skipped at this point.
            if (::chown(logger->currentLogFileURL().c_str(), 65534, 65534) != 0)
                GTEST_SKIP() << "giving a file to another user needs root";
        }
        testing::internal::CaptureStderr();
        logger->log(ZelkLogLevel::info, "c", "secret of the user");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(readFile(victim), "theirs\n") << link;
        // In the link case this reads the victim through the link; in the other it is the foreign
        // file itself. Either way its content must be unchanged.
        EXPECT_EQ(readFile(logger->currentLogFileURL()), "theirs\n") << link;
        EXPECT_EQ(err.rfind("[ZelkAppLogger:ZelkDisplay] write failed: ", 0), 0u) << err;
    }
}

// exit() destroys the main thread's thread-local objects before it runs the atexit handlers, and a
// handler may still log (a lost X connection is reported from one). Text beyond ASCII with a
// secret in it is what takes the regular expressions, on the main thread both times. The test's
// folders go at the child's exit too, so the handler shows what it read back on standard error.
TEST_F(ZelkAppLoggerTests, AnAtexitHandlerLogsAfterTheMainThreadsObjectsAreGone) {
    // Static because a function passed to atexit cannot capture anything, so the handler has to
    // reach the logger without a capture.
    static ZelkAppLogger* logger = nullptr;
    logger = new ZelkAppLogger("AtExit", folder, 0, 0, fixedVersion, fixedSources());
    EXPECT_EXIT(
        {
            logger->log(ZelkLogLevel::info, "c", "Ekran \u00B7 token=abc");
            std::atexit([] {
                // Runs in the child after exit() has begun. It reads back newest first, so this
                // message stands before the first one in the expected output, which is a regular
                // expression and therefore escapes the brackets.
                logger->log(ZelkLogLevel::error, "c", "Ba\u011Flant\u0131 kesildi \u00B7 password=x");
                for (const auto& entry : logger->recentEntries(10, ZelkLogLevel::debug))
                    std::fprintf(stderr, "<%s>", entry.message.c_str());
            });
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "<Ba\u011Flant\u0131 kesildi \u00B7 password=\\[REDACTED\\]><Ekran \u00B7 token=\\[REDACTED\\]>");
    delete logger;
}

// The name decides which logger is returned: a second request gets the first object and its new
// version provider is ignored. Names that differ only in case belong to different loggers.
TEST_F(ZelkAppLoggerTests, SharedRegistryKeepsTheFirstLoggerPerExactName) {
    int calls = 0;
    ZelkAppLogger& first = ZelkAppLogger::shared("RegistryApp", [&calls] {
        ++calls;
        return ZelkAppVersion{"9.0.0", "9"};
    });
    ZelkAppLogger& again = ZelkAppLogger::shared("RegistryApp", [] { return ZelkAppVersion{"0.0.1", "1"}; });
    EXPECT_EQ(&first, &again);
    EXPECT_NE(&first, &ZelkAppLogger::shared("registryapp"));
    // The limits of a shared logger are 2097152 bytes, which is 2 MiB, and five older files.
    EXPECT_EQ(first.maxFileBytes(), 2097152u);
    EXPECT_EQ(first.maxRotatedFiles(), 5);
    EXPECT_EQ(first.logDirectoryURL(),
              platform::services().folders->applicationSupport() / "Vantelo" / "RegistryApp" / "logs");

    first.log(ZelkLogLevel::info, "c", "m");
    // Asking for the logger twice has called no provider; one entry has called it once.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(first.recentEntries(1, ZelkLogLevel::debug).at(0).version, "9.0.0");
}

// Without a provider the version comes from the bundle, and it is read again for each entry, so a
// change between two entries shows in the second.
TEST_F(ZelkAppLoggerTests, SharedDefaultProviderReadsTheBundleAtEveryEntry) {
    auto& bundle = dynamic_cast<platform::sim::SimBundle&>(*platform::services().bundle);
    ZelkAppLogger& logger = ZelkAppLogger::shared("BundleVersionApp");
    // The blanks around the version are trimmed before it is written: " 3.1.4 " becomes "3.1.4".
    bundle.setInfo({{"CFBundleShortVersionString", " 3.1.4 "}, {"CFBundleVersion", "42"}});
    logger.log(ZelkLogLevel::info, "c", "one");
    // With no version in the bundle, the entry falls back to "1.0.0" and "100" instead of empty
    // fields.
    bundle.setInfo(nlohmann::json::object());
    logger.log(ZelkLogLevel::info, "c", "two");

    auto entries = logger.recentEntries(2, ZelkLogLevel::debug);
    ASSERT_EQ(entries.size(), 2u);
    // The newest entry is at index 0, so the one written with the full bundle is at index 1.
    EXPECT_EQ(entries[1].version, "3.1.4");
    EXPECT_EQ(entries[1].build, "42");
    EXPECT_EQ(entries[0].version, "1.0.0");
    EXPECT_EQ(entries[0].build, "100");
}

// Many threads share one logger, and their lines must neither mix nor get lost nor appear twice.
TEST_F(ZelkAppLoggerTests, ConcurrentLoggingWritesOnlyWholeLines) {
    // No sources are passed, so the ids are real ones and can be checked for being distinct. The
    // limit of 67108864 bytes is far above what 3200 entries need, so they all end in one file.
    ZelkAppLogger logger("Threads", folder, 64u << 20, 5, fixedVersion);
    constexpr int threads = 16;
    constexpr int perThread = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&logger, t] {
            for (int i = 0; i < perThread; ++i) {
                // Different lengths make a torn or interleaved write visible.
                logger.log(ZelkLogLevel::info, "t" + std::to_string(t),
                           std::to_string(t) + ":" + std::to_string(i) + ":" +
                               std::string((t * 37 + i) % 300, 'z'));
            }
        });
    }
    // The file is read only after all threads have ended, or the last lines could still be
    // missing.
    for (auto& worker : workers)
        worker.join();

    const std::string text = readFile(logger.currentLogFileURL());
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n');
    std::set<std::string> seen;
    std::set<std::string> ids;
    std::size_t count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line); ++count) {
        auto entry = ZelkLogEntry::decodeLine(line);
        ASSERT_TRUE(entry) << line;
        // Cuts the message at its second colon, leaving thread and number: "3:17:zzz" gives
        // "3:17".
        seen.insert(entry->message.substr(0, entry->message.find(':', entry->message.find(':') + 1)));
        ids.insert(entry->id);
    }
    EXPECT_EQ(count, std::size_t(threads * perThread));
    // With 16 threads of 200 entries, all three counts must be 3200: the lines, the distinct
    // messages and the distinct ids. A line lost and another doubled would still satisfy the first
    // alone.
    EXPECT_EQ(seen.size(), std::size_t(threads * perThread));
    EXPECT_EQ(ids.size(), std::size_t(threads * perThread));
}

// The way to the log's folder follows the rule of every file of the user's: a link on it into a
// folder that others may write (which another user could turn elsewhere) takes no line, and nothing
// is read or cleared there; once that folder is the user's alone again the lines go in.
TEST_F(ZelkAppLoggerTests, AWayToTheFolderThatAnotherUserCouldChangeTakesNoLine) {
    const fs::path root = folder.parent_path().parent_path();
    const fs::path shared = root / "shared";
    fs::create_directories(shared / "logs");
    // Others may now write in the folder the link leads to, though not because of the log folder's
    // own mode. That alone has to be enough for a refusal.
    fs::permissions(shared, fs::perms::all);
    fs::create_directory_symlink(shared, root / "linked");
    folder = root / "linked" / "logs";
    // The log file is there beforehand, so reading and clearing have something to act on and a
    // refusal cannot be mistaken for a log that does not exist yet.
    writeFile(shared / "logs" / "zelkdisplay.log", "");
    auto logger = makeLogger();

    testing::internal::CaptureStderr();
    logger->log(ZelkLogLevel::info, "c", "secret of the user");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(readFile(shared / "logs" / "zelkdisplay.log"), "");
    EXPECT_TRUE(logger->isFailingToWrite());
    EXPECT_EQ(err.rfind("[ZelkAppLogger:ZelkDisplay] write failed: ", 0), 0u) << err;
    EXPECT_FALSE(logger->readRecentEntries(10, ZelkLogLevel::debug).ok());
    EXPECT_FALSE(logger->tryClear().ok());
    // readFile gives "" for a missing file as well, so only this shows that the refused clear left
    // the file in place.
    EXPECT_TRUE(fs::exists(shared / "logs" / "zelkdisplay.log"));

    // The same logger recovers once the folder is closed to others: the way is judged anew for the
    // next entry and an earlier refusal does not stick.
    fs::permissions(shared, fs::perms::owner_all);
    logger->log(ZelkLogLevel::info, "c", "mine");
    EXPECT_FALSE(logger->isFailingToWrite());
    const auto entries = logger->recentEntries(10, ZelkLogLevel::debug);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "mine");
}

} // namespace
