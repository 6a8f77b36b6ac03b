#include "ZelkKit/Utilities/ZelkAppLogger.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"
#include "ZelkKit/Utilities/ZelkUnicode.hpp"
#include "platform/Services.hpp"

namespace fs = std::filesystem;

namespace {

// ---- levels -------------------------------------------------------------------------------

platform::UnifiedLogType unifiedLogType(ZelkLogLevel level) {
    switch (level) {
    case ZelkLogLevel::debug:
        return platform::UnifiedLogType::debug;
    case ZelkLogLevel::info:
        return platform::UnifiedLogType::info;
    case ZelkLogLevel::warn:
    case ZelkLogLevel::error:
        return platform::UnifiedLogType::error;
    }
    return platform::UnifiedLogType::error;
}

// ---- names --------------------------------------------------------------------------------

// The application name is used as a folder name and inside a file name. A "/" (or a NUL, which
// the kernel would read as the end) must not turn it into a path, and "", "." or ".." must not
// name the folder above. Normal names pass through unchanged.
std::string withoutSeparators(std::string name) {
    for (char& c : name)
        if (c == '/' || c == '\0')
            c = '-';
    return name;
}

std::string folderComponent(std::string_view appName) {
    std::string name = withoutSeparators(std::string(appName));
    if (name.empty() || name == "." || name == "..")
        name = "_" + name;
    return name;
}

fs::path applicationSupportFolder() {
    const auto& folders = platform::services().folders;
    if (folders) {
        fs::path folder = folders->applicationSupport();
        if (!folder.empty())
            return folder;
        fs::path home = folders->home();
        if (!home.empty())
            return home / ".local" / "share";
    }
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / ".local" / "share";
}

// ---- redaction ----------------------------------------------------------------------------

struct RedactionRule {
    const char16_t* pattern;
    const char16_t* replacement;
    // Every match holds one of these lower-case words; with `assigned`, followed by white space
    // and "=" or ":".
    std::array<std::string_view, 4> words;
    bool assigned = false;
};

// Applied in this order, each to the result of the one before. No replacement makes a later rule
// match where it did not match the original text: what is put in is "[REDACTED]" or
// "[REDACTED_KEY]", whose brackets join no new word and put no "=" or ":" after one.
constexpr RedactionRule redactionRules[] = {
    // "Bearer <token>": the word and its white space stay.
    {u"(?i)(bearer\\s+)[A-Za-z0-9._\\-]{8,}", u"$1[REDACTED]", {"bearer"}},
    // Secret keys of the form sk-...
    {u"\\bsk-[A-Za-z0-9_\\-]{10,}\\b", u"[REDACTED_KEY]", {"sk-"}},
    // API keys of the form AIza...
    {u"\\bAIza[0-9A-Za-z\\-_]{16,}\\b", u"[REDACTED_KEY]", {"aiza"}},
    // key=value assignments: the key and the separator stay.
    {u"(?i)((?:api[_-]?key|token|secret|password)\\s*[=:]\\s*)[^\\s,;\"']+",
     u"$1[REDACTED]",
     {"key", "token", "secret", "password"},
     true},
};

// The patterns are compiled once; a compiled pattern is immutable and may be shared by threads
// (each thread makes its own matchers). A pattern that does not compile stays null and is skipped.
const std::vector<std::unique_ptr<icu::RegexPattern>>& compiledRules() {
    static const auto* rules = [] {
        auto* list = new std::vector<std::unique_ptr<icu::RegexPattern>>();
        for (const auto& rule : redactionRules) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError{};
            std::unique_ptr<icu::RegexPattern> pattern(
                icu::RegexPattern::compile(icu::UnicodeString(rule.pattern), 0, parseError, status));
            if (U_FAILURE(status))
                pattern.reset();
            list->push_back(std::move(pattern));
        }
        return list;
    }();
    return *rules;
}

