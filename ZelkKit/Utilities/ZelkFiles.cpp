#include "ZelkKit/Utilities/ZelkFiles.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk::files {

namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// Closes a descriptor once; the close error of a file being written matters, so writeAtomically
// closes explicitly and this only covers the failure paths.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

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
void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

Result<void, std::error_code> createDirectories(const std::filesystem::path& folder, unsigned mode) {
    if (folder.empty())
        return fail(std::make_error_code(std::errc::invalid_argument));

    // Walk down from the root so that each folder made here gets `mode` exactly (mkdir alone
    // would apply the umask); folders that already exist keep theirs.
    std::filesystem::path current;
    for (const auto& part : folder.lexically_normal()) {
        current /= part;
        if (part.empty() || part == "/" || part == "." || part == "..")
            continue;
        if (::mkdir(current.c_str(), static_cast<mode_t>(mode)) == 0) {
            if (::chmod(current.c_str(), static_cast<mode_t>(mode)) != 0)
                return fail(lastError());
            continue;
        }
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
    if (target.empty() || !target.has_filename())
        return fail(std::make_error_code(std::errc::invalid_argument));
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";

    // The temporary file lives next to the target so rename(2) stays within one file system.
    // Appended piece by piece: `"." + name` trips GCC's -Wrestrict false positive.
    std::string temporaryName = ".";
    temporaryName += target.filename().string();
    temporaryName += ".XXXXXX";
    std::string pattern = (folder / temporaryName).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return fail(lastError());
    const std::string temporary(name.data());

    auto abandon = [&](std::error_code error) -> Result<void, std::error_code> {
        if (fd.get() >= 0)
            ::close(fd.release());
        ::unlink(temporary.c_str());
        return fail(error);
    };

    if (!writeAll(fd.get(), bytes))
        return abandon(lastError());
    if (flush == Flush::toDisk && ::fsync(fd.get()) != 0)
        return abandon(lastError());
    if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0)
        return abandon(lastError());
    if (::close(fd.release()) != 0)
        return abandon(lastError());
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return abandon(lastError());
    if (flush == Flush::toDisk)
        syncFolder(folder);
    return {};
}

Result<std::filesystem::path, std::error_code> linkedWriteTarget(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return file;
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(file.c_str(), nullptr), &std::free);
    if (!resolved)
        return fail(lastError());
    std::filesystem::path target(resolved.get());
    if (::stat(target.c_str(), &info) != 0)
        return fail(lastError());
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return file;
    return target;
}

Result<std::string, std::error_code> readAll(const std::filesystem::path& file, std::size_t limit,
                                             Trust trust) {
    return readAllAt(AT_FDCWD, file, limit, trust);
}

Result<std::string, std::error_code> readAllAt(int folder, const std::filesystem::path& file, std::size_t limit,
                                               Trust trust) {
    // Checked before opening, so that opening has no effect on a device; checked again on the
    // descriptor, in case the file was replaced in between. O_NONBLOCK keeps a FIFO from
    // waiting for a writer at open.
    const bool ownOnly = trust == Trust::ownOnly;
    struct stat info {};
    if (::fstatat(folder, file.c_str(), &info, ownOnly ? AT_SYMLINK_NOFOLLOW : 0) != 0)
        return fail(lastError());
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
    FileDescriptor fd(
        ::openat(folder, file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (ownOnly ? O_NOFOLLOW : 0)));
    if (fd.get() < 0)
        return fail(lastError());
    if (::fstat(fd.get(), &info) != 0)
        return fail(lastError());
    if (auto refused = refuse(info))
        return fail(*refused);
    if (info.st_size > 0 && static_cast<std::uintmax_t>(info.st_size) > limit)
        return fail(std::make_error_code(std::errc::file_too_large));

    std::string contents;
    if (info.st_size > 0)
        contents.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        // A file that grows while it is read still stops one byte past the limit.
        const std::size_t room = limit - std::min(limit, contents.size()) + 1;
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

bool isOwnedByUser(const std::filesystem::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && info.st_uid == ::geteuid();
}

namespace {
// A copy kept earlier that holds exactly `bytes`, if any.
std::optional<std::filesystem::path> existingCopy(const std::filesystem::path& file,
                                                  const std::string& bytes) {
    const std::string prefix = file.filename().string() + ".corrupt-";
    std::filesystem::path folder = file.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code sizeError;
        if (!name.starts_with(prefix) || it->file_size(sizeError) != bytes.size() || sizeError)
            continue;
        auto kept = readAll(it->path(), bytes.size());
        if (kept && *kept == bytes)
            return it->path();
    }
    return std::nullopt;
}
} // namespace

Result<std::filesystem::path, std::error_code>
keepDamagedCopy(const std::filesystem::path& file, const std::string& bytes, std::string_view stamp) {
    if (auto kept = existingCopy(file, bytes))
        return *kept;
    const std::string base = file.filename().string() + ".corrupt-" + std::string(stamp);
    std::filesystem::path copy = file.parent_path() / base;
    std::error_code error;
    for (int attempt = 2; std::filesystem::exists(copy, error); ++attempt)
        copy = file.parent_path() / (base + "-" + std::to_string(attempt));
    auto written = writeAtomically(copy, bytes);
    if (!written)
        return fail(written.error());
    return copy;
}

std::size_t removeStaleTemporaries(const std::filesystem::path& target, std::chrono::seconds minimumAge) {
    namespace fs = std::filesystem;
    if (target.empty() || !target.has_filename())
        return 0;
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    // writeAtomically's names: "." + the target's name + "." + six characters from mkstemp.
    const std::string prefix = "." + target.filename().string() + ".";
    const auto now = fs::file_time_type::clock::now();
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const bool sixCharacters =
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            });
        std::error_code statusError;
        if (!sixCharacters || !it->is_regular_file(statusError) || it->is_symlink(statusError))
            continue;
        const auto written = it->last_write_time(statusError);
        if (statusError || now - written < minimumAge)
            continue;
        if (fs::remove(it->path(), statusError))
            ++removed;
    }
    return removed;
}

} // namespace zelk::files
