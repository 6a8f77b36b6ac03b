#pragma once
// The simulated system services: deterministic, in memory or under one root folder, and
// recording what they are asked to do so that tests can look.
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Services.hpp"
#include "Platform/Sim/SimHotkeys.hpp"
#include "Platform/Sim/SimSession.hpp"

namespace platform::sim {

// Folders under one root: home = root, then root/.local/share, root/.cache, root/.config, root/tmp.
class SimFolders : public Folders {
public:
    explicit SimFolders(std::filesystem::path root);
    std::filesystem::path home() const override;
    std::filesystem::path applicationSupport() const override;
    std::filesystem::path caches() const override;
    std::filesystem::path config() const override;
    std::filesystem::path temporary() const override;

private:
    std::filesystem::path root_;
};

class MemoryDefaults : public UserDefaults {
public:
    std::optional<nlohmann::json> value(std::string_view key) const override;
    void setValue(std::string_view key, const nlohmann::json& value) override;
    void remove(std::string_view key) override;
    // Every write, in order ("set <key>" / "remove <key>"), for tests of write sequences.
    std::vector<std::string> writes() const;
    void clearWrites();

private:
    mutable std::mutex mutex_;
    std::map<std::string, nlohmann::json, std::less<>> values_;
    std::vector<std::string> writes_;
};

class SimBundle : public Bundle {
public:
    SimBundle(nlohmann::json info, std::filesystem::path resourceFolder);
    std::optional<nlohmann::json> infoValue(std::string_view key) const override;
    std::optional<std::filesystem::path> resource(std::string_view name, std::string_view extension) const override;
    std::filesystem::path resourceFolder() const override;
    void setInfo(nlohmann::json info);

private:
    mutable std::mutex mutex_;
    nlohmann::json info_;
    std::filesystem::path resourceFolder_;
};

class RecordingUnifiedLog : public UnifiedLog {
public:
    struct Record {
        std::string subsystem, category;
        UnifiedLogType type;
        std::string message;
    };
    bool isEnabled(std::string_view subsystem, std::string_view category, UnifiedLogType type) const override;
    void write(std::string_view subsystem, std::string_view category, UnifiedLogType type,
               std::string_view message) override;
    std::vector<Record> records() const;
    void clear();
    void setEnabled(bool enabled);

private:
    mutable std::mutex mutex_;
    std::vector<Record> records_;
    bool enabled_ = true;
};

// The simulated workspace: records what it is asked to open and holds a list of running
// applications and a frontmost one that tests set. Frontmost changes are posted to the executor
// given at construction (called at once when there is none).
class RecordingWorkspace : public Workspace {
public:
    explicit RecordingWorkspace(std::shared_ptr<MainExecutor> executor = nullptr);
    bool openURL(std::string_view url, OpenerEnded ended = {}) override;
    bool revealFile(const std::filesystem::path& file) override;
    bool openFolder(const std::filesystem::path& folder) override;
    bool openApplication(const std::filesystem::path& path) override;
    std::vector<RunningApplication> runningApplications() override;
    std::optional<RunningApplication> frontmostApplication() override;
    // Brings a running application (same process identifier when it has one, else the same bundle
    // identifier) to the front; false when none matches.
    bool activate(const RunningApplication& app) override;
    std::uint64_t addFrontmostObserver(FrontmostObserver observer) override;
    void removeFrontmostObserver(std::uint64_t token) override;

    // "open <url>", "reveal <path>", "folder <path>", "launch <path>", "activate <bundle id or
    // name>", in order.
    std::vector<std::string> actions() const;
    void clear();

    void setRunningApplications(std::vector<RunningApplication> apps);
    // Adds `app` to the running list (at the end) when it is not there yet.
    void launch(const RunningApplication& app);
    // Removes the application with this process identifier; when it was in front, nobody is.
    void quit(int processIdentifier);
    // Makes `app` the frontmost application (nullopt: nobody) and tells the observers, even when
    // it already was in front.
    void setFrontmost(const std::optional<RunningApplication>& app);

private:
    void notifyFrontmost(const std::optional<RunningApplication>& app);

    std::shared_ptr<MainExecutor> executor_;
    mutable std::mutex mutex_;
    std::vector<std::string> actions_;
    std::vector<RunningApplication> running_;
    std::optional<RunningApplication> frontmost_;
    std::map<std::uint64_t, std::shared_ptr<FrontmostObserver>> observers_;
    std::uint64_t nextObserver_ = 1;
};

// Reports the system that the examples of the kit are written for until told otherwise.
class SimSystemInfo : public SystemInfo {
public:
    std::string osDescription() const override;
    std::string osVersionString() const override;
    std::string processName() const override;
    void set(std::string description, std::string versionString, std::string processName);

private:
    mutable std::mutex mutex_;
    std::string description_ = "macOS 14.5.0 (Apple Silicon)";
    std::string versionString_ = "Version 14.5 (Build 23F79)";
    std::string processName_ = "ZelkDisplay";
};

class FixedLocale : public Locale {
public:
    explicit FixedLocale(std::vector<std::string> preferred = {"en-US"});
    std::vector<std::string> preferredLanguages() const override;
    void setPreferredLanguages(std::vector<std::string> preferred);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> preferred_;
};

// The simulated set: folders under `root`, empty defaults, a bundle with this build's Info.json
// and resources, recording log and workspace (no running applications), simulated hot keys,
// login item (not registered) and permissions (granted), English locale, the real clock and sleeper
// replaced by ManualClock / RecordingSleeper, a ManualExecutor on that clock, and the simulated
// desk of $ZELK_SIM_SCENARIO (else the built-in desk).
Services makeServices(const std::filesystem::path& root);

} // namespace platform::sim
