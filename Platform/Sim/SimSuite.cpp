#include "Platform/Sim/SimSuite.hpp"

#include <unistd.h>

namespace platform::sim {

// Copies the matching observers first and calls them after unlocking, so a handler may post, add
// or remove observers. One added during the post is not in the copy and waits for the next post.
bool SimDistributedNotifications::post(std::string_view name, const std::optional<std::string>& object) {
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Handler>>> targets;
    {
        std::lock_guard lock(mutex_);
        // Logged whether or not anyone observes it: name "changed" with object "7" becomes
        // "changed 7", and without an object just "changed".
        posts_.push_back(object ? std::string(name) + " " + *object : std::string(name));
        for (const auto& [token, observer] : observers_)
            if (observer.name == name)
                targets.emplace_back(token, observer.handler);
    }
    for (const auto& [token, handler] : targets) {
        {
            // An observer removed by an earlier handler of this post is not called.
            std::lock_guard lock(mutex_);
            if (!observers_.contains(token))
                continue;
        }
        (*handler)(object);
    }
    return true;
}

std::uint64_t SimDistributedNotifications::addObserver(std::string name, Handler handler) {
    std::lock_guard lock(mutex_);
    const auto token = next_++;
    // The handler is shared so that a post in progress can finish calling it after its observer is
    // removed.
    observers_.emplace(token, Observer{std::move(name), std::make_shared<Handler>(std::move(handler))});
    return token;
}

void SimDistributedNotifications::removeObserver(std::uint64_t token) {
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

std::vector<std::string> SimDistributedNotifications::posts() const {
    std::lock_guard lock(mutex_);
    return posts_;
}

// Empties the log of posts and leaves the observers in place.
void SimDistributedNotifications::clear() {
    std::lock_guard lock(mutex_);
    posts_.clear();
}

std::size_t SimDistributedNotifications::observerCount() const {
    std::lock_guard lock(mutex_);
    return observers_.size();
}

std::optional<std::filesystem::path>
SimDesktopApplications::installedEntry(std::string_view desktopFileName) const {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(desktopFileName);
    if (found == entries_.end())
        return std::nullopt;
    return found->second;
}

bool SimDesktopApplications::launch(const std::filesystem::path& entry, bool activate) {
    std::lock_guard lock(mutex_);
    // The attempt is recorded even when launches are set to fail, so tests can see it either way.
    launches_.push_back("launch " + entry.string() + (activate ? " activate" : ""));
    return !launchFails_;
}

void SimDesktopApplications::install(const std::string& desktopFileName, const std::filesystem::path& entry) {
    std::lock_guard lock(mutex_);
    entries_[desktopFileName] = entry;
}

void SimDesktopApplications::uninstall(const std::string& desktopFileName) {
    std::lock_guard lock(mutex_);
    entries_.erase(desktopFileName);
}

void SimDesktopApplications::setLaunchFails(bool fails) {
    std::lock_guard lock(mutex_);
    launchFails_ = fails;
}

std::vector<std::string> SimDesktopApplications::launches() const {
    std::lock_guard lock(mutex_);
    return launches_;
}

// Forgets the launches; installed entries and the failure switch stay.
void SimDesktopApplications::clear() {
    std::lock_guard lock(mutex_);
    launches_.clear();
}

SimProcessTable::SimProcessTable() {
    // The current process starts out as running, because any pid not in the table is reported as
    // gone.
    table_[static_cast<std::int32_t>(::getpid())] = Presence::running;
}

ProcessTable::Presence SimProcessTable::presence(std::int32_t pid) const {
    std::lock_guard lock(mutex_);
    const auto found = table_.find(pid);
    return found == table_.end() ? Presence::gone : found->second;
}

void SimProcessTable::set(std::int32_t pid, Presence presence) {
    std::lock_guard lock(mutex_);
    table_[pid] = presence;
}

KernelMemoryFigures SimKernelMemory::read() const {
    std::lock_guard lock(mutex_);
    // Reading changes the counter although the method is const, so reads_ and the mutex must be
    // mutable. Setting new figures does not reset it.
    ++reads_;
    return figures_;
}

void SimKernelMemory::set(KernelMemoryFigures figures) {
    std::lock_guard lock(mutex_);
    figures_ = std::move(figures);
}

int SimKernelMemory::readCount() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

std::vector<std::filesystem::path> SimMountTable::mountPoints() const {
    std::lock_guard lock(mutex_);
    std::vector<std::filesystem::path> points;
    for (const auto& mount : mounts_)
        points.push_back(mount.first);
    return points;
}

std::optional<VolumeCapacity> SimMountTable::capacity(const std::filesystem::path& path) const {
    std::lock_guard lock(mutex_);
    // The path must equal the mount point: with "/data" mounted, "/data/x" finds nothing. The
    // first match answers.
    for (const auto& [point, capacity] : mounts_)
        if (point == path)
            return capacity;
    return std::nullopt;
}

void SimMountTable::mount(const std::filesystem::path& mountPoint, std::optional<VolumeCapacity> capacity) {
    std::lock_guard lock(mutex_);
    // Appended without a check for duplicates, so mounting a point twice lists it twice and the
    // earlier capacity is the one returned. A mount without a capacity reads the same as an
    // unknown path.
    mounts_.emplace_back(mountPoint, capacity);
}

void SimMountTable::clear() {
    std::lock_guard lock(mutex_);
    mounts_.clear();
}

// Replaces these five services with fresh ones and touches no other member, so state held by
// earlier instances is not carried over.
void installSuiteServices(Services& services) {
    services.distributedNotifications = std::make_shared<SimDistributedNotifications>();
    services.desktopApplications = std::make_shared<SimDesktopApplications>();
    services.processes = std::make_shared<SimProcessTable>();
    services.kernelMemory = std::make_shared<SimKernelMemory>();
    services.mounts = std::make_shared<SimMountTable>();
}

} // namespace platform::sim
