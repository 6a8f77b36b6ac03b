#pragma once
// Whole-file reads and atomic whole-file writes. A write goes to a new temporary file with a random
// name in the target's folder, is flushed (unless the caller says not to), and is renamed over
// the target, so readers see the old file or the new one, never a part. Folders the system makes
// for itself are 0700, its files 0600, unless the caller asks for a mode other programs can read.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ZelkKit/Utilities/ZelkResult.hpp"

namespace zelk::files {

constexpr unsigned privateFileMode = 0600;
constexpr unsigned privateFolderMode = 0700;
constexpr unsigned sharedFileMode = 0644;

// Creates the folder and its missing parents with `mode`; an existing folder is no error.
Result<void, std::error_code> createDirectories(const std::filesystem::path& folder,
                                                unsigned mode = privateFolderMode);

// Whether writeAtomically waits until the new file and its name are on the disk. A file that is
// appended to unflushed afterwards (a log) gains nothing from it, and under heavy disk traffic
// the wait takes tens of milliseconds.
enum class Flush { toDisk, no };

// Replaces `target` atomically with `bytes`. The target's folder must exist. A symbolic link at
// `target` is replaced, not followed.
Result<void, std::error_code> writeAtomically(const std::filesystem::path& target, std::string_view bytes,
                                              unsigned mode = privateFileMode, Flush flush = Flush::toDisk);

// An open file descriptor, closed when this goes away.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Where a file is: the open folder that holds it and its name there. Reads and writes made through
// the folder reach that file also when a name on the way to it is changed afterwards.
struct FilePlace {
    Descriptor folder; // opened with O_PATH
    std::string name;
    // The file's path, for messages: where the links led.
    std::filesystem::path path;
    // Whether the file's own name is a symbolic link, which was followed (links to the folders on
    // the way do not count).
    bool throughLink = false;
    // The permission bits of what was there when it was found; none when nothing was.
    std::optional<unsigned> mode;
};

// A user as the user database has it.
struct Account {
    std::string name;
    unsigned user = 0;  // the user id
    unsigned group = 0; // the primary group
};

// The user and group databases, as far as findFile needs them to tell who may be in a group.
struct Accounts {
    // The user with this id; none when the database does not know it.
    std::function<std::optional<Account>(unsigned user)> user;
    // Every user the database lists.
    std::function<std::vector<Account>()> users;
    // The names a group lists as its members; none when the database does not know the group.
    std::function<std::optional<std::vector<std::string>>(unsigned group)> members;
    // The files that hold these databases: a change of one may change who can be in a group.
    std::vector<std::filesystem::path> files;
};

// The system's databases. Their list of every user is kept for up to a minute, or until
// /etc/passwd changes.
const Accounts& systemAccounts();

// What findFile saw of a folder or link on the way, or of the file at the end, or of the files of
// the databases when it asked who can be in a group: when nothing of it changed, findFile finds the
// same (the entries coming and going in a folder aside). Size and times are the files' only.
struct WayEntry {
    unsigned long long device = 0, inode = 0;
    unsigned mode = 0, user = 0, group = 0;
    long long size = 0, modifiedNs = 0, changedNs = 0;
    friend bool operator==(const WayEntry&, const WayEntry&) = default;
};

// The place of `file`, found without trusting anything another user could change. Every folder on
// the way from the root, and every symbolic link, must be this process's effective user's or
// root's and writable by no one else: a folder that others may write counts when it is sticky, as
// /tmp is (nobody can rename or remove what is the user's in it), and one its group may write
// counts when that group is the user's alone (the user's primary group, which lists no other user
// and is no other user's primary group, as a private group under umask 002). Links are followed
// name by name on open folders. When the name of `file` is no link, whatever is there (or
// nothing) is the place; a link there must lead to a regular file of the user. Fails with
// errc::operation_not_permitted when something on the way or the file at the end is not so,
// errc::no_such_file_or_directory when the link leads nowhere, errc::too_many_symbolic_link_levels
// for a loop, errc::is_a_directory or errc::operation_not_supported when it leads to a folder or to
// a special file, and with the error of any lookup that fails. `way`, when given, gets what was
// seen, as far as the walk went.
Result<FilePlace, std::error_code> findFile(const std::filesystem::path& file,
                                            const Accounts& accounts = systemAccounts(),
                                            std::vector<WayEntry>* way = nullptr);

// The folder `folder`, opened with O_PATH, found as findFile finds a file; the folder itself must
// be one that findFile would go through.
Result<Descriptor, std::error_code> findFolder(const std::filesystem::path& folder,
                                               const Accounts& accounts = systemAccounts());

// Replaces the file at `place` atomically, as writeAtomically does: the new file has the mode of
// the one it replaces (privateFileMode when there was none), and a file that its owner may not
// write is not replaced (errc::permission_denied): someone made it read-only.
Result<void, std::error_code> writeAtomically(const FilePlace& place, std::string_view bytes,
                                              Flush flush = Flush::toDisk);

// The most readAll reads unless told otherwise: far beyond any file the system writes itself.
constexpr std::size_t defaultReadLimit = 16 * 1024 * 1024;

// Which files readAll takes besides a regular file of anyone's. `ownOnly` takes only the
// effective user's own file and never goes through a link: a file another user could have put
// in place of one of ours.
enum class Trust { anyOwner, ownOnly };

// The whole file, or the error that kept it from being read. Only a regular file is read (a
// symbolic link to one is fine, except with Trust::ownOnly, where a link fails with
// errc::too_many_symbolic_link_levels and another user's file with errc::permission_denied): a
// device, a FIFO or a socket fails with errc::operation_not_supported without being read, and
// nothing ever waits for a writer. A file larger than `limit` fails with errc::file_too_large
// after at most `limit` + 1 bytes were read.
Result<std::string, std::error_code> readAll(const std::filesystem::path& file,
                                             std::size_t limit = defaultReadLimit,
                                             Trust trust = Trust::anyOwner);
// The same for `file` inside the open folder `folder` (a relative `file` is found there).
Result<std::string, std::error_code> readAllAt(int folder, const std::filesystem::path& file,
                                               std::size_t limit = defaultReadLimit,
                                               Trust trust = Trust::anyOwner);

// Whether `file` (a link followed) belongs to this process's effective user. The system's own
// folders hold only the user's files; one of another user's is treated like a damaged file.
bool isOwnedByUser(const std::filesystem::path& file);

// Whether `file` (a link followed) is a regular file this process may run.
bool isExecutableFile(const std::filesystem::path& file);

// Keeps `bytes`, the content of a file that could not be used, next to it as
// "<name>.corrupt-<stamp>" (with "-2", "-3", ... when taken), so that the next write of the file
// loses nothing. One copy per content: a copy already holding exactly `bytes` is named again.
// Returns the copy's path.
Result<std::filesystem::path, std::error_code>
keepDamagedCopy(const std::filesystem::path& file, const std::string& bytes, std::string_view stamp);
// The same next to the file at `place`.
Result<std::filesystem::path, std::error_code>
keepDamagedCopy(const FilePlace& place, const std::string& bytes, std::string_view stamp);

// What the name of each temporary file of writeAtomically holds between "." + the target's name
// and six random letters and digits: no person names a file so.
constexpr std::string_view temporaryMark = ".zelk-tmp-";

// Removes the temporary files that writeAtomically left next to `target` when it was stopped
// before the rename (a killed process), once they are older than `minimumAge` so that another
// process's write in progress is not disturbed: only regular files of the user named as
// writeAtomically names them. Returns how many were removed.
std::size_t removeStaleTemporaries(const std::filesystem::path& target,
                                   std::chrono::seconds minimumAge = std::chrono::seconds(60));

} // namespace zelk::files
