#pragma once
// The platform's system services that the kit's foundation needs: folders, user defaults,
// bundle information, the unified log, the workspace (open and reveal, the running and the
// frontmost applications) and the user's languages.
#include <cstdint>
#include <filesystem>
#include <functional>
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
// give nullopt when the key is missing or holds another type, number() also for a number that is
// not finite. A caller whose number has a range checks it against that range.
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

enum class ActivationPolicy {
    regular,    // an ordinary application with windows of its own
    accessory,  // shows only panels, docks or tool windows
    prohibited, // no interface at all
};

// One application of the user's session.
struct RunningApplication {
    // A stable name of the application: on Linux the desktop-file id ("org.gnome.Nautilus") when
    // known, else the WM_CLASS class; absent when there is neither.
    std::optional<std::string> bundleIdentifier;
    // The name shown to the user; absent when unknown.
    std::optional<std::string> localizedName;
    int processIdentifier = 0; // 0 when unknown
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    bool operator==(const RunningApplication&) const = default;
};

// Opening things for the user and the applications of the session.
class Workspace {
public:
    // Called with the application that came to the front, or nullopt when the front is nobody's
    // (the desktop, or a window that cannot be traced to an application).
    using FrontmostObserver = std::function<void(const std::optional<RunningApplication>& app)>;

    // Called on a background thread once a started opener has ended: true when it opened the page.
    using OpenerEnded = std::function<void(bool opened)>;

    virtual ~Workspace() = default;
    // Hands `url` to the session's opener. False when no opener could be started; an opener that
    // starts may still fail (no browser), which only `ended` hears.
    virtual bool openURL(std::string_view url, OpenerEnded ended = {}) = 0;
    // Shows a file manager window with `file` selected.
    virtual bool revealFile(const std::filesystem::path& file) = 0;
    virtual bool openFolder(const std::filesystem::path& folder) = 0;
    // Starts the application at `path` (an executable or a desktop file) and brings it to the
    // front. True when it was started; its own failures are not seen.
    virtual bool openApplication(const std::filesystem::path& path) = 0;

    // The running applications in the workspace's order, one entry per application.
    virtual std::vector<RunningApplication> runningApplications() = 0;
    // The application in front, when it is known.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // Asks `app` (matched by process identifier, else bundle identifier) to come to the front.
    // True when the request was sent.
    virtual bool activate(const RunningApplication& app) = 0;
    // Each change of the frontmost application is posted to the main executor, which then calls
    // `observer`. The returned token (never zero) names the observation.
    virtual std::uint64_t addFrontmostObserver(FrontmostObserver observer) = 0;
    // No call of the observer starts after this returns. An unknown token is ignored.
    virtual void removeFrontmostObserver(std::uint64_t token) = 0;
    // Ends the threads of the workspace's own (the watch on the front, the waits for started
    // openers) and waits for them: nothing is posted from them after this returns, and an opener
    // that is still running is no longer waited for. For the way out of the process; calling it
    // again does nothing.
    virtual void shutDown() {}
};

// What the running system calls itself, for reports and log lines.
class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    // The system in one short line for a reader: "Linux 6.1.0 (x86_64)".
    virtual std::string osDescription() const = 0;
    // The system's own version wording, as its version command prints it.
    virtual std::string osVersionString() const = 0;
    // The name of the running program.
    virtual std::string processName() const = 0;
};

// The user's locale settings.
class Locale {
public:
    virtual ~Locale() = default;
    // Preferred languages as BCP 47 tags, most preferred first ("de-DE", "pt-BR", "zh-Hant-TW").
    virtual std::vector<std::string> preferredLanguages() const = 0;
};

} // namespace platform
