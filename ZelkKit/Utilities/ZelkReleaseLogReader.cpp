/*
 * Turns a text of one JSON object per line into release records and picks the wording of a record
 * for a language. load() reads the file, cuts it into lines and passes each through the JSON
 * parser and fromJSON(), which signals a bad line with nullopt rather than an exception. Records
 * that pass the app filter are collected and finally reversed. The localized getters work later on
 * the maps stored in a record, and nothing is shared between calls.
 */
#include "ZelkKit/Utilities/ZelkReleaseLogReader.hpp"

#include <algorithm>
#include <charconv>

#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"
#include "ZelkKit/Utilities/ZelkUnicode.hpp"
#include "platform/System.hpp"

namespace {

using zelk::json::Json;

// One element that is not a string throws DecodeError out of the loop, so a partly read list is
// never returned.
std::vector<std::string> toStringList(const Json& value) {
    std::vector<std::string> out;
    for (const auto& entry : zelk::json::toArray(value))
        out.push_back(zelk::json::toString(entry));
    return out;
}

// T cannot be deduced and must be named by the caller. A null entry inside the map reaches
// `convert` and throws, unlike a null top-level key, which takes its default.
template <class T, class Convert> std::map<std::string, T> toMap(const Json& value, Convert convert) {
    std::map<std::string, T> out;
    for (const auto& [key, entry] : zelk::json::toObject(value).items())
        out[key] = convert(entry);
    return out;
}

// The entry for the language, its fallback parent, then "en"; empty entries do not count.
template <class T> const T* localizedEntry(const std::map<std::string, T>& entries, ZelkLanguage language) {
    // The result points into `entries`, so it is valid only while that map is unchanged.
    auto usable = [&](std::string_view tag) -> const T* {
        auto found = entries.find(std::string(tag));
        return found != entries.end() && !found->second.empty() ? &found->second : nullptr;
    };
    if (const T* own = usable(language.rawValue()))
        return own;
    if (auto parent = language.fallbackParent())
        if (const T* inherited = usable(parent->rawValue()))
            return inherited;
    return usable("en");
}

} // namespace

std::string ZelkReleaseLogRecord::id() const {
    char digits[24];
    // A 64-bit integer needs at most 20 characters with its sign, so 24 always suffice. to_chars
    // writes no terminating zero, which is why the end pointer bounds the string: 100 gives three
    // characters.
    auto end = std::to_chars(digits, digits + sizeof digits, toBuild).ptr;
    return timestamp + "-" + app + "-" + toVersion + "-" + std::string(digits, end);
}

std::string ZelkReleaseLogRecord::shortDate() const {
    return zelk::unicode::graphemePrefix(timestamp, 10);
}

std::string ZelkReleaseLogRecord::localizedSummary(ZelkLanguage language) const {
    const std::string* found = localizedEntry(summaryI18n, language);
    return found ? *found : summary;
}

// A list counts as empty only when it has no lines; [""] is used as it stands and stops the
// fallback.
std::vector<std::string> ZelkReleaseLogRecord::localizedDetails(ZelkLanguage language) const {
    const std::vector<std::string>* found = localizedEntry(detailsI18n, language);
    return found ? *found : details;
}

// Each default is taken from the fresh record, so the struct stays the one place that defines
// them. `{}` therefore gives a record of defaults, while a value that is not an object, such as
// `[]`, gives nullopt.
std::optional<ZelkReleaseLogRecord> ZelkReleaseLogRecord::fromJSON(const Json& value) {
    using namespace zelk::json;
    try {
        ZelkReleaseLogRecord record;
        record.timestamp = optional<std::string>(value, "timestamp", record.timestamp, toString);
        record.app = optional<std::string>(value, "app", record.app, toString);
        record.fromVersion = optional<std::string>(value, "fromVersion", record.fromVersion, toString);
        record.toVersion = optional<std::string>(value, "toVersion", record.toVersion, toString);
        record.fromBuild = optional<std::int64_t>(value, "fromBuild", record.fromBuild, toInt64);
        record.toBuild = optional<std::int64_t>(value, "toBuild", record.toBuild, toInt64);
        record.bumpKind = optional<std::string>(value, "bumpKind", record.bumpKind, toString);
        record.section = optional<std::string>(value, "section", record.section, toString);
        record.summary = optional<std::string>(value, "summary", record.summary, toString);
        record.details = optional<std::vector<std::string>>(value, "details", {}, toStringList);
        record.summaryI18n = optional<std::map<std::string, std::string>>(
            value, "summary_i18n", {}, [](const Json& v) { return toMap<std::string>(v, toString); });
        record.detailsI18n = optional<std::map<std::string, std::vector<std::string>>>(
            value, "details_i18n", {},
            [](const Json& v) { return toMap<std::vector<std::string>>(v, toStringList); });
        record.gitCommit = optional<std::string>(value, "gitCommit", record.gitCommit, toString);
        return record;
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

// The keys must match those in fromJSON() letter for letter, since a misspelled one would be read
// back as its default without an error.
Json ZelkReleaseLogRecord::toJSON() const {
    return Json{{"timestamp", timestamp},      {"app", app},
                {"fromVersion", fromVersion},  {"toVersion", toVersion},
                {"fromBuild", fromBuild},      {"toBuild", toBuild},
                {"bumpKind", bumpKind},        {"section", section},
                {"summary", summary},          {"details", details},
                {"summary_i18n", summaryI18n}, {"details_i18n", detailsI18n},
                {"gitCommit", gitCommit}};
}

namespace ZelkReleaseLogReader {

std::vector<ZelkReleaseLogRecord> load(const std::filesystem::path& file,
                                       std::optional<std::string_view> app) {
    auto text = zelk::files::readAll(file);
    if (!text.ok() || text.value().empty())
        return {};
    const std::optional<std::string> wanted =
        app ? std::optional(zelk::unicode::lowercased(*app)) : std::nullopt;

    // Each line is decoded on its own, so one damaged line (bad JSON, invalid UTF-8, a wrong
    // type) costs only that record.
    std::vector<ZelkReleaseLogRecord> records;
    // `rest` and `line` are views into `text`, which must stay alive and unchanged through the
    // loop.
    std::string_view rest = text.value();
    while (!rest.empty()) {
        auto newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        // Without the npos case, npos + 1 would wrap to 0 and the last line would repeat forever.
        // "a\nb" gives "a", then "b" with `rest` empty.
        rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
        if (line.empty())
            continue;
        auto json = zelk::json::parse(line);
        if (!json)
            continue;
        auto record = ZelkReleaseLogRecord::fromJSON(*json);
        if (!record)
            continue;
        if (wanted && zelk::unicode::lowercased(record->app) != *wanted)
            continue;
        records.push_back(std::move(*record));
    }
    std::reverse(records.begin(), records.end());
    return records;
}

std::vector<ZelkReleaseLogRecord> loadBundled(std::optional<std::string_view> app,
                                              const platform::Bundle& bundle) {
    auto file = bundle.resource("release-log", "jsonl");
    if (!file)
        return {};
    return load(*file, app);
}

} // namespace ZelkReleaseLogReader