// A matcher holds the state of one search, so it serves one thread at a time; making one per rule
// on every call cost more than all the rest of a line. Each thread keeps a matcher per rule (null
// where the pattern did not compile), over a text of its own that each call fills.
struct ThreadRedactor {
    icu::UnicodeString text;
    std::vector<std::unique_ptr<icu::RegexMatcher>> matchers;
    std::vector<icu::UnicodeString> replacements;
};

ThreadRedactor& threadRedactor() {
    thread_local ThreadRedactor redactor = [] {
        ThreadRedactor made;
        const auto& patterns = compiledRules();
        for (std::size_t i = 0; i < std::size(redactionRules); ++i) {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexMatcher> matcher(patterns[i] ? patterns[i]->matcher(status) : nullptr);
            if (U_FAILURE(status))
                matcher.reset();
            made.matchers.push_back(std::move(matcher));
            made.replacements.emplace_back(redactionRules[i].replacement);
        }
        return made;
    }();
    return redactor;
}

// The rules (bits by their index) that could match `text`. Most messages hold none of the words
// the rules look for, or hold one only in passing ("token refreshed"), and skip the regular
// expressions. Only pure ASCII text is judged this way: under case-insensitive matching some
// non-ASCII letters fold onto ASCII ones (U+212A KELVIN SIGN matches "k", U+017F LONG S "s").
unsigned rulesThatMayMatch(std::string_view text) {
    constexpr unsigned allRules = (1u << std::size(redactionRules)) - 1;
    std::string lower(text);
    for (char& c : lower) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return allRules;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    // The white space of the patterns' \s within ASCII, and the vertical tab besides.
    auto assignedAfter = [&](std::size_t at) {
        at = lower.find_first_not_of(" \t\n\v\f\r", at);
        return at != std::string::npos && (lower[at] == '=' || lower[at] == ':');
    };
    unsigned rules = 0;
    for (std::size_t i = 0; i < std::size(redactionRules); ++i) {
        const RedactionRule& rule = redactionRules[i];
        for (std::string_view word : rule.words) {
            if (word.empty())
                continue;
            for (auto at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
                if (!rule.assigned || assignedAfter(at + word.size())) {
                    rules |= 1u << i;
                    break;
                }
            }
        }
    }
    return rules;
}

// ---- file helpers -------------------------------------------------------------------------

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// The folder usually exists already; one stat is cheaper than walking down from the root.
zelk::Result<void, std::error_code> ensureFolder(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return {};
    return zelk::files::createDirectories(folder);
}

void reportWriteFailure(const std::string& appName, const std::string& description) {
    // One write, so that the line is not split by other threads' output.
    std::string line = "[ZelkAppLogger:" + appName + "] write failed: " + description + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

ZelkAppVersion mainBundleVersion() {
    const auto& bundle = platform::services().bundle;
    if (!bundle)
        return {"1.0.0", "100"};
    return ZelkAppVersion::current(*bundle, "1.0.0", "100");
}

} // namespace

// ---- ZelkLogLevel -------------------------------------------------------------------------

std::string_view toRaw(ZelkLogLevel level) {
    switch (level) {
    case ZelkLogLevel::debug:
        return "debug";
    case ZelkLogLevel::info:
        return "info";
    case ZelkLogLevel::warn:
        return "warn";
    case ZelkLogLevel::error:
        return "error";
    }
    return "error";
}

template <> std::optional<ZelkLogLevel> fromRaw<ZelkLogLevel>(std::string_view raw) {
    for (auto level : allZelkLogLevels)
        if (toRaw(level) == raw)
            return level;
    return std::nullopt;
}

std::string_view label(ZelkLogLevel level) {
    switch (level) {
    case ZelkLogLevel::debug:
        return "DEBUG";
    case ZelkLogLevel::info:
        return "INFO";
    case ZelkLogLevel::warn:
        return "WARN";
    case ZelkLogLevel::error:
        return "ERROR";
    }
    return "ERROR";
}

// ---- ZelkLogEntry -------------------------------------------------------------------------

