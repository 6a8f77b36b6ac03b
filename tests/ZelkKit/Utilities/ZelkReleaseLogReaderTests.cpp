/*
 * Checks reading of a release log that holds one JSON record per line. ZelkReleaseLogReader turns
 * a file or a bundled resource into records, last line first, dropping lines it cannot use and, if
 * asked, records of other applications. ZelkReleaseLogRecord does the per-line work: it fills in
 * defaults, converts to and from JSON and picks texts by language. Problems in the input shorten
 * the list instead of raising an error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Sim/SimSystem.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"
#include "ZelkKit/Utilities/ZelkReleaseLogReader.hpp"

namespace {

namespace fs = std::filesystem;

fs::path writeLog(std::string_view text) {
    fs::path file = zelk::test::makeTempFolder("release-log") / "release-log.jsonl";
    // Binary mode keeps line ends and invalid bytes exactly as given. The temporary stream is
    // closed at the end of this statement, so the file is complete before a test reads it.
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

std::vector<std::string> summaries(const std::vector<ZelkReleaseLogRecord>& records) {
    std::vector<std::string> out;
    for (const auto& record : records)
        out.push_back(record.summary);
    return out;
}

TEST(ZelkReleaseLogReader, LastLineFirstAndBadLinesSkipped) {
    // Three of eight lines survive. Dropped are plain text, the empty line, a build number given
    // as a string, invalid UTF-8 and an array in place of an object. The last line has no line
    // break and still counts.
    const auto file = writeLog("{\"app\":\"ZelkDisplay\",\"summary\":\"one\"}\n"
                               "not json\n"
                               "\n"
                               "{\"app\":\"ZelkDisplay\",\"summary\":\"bad build\",\"toBuild\":\"212\"}\n"
                               "{\"app\":\"ZelkDisplay\",\"summary\":\"two\"}\n"
                               "{\"app\":\"ZelkDisplay\",\"summary\":\"bad \xff bytes\"}\n"
                               "[1,2]\n"
                               "{\"app\":\"ZelkDisplay\",\"summary\":\"three\"}");
    EXPECT_EQ(summaries(ZelkReleaseLogReader::load(file)), (std::vector<std::string>{"three", "two", "one"}));
}

TEST(ZelkReleaseLogReader, FilterByApplicationIgnoringCase) {
    const auto file = writeLog("{\"app\":\"zelkdisplay\",\"summary\":\"lower\"}\n"
                               "{\"summary\":\"no app\"}\n"
                               "{\"app\":\"OtherApp\",\"summary\":\"other\"}\n"
                               "{\"app\":\"ZELKDISPLAY\",\"summary\":\"upper\"}\n");
    // The record without an application has an empty name, so it fails the filter but is among the
    // four read without one.
    EXPECT_EQ(summaries(ZelkReleaseLogReader::load(file, "ZelkDisplay")),
              (std::vector<std::string>{"upper", "lower"}));
    EXPECT_EQ(ZelkReleaseLogReader::load(file).size(), 4u);
    EXPECT_TRUE(ZelkReleaseLogReader::load(file, "Nobody").empty());
    EXPECT_TRUE(ZelkReleaseLogReader::load(writeLog("")).empty());
    // A missing file is treated like an empty log.
    EXPECT_TRUE(ZelkReleaseLogReader::load(zelk::test::makeTempFolder("none") / "missing.jsonl").empty());
}

TEST(ZelkReleaseLogRecord, DefaultsIdentityAndRoundTrip) {
    // No member is mandatory: an empty object is a valid record made of defaults.
    auto empty = ZelkReleaseLogRecord::fromJSON(nlohmann::json::object());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->timestamp, "");
    EXPECT_EQ(empty->app, "");
    EXPECT_EQ(empty->summary, "");
    EXPECT_EQ(empty->fromVersion, "0.0.0");
    EXPECT_EQ(empty->toVersion, "1.0.0");
    EXPECT_EQ(empty->fromBuild, 0);
    EXPECT_EQ(empty->toBuild, 100);
    EXPECT_EQ(empty->bumpKind, "patch");
    EXPECT_EQ(empty->section, "Changed");
    EXPECT_TRUE(empty->details.empty() && empty->summaryI18n.empty() && empty->detailsI18n.empty());
    EXPECT_EQ(empty->gitCommit, "");
    // Null counts as missing.
    EXPECT_EQ(ZelkReleaseLogRecord::fromJSON(nlohmann::json{{"toBuild", nullptr}, {"details", nullptr}}),
              empty);

    // The unknown member "extra" is ignored, so logs with additional members stay readable.
    auto record = ZelkReleaseLogRecord::fromJSON(nlohmann::json::parse(
        R"({"timestamp":"2025-03-14T09:30:00Z","app":"ZelkDisplay","toVersion":"1.4.2","toBuild":212,"extra":1})"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->shortDate(), "2025-03-14");
    EXPECT_EQ(record->id(), "2025-03-14T09:30:00Z-ZelkDisplay-1.4.2-212");
    // The short date is the first ten characters of the timestamp, and a shorter timestamp is
    // returned whole.
    record->timestamp = "2025";
    EXPECT_EQ(record->shortDate(), "2025");

    const auto json = record->toJSON();
    // All thirteen fields are written, including those still at their defaults, while "extra" is
    // not carried over.
    EXPECT_EQ(json.size(), 13u);
    EXPECT_TRUE(json.contains("summary_i18n") && json.contains("details_i18n"));
    EXPECT_EQ(ZelkReleaseLogRecord::fromJSON(json), record);
}

TEST(ZelkReleaseLogRecord, LocalizedTextsFallBackInOrder) {
    using L = ZelkLanguage;
    ZelkReleaseLogRecord record{.summary = "English field", .details = {"detail"}};
    EXPECT_EQ(record.localizedSummary(L::ptPT), "English field");
    EXPECT_EQ(record.localizedDetails(L::de), (std::vector<std::string>{"detail"}));

    // A close variant serves before English does: European Portuguese takes the Brazilian text,
    // and below, traditional Chinese takes the simplified one although an English entry exists.
    record.summaryI18n = {{"pt-BR", "Brasil"}};
    EXPECT_EQ(record.localizedSummary(L::ptPT), "Brasil");
    // An empty translation counts as missing, so the lookup moves on to English. Spanish has no
    // entry at all and ends there too.
    record.summaryI18n = {{"pt-PT", ""}, {"en", "English entry"}, {"zh-Hans", "简体"}};
    EXPECT_EQ(record.localizedSummary(L::ptPT), "English entry");
    EXPECT_EQ(record.localizedSummary(L::zhHant), "简体");
    EXPECT_EQ(record.localizedSummary(L::es), "English entry");

    // An empty list is passed over like an empty string. The "tr-x" entry must stay unused, which
    // shows that keys are not matched by prefix.
    record.detailsI18n = {{"tr", {}}, {"en", {"en detail"}}, {"tr-x", {"unused"}}};
    EXPECT_EQ(record.localizedDetails(L::tr), (std::vector<std::string>{"en detail"}));
    record.detailsI18n["tr"] = {"ayrıntı"};
    EXPECT_EQ(record.localizedDetails(L::tr), (std::vector<std::string>{"ayrıntı"}));
}

TEST(ZelkReleaseLogReader, BundledLogOfThisApplication) {
    const fs::path root = zelk::test::makeTempFolder("bundle");
    // Has to come before platform::services() is used below, since that returns what was installed
    // here.
    platform::installServices(platform::sim::makeServices(root));
    const auto& bundle = *platform::services().bundle;
    // The shipped history holds this application's releases, and every line of it is a record.
    EXPECT_FALSE(ZelkReleaseLogReader::loadBundled("ZelkDisplay", bundle).empty());
    const auto file = bundle.resource("release-log", "jsonl");
    ASSERT_TRUE(file);
    const auto text = zelk::files::readAll(*file);
    ASSERT_TRUE(text.ok());
    std::size_t lines = 0;
    for (std::size_t start = 0; start < text.value().size();) {
        // find gives npos when no line break is left, and min turns that into the end of the text.
        // For "a\n\nb" the ranges are 0 to 1, 2 to 2 and 3 to 4, so two lines count and the empty
        // one does not.
        const std::size_t end = std::min(text.value().find('\n', start), text.value().size());
        lines += end > start ? 1 : 0;
        start = end + 1;
    }
    // load drops bad lines silently, so equal counts are what proves that none was dropped.
    EXPECT_EQ(ZelkReleaseLogReader::load(*file).size(), lines);

    platform::sim::SimBundle withoutLog(nlohmann::json::object(), root / "empty");
    EXPECT_TRUE(ZelkReleaseLogReader::loadBundled("ZelkDisplay", withoutLog).empty());
}

} // namespace
