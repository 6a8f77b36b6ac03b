/*
 * Replaces files by writing a temporary file beside the target and renaming it over the target,
 * and reads files back under a size limit with checks on their kind and owner. For paths that need
 * checking, a walk from the root opens each folder by descriptor, judges who could change it, and
 * yields an open folder plus a name. Writing or copying through that pair stays in the folder that
 * was examined, even if the path later leads elsewhere. Group checks rest on a user listing that
 * is cached for the whole process under a lock.
 */
#include "ZelkKit/Utilities/ZelkFiles.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk::files {

namespace {

// Reads errno, so it must be called before any other call can change it.
std::error_code lastError() {
    return {errno, std::generic_category()};
}

// write may take only part of the bytes, so the rest is offered again. On false, errno still holds
// the reason for the caller.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Flushes the folder entry of a rename; failure here does not undo the replacement.
void syncFolder(int folder) {
    // The folder descriptors used here are opened with O_PATH, which fsync refuses, so the folder
    // is opened once more for reading.
    const Descriptor fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

// Writes `bytes` to a new file in `folder` and renames it to `name` there.
Result<void, std::error_code> writeAtomicallyAt(int folder, const std::string& name, std::string_view bytes,
                                                unsigned mode, Flush flush) {
    // The temporary file lives next to the target so rename(2) stays within one file system.
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string temporary;
    Descriptor fd;
    // Only a name that is already taken leads to another try, with new random characters. After
    // attempts 0 to 100 the EEXIST is returned.
    for (int attempt = 0; fd.get() < 0; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return fail(lastError());
        // Appended piece by piece: `"." + name` trips GCC's -Wrestrict false positive.
        temporary = ".";
        temporary += name;
        temporary += temporaryMark;
        for (unsigned char byte : random)
            temporary += alphabet[byte % alphabet.size()];
        // O_EXCL refuses any existing name, links included, so nothing already there is written
        // to. The file stays at 0600 while it is being filled; the requested mode comes later.
        fd = Descriptor(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.get() < 0 && (errno != EEXIST || attempt == 100))
            return fail(lastError());
    }

    // The error is passed by value, so it is read from errno before the close and unlink below can
    // change it. Used for each failure up to the rename, so that no temporary file is left behind
    // by choice.
    auto abandon = [&](std::error_code error) -> Result<void, std::error_code> {
        if (fd.get() >= 0)
            ::close(fd.release());
        ::unlinkat(folder, temporary.c_str(), 0);
        return fail(error);
    };

    if (!writeAll(fd.get(), bytes))
        return abandon(lastError());
    // The contents must reach the disk before the rename. Otherwise a crash could leave the
    // target's name on a file whose data was never stored.
    if (flush == Flush::toDisk && ::fsync(fd.get()) != 0)
        return abandon(lastError());
    // Sets the mode exactly, which the mode given to openat would not do because the umask applies
    // there.
    if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0)
        return abandon(lastError());
    // close can report a late write error, so it is checked before the target is replaced. The
    // descriptor is given up first, which keeps `abandon` from closing it a second time.
    if (::close(fd.release()) != 0)
        return abandon(lastError());
    // From here readers see either the old file or the complete new one. A link at this name is
    // itself replaced, not followed.
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0)
        return abandon(lastError());
    if (flush == Flush::toDisk)
        syncFolder(folder);
    return {};
}

// The folder that holds `file`, opened to look names up in.
Result<FilePlace, std::error_code> folderOf(const std::filesystem::path& file) {
    // A path such as "a/" ends without a file name and is refused. A bare name such as "a" has an
    // empty parent and is looked up in the working directory.
    if (file.empty() || !file.has_filename())
        return fail(std::make_error_code(std::errc::invalid_argument));
    std::filesystem::path folder = file.parent_path();
    if (folder.empty())
        folder = ".";
    Descriptor fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return fail(lastError());
    // The path is the folder's alone here, without the file name; keepDamagedCopy appends the
    // name. The mode stays unset because the file itself was not examined.
    return FilePlace{std::move(fd), file.filename().string(), file.parent_path(), false, std::nullopt};
}

} // namespace

