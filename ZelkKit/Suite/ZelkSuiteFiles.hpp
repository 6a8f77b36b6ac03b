#pragma once
// How the suite's shared folders are touched. Another program of the same user writes these
// files, so a reader trusts only a regular file of its own user, opened without following a
// link, and reads at most `maxSharedFileBytes`; anything else counts as no file.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::suite {

inline constexpr std::size_t maxSharedFileBytes = 1024 * 1024;
inline constexpr long staleClaimSeconds = 60;

// The file's bytes, or nullopt when it is missing, not a regular file, not the user's, a link,
// larger than the cap, or unreadable.
std::optional<std::string> readSharedFile(const std::filesystem::path& file);
// Makes the folder (0700 for what it creates) and replaces `file` atomically (0600). Temporary
// files of earlier writes of the same file that never finished are removed once a minute old.
bool writeSharedFile(const std::filesystem::path& folder, const std::string& fileName,
                     std::string_view bytes);
// Moves `file` out of the way under a name no one else uses, in the same folder, and returns
// the new path; nullopt when there was nothing to move or it is not a regular file (nothing else
// is moved). Whoever renames first owns the content. Claims of `file` left by a listener that
// died before removing them (its process is gone, or the claim is `staleClaimSeconds` old) are
// removed first.
std::optional<std::filesystem::path> claimSharedFile(const std::filesystem::path& file);
// Removes the file; a missing one is fine.
void removeSharedFile(const std::filesystem::path& file);

} // namespace zelk::suite
