#pragma once
// Whole-file reads and atomic whole-file writes. A write goes to a temporary file made with
// mkstemp in the target's folder, is flushed, and is renamed over the target, so readers see
// the old file or the new one, never a part. Folders the system makes for itself are 0700,
// its files 0600, unless the caller asks for a mode other programs can read.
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

// Replaces `target` atomically with `bytes`. The target's folder must exist.
Result<void, std::error_code> writeAtomically(const std::filesystem::path& target, std::string_view bytes,
                                              unsigned mode = privateFileMode);

// The whole file, or the error that kept it from being read.
Result<std::string, std::error_code> readAll(const std::filesystem::path& file);

} // namespace zelk::files
