#pragma once
// The suite's platform on a Linux desktop: session-wide notifications as D-Bus signals
// (path /com/vantelo/Suite, interface com.vantelo.Suite, member Notify(s name, s object), an
// empty object meaning none; receivers match on arg0), desktop entries through the XDG data
// folders and GIO's launcher, the process table through kill(2) and /proc, and the kernel's
// memory and mount figures from /proc and /sys under a root that tests can replace.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Services.hpp"

namespace platform::native {

class DBusDistributedNotifications : public DistributedNotifications {
public:
    DBusDistributedNotifications();
    ~DBusDistributedNotifications() override;
    bool post(std::string_view name, const std::optional<std::string>& object) override;
    std::uint64_t addObserver(std::string name, Handler handler) override;
    void removeObserver(std::uint64_t token) override;
    void shutDown() override;

    struct State; // shared with the delivery thread's callbacks

private:
    std::shared_ptr<State> state_;
};

class XdgDesktopApplications : public DesktopApplications {
public:
    std::optional<std::filesystem::path> installedEntry(std::string_view desktopFileName) const override;
    bool launch(const std::filesystem::path& entry, bool activate) override;
};

// kill(pid, 0), and /proc/<pid>/stat so that a process that has ended but was not yet reaped
// (a zombie) counts as gone.
class ProcProcessTable : public ProcessTable {
public:
    explicit ProcProcessTable(std::filesystem::path root = "/");
    Presence presence(std::int32_t pid) const override;

private:
    std::filesystem::path root_;
};

// /proc/meminfo, /proc/swaps, /proc/pressure/memory and /sys/block/{zram*,dm-*} under `root`.
//  - physical total: MemTotal; used: anonymous (AnonPages) + kernel (KernelStack, PageTables) +
//    unreclaimable slab (SUnreclaim) + compressed, at most the total;
//  - compressed: the zswap pool (Zswap) plus the compressed data stored in each zram device;
//  - swap: SwapTotal and SwapTotal - SwapFree (else the sums of /proc/swaps); encrypted only when
//    every swap area lies on a dm-crypt device, false when that cannot be told;
//  - pressure: from the memory stall averages of the last 10 s (see the thresholds in the source).
class ProcKernelMemory : public KernelMemory {
public:
    explicit ProcKernelMemory(std::filesystem::path root = "/");
    KernelMemoryFigures read() const override;

private:
    std::filesystem::path root_;
};

// Mount points from <root>/proc/self/mountinfo; capacities from statvfs(3) of the path itself.
class ProcMountTable : public MountTable {
public:
    explicit ProcMountTable(std::filesystem::path root = "/");
    std::vector<std::filesystem::path> mountPoints() const override;
    std::optional<VolumeCapacity> capacity(const std::filesystem::path& path) const override;

private:
    std::filesystem::path root_;
};

// Puts the Linux implementations above into `services`.
void installSuiteServices(Services& services);

} // namespace platform::native
