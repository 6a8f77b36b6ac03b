#pragma once
// Finds a command-line tool by name: the bundle's "bin" folder and resources, the caller's extra
// folders, the usual system folders, then the absolute entries of PATH.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {
class Bundle;
}

namespace ZelkBinaryLocator {
// The first executable regular file found, or nullopt. A name that is empty, contains "/" or
// "..", or is "." is never looked up. Nothing is cached.
std::optional<std::filesystem::path> locate(std::string_view name, const platform::Bundle* bundle,
                                            const std::vector<std::filesystem::path>& extraSearchDirectories = {});
} // namespace ZelkBinaryLocator
