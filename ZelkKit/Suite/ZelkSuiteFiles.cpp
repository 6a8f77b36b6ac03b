#include "ZelkKit/Suite/ZelkSuiteFiles.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "ZelkKit/Utilities/ZelkUUID.hpp"

namespace zelk::suite {

std::optional<std::string> readSharedFile(const std::filesystem::path& file) {
    // O_NONBLOCK keeps a FIFO planted under the file's name from blocking the reader.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return std::nullopt;
    if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > maxSharedFileBytes)
        return std::nullopt;

    std::string bytes;
    char buffer[16384];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        // The file may have grown since fstat.
        if (bytes.size() > maxSharedFileBytes)
            return std::nullopt;
    }
    return bytes;
}

bool writeSharedFile(const std::filesystem::path& folder, const std::string& fileName,
                     std::string_view bytes) {
    if (!files::createDirectories(folder, files::privateFolderMode))
        return false;
    // Writers killed before their rename leave a temporary file each; nobody else ever removes them.
    files::removeStaleTemporaries(folder / fileName);
    return files::writeAtomically(folder / fileName, bytes, files::privateFileMode).ok();
}

namespace {

std::string claimPrefix(const std::filesystem::path& file) {
    return "." + file.filename().string() + ".claim-";
}

// A claim is read and removed at once by the process that made it; one whose process is gone, or
// that has sat for a minute, belongs to a listener that died in between.
bool isAbandonedClaim(std::string_view suffix, const struct stat& info) {
    const auto dash = suffix.find('-');
    const std::string pidText(suffix.substr(0, dash));
    char* end = nullptr;
    const long pid = std::strtol(pidText.c_str(), &end, 10);
    if (pidText.empty() || *end != '\0' || pid <= 0)
        return false;
    if (pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return true;
    return std::time(nullptr) - info.st_ctime >= staleClaimSeconds;
}

void removeAbandonedClaims(const std::filesystem::path& file) {
    const std::string prefix = claimPrefix(file);
    std::error_code error;
    for (std::filesystem::directory_iterator it(file.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        struct stat info {};
        if (!name.starts_with(prefix) || ::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (isAbandonedClaim(std::string_view(name).substr(prefix.size()), info))
            ::unlink(it->path().c_str());
    }
}

} // namespace

std::optional<std::filesystem::path> claimSharedFile(const std::filesystem::path& file) {
    static std::atomic<unsigned> counter{0};
    removeAbandonedClaims(file);
    // Only a regular file is ever taken: anything else planted at the mailbox stays where it is.
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // Hidden, and unique across processes and threads: pid, a counter and a random part.
    const auto claimed =
        file.parent_path() / (claimPrefix(file) + std::to_string(::getpid()) + "-" +
                              std::to_string(++counter) + "-" + Uuid::random().string().substr(0, 8));
    if (::rename(file.c_str(), claimed.c_str()) != 0)
        return std::nullopt;
    // Replaced by something else between the look and the rename: put it back.
    if (::lstat(claimed.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        ::rename(claimed.c_str(), file.c_str());
        return std::nullopt;
    }
    return claimed;
}

void removeSharedFile(const std::filesystem::path& file) {
    ::unlink(file.c_str());
}

} // namespace zelk::suite
