#pragma once
// What the suite's member applications need of the platform to find, start and talk to each
// other: notifications shared by every process of the user's session, the members' desktop
// entries, the process table, and the kernel's memory and mount figures.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Notifications seen by every process of the user's session. A notification carries a name and
// an optional text object, nothing else; receivers learn what changed from shared files.
class DistributedNotifications {
public:
    // Called on the centre's delivery thread (not the main thread) with the notification's object.
    using Handler = std::function<void(const std::optional<std::string>& object)>;

    virtual ~DistributedNotifications() = default;
    // Sends the notification at once, to this process's observers too. False when it could not
    // be handed to the session (no session bus).
    virtual bool post(std::string_view name, const std::optional<std::string>& object) = 0;
    // Calls `handler` for every notification named `name`, from any sender. The returned token
    // (never zero) names the observation; 0 means it could not be registered.
    virtual std::uint64_t addObserver(std::string name, Handler handler) = 0;
    // No call of that observer starts after this returns. An unknown token is ignored.
    virtual void removeObserver(std::uint64_t token) = 0;
    // Ends the threads of the service's own and waits for them: no callback runs after this
    // returns, and none is registered any more. For the way out of the process; calling it again
    // does nothing. Not from one of the service's callbacks.
    virtual void shutDown() {}
};

// The desktop entries of installed applications, and starting them.
class DesktopApplications {
public:
    virtual ~DesktopApplications() = default;
    // The first existing entry named `desktopFileName` ("com.vantelo.zelkram.desktop") in the
    // user's applications folder ($XDG_DATA_HOME/applications), then in each
    // $XDG_DATA_DIRS/applications in order. Any kind of file system entry counts.
    virtual std::optional<std::filesystem::path> installedEntry(std::string_view desktopFileName) const = 0;
    // Starts the application of `entry` and returns without waiting for it; `activate` asks for
    // it to come to the front. False when it could not be started (no such entry, a broken
    // entry, a failed spawn).
    virtual bool launch(const std::filesystem::path& entry, bool activate) = 0;
};

// The process table.
class ProcessTable {
public:
    enum class Presence {
        running,   // the process exists and can be signalled
        otherUser, // it exists but belongs to another user
        gone,      // no such process (or only its exit status remains)
    };
    virtual ~ProcessTable() = default;
    // Whether process `pid` (> 0) exists; never signals it.
    virtual Presence presence(std::int32_t pid) const = 0;
};

// The kernel's view of memory, in bytes.
struct KernelMemoryFigures {
    std::int64_t physicalTotalBytes = 0;
    std::int64_t physicalUsedBytes = 0;
    std::int64_t compressedBytes = 0;
    std::int64_t swapTotalBytes = 0;
    std::int64_t swapUsedBytes = 0;
    bool swapEncrypted = false;
    // "normal", "warning" or "critical".
    std::string pressureLevel = "normal";
    bool operator==(const KernelMemoryFigures&) const = default;
};

class KernelMemory {
public:
    virtual ~KernelMemory() = default;
    // A fresh reading on every call; figures that cannot be read are 0 ("normal" for pressure).
    virtual KernelMemoryFigures read() const = 0;
};

// Capacity of the volume on which a path lies, in bytes.
struct VolumeCapacity {
    std::int64_t totalBytes = 0;
    std::int64_t availableBytes = 0;
};

class MountTable {
public:
    virtual ~MountTable() = default;
    // The mount points of this process's view of the file system, in mount order.
    virtual std::vector<std::filesystem::path> mountPoints() const = 0;
    // The capacity of the volume holding `path`; nullopt when it cannot be read.
    virtual std::optional<VolumeCapacity> capacity(const std::filesystem::path& path) const = 0;
};

} // namespace platform