// Closes the descriptor held so far before taking over the other one. Without the self check,
// assigning an object to itself would close the descriptor it is to keep.
Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

Result<void, std::error_code> createDirectories(const std::filesystem::path& folder, unsigned mode) {
    if (folder.empty())
        return fail(std::make_error_code(std::errc::invalid_argument));

    // Walk down from the root so that each folder made here gets `mode` exactly (mkdir alone
    // would apply the umask); folders that already exist keep theirs.
    std::filesystem::path current;
    // Normalising first resolves "." and "x/.." in the text alone: "/a/x/../b" makes /a and /a/b,
    // and never x.
    for (const auto& part : folder.lexically_normal()) {
        current /= part;
        if (part.empty() || part == "/" || part == "." || part == "..")
            continue;
        if (::mkdir(current.c_str(), static_cast<mode_t>(mode)) == 0) {
            if (::chmod(current.c_str(), static_cast<mode_t>(mode)) != 0)
                return fail(lastError());
            continue;
        }
        // EEXIST also comes back for a plain file or a link. stat follows links, so a link to a
        // folder is accepted as a folder and anything else ends in not_a_directory.
        if (errno != EEXIST)
            return fail(lastError());
        struct stat info {};
        if (::stat(current.c_str(), &info) != 0)
            return fail(lastError());
        if (!S_ISDIR(info.st_mode))
            return fail(std::make_error_code(std::errc::not_a_directory));
    }
    return {};
}

Result<void, std::error_code> writeAtomically(const std::filesystem::path& target, std::string_view bytes,
                                              unsigned mode, Flush flush) {
    // The kernel resolves the parent path here, links included; the ownership checks of findFile
    // are not made.
    auto place = folderOf(target);
    if (!place)
        return fail(place.error());
    return writeAtomicallyAt(place->folder.get(), place->name, bytes, mode, flush);
}

Result<void, std::error_code> writeAtomically(const FilePlace& place, std::string_view bytes, Flush flush) {
    // A rename needs write permission on the folder only, so a read-only file would be replaced
    // without complaint. A mode of 0444 is therefore refused here. A file that did not exist has
    // no mode and gets privateFileMode.
    if (place.mode && (*place.mode & S_IWUSR) == 0)
        return fail(std::make_error_code(std::errc::permission_denied));
    return writeAtomicallyAt(place.folder.get(), place.name, bytes, place.mode.value_or(privateFileMode),
                             flush);
}

