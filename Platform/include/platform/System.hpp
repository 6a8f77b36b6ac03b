#pragma once
// The platform's system services that the kit's foundation needs: folders, user defaults,
// bundle information, the unified log, the workspace (open and reveal) and the user's languages.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

class Folders {
public:
    virtual ~Folders() = default;
    virtual std::filesystem::path home() const = 0;
    // The user's Application Support folder ($XDG_DATA_HOME, default ~/.local/share).
    virtual std::filesystem::path applicationSupport() const = 0;
    // The user's Caches folder ($XDG_CACHE_HOME, default ~/.cache).
    virtual std::filesystem::path caches() const = 0;
    // The user's configuration folder ($XDG_CONFIG_HOME, default ~/.config).
    virtual std::filesystem::path config() const = 0;
    // A folder for temporary files ($TMPDIR, default /tmp).
    virtual std::filesystem::path temporary() const = 0;
};

// Typed key-value store of the user's preferences. Values are JSON values; the typed readers
// give nullopt when the key is missing or holds another type.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;
    virtual std::optional<nlohmann::json> value(std::string_view key) const = 0;
    virtual void setValue(std::string_view key, const nlohmann::json& value) = 0;
    virtual void remove(std::string_view key) = 0;

    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    std::optional<std::vector<std::string>> stringArray(std::string_view key) const;
    void setString(std::string_view key, std::string_view value) { setValue(key, std::string(value)); }
};

// The application bundle: Info.json values and read-only resources.
class Bundle {
public:
    virtual ~Bundle() = default;
    virtual std::optional<nlohmann::json> infoValue(std::string_view key) const = 0;
    // The resource `name` + "." + `extension` in the bundle's resource folder, when it exists.
    virtual std::optional<std::filesystem::path> resource(std::string_view name,
                                                          std::string_view extension) const = 0;
    virtual std::filesystem::path resourceFolder() const = 0;
};

// The operating system's log. Messages are data, never a format.
enum class UnifiedLogType { debug, info, error };
class UnifiedLog {
public:
    virtual ~UnifiedLog() = default;
    virtual bool isEnabled(std::string_view subsystem, std::string_view category, UnifiedLogType type) const = 0;
    virtual void write(std::string_view subsystem, std::string_view category, UnifiedLogType type,
                       std::string_view message) = 0;
};

// Opening things for the user.
class Workspace {
public:
    virtual ~Workspace() = default;
    virtual bool openURL(std::string_view url) = 0;
    // Shows a file manager window with `file` selected.
    virtual bool revealFile(const std::filesystem::path& file) = 0;
    virtual bool openFolder(const std::filesystem::path& folder) = 0;
};

// The user's locale settings.
class Locale {
public:
    virtual ~Locale() = default;
    // Preferred languages as BCP 47 tags, most preferred first ("de-DE", "pt-BR", "zh-Hant-TW").
    virtual std::vector<std::string> preferredLanguages() const = 0;
};

} // namespace platform
