#pragma once
// Remembers files and folders the user chose, in one user-defaults entry, and gives them back at
// the next launch. On Linux a bookmark is the file's standardised path: there is no sandbox, so
// scoped access needs no grant.
#include <filesystem>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "ZelkKit/Utilities/ZelkResult.hpp"
#include "platform/System.hpp"

class ZelkSecurityBookmarkStore {
public:
    ZelkSecurityBookmarkStore(std::string storageKey, std::shared_ptr<platform::UserDefaults> defaults);

    // Fails with the system's error when the location cannot be bookmarked (it does not exist);
    // then nothing changes. A later save of the same standardised path replaces the older one.
    zelk::Result<void, std::error_code> saveBookmark(const std::filesystem::path& location);
    // The locations whose bookmarks resolve, sorted by path; the others stay stored.
    std::vector<std::filesystem::path> resolveAllBookmarks();
    // Removes the entry stored under exactly `path` and writes the entry back in any case.
    void removeBookmark(const std::string& path);
    // Runs `body` with access to `location`; access ends after it in every case.
    template <class Body> auto withScopedAccess(const std::filesystem::path& location, Body&& body) {
        const bool started = startAccess(location);
        struct Stop {
            ZelkSecurityBookmarkStore* store;
            const std::filesystem::path& location;
            bool started;
            ~Stop() {
                if (started) store->stopAccess(location);
            }
        } stop{this, location, started};
        return body();
    }

    // The path under which a location is stored: absolute, without "." and ".." components and
    // without a trailing separator.
    static std::string standardizedPath(const std::filesystem::path& location);
    // Scoped accesses started and not yet stopped.
    int activeAccesses() const { return activeAccesses_; }

private:
    bool startAccess(const std::filesystem::path& location);
    void stopAccess(const std::filesystem::path& location);
    std::map<std::string, std::string> readEntry() const;
    void writeEntry(const std::map<std::string, std::string>& entry);

    std::shared_ptr<platform::UserDefaults> defaults_;
    std::string storageKey_;
    std::mutex lock_;
    std::atomic<int> activeAccesses_{0};
};