namespace {

// Whether the group `group` is the user's alone: the user's primary group, which lists no other
// user as a member and is no other user's primary group. Nobody else can be in it.
bool isGroupOfUserAlone(unsigned group, unsigned user, const Accounts& accounts) {
    // An unknown user, or a group that is not the user's primary one, counts as shared.
    const std::optional<Account> self = accounts.user(user);
    if (!self || self->group != group)
        return false;
    const std::vector<Account> users = accounts.users();
    // A group's member list usually leaves out the users who have it as their primary group, so
    // those are searched for separately.
    if (std::any_of(users.begin(), users.end(),
                    [&](const Account& other) { return other.group == group && other.user != user; }))
        return false;
    // When the group cannot be looked up, nothing is known about its members and the answer is no.
    const auto members = accounts.members(group);
    if (!members)
        return false;
    // A member is the user when the name is one of the user's (one id may have several names).
    return std::all_of(members->begin(), members->end(), [&](const std::string& member) {
        return member == self->name || std::any_of(users.begin(), users.end(), [&](const Account& other) {
                   return other.name == member && other.user == user;
               });
    });
}

long long nanoseconds(const timespec& time) {
    return static_cast<long long>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The walk of findFile and findFolder: from the root, name by name, through checked folders and links.
Result<FilePlace, std::error_code> walk(const std::filesystem::path& path, bool toFolder,
                                        std::vector<WayEntry>* way, const Accounts& accounts) {
    // A folder may be given with a trailing slash; a file needs a name at the end.
    if (path.empty() || (!toFolder && !path.has_filename()))
        return fail(std::make_error_code(std::errc::invalid_argument));
    std::error_code error;
    // Only puts the working directory in front of a relative path. Links and ".." are left in
    // place for the loop below to resolve one at a time.
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return fail(error);
    const uid_t user = ::geteuid();
    const auto isUsersOrRoots = [user](const struct stat& info) {
        return info.st_uid == user || info.st_uid == 0;
    };
    // Adds one entry to the caller's record of the way, if one is wanted. Size and times are kept
    // only for a file at the end: a folder's times change whenever something is created or removed
    // in it.
    const auto note = [way](const struct stat& info, bool atEnd) {
        if (!way)
            return;
        WayEntry entry{info.st_dev, info.st_ino, info.st_mode, info.st_uid, info.st_gid};
        if (atEnd) {
            entry.size = info.st_size;
            entry.modifiedNs = nanoseconds(info.st_mtim);
            entry.changedNs = nanoseconds(info.st_ctim);
        }
        way->push_back(entry);
    };
    // The folders on a way mostly share one group (the user's own under umask 002): it is looked up once.
    std::map<unsigned, bool> groupsOfUserAlone;
    // The order of the tests matters. 1777 passes by its sticky bit, which keeps users from
    // renaming or removing each other's entries, before the test that refuses 0777. 0755 passes
    // because only the owner may write, and 0775 depends on who is in the group.
    const auto isTrustedFolder = [&](const struct stat& info) {
        if (!S_ISDIR(info.st_mode) || !isUsersOrRoots(info))
            return false;
        if ((info.st_mode & S_ISVTX) != 0)
            return true;
        if ((info.st_mode & S_IWOTH) != 0)
            return false;
        if ((info.st_mode & S_IWGRP) == 0)
            return true;
        const auto known = groupsOfUserAlone.find(info.st_gid);
        if (known != groupsOfUserAlone.end())
            return known->second;
        // Whoever joins or leaves the group later changes what the way is judged to be.
        if (way && groupsOfUserAlone.empty())
            for (const auto& file : accounts.files) {
                // Done once per walk, before the first group is judged. A database that cannot be
                // read by stat leaves `info` zeroed and is noted like that.
                struct stat database {};
                (void)::stat(file.c_str(), &database);
                note(database, true);
            }
        return groupsOfUserAlone[info.st_gid] = isGroupOfUserAlone(info.st_gid, user, accounts);
    };
    const auto notPermitted = [] { return fail(std::make_error_code(std::errc::operation_not_permitted)); };

    FilePlace place;
    // The names still to look up, the next one last.
    std::vector<std::string> names;
    // The "/" at the front stays as a name of its own and ".." is kept too. "/home/a/../b" is
    // stored as b, "..", a, home, "/", so taking from the back gives the path's order.
    for (const auto& part : absolute)
        if (!part.empty() && part != ".")
            names.push_back(part.string());
    std::reverse(names.begin(), names.end());
    int linksFollowed = 0;
    struct stat info {};
    // At the start of each round after the root, `place.folder` is open and has passed the check,
    // and `place.path` is its path with no links in it.
    while (!names.empty()) {
        const std::string name = std::move(names.back());
        names.pop_back();
        const bool last = names.empty();
        // Met first for the absolute path, and again when a link's target is absolute: the walk
        // then starts over from the root.
        if (name == "/") {
            place.folder = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            place.path = "/";
            if (place.folder.get() < 0 || ::fstat(place.folder.get(), &info) != 0)
                return fail(lastError());
            note(info, false);
            if (!isTrustedFolder(info))
                return notPermitted();
            continue;
        }
        // O_DIRECTORY where a folder is expected mounts an automounted one (a home on autofs), which
        // a bare O_PATH lookup leaves unmounted; a link then fails with ENOTDIR and is opened as such.
        const bool folderExpected = !last || toFolder;
        constexpr int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
        // O_NOFOLLOW with O_PATH opens a link itself instead of its target. All checks below use
        // this descriptor, so they hold for the very object that is entered, even if the name is
        // changed meanwhile.
        Descriptor entry(::openat(place.folder.get(), name.c_str(), flags | (folderExpected ? O_DIRECTORY : 0)));
        if (entry.get() < 0 && folderExpected && errno == ENOTDIR)
            entry = Descriptor(::openat(place.folder.get(), name.c_str(), flags));
        if (entry.get() < 0) {
            // Only the file itself may be missing, and the place returned then has no mode. A
            // missing folder, or a link whose target is missing, is an error.
            if (errno == ENOENT && last && !toFolder && !place.throughLink) {
                place.name = name;
                place.path /= name;
                return place;
            }
            return fail(lastError());
        }
        if (::fstat(entry.get(), &info) != 0)
            return fail(lastError());

        if (S_ISLNK(info.st_mode)) {
            // In a folder checked already: only its owner could replace it.
            note(info, false);
            // In a sticky folder other users can create links too, so a link must belong to the
            // user or to root before it is followed.
            if (!isUsersOrRoots(info))
                return notPermitted();
            // Ends loops of links: the 41st link of a walk fails.
            if (++linksFollowed > 40)
                return fail(std::make_error_code(std::errc::too_many_symbolic_link_levels));
            char text[PATH_MAX];
            // The empty name makes readlinkat read the link that is already open, so the target
            // comes from the same link whose owner was just checked.
            const ssize_t length = ::readlinkat(entry.get(), "", text, sizeof text);
            if (length < 0)
                return fail(lastError());
            // readlinkat cuts a long target without saying so. A completely filled buffer may be
            // such a cut, so it counts as too long.
            if (static_cast<std::size_t>(length) == sizeof text)
                return fail(std::make_error_code(std::errc::filename_too_long));
            const std::filesystem::path target(std::string(text, static_cast<std::size_t>(length)));
            std::vector<std::string> parts;
            for (const auto& part : target)
                if (!part.empty() && part != ".")
                    parts.push_back(part.string());
            // The target's parts go in reversed, ahead of what remains. For /a/x/g with x linking
            // to "../d", the names left are g and become g, d, "..". A relative target goes on
            // from `place.folder`, which still is the folder holding the link.
            names.insert(names.end(), parts.rbegin(), parts.rend());
            // The file's own name is a link; links to the folders on the way are not the file's.
            if (last)
                place.throughLink = true;
            continue;
        }
        // The end of the way for a file. Only the permission bits are kept; set-id and sticky bits
        // are dropped.
        if (last && !toFolder) {
            note(info, true);
            place.name = name;
            place.path /= name;
            place.mode = info.st_mode & 0777;
            // A file reached under its own name is returned whatever its kind or owner, and the
            // caller decides. Behind a link it must be a regular file of the user; being root's is
            // not enough here, unlike for folders and links.
            if (!place.throughLink)
                return place;
            if (S_ISDIR(info.st_mode))
                return fail(std::make_error_code(std::errc::is_a_directory));
            if (!S_ISREG(info.st_mode))
                return fail(std::make_error_code(std::errc::operation_not_supported));
            if (info.st_uid != user)
                return notPermitted();
            return place;
        }
        note(info, false);
        // A plain file in a folder's position arrives here through the second openat above, the
        // one without O_DIRECTORY.
        if (!S_ISDIR(info.st_mode))
            return fail(std::make_error_code(std::errc::not_a_directory));
        if (!isTrustedFolder(info))
            return notPermitted();
        // The folder is entered only after its check. Names of links are never added to the path,
        // so for ".." dropping the last part matches the folder that was really opened; above "/"
        // it stays "/".
        place.folder = std::move(entry);
        place.path = name == ".." ? place.path.parent_path() : place.path / name;
    }
    if (toFolder)
        return place;
    // The links led to a folder ("." or "/").
    return fail(std::make_error_code(std::errc::is_a_directory));
}

// Runs a lookup of getpwuid_r's kind with a buffer that grows until the entry fits.
template <typename Lookup> bool lookUp(std::vector<char>& buffer, Lookup lookup) {
    // ERANGE means that the buffer was too small. It doubles from 16 KiB up to 16 MiB; if the
    // entry does not fit even then, the lookup fails.
    for (buffer.resize(16384);; buffer.resize(buffer.size() * 2)) {
        const int error = lookup(buffer.data(), buffer.size());
        if (error != ERANGE || buffer.size() >= (std::size_t(1) << 24))
            return error == 0;
    }
}

// Every user the system's database lists. A listing asks every source of the database (files, a
// directory service, systemd's user records), and a walk asks at each folder its group may write:
// one listing serves for a minute, or until /etc/passwd changes.
std::vector<Account> listedUsers() {
    // getpwent walks one list for the whole process.
    static std::mutex lock;
    static std::vector<Account> listed;
    static std::optional<std::chrono::steady_clock::time_point> listedAt;
    static std::optional<std::tuple<ino_t, long long, long long>> listedPasswd;
    // Held until the copy for the caller is made, so another thread cannot clear the list during
    // that.
    const std::lock_guard guard(lock);
    struct stat info {};
    std::optional<std::tuple<ino_t, long long, long long>> file;
    // Inode, change time and size together tell one state of the file from another, whether it was
    // edited in place or replaced by a rename.
    if (::stat("/etc/passwd", &info) == 0)
        file = std::tuple(info.st_ino, nanoseconds(info.st_ctim), static_cast<long long>(info.st_size));
    const auto now = std::chrono::steady_clock::now();
    // If /etc/passwd cannot be examined, `file` is empty and the list is read anew on each call.
    if (listedAt && now - *listedAt < std::chrono::minutes(1) && file && file == listedPasswd)
        return listed;
    listed.clear();
    ::setpwent();
    // getpwent may reuse its storage for the next entry, so each one is turned into an Account at
    // once.
    while (const passwd* entry = ::getpwent())
        listed.push_back({entry->pw_name, entry->pw_uid, entry->pw_gid});
    ::endpwent();
    listedAt = now;
    // This state was taken before the listing. A change made while the list was being read
    // therefore differs from it and leads to a new listing at the next call.
    listedPasswd = file;
    return listed;
}

} // namespace

// Built on the first call and shared from then on. The two paths at the end name the files whose
// state `walk` notes when a group has to be judged.
const Accounts& systemAccounts() {
    static const Accounts accounts{
        [](unsigned user) -> std::optional<Account> {
            std::vector<char> buffer;
            passwd entry {};
            passwd* found = nullptr;
            // The lookup can succeed without finding anyone, which leaves `found` null, so both
            // are tested. The strings of `entry` lie in `buffer`, which must live until the
            // Account is built.
            if (!lookUp(buffer, [&](char* space, std::size_t size) {
                    return ::getpwuid_r(user, &entry, space, size, &found);
                }) || !found)
                return std::nullopt;
            return Account{found->pw_name, found->pw_uid, found->pw_gid};
        },
        listedUsers,
        [](unsigned group) -> std::optional<std::vector<std::string>> {
            std::vector<char> buffer;
            struct group entry {};
            struct group* found = nullptr;
            if (!lookUp(buffer, [&](char* space, std::size_t size) {
                    return ::getgrgid_r(group, &entry, space, size, &found);
                }) || !found)
                return std::nullopt;
            std::vector<std::string> members;
            // The list ends with a null pointer and may be empty.
            for (char** member = found->gr_mem; *member; ++member)
                members.emplace_back(*member);
            return members;
        },
        {"/etc/passwd", "/etc/group"},
    };
    return accounts;
}

Result<FilePlace, std::error_code> findFile(const std::filesystem::path& file, const Accounts& accounts,
                                            std::vector<WayEntry>* way) {
    return walk(file, false, way, accounts);
}

// The walk ends inside the folder itself, so its descriptor is all that is needed. Unlike the last
// name in findFile, a missing folder is an error.
Result<Descriptor, std::error_code> findFolder(const std::filesystem::path& folder, const Accounts& accounts) {
    auto place = walk(folder, true, nullptr, accounts);
    if (!place)
        return fail(place.error());
    return std::move(place->folder);
}

Result<std::string, std::error_code> readAll(const std::filesystem::path& file, std::size_t limit,
                                             Trust trust) {
    // AT_FDCWD makes a relative path start from the working directory, as with plain open.
    return readAllAt(AT_FDCWD, file, limit, trust);
}

Result<std::string, std::error_code> readAllAt(int folder, const std::filesystem::path& file, std::size_t limit,
                                               Trust trust) {
    // Checked before opening, so that opening has no effect on a device; checked again on the
    // descriptor, in case the file was replaced in between. O_NONBLOCK keeps a FIFO from
    // waiting for a writer at open.
    const bool ownOnly = trust == Trust::ownOnly;
    struct stat info {};
    // With ownOnly a link is examined itself, so `refuse` can reject it. Otherwise links are
    // followed and the checks apply to the target.
    if (::fstatat(folder, file.c_str(), &info, ownOnly ? AT_SYMLINK_NOFOLLOW : 0) != 0)
        return fail(lastError());
    // Shared by the check before opening and the one after it, so both apply the same rules in the
    // same order.
    auto refuse = [ownOnly](const struct stat& found) -> std::optional<std::error_code> {
        if (S_ISLNK(found.st_mode))
            return std::make_error_code(std::errc::too_many_symbolic_link_levels);
        if (S_ISDIR(found.st_mode))
            return std::make_error_code(std::errc::is_a_directory);
        if (!S_ISREG(found.st_mode))
            return std::make_error_code(std::errc::operation_not_supported);
        if (ownOnly && found.st_uid != ::geteuid())
            return std::make_error_code(std::errc::permission_denied);
        return std::nullopt;
    };
    if (auto refused = refuse(info))
        return fail(*refused);
    Descriptor fd(::openat(folder, file.c_str(),
                           O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (ownOnly ? O_NOFOLLOW : 0)));
    if (fd.get() < 0)
        return fail(lastError());
    if (::fstat(fd.get(), &info) != 0)
        return fail(lastError());
    if (auto refused = refuse(info))
        return fail(*refused);
    // Saves reading a file that is too big from the start. Some files, such as those in /proc,
    // report size 0 though they have contents; for them the limit is applied in the loop.
    if (info.st_size > 0 && static_cast<std::uintmax_t>(info.st_size) > limit)
        return fail(std::make_error_code(std::errc::file_too_large));

    std::string contents;
    if (info.st_size > 0)
        contents.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        // A file that grows while it is read still stops one byte past the limit.
        const std::size_t room = limit - std::min(limit, contents.size()) + 1;
        // With a limit of 10 and 8 bytes read, `room` is 3: a third byte shows that the file is
        // too long. At exactly 10 bytes `room` is 1, and a read of 0 confirms the end.
        const ssize_t got = ::read(fd.get(), buffer, std::min(sizeof buffer, room));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(lastError());
        }
        if (got == 0)
            break;
        contents.append(buffer, static_cast<std::size_t>(got));
        if (contents.size() > limit)
            return fail(std::make_error_code(std::errc::file_too_large));
    }
    return contents;
}

