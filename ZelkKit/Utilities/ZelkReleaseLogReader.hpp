#pragma once
// The release history that ships inside the bundle as "release-log.jsonl": one JSON object per
// line, each describing one release, with translations of its summary and detail lines.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ZelkKit/Localization/ZelkLanguage.hpp"

namespace platform {
class Bundle;
}

// One release. Every key is optional when read (missing or null takes the default below); a
// value of the wrong type makes the whole line unreadable; unknown keys are ignored.
struct ZelkReleaseLogRecord {
    std::string timestamp; // ISO 8601; its first ten characters are the date shown
    std::string app;
    std::string fromVersion = "0.0.0";
    std::string toVersion = "1.0.0";
    std::int64_t fromBuild = 0;
    std::int64_t toBuild = 100;
    std::string bumpKind = "patch";
    std::string section = "Changed";
    std::string summary;                                         // English
    std::vector<std::string> details;                            // English
    std::map<std::string, std::string> summaryI18n;              // "summary_i18n", by language tag
    std::map<std::string, std::vector<std::string>> detailsI18n; // "details_i18n", by language tag
    std::string gitCommit;

    // "<timestamp>-<app>-<toVersion>-<toBuild>"
    std::string id() const;
    // The first ten characters of the timestamp.
    std::string shortDate() const;

    // The translation for the language, else Brazilian Portuguese for Portuguese (Portugal) or
    // simplified Chinese for traditional Chinese, else the "en" entry, else the English field.
    // Empty entries do not count.
    std::string localizedSummary(ZelkLanguage language) const;
    std::vector<std::string> localizedDetails(ZelkLanguage language) const;

    static std::optional<ZelkReleaseLogRecord> fromJSON(const nlohmann::json& value);
    // All thirteen keys.
    nlohmann::json toJSON() const;

    friend bool operator==(const ZelkReleaseLogRecord&, const ZelkReleaseLogRecord&) = default;
};

namespace ZelkReleaseLogReader {

// The records of the file, last line first. With `app`, only records whose app equals it
// ignoring case. A missing, unreadable or empty file gives an empty list; a line that is not a
// readable record is skipped and the others still count.
std::vector<ZelkReleaseLogRecord> load(const std::filesystem::path& file,
                                       std::optional<std::string_view> app = std::nullopt);
// load() of the bundle's "release-log.jsonl"; an empty list when the bundle has none.
std::vector<ZelkReleaseLogRecord> loadBundled(std::optional<std::string_view> app,
                                              const platform::Bundle& bundle);

} // namespace ZelkReleaseLogReader
