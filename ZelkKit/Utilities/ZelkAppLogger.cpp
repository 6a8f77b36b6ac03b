#include "ZelkKit/Utilities/ZelkAppLogger.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"
#include "ZelkKit/Utilities/ZelkNotificationCenter.hpp"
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

// Most messages are ASCII and are redacted without the regular expressions, which cost more than
// all the rest of a line. For ASCII text these match exactly what the patterns below match: the
// patterns' white space (\s) is "\t" to "\r" and the blank, their word characters (\b, \w) are
// letters, digits and "_", and case-insensitive matching folds only A-Z onto a-z.
bool isAsciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isKeyChar(char c) {
    return isWordChar(c) || c == '-';
}

bool isTokenChar(char c) {
    return isKeyChar(c) || c == '.';
}

bool isValueChar(char c) {
    return !isAsciiSpace(c) && c != ',' && c != ';' && c != '"' && c != '\'';
}

template <class Predicate> std::size_t endOfRun(std::string_view text, std::size_t at, Predicate belongs) {
    while (at < text.size() && belongs(text[at]))
        ++at;
    return at;
}

// Whether `lowerWord` stands at `at` in any letter case.
bool hasWordAt(std::string_view text, std::size_t at, std::string_view lowerWord) {
    if (text.size() - at < lowerWord.size())
        return false;
    for (std::size_t i = 0; i < lowerWord.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerWord[i])
            return false;
    }
    return true;
}

// A match: from `start`, the text up to `kept` stays (the first capture group), the rest up to
// `end` gives way to the rule's inserted text.
struct AsciiMatch {
    std::size_t start = 0;
    std::size_t kept = 0;
    std::size_t end = 0;
};

// Each finds the leftmost match that starts at or after `from`, as the rule's pattern does.

std::optional<AsciiMatch> findBearerToken(std::string_view text, std::size_t from) {
    for (std::size_t at = from; at < text.size(); ++at) {
        if ((text[at] | 0x20) != 'b' || !hasWordAt(text, at, "bearer"))
            continue;
        const std::size_t tokenStart = endOfRun(text, at + 6, isAsciiSpace);
        const std::size_t end = endOfRun(text, tokenStart, isTokenChar);
        if (tokenStart > at + 6 && end - tokenStart >= 8)
            return AsciiMatch{at, tokenStart, end};
    }
    return std::nullopt;
}

// A whole word: `prefix` (case-sensitive) and at least `minimum` key characters. The run gives
// back characters from its end until it ends at a word boundary, as the pattern's "\b" makes it.
std::optional<AsciiMatch> findPrefixedKey(std::string_view text, std::size_t from, std::string_view prefix,
                                          std::size_t minimum) {
    for (auto at = text.find(prefix, from); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
        if (at > 0 && isWordChar(text[at - 1]))
            continue;
        const std::size_t start = at + prefix.size();
        for (std::size_t end = endOfRun(text, start, isKeyChar); end >= start + minimum; --end) {
            const bool wordAfter = end < text.size() && isWordChar(text[end]);
            if (isWordChar(text[end - 1]) != wordAfter)
                return AsciiMatch{at, at, end};
        }
    }
    return std::nullopt;
}

std::optional<AsciiMatch> findSecretKey(std::string_view text, std::size_t from) {
    return findPrefixedKey(text, from, "sk-", 10);
}

std::optional<AsciiMatch> findApiKey(std::string_view text, std::size_t from) {
    return findPrefixedKey(text, from, "AIza", 16);
}

// Where the assignment key that ends at `keyEnd` starts, or npos. No key ends with another, so at
// most one does.
std::size_t assignedKeyStart(std::string_view text, std::size_t keyEnd) {
    const auto endsWith = [&](std::size_t end, std::string_view word) {
        return end >= word.size() && hasWordAt(text, end - word.size(), word);
    };
    for (std::string_view word :
         {std::string_view("token"), std::string_view("secret"), std::string_view("password")})
        if (endsWith(keyEnd, word))
            return keyEnd - word.size();
    if (!endsWith(keyEnd, "key"))
        return std::string_view::npos;
    std::size_t apiEnd = keyEnd - 3;
    if (apiEnd > 0 && (text[apiEnd - 1] == '_' || text[apiEnd - 1] == '-'))
        --apiEnd;
    return endsWith(apiEnd, "api") ? apiEnd - 3 : std::string_view::npos;
}