// Follows links, so the owner of the target counts. A file that cannot be examined gives false.
bool isOwnedByUser(const std::filesystem::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && info.st_uid == ::geteuid();
}

bool isExecutableFile(const std::filesystem::path& file) {
    struct stat info {};
    // Folders can have execute permission too, hence the test for a regular file. access judges by
    // the real user id, not the effective one.
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

namespace {
// A copy kept earlier in `folder` that holds exactly `bytes`, if any: its name.
std::optional<std::string> existingCopy(int folder, const std::string& prefix, const std::string& bytes) {
    // Listing needs a descriptor opened for reading, which the O_PATH one in `folder` is not.
    Descriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing.get() < 0)
        return std::nullopt;
    struct CloseFolder {
        void operator()(DIR* folder) const { ::closedir(folder); }
    };
    const std::unique_ptr<DIR, CloseFolder> entries(::fdopendir(listing.get()));
    if (!entries)
        return std::nullopt;
    // From here the DIR owns the descriptor and closedir closes it, so `listing` must let go of
    // it. Had fdopendir failed, `listing` would still close it.
    listing.release();
    while (const dirent* entry = ::readdir(entries.get())) {
        const std::string name = entry->d_name;
        if (!name.starts_with(prefix))
            continue;
        // With the wanted size as the limit, a longer copy is refused without being read in full.
        // Links and files of other users are passed over by ownOnly.
        auto kept = readAllAt(folder, name, bytes.size(), Trust::ownOnly);
        if (kept && *kept == bytes)
            return name;
    }
    return std::nullopt;
}
} // namespace