std::optional<std::string> ZelkLogEntry::encodedLine() const {
    // The text the JSON encoder writes for this object (keys sorted, compact, "/" escaped),
    // written straight out: a line is written for every entry.
    const std::pair<std::string_view, std::string_view> members[] = {
        {"build", build},     {"category", category},   {"id", id},           {"level", toRaw(level)},
        {"message", message}, {"timestamp", timestamp}, {"version", version},
    };
    zelk::json::EncodeOptions options;
    options.escapeSlashes = true;
    std::string line;
    line.reserve(message.size() + category.size() + 160);
    line += '{';
    for (const auto& [key, value] : members) {
        if (line.size() > 1)
            line += ',';
        line += '"';
        line += key;
        line += "\":";
        if (!zelk::json::appendString(line, value, options))
            return std::nullopt;
    }
    line += '}';
    return line;
}

std::optional<ZelkLogEntry> ZelkLogEntry::decodeLine(std::string_view line) {
    auto parsed = zelk::json::parse(line);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    try {
        using zelk::json::required;
        using zelk::json::toString;
        ZelkLogEntry entry;
        entry.id = required(*parsed, "id", toString);
        entry.timestamp = required(*parsed, "timestamp", toString);
        auto level = fromRaw<ZelkLogLevel>(required(*parsed, "level", toString));
        if (!level)
            return std::nullopt;
        entry.level = *level;
        entry.category = required(*parsed, "category", toString);
        entry.message = required(*parsed, "message", toString);
        entry.version = required(*parsed, "version", toString);
        entry.build = required(*parsed, "build", toString);
        return entry;
    } catch (const zelk::json::DecodeError&) {
        return std::nullopt;
    }
}

// ---- ZelkAppLogger ------------------------------------------------------------------------

ZelkAppLogger& ZelkAppLogger::shared(const std::string& appName, VersionProvider versionProvider) {
    // Loggers live until the process ends: the registry is never destroyed, so a component that
    // logs while static objects are being torn down still finds its logger.
    static std::mutex* registryLock = new std::mutex;
    static auto* registry = new std::map<std::string, std::unique_ptr<ZelkAppLogger>>;

    std::lock_guard guard(*registryLock);
    auto found = registry->find(appName);
    if (found != registry->end())
        return *found->second;
    auto logger = std::make_unique<ZelkAppLogger>(appName, std::nullopt, sharedFileBytes, sharedRotatedFiles,
                                                  std::move(versionProvider));
    return *registry->emplace(appName, std::move(logger)).first->second;
}

std::string ZelkAppLogger::baseName(std::string_view appName) {
    std::string base = zelk::unicode::lowercased(appName);
    for (char& c : base)
        if (c == ' ')
            c = '-';
    return withoutSeparators(std::move(base));
}

ZelkAppLogger::ZelkAppLogger(std::string appName, std::optional<std::filesystem::path> directory,
                             std::uint64_t maxFileBytes, std::int64_t maxRotatedFiles,
                             VersionProvider versionProvider, Sources sources)
    : appName_(std::move(appName)),
      logDirectory_(directory ? *directory
                              : applicationSupportFolder() / "Vantelo" / folderComponent(appName_) / "logs"),
      currentFile_(logDirectory_ / (baseName(appName_) + ".log")),
      maxFileBytes_(maxFileBytes < minimumFileBytes ? minimumFileBytes : maxFileBytes),
      // Every older file is visited on rotation and on clear(), so the count is kept sane.
      maxRotatedFiles_(maxRotatedFiles < 1      ? 1
                       : maxRotatedFiles > 1000 ? 1000
                                                : static_cast<int>(maxRotatedFiles)),
      subsystem_("com.vantelo." + baseName(appName_)),
      versionProvider_(versionProvider ? std::move(versionProvider) : VersionProvider(mainBundleVersion)),
      sources_{sources.now ? std::move(sources.now) : [] { return std::chrono::system_clock::now(); },
               sources.newId ? std::move(sources.newId) : [] { return zelk::Uuid::random(); }} {}

fs::path ZelkAppLogger::olderFile(int index) const {
    fs::path file = currentFile_;
    file += '.';
    file += std::to_string(index);
    return file;
}

