#include "ZelkKit/Suite/ZelkSuiteFiles.hpp"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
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
    return files::writeAtomically(folder / fileName, bytes, files::privateFileMode).ok();
}

std::optional<std::filesystem::path> claimSharedFile(const std::filesystem::path& file) {
    static std::atomic<unsigned> counter{0};
    // Hidden, and unique across processes and threads: pid, a counter and a random part.
    const auto claimed =
        file.parent_path() / ("." + file.filename().string() + ".claim-" + std::to_string(::getpid()) + "-" +
                              std::to_string(++counter) + "-" + Uuid::random().string().substr(0, 8));
    if (::rename(file.c_str(), claimed.c_str()) != 0)
        return std::nullopt;
    return claimed;
}

void removeSharedFile(const std::filesystem::path& file) {
    ::unlink(file.c_str());
}

} // namespace zelk::suite