Result<std::filesystem::path, std::error_code>
keepDamagedCopy(const std::filesystem::path& file, const std::string& bytes, std::string_view stamp) {
    auto place = folderOf(file);
    if (!place)
        return fail(place.error());
    // folderOf leaves the path at the folder. The name is added because the overload below takes
    // parent_path() of it to build its result.
    place->path /= place->name;
    return keepDamagedCopy(*place, bytes, stamp);
}

Result<std::filesystem::path, std::error_code>
keepDamagedCopy(const FilePlace& place, const std::string& bytes, std::string_view stamp) {
    const int folder = place.folder.get();
    const std::string prefix = place.name + ".corrupt-";
    // Repeated calls with the same bytes return the copy already there instead of adding another,
    // even when the stamp differs.
    if (auto kept = existingCopy(folder, prefix, bytes))
        return place.path.parent_path() / *kept;
    const std::string base = prefix + std::string(stamp);
    std::string copy = base;
    struct stat info {};
    // For a file "a" and stamp "S" the names tried are "a.corrupt-S", "a.corrupt-S-2",
    // "a.corrupt-S-3" and so on. A link counts as taken even if its target is missing.
    for (int attempt = 2; ::fstatat(folder, copy.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0; ++attempt)
        copy = base + "-" + std::to_string(attempt);
    // The copy gets privateFileMode whatever mode the damaged file had.
    auto written = writeAtomicallyAt(folder, copy, bytes, privateFileMode, Flush::toDisk);
    if (!written)
        return fail(written.error());
    return place.path.parent_path() / copy;
}

// Clears what writeAtomicallyAt leaves when the process ends between creating its temporary file
// and renaming it. The minimum age spares files that another writer may still be filling.
std::size_t removeStaleTemporaries(const std::filesystem::path& target, std::chrono::seconds minimumAge) {
    namespace fs = std::filesystem;
    if (target.empty() || !target.has_filename())
        return 0;
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    // writeAtomically's names: "." + the target's name + temporaryMark + six letters and digits.
    const std::string prefix = "." + target.filename().string() + std::string(temporaryMark);
    const auto now = fs::file_time_type::clock::now();
    std::size_t removed = 0;
    std::error_code error;
    // An error while opening or listing the folder ends the loop quietly, and the files removed so
    // far are still counted.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The exact length matters: a longer name that merely starts with the prefix is not one of
        // the temporaries.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const bool sixCharacters =
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            });
        struct stat info {};
        // lstat looks at the entry itself, so a link with a matching name is skipped and not
        // judged by its target.
        if (!sixCharacters || ::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        std::error_code statusError;
        const auto written = it->last_write_time(statusError);
        // A time in the future makes the age negative, so such a file is kept for any minimum age
        // from 0 up.
        if (statusError || now - written < minimumAge)
            continue;
        // remove gives false when the file has already gone, so only files deleted by this call
        // are counted.
        if (fs::remove(it->path(), statusError))
            ++removed;
    }
    return removed;
}

} // namespace zelk::files
