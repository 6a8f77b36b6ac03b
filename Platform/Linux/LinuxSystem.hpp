#pragma once
// The system services on a Linux desktop: XDG folders, a JSON defaults file, the bundle's
// Info.json, syslog, xdg-open and the file manager over D-Bus, the locale environment.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Linux/X11Workspace.hpp"
#include "platform/Services.hpp"

namespace platform::native {

class XdgFolders : public Folders {
public:
    std::filesystem::path home() const override;
    std::filesystem::path applicationSupport() const override;
    std::filesystem::path caches() const override;
    std::filesystem::path config() const override;
    std::filesystem::path temporary() const override;
    // $XDG_STATE_HOME (default ~/.local/state): what a later start needs, such as records of
    // changes to give back.
    std::filesystem::path state() const;
};

// $XDG_CONFIG_HOME/Vantelo/<appName>/defaults.json, read once, written whole and atomically
// after every change. A file that cannot be used (damaged, unreadable, another user's) is read as
// empty; its bytes are kept next to it as "defaults.json.corrupt-<time>" before the next write
// replaces it, and when they cannot be kept the file stays untouched and changes stay in memory.
// Either way the reason goes to standard error and damageWarning(). Temporary files of saves that a
// killed process never finished are removed when the defaults are made.
class JsonFileDefaults : public UserDefaults {
public:
    explicit JsonFileDefaults(std::filesystem::path file);
    // Why the file could not be used, for the log once there is one; nullopt when it was fine.
    const std::optional<std::string>& damageWarning() const { return damageWarning_; }
    std::optional<nlohmann::json> value(std::string_view key) const override;
    void setValue(std::string_view key, const nlohmann::json& value) override;
    void remove(std::string_view key) override;

private:
    void save();
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json values_;
    std::optional<std::string> damageWarning_;
    bool keepFile_ = false;
};

// Info.json and resources, looked up in the given folders in order: <prefix>/share/zelkdisplay
// when installed, else the build tree's generated resources and then the source tree's.
class InstalledBundle : public Bundle {
public:
    explicit InstalledBundle(std::vector<std::filesystem::path> folders);
    // The folders for the running executable.
    static std::vector<std::filesystem::path> defaultFolders();
    std::optional<nlohmann::json> infoValue(std::string_view key) const override;
    std::optional<std::filesystem::path> resource(std::string_view name,
                                                  std::string_view extension) const override;
    std::filesystem::path resourceFolder() const override;

private:
    std::vector<std::filesystem::path> folders_;
    nlohmann::json info_;
};

class SyslogUnifiedLog : public UnifiedLog {
public:
    bool isEnabled(std::string_view subsystem, std::string_view category, UnifiedLogType type) const override;
    void write(std::string_view subsystem, std::string_view category, UnifiedLogType type,
               std::string_view message) override;
};

// LANGUAGE (colon-separated), then LC_ALL, LC_MESSAGES, LANG; "de_DE.UTF-8" -> "de-DE".
class EnvironmentLocale : public Locale {
public:
    std::vector<std::string> preferredLanguages() const override;
};

// uname(2): "Linux 6.1.0 (x86_64)" from release "6.1.0-18-amd64"; the program's own name.
class UnameSystemInfo : public SystemInfo {
public:
    std::string osDescription() const override;
    std::string osVersionString() const override;
    std::string processName() const override;
    // The leading dotted numbers of a kernel release, always three of them: "6.1" -> "6.1.0".
    static std::string numericRelease(std::string_view release);
};

class SystemClock : public Clock {
public:
    MonotonicTime monotonicNow() const override;
    WallTime wallNow() const override;
    int localHour() const override;
};

class ThreadSleeper : public Sleeper {
public:
    void sleep(Duration duration) override;
};

// The Linux set for application `appName`, except the main executor, which the application
// shell (Qt) supplies.
Services makeServices(const std::string& appName, std::shared_ptr<MainExecutor> mainExecutor);

} // namespace platform::native
