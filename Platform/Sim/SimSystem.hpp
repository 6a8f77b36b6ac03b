#pragma once
// The simulated system services: deterministic, in memory or under one root folder, and
// recording what they are asked to do so that tests can look.
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Services.hpp"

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

class RecordingWorkspace : public Workspace {
public:
    bool openURL(std::string_view url) override;
    bool revealFile(const std::filesystem::path& file) override;
    bool openFolder(const std::filesystem::path& folder) override;
    // "open <url>", "reveal <path>", "folder <path>", in order.
    std::vector<std::string> actions() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> actions_;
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
// and resources, recording log and workspace, English locale, the real clock and sleeper
// replaced by ManualClock / RecordingSleeper, a ManualExecutor on that clock, and the simulated
// desk of $ZELK_SIM_SCENARIO (else the built-in desk).
Services makeServices(const std::filesystem::path& root);

} // namespace platform::sim
