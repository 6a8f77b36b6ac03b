/*
 * Keeps a map from standardised path to bookmark bytes as one JSON object of base64 texts under a
 * single defaults key. Saving and removing each read the whole entry, change it and write it back
 * under `lock_`, so two threads using the same store do not lose each other's changes. Resolving
 * takes a copy under the lock and checks the files afterwards. Scoped access is a separate atomic
 * counter that does not touch the stored entry.
 */
#include "ZelkKit/System/ZelkSecurityBookmarks.hpp"

#include <algorithm>
#include <map>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bookmarks are bytes; the defaults keep them as base64 texts.
std::string toBase64(const std::string& bytes) {
    std::string out;
    std::size_t i = 0;
    // Three bytes make 24 bits, cut into four 6-bit digits: "Man" becomes "TWFu". Comparing `i +
    // 2` with the size avoids a subtraction that would wrap around on empty input.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0})
            out += kAlphabet[(v >> shift) & 63];
    }
    // One leftover byte gives two digits and "==", two give three digits and "=". The single byte
    // "/" becomes "Lw==".
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Strict decoding: a length that is not a multiple of four, a foreign character or misplaced
// padding gives nullopt. Empty text decodes to empty bytes.
std::optional<std::string> fromBase64(const std::string& text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        unsigned v = 0;
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            unsigned digit = 0;
            // Padding counts only in the last two places of the final group. Once it has begun no
            // digit may follow, so "Lw=A" is refused.
            if (c == '=' && k >= 2 && i + 4 == text.size()) {
                ++padding;
            } else {
                const char* at = std::find(kAlphabet, kAlphabet + 64, c);
                if (at == kAlphabet + 64 || padding)
                    return std::nullopt;
                digit = static_cast<unsigned>(at - kAlphabet);
            }
            v = (v << 6) | digit;
        }
        out += static_cast<char>((v >> 16) & 255);
        // Each padding sign takes away one byte of the group, so "Lw==" yields just "/".
        if (padding < 2)
            out += static_cast<char>((v >> 8) & 255);
        if (padding < 1)
            out += static_cast<char>(v & 255);
    }
    return out;
}
} // namespace

ZelkSecurityBookmarkStore::ZelkSecurityBookmarkStore(std::string storageKey,
                                                     std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)), storageKey_(std::move(storageKey)) {}

std::string ZelkSecurityBookmarkStore::standardizedPath(const fs::path& location) {
    // An empty location has no absolute form; it stays empty and names no file.
    std::error_code error;
    auto path = fs::absolute(location, error).lexically_normal().string();
    // Normalising keeps a trailing separator: "/home/a/../b/" becomes "/home/b/" and ends here as
    // "/home/b". The size test preserves the root "/". The work is purely textual, so symbolic
    // links are not followed.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Takes no lock itself; callers hold `lock_`, which is not recursive. A missing store, a missing
// value or one that is not an object reads as an empty map.
std::map<std::string, std::string> ZelkSecurityBookmarkStore::readEntry() const {
    std::map<std::string, std::string> entry;
    auto value = defaults_ ? defaults_->value(storageKey_) : std::nullopt;
    if (!value || !value->is_object())
        return {};
    for (const auto& [path, data] : value->items()) {
        // One value that is not bookmark bytes makes the whole entry read as empty.
        if (!data.is_string())
            return {};
        auto bytes = fromBase64(data.get<std::string>());
        if (!bytes)
            return {};
        entry[path] = *bytes;
    }
    return entry;
}

// Replaces the whole stored value, so callers must pass the complete map and hold `lock_` from
// their read until this write.
void ZelkSecurityBookmarkStore::writeEntry(const std::map<std::string, std::string>& entry) {
    if (!defaults_)
        return;
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [path, bytes] : entry)
        object[path] = toBase64(bytes);
    defaults_->setValue(storageKey_, object);
}

zelk::Result<void, std::error_code> ZelkSecurityBookmarkStore::saveBookmark(const fs::path& location) {
    const auto path = standardizedPath(location);
    // The check comes before the lock and before any write, so a failure leaves the stored entry
    // untouched.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return zelk::fail(std::error_code(errno, std::generic_category()));
    std::lock_guard guard(lock_);
    auto entry = readEntry();
    entry[path] = path;
    writeEntry(entry);
    return {};
}

std::vector<fs::path> ZelkSecurityBookmarkStore::resolveAllBookmarks() {
    std::map<std::string, std::string> entry;
    {
        // The lock covers only the read, so slow file checks do not hold up a save or a removal.
        std::lock_guard guard(lock_);
        entry = readEntry();
    }
    std::vector<fs::path> locations;
    for (const auto& [key, bytes] : entry) {
        // A bookmark resolves while its file exists; a missing one is skipped and kept.
        struct stat info {};
        // The decoded bytes must be an absolute path; a relative one would depend on the current
        // folder.
        if (bytes.empty() || bytes.front() != '/' || ::stat(bytes.c_str(), &info) != 0)
            continue;
        locations.emplace_back(bytes);
    }
    // The map is ordered by its keys, but the results are its values, so the order is established
    // here.
    std::stable_sort(locations.begin(), locations.end(),
                     [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
    return locations;
}

// The path is compared as given, without standardising: "/home/b/" does not match an entry stored
// as "/home/b". Pass a path in the form that `standardizedPath` returns.
void ZelkSecurityBookmarkStore::removeBookmark(const std::string& path) {
    std::lock_guard guard(lock_);
    auto entry = readEntry();
    entry.erase(path);
    writeEntry(entry);
}

// Files need no grant here; access is only counted, so that every start has its stop.
bool ZelkSecurityBookmarkStore::startAccess(const fs::path&) {
    // Returning true is what makes the guard in `withScopedAccess` call `stopAccess`, so the two
    // must stay in step.
    ++activeAccesses_;
    return true;
}
void ZelkSecurityBookmarkStore::stopAccess(const fs::path&) {
    --activeAccesses_;
}