// Every assignment holds one "=" or ":" right after its key and white space, so the search goes
// from separator to separator (few) instead of from letter to letter; later separators give later
// starts.
std::optional<AsciiMatch> findAssignment(std::string_view text, std::size_t from) {
    for (std::size_t separator = from; separator < text.size(); ++separator) {
        if (text[separator] != '=' && text[separator] != ':')
            continue;
        std::size_t keyEnd = separator;
        while (keyEnd > from && isAsciiSpace(text[keyEnd - 1]))
            --keyEnd;
        const std::size_t start = assignedKeyStart(text, keyEnd);
        if (start == std::string_view::npos || start < from)
            continue;
        const std::size_t valueStart = endOfRun(text, separator + 1, isAsciiSpace);
        const std::size_t end = endOfRun(text, valueStart, isValueChar);
        if (end > valueStart)
            return AsciiMatch{start, valueStart, end};
    }
    return std::nullopt;
}

struct RedactionRule {
    const char16_t* pattern;
    const char16_t* replacement;
    // The same rule for ASCII text: characters of which every match holds at least one, the
    // search, and what replaces a match after its kept part.
    std::string_view asciiNeeds;
    std::optional<AsciiMatch> (*asciiFind)(std::string_view, std::size_t);
    std::string_view inserted;
};

// Applied in this order, each to the result of the one before.
constexpr RedactionRule redactionRules[] = {
    // "Bearer <token>": the word and its white space stay.
    {u"(?i)(bearer\\s+)[A-Za-z0-9._\\-]{8,}", u"$1[REDACTED]", "bB", findBearerToken, "[REDACTED]"},
    // Secret keys of the form sk-...
    {u"\\bsk-[A-Za-z0-9_\\-]{10,}\\b", u"[REDACTED_KEY]", "-", findSecretKey, "[REDACTED_KEY]"},
    // API keys of the form AIza...
    {u"\\bAIza[0-9A-Za-z\\-_]{16,}\\b", u"[REDACTED_KEY]", "I", findApiKey, "[REDACTED_KEY]"},
    // key=value assignments: the key and the separator stay.
    {u"(?i)((?:api[_-]?key|token|secret|password)\\s*[=:]\\s*)[^\\s,;\"']+", u"$1[REDACTED]",
     "=:", findAssignment, "[REDACTED]"},
};

// Which ASCII characters occur in a text. One independent store a character: a bit set would make
// every character wait for the one before.
struct AsciiSet {
    std::array<bool, 128> present{};

    void add(std::string_view characters) {
        for (char c : characters)
            present[static_cast<unsigned char>(c) & 0x7F] = true;
    }
    bool holdsAnyOf(std::string_view characters) const {
        for (char c : characters)
            if (present[static_cast<unsigned char>(c) & 0x7F])
                return true;
        return false;
    }
};

// The characters of an ASCII text; nullopt when the text is not ASCII.
std::optional<AsciiSet> asciiCharacters(std::string_view text) {
    unsigned char all = 0;
    for (char c : text)
        all |= static_cast<unsigned char>(c);
    if (all >= 0x80)
        return std::nullopt;
    AsciiSet set;
    set.add(text);
    return set;
}

// What replacing every match does, searching on from the end of each match in the rule's input.
// Returns false, with `out` left alone, when nothing matches; else `out` holds the result.
bool applyAsciiRule(const RedactionRule& rule, std::string_view text, std::string& out) {
    std::size_t copied = 0;
    bool matched = false;
    for (auto match = rule.asciiFind(text, 0); match; match = rule.asciiFind(text, match->end)) {
        if (!matched)
            out.clear();
        matched = true;
        out.append(text, copied, match->kept - copied).append(rule.inserted);
        copied = match->end;
    }
    if (!matched)
        return false;
    out.append(text, copied);
    return true;
}

// `characters` are those of `text`. A rule whose needed characters are missing is passed over;
// after a rule has replaced something, the text holds at most its characters and the inserted ones.
// The result is `text` itself when no rule matches (most messages), else it is kept in `storage`.
std::string_view redactAsciiSecrets(std::string_view text, AsciiSet characters, std::string& storage) {
    std::string_view current = text;
    std::string spare;
    for (const auto& rule : redactionRules) {
        if (characters.holdsAnyOf(rule.asciiNeeds) && applyAsciiRule(rule, current, spare)) {
            storage.swap(spare);
            current = storage;
            characters.add(rule.inserted);
        }
    }
    return current;
}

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

