#pragma once
// The per-application log: one JSON object per line in
// <Application Support>/Vantelo/<App>/logs/<base>.log, rotated by size into <base>.log.1 ... .N,
// secrets removed from messages, and every message mirrored to the system log.
//
// Components ask for their application's logger once and keep the reference:
//     ZelkAppLogger::shared("ZelkDisplay").log(ZelkLogLevel::info, "inventory", "3 displays");
// Logging never fails to the caller; a lost entry is reported on standard error, and the first
// one also to the application (writeFailedNotification). The folder is the user's own and private,
// and reached only through folders and links that no other user can change (zelk::files::findFolder).
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ZelkKit/Utilities/ZelkAppVersion.hpp"
#include "ZelkKit/Utilities/ZelkDates.hpp"
#include "ZelkKit/Utilities/ZelkResult.hpp"
#include "ZelkKit/Utilities/ZelkUUID.hpp"

// Severity, lowest first; filtering compares by this order.
enum class ZelkLogLevel { debug, info, warn, error };

inline constexpr std::array<ZelkLogLevel, 4> allZelkLogLevels = {ZelkLogLevel::debug, ZelkLogLevel::info,
                                                                 ZelkLogLevel::warn, ZelkLogLevel::error};

std::string_view toRaw(ZelkLogLevel level); // "debug", "info", "warn", "error"
template <> std::optional<ZelkLogLevel> fromRaw<ZelkLogLevel>(std::string_view raw);
std::string_view label(ZelkLogLevel level); // "DEBUG", "INFO", "WARN", "ERROR"

// One line of the log file.
struct ZelkLogEntry {
    std::string id;        // upper-case UUID
    std::string timestamp; // "2025-01-02T03:04:05.678Z"
    ZelkLogLevel level = ZelkLogLevel::info;
    std::string category;
    std::string message;
    std::string version;
    std::string build;

    // The compact JSON object (keys sorted, "/" written as "\/"), without the line feed.
    // nullopt only if the entry cannot be encoded.
    std::optional<std::string> encodedLine() const;
    // Needs all seven keys as strings and a known level; extra keys are ignored.
    static std::optional<ZelkLogEntry> decodeLine(std::string_view line);

    friend bool operator==(const ZelkLogEntry&, const ZelkLogEntry&) = default;
};

class ZelkAppLogger {
public:
    using VersionProvider = std::function<ZelkAppVersion()>;

    // Where a new entry's time and id come from. Empty members use the system clock and a random
    // UUID; tests pin both to check whole lines.
    struct Sources {
        std::function<zelk::SystemTime()> now;
        std::function<zelk::Uuid()> newId;
    };

    static constexpr std::uint64_t minimumFileBytes = 4096;
    static constexpr std::uint64_t sharedFileBytes = 2 * 1024 * 1024;
    static constexpr int sharedRotatedFiles = 5;

    // The process-wide logger for `appName` (exact text), made on first request with the default
    // folder, 2 MiB files and 5 older files. A provider passed after the first request is ignored;
    // without one the version is read from the main bundle at every entry.
    static ZelkAppLogger& shared(const std::string& appName, VersionProvider versionProvider = {});

    // A logger outside the registry. No folder means the default one; maxFileBytes below 4096
    // becomes 4096 and maxRotatedFiles below 1 becomes 1 (above 1000, 1000). Nothing is created on disk.
    ZelkAppLogger(std::string appName, std::optional<std::filesystem::path> directory,
                  std::uint64_t maxFileBytes, std::int64_t maxRotatedFiles, VersionProvider versionProvider,
                  Sources sources = {});

    ~ZelkAppLogger();
    ZelkAppLogger(const ZelkAppLogger&) = delete;
    ZelkAppLogger& operator=(const ZelkAppLogger&) = delete;

    void log(ZelkLogLevel level, std::string_view category, std::string_view message);
    void debug(std::string_view message, std::string_view category) {
        log(ZelkLogLevel::debug, category, message);
    }
    void info(std::string_view message, std::string_view category) {
        log(ZelkLogLevel::info, category, message);
    }
    void warn(std::string_view message, std::string_view category) {
        log(ZelkLogLevel::warn, category, message);
    }
    void error(std::string_view message, std::string_view category) {
        log(ZelkLogLevel::error, category, message);
    }