std::string ZelkAppLogger::redactSecrets(std::string_view text) {
    const unsigned rules = rulesThatMayMatch(text);
    if (rules == 0)
        return std::string(text);
    ThreadRedactor& redactor = threadRedactor();
    icu::UnicodeString& current = redactor.text;
    current = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    for (std::size_t i = 0; i < std::size(redactionRules); ++i) {
        icu::RegexMatcher* matcher = redactor.matchers[i].get();
        if (!matcher || (rules & (1u << i)) == 0)
            continue;
        UErrorCode status = U_ZERO_ERROR;
        matcher->reset(current);
        if (!matcher->find(status) || U_FAILURE(status))
            continue;
        // What replaceAll does, from the match already found rather than searching again.
        icu::UnicodeString replaced;
        do
            matcher->appendReplacement(replaced, redactor.replacements[i], status);
        while (U_SUCCESS(status) && matcher->find(status));
        matcher->appendTail(replaced);
        if (U_SUCCESS(status))
            current = std::move(replaced);
    }
    std::string result;
    current.toUTF8String(result);
    return result;
}

void ZelkAppLogger::log(ZelkLogLevel level, std::string_view category, std::string_view message) {
    try {
        const ZelkAppVersion version = versionProvider_();

        // Invalid UTF-8 could not be written as JSON; such bytes become U+FFFD.
        ZelkLogEntry entry;
        entry.level = level;
        entry.message = redactSecrets(message);
        entry.timestamp = zelk::dates::iso8601(sources_.now(), true);
        entry.id = sources_.newId().string();
        entry.category = zelk::unicode::repairedUTF8(category);
        entry.version = zelk::unicode::repairedUTF8(version.shortVersion);
        entry.build = zelk::unicode::repairedUTF8(version.buildNumber);

        // The mirror goes out before the file work and whether or not the write succeeds.
        if (const auto& unifiedLog = platform::services().unifiedLog) {
            const auto type = unifiedLogType(level);
            if (unifiedLog->isEnabled(subsystem_, unifiedLogCategory, type)) {
                std::string mirrored;
                mirrored.reserve(entry.category.size() + entry.message.size() + 3);
                mirrored.append("[").append(entry.category).append("] ").append(entry.message);
                unifiedLog->write(subsystem_, unifiedLogCategory, type, mirrored);
            }
        }

        auto line = entry.encodedLine();
        if (!line) {
            reportWriteFailure(appName_, "the entry could not be encoded");
            return;
        }
        line->push_back('\n');

        std::lock_guard guard(lock_);
        std::error_code failed;
        if (!folderChecked_) {
            if (auto made = ensureFolder(logDirectory_); made)
                folderChecked_ = true;
            else
                failed = made.error();
        }
        if (!failed)
            failed = appendLineLocked(*line);
        if (failed) {
            // Whatever went wrong, the next entry starts from a fresh look at the folder and file.
            folderChecked_ = false;
            lastWritten_.reset();
            reportWriteFailure(appName_, failed.message());
        }
    } catch (const std::exception& error) {
        reportWriteFailure(appName_, error.what());
    } catch (...) {
        reportWriteFailure(appName_, "unknown error");
    }
}

