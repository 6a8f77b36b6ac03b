/*
 * Turns a bare tool name into a path by collecting all candidates first, then testing them in
 * order. That order is the precedence, so a copy in the bundle wins over one found through PATH.
 * No state is kept between calls.
 */
#include "ZelkKit/System/ZelkBinaryLocator.hpp"

#include <cstdlib>
#include <string>

#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "platform/System.hpp"

namespace ZelkBinaryLocator {
namespace fs = std::filesystem;

std::optional<fs::path> locate(std::string_view name, const platform::Bundle* bundle,
                               const std::vector<fs::path>& extraSearchDirectories) {
    // Only a bare name: anything that could climb out of a search folder is refused.
    if (name.empty() || name == "." || name.find('/') != std::string_view::npos ||
        name.find("..") != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return std::nullopt;

    std::vector<fs::path> candidates;
    if (bundle) {
        const auto resources = bundle->resourceFolder();
        // Joined to an empty folder, the name would become a relative path and depend on the
        // current folder.
        if (!resources.empty()) {
            candidates.push_back(resources / "bin" / name);
            candidates.push_back(resources / name);
        }
    }
    for (const auto& folder : extraSearchDirectories) candidates.push_back(folder / name);
    for (const char* folder : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin"})
        candidates.push_back(fs::path(folder) / name);
    // Relative PATH entries would make the answer depend on the current folder: skipped.
    if (const char* path = std::getenv("PATH")) {
        std::string_view list(path);
        while (!list.empty()) {
            auto end = list.find(':');
            auto entry = list.substr(0, end);
            if (!entry.empty() && entry.front() == '/') candidates.push_back(fs::path(entry) / name);
            // The last entry has no colon after it. Leaving here matters: npos + 1 wraps to 0,
            // nothing would be removed and the loop would never end.
            if (end == std::string_view::npos) break;
            list.remove_prefix(end + 1);
        }
    }
    for (const auto& candidate : candidates)
        if (zelk::files::isExecutableFile(candidate)) return candidate;
    return std::nullopt;
}
} // namespace ZelkBinaryLocator
