#pragma once
// The simulated platform of the suite's members: an in-process notification centre, desktop
// entries and a process table that tests script, and scripted kernel memory and mount figures.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Services.hpp"

namespace platform::sim {

// Delivers every post synchronously on the posting thread, to the observers registered then.
class SimDistributedNotifications : public DistributedNotifications {
public:
    bool post(std::string_view name, const std::optional<std::string>& object) override;
    std::uint64_t addObserver(std::string name, Handler handler) override;
    void removeObserver(std::uint64_t token) override;

    // Every post in order: the name, then " " and the object when there is one.
    std::vector<std::string> posts() const;
    void clear();
    std::size_t observerCount() const;

private:
    struct Observer {
        std::string name;
        std::shared_ptr<Handler> handler;
    };
    mutable std::mutex mutex_;
    std::map<std::uint64_t, Observer> observers_;
    std::vector<std::string> posts_;
    std::uint64_t next_ = 1;
};

// Entries are installed by the test; launches are recorded and succeed unless told otherwise.
class SimDesktopApplications : public DesktopApplications {
public:
    std::optional<std::filesystem::path> installedEntry(std::string_view desktopFileName) const override;
    bool launch(const std::filesystem::path& entry, bool activate) override;

    // Makes `desktopFileName` installed at `entry` (a path that need not exist).
    void install(const std::string& desktopFileName, const std::filesystem::path& entry);
    void uninstall(const std::string& desktopFileName);
    void setLaunchFails(bool fails);
    // "launch <path>" or "launch <path> activate", in order.
    std::vector<std::string> launches() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::filesystem::path, std::less<>> entries_;
    std::vector<std::string> launches_;
    bool launchFails_ = false;
};

// Knows this process as running; every other identifier is gone until the test says otherwise.
class SimProcessTable : public ProcessTable {
public:
    SimProcessTable();
    Presence presence(std::int32_t pid) const override;
    void set(std::int32_t pid, Presence presence);

private:
    mutable std::mutex mutex_;
    std::map<std::int32_t, Presence> table_;
};

class SimKernelMemory : public KernelMemory {
public:
    KernelMemoryFigures read() const override;
    void set(KernelMemoryFigures figures);
    int readCount() const;

private:
    mutable std::mutex mutex_;
    KernelMemoryFigures figures_;
    mutable int reads_ = 0;
};

class SimMountTable : public MountTable {
public:
    std::vector<std::filesystem::path> mountPoints() const override;
    std::optional<VolumeCapacity> capacity(const std::filesystem::path& path) const override;
    // Mounts a volume of this capacity at `mountPoint` (nullopt: its capacity cannot be read).
    void mount(const std::filesystem::path& mountPoint, std::optional<VolumeCapacity> capacity);
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::filesystem::path, std::optional<VolumeCapacity>>> mounts_;
};

// Puts a fresh simulated set of the above into `services`.
void installSuiteServices(Services& services);

} // namespace platform::sim
