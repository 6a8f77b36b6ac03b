#pragma once
// Whole-file reads and atomic whole-file writes. A write goes to a temporary file made with
// mkstemp in the target's folder, is flushed (unless the caller says not to), and is renamed over
// the target, so readers see the old file or the new one, never a part. Folders the system makes
// for itself are 0700, its files 0600, unless the caller asks for a mode other programs can read.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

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

// Replaces `target` atomically with `bytes`. The target's folder must exist.
Result<void, std::error_code> writeAtomically(const std::filesystem::path& target, std::string_view bytes,
                                              unsigned mode = privateFileMode, Flush flush = Flush::toDisk);

// The file that a write of `file` replaces so that a symbolic link there stays: `file` itself when
// it is no link (or nothing is there), or the file the link leads to (through any number of links)
// when that is a regular file of this process's effective user. A link that leads nowhere (a
// missing target, a loop, a folder that cannot be searched) fails with that error, so that no
// write replaces it; a link to anything else is `file` itself, replaced like any file.
Result<std::filesystem::path, std::error_code> linkedWriteTarget(const std::filesystem::path& file);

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

// Keeps `bytes`, the content of a file that could not be used, next to it as
// "<name>.corrupt-<stamp>" (with "-2", "-3", ... when taken), so that the next write of the file
// loses nothing. One copy per content: a copy already holding exactly `bytes` is named again.
// Returns the copy's path.
Result<std::filesystem::path, std::error_code>
keepDamagedCopy(const std::filesystem::path& file, const std::string& bytes, std::string_view stamp);

// Removes the temporary files that writeAtomically left next to `target` when it was stopped
// before the rename (a killed process), once they are older than `minimumAge` so that another
// process's write in progress is not disturbed. Returns how many were removed.
std::size_t removeStaleTemporaries(const std::filesystem::path& target,
                                   std::chrono::seconds minimumAge = std::chrono::seconds(60));

} // namespace zelk::files