    // Up to `limit` entries of the current file at or above `minimumLevel`, newest first.
    // A limit below 1 gives no entries. Lines that are not whole entries are skipped. A file that
    // cannot be read gives no entries either.
    std::vector<ZelkLogEntry> recentEntries(int limit, ZelkLogLevel minimumLevel) const;
    // The same, or what kept the current file from being read: the folder or the file is a link,
    // is not the user's, is no folder or no regular file, or cannot be opened, or the way to the
    // folder goes through a folder or link that another user could change. A folder or file
    // that does not exist (yet) has no entries.
    zelk::Result<std::vector<ZelkLogEntry>, std::error_code> readRecentEntries(int limit,
                                                                               ZelkLogLevel minimumLevel) const;
    // The same entries oldest first, one "[time] [LEVEL] [vX#B] [category] message" line each,
    // joined by line feeds with none after the last.
    std::string exportPlainText(int limit, ZelkLogLevel minimumLevel) const;
    // Deletes the current file and the older ones; the folder stays.
    void clear() { (void)tryClear(); }
    // The same, failing when the folder cannot be used or a file is left behind: one that could
    // not be removed, or something under one of the names that is not the user's own regular
    // file, which is not the logger's to remove.
    zelk::Result<void, std::error_code> tryClear();
    // Shows the current file in the file manager, or the folder when there is no file yet.
    void revealInFinder();

    // Posted (object: the application's name) on the logging thread the first time a logger cannot
    // write an entry to its file; the application tells the user, who would not look at standard
    // error. One that starts listening later asks whether the last entry was lost.
    static constexpr std::string_view writeFailedNotification = "com.vantelo.logWriteFailed";
    bool isFailingToWrite() const { return writeFailing_.load(); }

    // The message with bearer tokens, secret keys and "password=..."-style values replaced.
    static std::string redactSecrets(std::string_view text);

    const std::string& appName() const { return appName_; }
    const std::filesystem::path& logDirectoryURL() const { return logDirectory_; }
    const std::filesystem::path& currentLogFileURL() const { return currentFile_; }
    std::uint64_t maxFileBytes() const { return maxFileBytes_; }
    int maxRotatedFiles() const { return maxRotatedFiles_; }
    const std::string& unifiedLogSubsystem() const { return subsystem_; }
    static constexpr std::string_view unifiedLogCategory = "runtime";

    // "Zelk Display" -> "zelk-display": lower-cased, blanks replaced by "-".
    static std::string baseName(std::string_view appName);

private:
    // The file as this logger left it after its last write: when it is still the same file of
    // the same size, nobody else has written to it since and it ends with a line feed.
    struct WrittenFile {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        friend bool operator==(const WrittenFile&, const WrittenFile&) = default;
    };

    using WriteResult = zelk::Result<void, std::error_code>;
    // `mayCreate` false: the file is only appended to (another writer has just made it).
    WriteResult appendLineLocked(std::string_view line, bool mayCreate = true);
    WriteResult createWithLineLocked(std::string_view line);
    void rotateLocked();
    // Keeps folder_ open on the folder its name leads to, checked (and made when missing).
    WriteResult holdFolderLocked();
    WriteResult writeAllLocked(std::string_view line);
    // What happened to the held folder's name, or the current file's, since the last look.
    enum class FolderNews { none, fileReplaced, folderMoved };
    FolderNews readFolderNewsLocked() const;
    bool nameLeadsToHeldFolderLocked() const;
    void watchFolderLocked();
    void releaseFileLocked();
    void releaseFolderLocked(); // and the file
    std::filesystem::path olderFile(int index) const;

    const std::string appName_;
    const std::filesystem::path logDirectory_;
    const std::filesystem::path currentFile_;
    const std::uint64_t maxFileBytes_;
    const int maxRotatedFiles_;
    const std::string subsystem_;
    const VersionProvider versionProvider_;
    const Sources sources_;
    mutable std::mutex lock_;
    // The folder as checked, held open since: every file is opened, renamed and removed inside it,
    // so a link put in its place after the check leads nowhere. -1 before the first entry and
    // after a failed write, when the next entry checks the folder again.
    int folder_ = -1;
    int folderWatch_ = -1; // inotify: the held folder, or one on the way to it, moved or removed
    int file_ = -1;        // the current file, checked, kept open while the folder is watched
    std::optional<WrittenFile> lastWritten_;
    std::string line_; // the line being written, kept between entries so that a line allocates nothing
    bool failureAnnounced_ = false;         // writeFailedNotification went out
    std::atomic<bool> writeFailing_{false}; // the last entry was lost
};

namespace zelk::detail {
// The redaction rules applied through their regular expressions, whatever the text. redactSecrets
// takes this way only for text that is not ASCII; tests hold the two ways to the same results.
std::string redactSecretsWithRegexes(std::string_view text);
} // namespace zelk::detail
