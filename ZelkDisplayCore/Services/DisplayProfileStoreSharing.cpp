// The profile store's calls for a file that the user's processes share (one per X display).
#include <cerrno>
#include <chrono>
#include <exception>
#include <new>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "ZelkDisplayCore/Services/DisplayProfileMerge.hpp"
#include "ZelkDisplayCore/Services/DisplayProfileStore.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"

namespace fs = std::filesystem;
namespace json = zelk::json;
using namespace std::chrono_literals;

namespace {

// The lock file of `folder`, opened, or none when there is no lock file that is the user's own
// regular file: one that cannot be made (a folder that cannot be written, or that findFolder does
// not take) is no reason to stop, and the processes then go unordered, as without locks. It is made
// 0600: no other user can open it, so none can hold its lock and with it every save, as one could
// the lock of the folder itself when others may read the folder.
zelk::files::Descriptor openLockFile(const fs::path& folder) {
    auto found = zelk::files::findFolder(folder);
    if (!found)
        return zelk::files::Descriptor();
    zelk::files::Descriptor fd(::openat(found->get(), DisplayProfileStore::lockFileName,
                                        O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return zelk::files::Descriptor();
    // One that the user opened to others is made private again.
    if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0)
        return zelk::files::Descriptor();
    return fd;
}

// Holds the lock of the profile folder's lock file while it lives (closing the file gives it
// back), after waiting for it at most `patience`. A file that cannot be locked at all (a network
// file system) is no reason to stop either.
class Turn {
public:
    Turn(const fs::path& folder, std::chrono::milliseconds patience) : fd_(openLockFile(folder)) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (fd_.get() >= 0 && ::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            if (std::chrono::steady_clock::now() >= deadline) {
                taken_ = true;
                return;
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    // Another process held the lock all the time.
    bool taken() const { return taken_; }

private:
    zelk::files::Descriptor fd_;
    bool taken_ = false;
};

// A save waits this long for another process's save to end (a write to a busy disk can take
// seconds); one that holds the lock longer was stopped while saving.
constexpr std::chrono::milliseconds savePatience = 3s;

// Whether `payload` is what `bytes` hold, that is, whether load() read the file rather than
// falling back to the defaults.
bool holds(const std::string& bytes, const DisplayProfileStore::StoredPayload& payload) {
    const auto document = json::parse(bytes);
    if (!document)
        return false;
    try {
        return DisplayProfileStore::StoredPayload::fromJSON(*document) == payload;
    } catch (const std::exception&) {
        return false;
    }
}

long long nanoseconds(const timespec& time) {
    return static_cast<long long>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

DisplayProfileStore::FileVersion DisplayProfileStore::readVersion() const {
    try {
        auto bytes = zelk::files::readAll(fileURL_);
        if (bytes)
            return {std::move(*bytes), {}};
        std::error_code ignored;
        if (fs::symlink_status(fileURL_, ignored).type() == fs::file_type::not_found)
            return {};
        return {std::nullopt, bytes.error()};
    } catch (const std::bad_alloc&) {
        return {std::nullopt, std::make_error_code(std::errc::not_enough_memory)};
    }
}

DisplayProfileStore::FileStamp DisplayProfileStore::stamp() const {
    FileStamp found;
    struct stat status {};
    if (::stat(fileURL_.c_str(), &status) != 0) {
        found.error = errno;
    } else {
        found.device = status.st_dev;
        found.inode = status.st_ino;
        found.size = status.st_size;
        found.modifiedNs = nanoseconds(status.st_mtim);
        found.changedNs = nanoseconds(status.st_ctim);
    }
    if (!isStuck())
        return found;
    auto place = zelk::files::findFile(fileURL_, zelk::files::systemAccounts(), &found.way);
    struct statvfs disk {};
    if (!place)
        found.wayError = place.error().value();
    else if (::fstatvfs(place->folder.get(), &disk) == 0)
        found.roomForCopy = (disk.f_flag & ST_RDONLY) == 0 &&
                            static_cast<long long>(disk.f_bavail * disk.f_frsize) > found.size;
    return found;
}

DisplayProfileStore::StoredPayload DisplayProfileStore::loadTracked() {
    // Also when the turn does not come: reading replaces nothing.
    const Turn turn(fileURL_.parent_path(), savePatience);
    // Looked at before load(): a file that changes in between is a different version at the next look.
    knownStamp_ = stamp();
    knownVersion_ = readVersion();
    knownPayload_ = load();
    return knownPayload_;
}

bool DisplayProfileStore::catchUpLocked(StoredPayload& payload, const FileStamp& stampNow, FileVersion now) {
    if (!knownVersion_)
        return false;
    // A version whose saves are held back is read again when its stamp changed: what held them
    // back may be mended (a folder on the way no longer writable by others, room for the copy)
    // without the file changing. So is one whose copy is pending, at a save: it is copied aside
    // before it is written over.
    const bool readAgain = keepFile_ || (loadProblem_ && loadProblem_->copyPending && !onlyLooking_);
    if (now == *knownVersion_ && !readAgain) {
        knownStamp_ = stampNow;
        return false;
    }
    // Another process saved, or the file was replaced otherwise: read as at a start.
    StoredPayload theirs = load();
    const bool read = !keepFile_ && now.bytes && holds(*now.bytes, theirs);
    knownVersion_ = std::move(now);
    knownStamp_ = stampNow;
    // No file, or one that load() could not use (copied aside, or saves held back): there are no
    // changes to take, and this process's payload is what a save writes.
    if (!read)
        return false;
    StoredPayload merged = DisplayProfileMerge::merged(knownPayload_, payload, theirs);
    knownPayload_ = std::move(theirs);
    if (merged == payload)
        return false;
    payload = std::move(merged);
    return true;
}

DisplayProfileStore::SaveOutcome DisplayProfileStore::saveTracked(StoredPayload& payload, bool again) {
    quiet_ = again || keepFile_;
    const auto outcome = saveTrackedNow(payload);
    quiet_ = false;
    return outcome;
}

DisplayProfileStore::SaveOutcome DisplayProfileStore::saveTrackedNow(StoredPayload& payload) {
    // While another process keeps the lock (it was stopped while saving), this one's changes stay
    // in memory until a save gets its turn; in the meantime saves do not wait again.
    const Turn turn(fileURL_.parent_path(), turnStuck_ ? 0ms : savePatience);
    turnStuck_ = turn.taken();
    if (turnStuck_) {
        return saveFailed("another process has been saving the file for too long");
    }
    // The content is compared at every save, since a file edited in place may keep its stamp;
    // while saves are held back or fail, the stamp covers the way too, and nothing but a change
    // of it is worth reading the file again for.
    const FileStamp stampNow = stamp();
    if (!isStuck() || knownStamp_ != stampNow)
        catchUpLocked(payload, stampNow, readVersion());
    const SaveOutcome outcome = save(payload);
    if (outcome == SaveOutcome::written) {
        // While the lock is held, what is there is what this process wrote.
        knownStamp_ = stamp();
        knownVersion_ = readVersion();
        knownPayload_ = payload;
    }
    return outcome;
}

bool DisplayProfileStore::catchUpWithFile(StoredPayload& payload) {
    if (!knownVersion_)
        return false;
    const FileStamp now = stamp();
    if (knownStamp_ == now)
        return false;
    // Another process in the middle of a save: its version is taken up at a later look.
    const Turn turn(fileURL_.parent_path(), 0ms);
    quiet_ = onlyLooking_ = true;
    const bool changed = !turn.taken() && catchUpLocked(payload, now, readVersion());
    quiet_ = onlyLooking_ = false;
    return changed;
}