// One entry costs an open, an fstat, a write and a close. The fstat gives the size for rotation
// and tells whether the file is still the one this logger last wrote, at the size it left it;
// only when it is not is the last byte read, so that an entry after a line cut short (by a crash
// or a full disk) starts a line of its own instead of being lost with the broken one.
std::error_code ZelkAppLogger::appendLineLocked(std::string_view line) {
    // Only the user's own regular file takes entries: a link planted under the log's name (to
    // another user's file, say) is refused, and so is anything else that is not the user's.
    constexpr int flags = O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(currentFile_.c_str(), O_RDWR | flags);
    if (fd < 0 && errno == EACCES)
        fd = ::open(currentFile_.c_str(), O_WRONLY | flags); // unreadable: append unchecked
    if (fd < 0) {
        if (errno == ENOENT)
            return createWithLineLocked(line);
        return lastError();
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const std::error_code failed = lastError();
        ::close(fd);
        return failed;
    }
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return std::make_error_code(std::errc::permission_denied);
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size >= maxFileBytes_) {
        ::close(fd);
        rotateLocked();
        return createWithLineLocked(line);
    }

    const WrittenFile found{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                            size};
    std::string separated;
    char last = '\n';
    if (size > 0 && lastWritten_ != found && ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n') {
        separated.reserve(line.size() + 1);
        separated.push_back('\n');
        separated.append(line);
        line = separated;
    }
    std::error_code result;
    std::uint64_t written = 0;
    while (written < line.size()) {
        const ssize_t count = ::write(fd, line.data() + written, line.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            result = lastError();
            break;
        }
        written += static_cast<std::uint64_t>(count);
    }
    ::close(fd); // an error on close loses nothing more than the write already reported
    if (result)
        return result;
    lastWritten_ = WrittenFile{found.device, found.inode, size + written};
    return {};
}

// No current file yet (the first entry, or after rotation or clear()): it appears whole, with
// private permissions. The folder is looked at again in case it went away.
std::error_code ZelkAppLogger::createWithLineLocked(std::string_view line) {
    lastWritten_.reset();
    if (auto made = ensureFolder(logDirectory_); !made)
        return made.error();
    auto written = zelk::files::writeAtomically(currentFile_, line, zelk::files::privateFileMode);
    return written ? std::error_code() : written.error();
}

void ZelkAppLogger::rotateLocked() {
    lastWritten_.reset();
    std::error_code ignored;
    fs::remove(olderFile(maxRotatedFiles_), ignored);
    for (int i = maxRotatedFiles_ - 1; i >= 1; --i) {
        if (fs::exists(olderFile(i), ignored))
            fs::rename(olderFile(i), olderFile(i + 1), ignored);
    }
    fs::rename(currentFile_, olderFile(1), ignored);
}

std::vector<ZelkLogEntry> ZelkAppLogger::recentEntries(int limit, ZelkLogLevel minimumLevel) const {
    std::vector<ZelkLogEntry> entries;
    if (limit < 1)
        return entries;
    std::lock_guard guard(lock_);
    auto text = zelk::files::readAll(currentFile_);
    if (!text || text->empty())
        return entries;

    // Newest first. Each line is decoded on its own, so a damaged or half-written line (or one
    // with invalid UTF-8) costs only itself.
    std::string_view rest = *text;
    while (!rest.empty() && static_cast<int>(entries.size()) < limit) {
        auto lastBreak = rest.find_last_of('\n');
        std::string_view line = lastBreak == std::string_view::npos ? rest : rest.substr(lastBreak + 1);
        rest = lastBreak == std::string_view::npos ? std::string_view() : rest.substr(0, lastBreak);
        if (line.empty())
            continue;
        auto entry = ZelkLogEntry::decodeLine(line);
        if (!entry || entry->level < minimumLevel)
            continue;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

std::string ZelkAppLogger::exportPlainText(int limit, ZelkLogLevel minimumLevel) const {
    auto entries = recentEntries(limit, minimumLevel);
    std::string text;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it != entries.rbegin())
            text += '\n';
        text += "[" + it->timestamp + "] [" + std::string(label(it->level)) + "] [v" + it->version + "#" +
                it->build + "] [" + it->category + "] " + it->message;
    }
    return text;
}

void ZelkAppLogger::clear() {
    std::lock_guard guard(lock_);
    lastWritten_.reset();
    std::error_code ignored;
    fs::remove(currentFile_, ignored);
    for (int i = 1; i <= maxRotatedFiles_; ++i)
        fs::remove(olderFile(i), ignored);
}

void ZelkAppLogger::revealInFinder() {
    (void)ensureFolder(logDirectory_);
    const auto& workspace = platform::services().workspace;
    if (!workspace)
        return;
    std::error_code ignored;
    if (fs::exists(currentFile_, ignored))
        workspace->revealFile(currentFile_);
    else
        workspace->openFolder(logDirectory_);
}