ThreadRedactor makeRedactor() {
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
}

// exit() destroys the main thread's redactor before it runs the atexit handlers, which may still
// log. The flag has no destructor, so it can be read after that: once it is set, each call makes a
// redactor of its own.
thread_local bool threadRedactorGone = false;

struct KeptRedactor {
    ThreadRedactor redactor = makeRedactor();
    ~KeptRedactor() { threadRedactorGone = true; }
};

// The thread's redactor, or null once the thread is ending and it was destroyed.
ThreadRedactor* threadRedactor() {
    if (threadRedactorGone)
        return nullptr;
    thread_local KeptRedactor kept;
    return &kept.redactor;
}

// ---- file helpers -------------------------------------------------------------------------

zelk::Failure<std::error_code> lastError() {
    return zelk::fail(std::error_code(errno, std::generic_category()));
}

// The folder, opened inside the folder above it as findFolder found that one: every folder and
// link on the way is the user's or root's and writable by no one else. A link in the folder's own
// place is not followed.
zelk::Result<int, std::error_code> openFolderOnCheckedWay(const fs::path& given) {
    const fs::path folder = given.has_filename() ? given : given.parent_path();
    auto above = zelk::files::findFolder(folder.parent_path());
    if (!above)
        return zelk::fail(above.error());
    const int fd =
        ::openat(above->get(), folder.filename().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    return fd;
}

// Only the user's own folder takes the log: a link in its place is refused, not followed (the
// lines would go wherever it points), and one that others may enter is made private like the
// system's other folders. The folder comes back open: files are then opened inside the very folder
// that was checked, whatever its name is made to lead to later.
zelk::Result<int, std::error_code> openCheckedFolder(const fs::path& folder) {
    auto opened = openFolderOnCheckedWay(folder);
    if (!opened && opened.error() == std::errc::no_such_file_or_directory) {
        if (auto made = zelk::files::createDirectories(folder); !made)
            return zelk::fail(made.error());
        opened = openFolderOnCheckedWay(folder);
    }
    if (!opened)
        return opened;
    const int fd = *opened;
    struct stat info {};
    std::optional<std::error_code> refused;
    if (::fstat(fd, &info) != 0)
        refused = std::error_code(errno, std::generic_category());
    else if (info.st_uid != ::geteuid())
        refused = std::make_error_code(std::errc::permission_denied);
    else if ((info.st_mode & 07777) != zelk::files::privateFolderMode &&
             ::fchmod(fd, zelk::files::privateFolderMode) != 0)
        refused = std::error_code(errno, std::generic_category());
    if (!refused)
        return fd;
    ::close(fd);
    return zelk::fail(*refused);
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

namespace {

// An entry's fields as text, in the order of their keys.
struct EntryText {
    std::string_view build, category, id, level, message, timestamp, version;
};

// The keys, quotes and commas, the id, the time and the level take less than this.
constexpr std::size_t fixedLineBytes = 160;
// A line buffer grown past this by a very long message is let go after its line.
constexpr std::size_t keptLineBytes = 64 * 1024;

// Appends the text the JSON encoder writes for the entry (keys sorted, compact, "/" escaped),
// written straight out: a line is written for every entry. False when a field is not valid UTF-8.
bool appendEncodedEntry(std::string& out, const EntryText& entry) {
    const std::pair<std::string_view, std::string_view> members[] = {
        {"{\"build\":", entry.build},     {",\"category\":", entry.category},
        {",\"id\":", entry.id},           {",\"level\":", entry.level},
        {",\"message\":", entry.message}, {",\"timestamp\":", entry.timestamp},
        {",\"version\":", entry.version},
    };
    zelk::json::EncodeOptions options;
    options.escapeSlashes = true;
    for (const auto& [key, value] : members) {
        out += key;
        if (!zelk::json::appendString(out, value, options))
            return false;
    }
    out += '}';
    return true;
}

} // namespace

std::optional<std::string> ZelkLogEntry::encodedLine() const {
    std::string line;
    line.reserve(message.size() + category.size() + version.size() + build.size() + fixedLineBytes);
    if (!appendEncodedEntry(line, {build, category, id, toRaw(level), message, timestamp, version}))
        return std::nullopt;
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

ZelkAppLogger::~ZelkAppLogger() {
    releaseFolderLocked();
}

fs::path ZelkAppLogger::olderFile(int index) const {
    fs::path file = currentFile_;
    file += '.';
    file += std::to_string(index);
    return file;
}

namespace {
// What the held folder's watch reports of its entries: one moved away, moved in or removed.
constexpr std::uint32_t fileEntryEvents = IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE;
} // namespace

// The held folder is used until something may have changed where its name leads: the folder or one
// of the folders above it moved away or removed, or a link on the way to it replaced. Then whatever
// the name leads to now is checked like the first. The files themselves are always reached through
// the held folder, so a swap made at any moment still leads nowhere else.
ZelkAppLogger::WriteResult ZelkAppLogger::holdFolderLocked() {
    if (folder_ >= 0) {
        const FolderNews news = readFolderNewsLocked();
        if (news == FolderNews::fileReplaced)
            releaseFileLocked();
        if (news != FolderNews::folderMoved)
            return {};
    }
    releaseFolderLocked();
    lastWritten_.reset();
    auto opened = openCheckedFolder(logDirectory_);
    if (!opened)
        return zelk::fail(opened.error());
    folder_ = *opened;
    watchFolderLocked();
    return {};
}

// With a watch this is one read that finds nothing; without one, a look at the name.
ZelkAppLogger::FolderNews ZelkAppLogger::readFolderNewsLocked() const {
    if (folderWatch_ < 0)
        return nameLeadsToHeldFolderLocked() ? FolderNews::none : FolderNews::folderMoved;
    const std::string name = currentFile_.filename().string();
    FolderNews news = FolderNews::none;
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t count = ::read(folderWatch_, events, sizeof events);
        if (count < 0) // a watch that cannot be read trusts the name no longer
            return errno == EAGAIN ? news : FolderNews::folderMoved;
        for (ssize_t at = 0; at < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // Only the held folder's own watch reports its entries; every other event (the
            // folder or one above moved or removed, a watch lost, the queue overflowed) is news
            // of the name.
            if (!(event->mask & fileEntryEvents))
                return FolderNews::folderMoved;
            if (event->len > 0 && name == event->name)
                news = FolderNews::fileReplaced;
        }
    }
}

bool ZelkAppLogger::nameLeadsToHeldFolderLocked() const {
    struct stat held {}, named {};
    return ::fstat(folder_, &held) == 0 && ::lstat(logDirectory_.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Watches the held folder, and every folder and link its name passes through as written and as
// resolved, for being moved or removed, and the held folder for the current file's name being
// moved, removed or given to another file. A folder removed while it is held is not reported
// before it is let go, but it takes no new file, which log() notices. Without a watch of the held
// folder itself (no inotify, or the name already leads elsewhere) each entry looks at the name and
// opens the file again instead.
void ZelkAppLogger::watchFolderLocked() {
    folderWatch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (folderWatch_ < 0)
        return;
    constexpr std::uint32_t moved = IN_MOVE_SELF | IN_DELETE_SELF | IN_DONT_FOLLOW;
    const bool watched =
        ::inotify_add_watch(folderWatch_, logDirectory_.c_str(), moved | IN_ONLYDIR | fileEntryEvents) >= 0;
    std::error_code unresolved;
    const fs::path resolved = fs::canonical(logDirectory_, unresolved);
    for (const fs::path& name : {logDirectory_, resolved})
        for (fs::path above = name.parent_path(); above.has_relative_path(); above = above.parent_path())
            (void)::inotify_add_watch(folderWatch_, above.c_str(), moved);
    // Set by name, the watches are the held folder's only if the name still leads to it. A change
    // after this look is in the watch already.
    if (!watched || !nameLeadsToHeldFolderLocked()) {
        ::close(folderWatch_);
        folderWatch_ = -1;
    }
}

void ZelkAppLogger::releaseFileLocked() {
    if (file_ >= 0)
        ::close(file_);
    file_ = -1;
}

void ZelkAppLogger::releaseFolderLocked() {
    releaseFileLocked();
    for (int* held : {&folder_, &folderWatch_}) {
        if (*held >= 0)
            ::close(*held);
        *held = -1;
    }
}

std::string zelk::detail::redactSecretsWithRegexes(std::string_view text) {
    std::optional<ThreadRedactor> ownRedactor;
    ThreadRedactor* kept = threadRedactor();
    ThreadRedactor& redactor = kept ? *kept : ownRedactor.emplace(makeRedactor());
    icu::UnicodeString& current = redactor.text;
    current = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    for (std::size_t i = 0; i < std::size(redactionRules); ++i) {
        icu::RegexMatcher* matcher = redactor.matchers[i].get();
        if (!matcher)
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

namespace {
// Whether any pattern could match text that is not all ASCII. Each pattern needs an ASCII word of
// its own ("bearer", "sk-", "AIza", or "=" or ":" with "token", "secret", "password" or "key"), in
// any letter case for the case-insensitive ones; case-insensitive matching also lets a few other
// characters stand for ASCII letters (the Kelvin sign for "k", the long s for "s", sharp s for
// "ss"), and a text holding one of those goes to the patterns as it is.
bool mayHoldSecret(std::string_view text) {
    for (std::string_view foldsOntoAscii : {"\u212A", "\u017F", "\u00DF", "\u1E9E"})
        if (text.find(foldsOntoAscii) != std::string_view::npos)
            return true;
    if (text.find("sk-") != std::string_view::npos || text.find("AIza") != std::string_view::npos)
        return true;
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (lower.find("bearer") != std::string::npos)
        return true;
    if (lower.find_first_of("=:") == std::string::npos)
        return false;
    for (std::string_view word : {"token", "secret", "password", "key"})
        if (lower.find(word) != std::string::npos)
            return true;
    return false;
}
} // namespace

namespace {
// The text with secrets removed and invalid UTF-8 as U+FFFD: `text` itself when nothing needs
// changing, which is the usual case and costs no copy; else the result, kept in `storage`.
std::string_view redactedText(std::string_view text, std::string& storage) {
    if (const auto characters = asciiCharacters(text))
        return redactAsciiSecrets(text, *characters, storage);
    // Other text (a display name with "·" or Turkish letters) goes to the patterns only when they
    // could match: compiling them is the dearest step of the first log line.
    if (mayHoldSecret(text))
        storage = zelk::detail::redactSecretsWithRegexes(text);
    else if (zelk::unicode::isValidUTF8(text))
        return text;
    else
        storage = zelk::unicode::repairedUTF8(text);
    return storage;
}
} // namespace

std::string ZelkAppLogger::redactSecrets(std::string_view text) {
    std::string storage;
    const std::string_view redacted = redactedText(text, storage);
    return redacted.data() == storage.data() ? std::move(storage) : std::string(redacted);
}

void ZelkAppLogger::log(ZelkLogLevel level, std::string_view category, std::string_view message) {
    try {
        const ZelkAppVersion version = versionProvider_();
        std::string redactedStorage;
        const std::string_view redacted = redactedText(message, redactedStorage);
        const auto timestamp = zelk::dates::iso8601WithMilliseconds(sources_.now());
        const auto id = sources_.newId().text();
        // Invalid UTF-8 could not be written as JSON; such bytes become U+FFFD (in the message
        // too: redactedText repairs it).
        const zelk::unicode::ValidText validCategory(category);
        const zelk::unicode::ValidText validVersion(version.shortVersion);
        const zelk::unicode::ValidText validBuild(version.buildNumber);

        // The mirror goes out before the file work and whether or not the write succeeds.
        if (const auto& unifiedLog = platform::services().unifiedLog) {
            const auto type = unifiedLogType(level);
            if (unifiedLog->isEnabled(subsystem_, unifiedLogCategory, type)) {
                std::string mirrored;
                mirrored.reserve(validCategory.view.size() + redacted.size() + 3);
                mirrored.append("[").append(validCategory.view).append("] ").append(redacted);
                unifiedLog->write(subsystem_, unifiedLogCategory, type, mirrored);
            }
        }

        const EntryText entry{.build = validBuild.view,
                              .category = validCategory.view,
                              .id = std::string_view(id.data(), id.size()),
                              .level = toRaw(level),
                              .message = redacted,
                              .timestamp = std::string_view(timestamp.data(), timestamp.size()),
                              .version = validVersion.view};

        std::unique_lock guard(lock_);
        line_.clear();
        if (!appendEncodedEntry(line_, entry)) {
            reportWriteFailure(appName_, "the entry could not be encoded");
            return;
        }
        line_ += '\n';
        WriteResult written = holdFolderLocked();
        if (written)
            written = appendLineLocked(line_);
        // The held folder was removed (it takes no new file) or replaced: once more at its name.
        if (!written && written.error() == std::errc::no_such_file_or_directory) {
            releaseFolderLocked();
            written = holdFolderLocked();
            if (written)
                written = appendLineLocked(line_);
        }
        // Without a watch nothing would tell that the file was moved or removed: it is opened anew.
        if (folderWatch_ < 0)
            releaseFileLocked();
        bool firstFailure = false;
        if (!written) {
            // Whatever went wrong, the next entry starts from a fresh look at the folder and file.
            releaseFolderLocked();
            lastWritten_.reset();
            reportWriteFailure(appName_, written.error().message());
            firstFailure = !std::exchange(failureAnnounced_, true);
        }
        writeFailing_ = !written.ok();
        // One very long message does not keep its memory for the rest of the run.
        if (line_.capacity() > keptLineBytes)
            line_ = std::string();
        guard.unlock();
        // Outside the lock: an observer may log in turn.
        if (firstFailure)
            zelk::NotificationCenter::shared().post(writeFailedNotification, appName_);
    } catch (const std::exception& error) {
        reportWriteFailure(appName_, error.what());
    } catch (...) {
        reportWriteFailure(appName_, "unknown error");
    }
}

// The current file stays open between entries while the folder is watched, so that an entry
// costs a read of the watch that finds nothing, an fstat and a write. The fstat gives the size for
// rotation and tells whether the file is still the one this logger last wrote, at the size it left
// it; only when it is not is the last byte read, so that an entry after a line cut short (by a
// crash or a full disk, or another process of the user's writing the same log) starts a line of
// its own instead of being lost with the broken one.
ZelkAppLogger::WriteResult ZelkAppLogger::appendLineLocked(std::string_view line, bool mayCreate) {
    if (file_ < 0) {
        // Only the user's own regular file takes entries: a link planted under the log's name (to
        // another user's file, say) is refused, and so is anything else that is not the user's.
        constexpr int flags = O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        const std::string name = currentFile_.filename().string();
        file_ = ::openat(folder_, name.c_str(), O_RDWR | flags);
        if (file_ < 0 && errno == EACCES)
            file_ = ::openat(folder_, name.c_str(), O_WRONLY | flags); // unreadable: append unchecked
        if (file_ < 0) {
            if (errno == ENOENT && mayCreate)
                return createWithLineLocked(line);
            return lastError();
        }
    }
    struct stat info {};
    if (::fstat(file_, &info) != 0)
        return lastError();
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const WrittenFile found{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                            size};
    // The file this logger wrote last, untouched since, passed this check then: asking for the
    // effective user is one more system call on every line.
    if (lastWritten_ != found && (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()))
        return zelk::fail(std::make_error_code(std::errc::permission_denied));
    if (size >= maxFileBytes_ && mayCreate) {
        rotateLocked();
        return createWithLineLocked(line);
    }

    std::string separated;
    char last = '\n';
    if (size > 0 && lastWritten_ != found && ::pread(file_, &last, 1, info.st_size - 1) == 1 && last != '\n') {
        separated.reserve(line.size() + 1);
        separated.push_back('\n');
        separated.append(line);
        line = separated;
    }
    const WriteResult result = writeAllLocked(line);
    if (result)
        lastWritten_ = WrittenFile{found.device, found.inode, size + line.size()};
    return result;
}

ZelkAppLogger::WriteResult ZelkAppLogger::writeAllLocked(std::string_view line) {
    for (std::size_t written = 0; written < line.size();) {
        const ssize_t count = ::write(file_, line.data() + written, line.size() - written);
        if (count < 0 && errno != EINTR)
            return lastError();
        if (count > 0)
            written += static_cast<std::size_t>(count);
    }
    return {};
}

// No current file yet (the first entry, or after rotation or clear()): it is made with private
// permissions, whatever the umask, in the held folder.
ZelkAppLogger::WriteResult ZelkAppLogger::createWithLineLocked(std::string_view line) {
    releaseFileLocked();
    lastWritten_.reset();
    const std::string name = currentFile_.filename().string();
    file_ = ::openat(folder_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                     zelk::files::privateFileMode);
    if (file_ < 0) {
        // Another writer of this log made it a moment ago: the line joins theirs.
        if (errno == EEXIST)
            return appendLineLocked(line, false);
        return lastError();
    }
    // Not flushed: the lines appended after it are not either, and a flush on every rotation cost
    // more than all the lines of the file together when the disk was busy.
    if (::fchmod(file_, zelk::files::privateFileMode) != 0)
        return lastError();
    const WriteResult result = writeAllLocked(line);
    struct stat info {};
    if (result && ::fstat(file_, &info) == 0)
        lastWritten_ = WrittenFile{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                                   static_cast<std::uint64_t>(info.st_size)};
    return result;
}

// Inside the held folder, like every write: missing older files are skipped.
void ZelkAppLogger::rotateLocked() {
    releaseFileLocked();
    lastWritten_.reset();
    const std::string name = currentFile_.filename().string();
    const auto older = [&name](int index) { return name + "." + std::to_string(index); };
    (void)::unlinkat(folder_, older(maxRotatedFiles_).c_str(), 0);
    for (int i = maxRotatedFiles_ - 1; i >= 1; --i)
        (void)::renameat(folder_, older(i).c_str(), folder_, older(i + 1).c_str());
    (void)::renameat(folder_, name.c_str(), folder_, older(1).c_str());
}

std::vector<ZelkLogEntry> ZelkAppLogger::recentEntries(int limit, ZelkLogLevel minimumLevel) const {
    auto entries = readRecentEntries(limit, minimumLevel);
    return entries ? std::move(*entries) : std::vector<ZelkLogEntry>();
}

zelk::Result<std::vector<ZelkLogEntry>, std::error_code> ZelkAppLogger::readRecentEntries(
    int limit, ZelkLogLevel minimumLevel) const {
    std::vector<ZelkLogEntry> entries;
    if (limit < 1)
        return entries;
    std::lock_guard guard(lock_);
    // Read as entries are written: inside the folder itself, never through a link put in its
    // place or in place of the file, which could lead to someone else's file.
    const auto folder = openFolderOnCheckedWay(logDirectory_);
    if (!folder && folder.error() == std::errc::no_such_file_or_directory)
        return entries;
    if (!folder)
        return zelk::fail(folder.error());
    auto text = zelk::files::readAllAt(*folder, currentFile_.filename(), zelk::files::defaultReadLimit,
                                       zelk::files::Trust::ownOnly);
    ::close(*folder);
    if (!text && text.error() == std::errc::no_such_file_or_directory)
        return entries;
    if (!text)
        return zelk::fail(text.error());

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

namespace {
// Removes `name` in `folder` when it is the user's own regular file; nothing there is no error.
zelk::Result<void, std::error_code> removeOwnFileAt(int folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return {};
        return lastError();
    }
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return zelk::fail(std::make_error_code(std::errc::operation_not_permitted));
    if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT)
        return lastError();
    return {};
}
} // namespace

zelk::Result<void, std::error_code> ZelkAppLogger::tryClear() {
    std::lock_guard guard(lock_);
    // Only in the checked folder: a link in its place does not lead the removal elsewhere. The
    // name is looked at anew: a folder removed and made again is not yet known to the watch.
    releaseFolderLocked();
    if (auto held = holdFolderLocked(); !held)
        return held;
    const std::string name = currentFile_.filename().string();
    zelk::Result<void, std::error_code> result = removeOwnFileAt(folder_, name);
    for (int i = 1; i <= maxRotatedFiles_; ++i)
        if (auto removed = removeOwnFileAt(folder_, name + "." + std::to_string(i)); !removed && result)
            result = removed;
    return result;
}

void ZelkAppLogger::revealInFinder() {
    {
        std::lock_guard guard(lock_);
        (void)holdFolderLocked();
    }
    const auto& workspace = platform::services().workspace;
    if (!workspace)
        return;
    std::error_code ignored;
    if (fs::exists(currentFile_, ignored))
        workspace->revealFile(currentFile_);
    else
        workspace->openFolder(logDirectory_);
}
