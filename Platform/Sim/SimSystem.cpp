#include "Platform/Sim/SimSystem.hpp"

#include "Platform/Sim/ManualExecutor.hpp"
#include "Platform/Sim/SimDesk.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"

namespace platform::sim {

SimFolders::SimFolders(std::filesystem::path root) : root_(std::move(root)) {}
std::filesystem::path SimFolders::home() const { return root_; }
std::filesystem::path SimFolders::applicationSupport() const { return root_ / ".local/share"; }
std::filesystem::path SimFolders::caches() const { return root_ / ".cache"; }
std::filesystem::path SimFolders::config() const { return root_ / ".config"; }
std::filesystem::path SimFolders::temporary() const { return root_ / "tmp"; }

std::optional<nlohmann::json> MemoryDefaults::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void MemoryDefaults::setValue(std::string_view key, const nlohmann::json& value) {
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), value);
    writes_.push_back("set " + std::string(key));
}

void MemoryDefaults::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (auto found = values_.find(key); found != values_.end()) values_.erase(found);
    writes_.push_back("remove " + std::string(key));
}

std::vector<std::string> MemoryDefaults::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

void MemoryDefaults::clearWrites() {
    std::lock_guard lock(mutex_);
    writes_.clear();
}

SimBundle::SimBundle(nlohmann::json info, std::filesystem::path resourceFolder)
    : info_(std::move(info)), resourceFolder_(std::move(resourceFolder)) {}

std::optional<nlohmann::json> SimBundle::infoValue(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (!info_.is_object()) return std::nullopt;
    auto found = info_.find(std::string(key));
    if (found == info_.end()) return std::nullopt;
    return *found;
}

std::optional<std::filesystem::path> SimBundle::resource(std::string_view name, std::string_view extension) const {
    std::lock_guard lock(mutex_);
    auto file = resourceFolder_ / (std::string(name) + (extension.empty() ? "" : "." + std::string(extension)));
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    return file;
}

std::filesystem::path SimBundle::resourceFolder() const {
    std::lock_guard lock(mutex_);
    return resourceFolder_;
}

void SimBundle::setInfo(nlohmann::json info) {
    std::lock_guard lock(mutex_);
    info_ = std::move(info);
}

bool RecordingUnifiedLog::isEnabled(std::string_view, std::string_view, UnifiedLogType) const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

void RecordingUnifiedLog::write(std::string_view subsystem, std::string_view category, UnifiedLogType type,
                                std::string_view message) {
    std::lock_guard lock(mutex_);
    records_.push_back({std::string(subsystem), std::string(category), type, std::string(message)});
}

std::vector<RecordingUnifiedLog::Record> RecordingUnifiedLog::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void RecordingUnifiedLog::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

void RecordingUnifiedLog::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
}

bool RecordingWorkspace::openURL(std::string_view url) {
    std::lock_guard lock(mutex_);
    actions_.push_back("open " + std::string(url));
    return true;
}

bool RecordingWorkspace::revealFile(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    actions_.push_back("reveal " + file.string());
    return true;
}

bool RecordingWorkspace::openFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    actions_.push_back("folder " + folder.string());
    return true;
}

std::vector<std::string> RecordingWorkspace::actions() const {
    std::lock_guard lock(mutex_);
    return actions_;
}

void RecordingWorkspace::clear() {
    std::lock_guard lock(mutex_);
    actions_.clear();
}

FixedLocale::FixedLocale(std::vector<std::string> preferred) : preferred_(std::move(preferred)) {}

std::vector<std::string> FixedLocale::preferredLanguages() const {
    std::lock_guard lock(mutex_);
    return preferred_;
}

void FixedLocale::setPreferredLanguages(std::vector<std::string> preferred) {
    std::lock_guard lock(mutex_);
    preferred_ = std::move(preferred);
}

namespace {
// This build's Info.json, so the simulated bundle reports the real version.
nlohmann::json buildInfo() {
    auto text = zelk::files::readAll(std::filesystem::path(ZELK_BUILD_RESOURCES) / "Info.json");
    if (!text) return nlohmann::json::object();
    return zelk::json::parse(*text).value_or(nlohmann::json::object());
}
} // namespace

Services makeServices(const std::filesystem::path& root) {
    auto clock = std::make_shared<ManualClock>();
    Services services;
    services.folders = std::make_shared<SimFolders>(root);
    services.defaults = std::make_shared<MemoryDefaults>();
    services.bundle = std::make_shared<SimBundle>(buildInfo(), ZELK_SOURCE_RESOURCES);
    services.unifiedLog = std::make_shared<RecordingUnifiedLog>();
    services.workspace = std::make_shared<RecordingWorkspace>();
    services.locale = std::make_shared<FixedLocale>();
    services.clock = clock;
    services.sleeper = std::make_shared<RecordingSleeper>(clock);
    services.mainExecutor = std::make_shared<ManualExecutor>(clock);
    SimDesk::create(SimScenario::fromEnvironment())->install(services);
    return services;
}

} // namespace platform::sim
