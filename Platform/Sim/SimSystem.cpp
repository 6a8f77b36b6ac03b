#include "Platform/Sim/SimSystem.hpp"
#include "Platform/Sim/SimSuite.hpp"

#include "Platform/Sim/ManualExecutor.hpp"
#include "Platform/Sim/SimDesk.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"

namespace platform::sim {

// The folder methods only compose paths; nothing is created on disk, so a caller that writes there
// has to make the directories first.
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
    // Logged on each call, even when the stored value does not change, so redundant writes show up
    // in the sequence.
    writes_.push_back("set " + std::string(key));
}

void MemoryDefaults::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    // The transparent comparator lets find() take the string_view directly; erasing through the
    // iterator avoids building a key string. Removing an absent key changes no value but is still
    // logged below.
    if (auto found = values_.find(key); found != values_.end()) values_.erase(found);
    writes_.push_back("remove " + std::string(key));
}

std::vector<std::string> MemoryDefaults::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

// Only the log is emptied; the stored values stay.
void MemoryDefaults::clearWrites() {
    std::lock_guard lock(mutex_);
    writes_.clear();
}

SimBundle::SimBundle(nlohmann::json info, std::filesystem::path resourceFolder)
    : info_(std::move(info)), resourceFolder_(std::move(resourceFolder)) {}

std::optional<nlohmann::json> SimBundle::infoValue(std::string_view key) const {
    std::lock_guard lock(mutex_);
    // Info that is not a JSON object has no keys, so each lookup in it gives nullopt.
    if (!info_.is_object()) return std::nullopt;
    auto found = info_.find(std::string(key));
    if (found == info_.end()) return std::nullopt;
    return *found;
}

std::optional<std::filesystem::path> SimBundle::resource(std::string_view name, std::string_view extension) const {
    std::lock_guard lock(mutex_);
    // The extension is passed without its dot: "icon" and "png" give "icon.png", while "icon" with
    // an empty extension stays "icon".
    auto file = resourceFolder_ / (std::string(name) + (extension.empty() ? "" : "." + std::string(extension)));
    std::error_code error;
    // The error_code overload turns file system errors into a plain false instead of an exception.
    // A directory of that name does not count as a resource.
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

// One switch answers for every subsystem, category and type.
bool RecordingUnifiedLog::isEnabled(std::string_view, std::string_view, UnifiedLogType) const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

// The enabled switch is not consulted here: a message written while logging is off is still
// recorded, so filtering is up to the caller.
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

RecordingWorkspace::RecordingWorkspace(std::shared_ptr<MainExecutor> executor) : executor_(std::move(executor)) {}

bool RecordingWorkspace::openURL(std::string_view url, OpenerEnded) {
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

// Only the request is recorded. The running list does not change; a test that wants the
// application to appear there calls launch() itself.
bool RecordingWorkspace::openApplication(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    actions_.push_back("launch " + path.string());
    return true;
}

std::vector<RunningApplication> RecordingWorkspace::runningApplications() {
    std::lock_guard lock(mutex_);
    return running_;
}

std::optional<RunningApplication> RecordingWorkspace::frontmostApplication() {
    std::lock_guard lock(mutex_);
    return frontmost_;
}

bool RecordingWorkspace::activate(const RunningApplication& app) {
    std::optional<RunningApplication> match;
    {
        std::lock_guard lock(mutex_);
        for (const auto& running : running_) {
            // A non-zero process identifier decides alone: a request with 42 and bundle "a" skips
            // an entry with 41 and "a". With 0 the bundle identifiers are compared, and a request
            // that has neither matches nothing, even an entry that also lacks a bundle identifier.
            const bool same = app.processIdentifier != 0
                                  ? running.processIdentifier == app.processIdentifier
                                  : (app.bundleIdentifier && running.bundleIdentifier == app.bundleIdentifier);
            if (same) {
                // The list's own entry is kept, not the caller's possibly sparser description, so
                // the front application and the observers get the full record.
                match = running;
                break;
            }
        }
        if (!match) return false;
        actions_.push_back("activate " + match->bundleIdentifier.value_or(match->localizedName.value_or("")));
        frontmost_ = match;
    }
    // Called after the lock is released, because notifyFrontmost() takes the same non-recursive
    // mutex.
    notifyFrontmost(match);
    return true;
}

std::uint64_t RecordingWorkspace::addFrontmostObserver(FrontmostObserver observer) {
    std::lock_guard lock(mutex_);
    // Tokens count up and are not reused, so a queued call for a removed observer cannot reach one
    // added later.
    const auto token = nextObserver_++;
    observers_.emplace(token, std::make_shared<FrontmostObserver>(std::move(observer)));
    return token;
}

void RecordingWorkspace::removeFrontmostObserver(std::uint64_t token) {
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

std::vector<std::string> RecordingWorkspace::actions() const {
    std::lock_guard lock(mutex_);
    return actions_;
}

void RecordingWorkspace::clear() {
    std::lock_guard lock(mutex_);
    actions_.clear();
}

// The front application is left alone, even if the new list does not contain it.
void RecordingWorkspace::setRunningApplications(std::vector<RunningApplication> apps) {
    std::lock_guard lock(mutex_);
    running_ = std::move(apps);
}

void RecordingWorkspace::launch(const RunningApplication& app) {
    std::lock_guard lock(mutex_);
    if (std::find(running_.begin(), running_.end(), app) == running_.end()) running_.push_back(app);
}

void RecordingWorkspace::quit(int processIdentifier) {
    bool wasFront = false;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(running_, [&](const RunningApplication& a) { return a.processIdentifier == processIdentifier; });
        // Checked apart from the running list, since setFrontmost() accepts an application that
        // was never listed there. The flag carries the result out of the locked block, so
        // observers hear of it only when the front application really went away.
        if (frontmost_ && frontmost_->processIdentifier == processIdentifier) {
            frontmost_.reset();
            wasFront = true;
        }
    }
    if (wasFront) notifyFrontmost(std::nullopt);
}

void RecordingWorkspace::setFrontmost(const std::optional<RunningApplication>& app) {
    {
        std::lock_guard lock(mutex_);
        frontmost_ = app;
    }
    notifyFrontmost(app);
}

void RecordingWorkspace::notifyFrontmost(const std::optional<RunningApplication>& app) {
    std::vector<std::pair<std::uint64_t, std::shared_ptr<FrontmostObserver>>> observers;
    {
        std::lock_guard lock(mutex_);
        // Works on a snapshot in token order, which is registration order. Observers can therefore
        // add or remove registrations during a direct call without disturbing the loop, and the
        // shared pointers keep each handler alive until its call is done.
        observers.assign(observers_.begin(), observers_.end());
    }
    for (auto& [token, observer] : observers) {
        // An observer removed between the change and the executor's turn is not called.
        auto call = [this, token = token, observer = observer, app] {
            {
                std::lock_guard lock(mutex_);
                // The lock covers only this lookup and is gone before the handler runs, so the
                // handler may call back into the workspace. The call captures `this` unowned, so
                // the workspace must outlive what it posted. It also carries its own copy of the
                // application: the value at the time of the change, not the latest one.
                if (!observers_.count(token)) return;
            }
            (*observer)(app);
        };
        // With an executor the setter returns once the calls are posted, and a test has to let the
        // executor run to see them. Without one, the observers have finished before the setter
        // returns.
        if (executor_)
            executor_->post(std::move(call));
        else
            call();
    }
}

std::string SimSystemInfo::osDescription() const {
    std::lock_guard lock(mutex_);
    return description_;
}
std::string SimSystemInfo::osVersionString() const {
    std::lock_guard lock(mutex_);
    return versionString_;
}
std::string SimSystemInfo::processName() const {
    std::lock_guard lock(mutex_);
    return processName_;
}
void SimSystemInfo::set(std::string description, std::string versionString, std::string processName) {
    std::lock_guard lock(mutex_);
    description_ = std::move(description);
    versionString_ = std::move(versionString);
    processName_ = std::move(processName);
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
    // A file that is missing or does not parse gives an empty object, so the bundle still works
    // and its lookups return nullopt.
    if (!text) return nlohmann::json::object();
    return zelk::json::parse(*text).value_or(nlohmann::json::object());
}
} // namespace

Services makeServices(const std::filesystem::path& root) {
    // One clock object goes to the executor, the sleeper and the service set, so they all share
    // the same notion of time.
    auto clock = std::make_shared<ManualClock>();
    Services services;
    services.folders = std::make_shared<SimFolders>(root);
    services.defaults = std::make_shared<MemoryDefaults>();
    // Resources come from a path fixed at build time; `root` affects only the folders service.
    services.bundle = std::make_shared<SimBundle>(buildInfo(), ZELK_SOURCE_RESOURCES);
    services.unifiedLog = std::make_shared<RecordingUnifiedLog>();
    services.mainExecutor = std::make_shared<ManualExecutor>(clock);
    // Needs the executor assigned just above; with a null one the workspace would call observers
    // directly.
    services.workspace = std::make_shared<RecordingWorkspace>(services.mainExecutor);
    services.hotkeys = std::make_shared<SimHotkeys>();
    services.loginItems = std::make_shared<SimLoginItems>();
    services.permissions = std::make_shared<SimPermissions>();
    services.secrets = std::make_shared<MemorySecretStore>();
    services.locale = std::make_shared<FixedLocale>();
    services.systemInfo = std::make_shared<SimSystemInfo>();
    services.clock = clock;
    services.sleeper = std::make_shared<RecordingSleeper>(clock);
    // Both installers receive the set by reference, so they run last, when the services assigned
    // above are already in place.
    SimDesk::create(SimScenario::fromEnvironment())->install(services);
    installSuiteServices(services);
    return services;
}

} // namespace platform::sim
