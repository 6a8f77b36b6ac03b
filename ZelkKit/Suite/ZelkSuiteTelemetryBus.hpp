#pragma once
// The telemetry bus: members publish their live state as small JSON files in one folder of the
// user (Vantelo/SuiteTelemetry in the Application Support folder) and read each other's files
// when they need them, accepting a record only while it is fresh (recent, and its sender still
// running). Two session-wide notifications tie them together: "telemetry updated", rung after a
// publication so peers re-read at once, and the dock-hover target of a dragged focus panel.
//
// Nothing here reports an error: a failed read is no record, a failed write is dropped.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZelkKit/Suite/ZelkFocusTaskLiveStatus.hpp"
#include "ZelkKit/Suite/ZelkLiveActivityTile.hpp"
#include "ZelkKit/Suite/ZelkMixerMusicLiveStatus.hpp"
#include "ZelkKit/Suite/ZelkPulseKillLiveStatus.hpp"
#include "ZelkKit/Suite/ZelkRAMLiveStatus.hpp"
#include "ZelkKit/Suite/ZelkSuiteApp.hpp"
#include "ZelkKit/Suite/ZelkVirtualMemorySummary.hpp"

class ZelkSuiteTelemetryBus {
public:
    static constexpr std::string_view telemetryUpdatedNotification = "com.vantelo.suite.telemetryUpdated";
    static constexpr std::string_view focusDockHoverNotification = "com.vantelo.suite.focusDockHover";
    // The RAM member's status older (or newer) than this does not go into the memory summary.
    static constexpr double memorySummaryMaxAgeSeconds = 18;

    // The process-wide bus on the default folder, made once on first use.
    static ZelkSuiteTelemetryBus& shared();
    // A bus on `baseDirectory` used as it is (nothing appended), or on the default folder.
    // Creates nothing on disk.
    explicit ZelkSuiteTelemetryBus(std::optional<std::filesystem::path> baseDirectory = {});

    const std::filesystem::path& baseDirectory() const { return baseDirectory_; }
    // The live-status file of a member ("zelkram-live.json"); nullopt for the members that have
    // none (all but RAM, Pulse, Kill, Mixer, Music, Focus and Task).
    std::optional<std::filesystem::path> statusPath(ZelkSuiteApp app) const;
    // "LiveTiles/<lower-case name>.json".
    std::filesystem::path liveTilePath(ZelkSuiteApp app) const;

    // Publishing replaces the member's file atomically. With `notifyPeers`, the update
    // notification is rung afterwards, even when the record could not be written.
    void publishRAMStatus(const ZelkRAMLiveStatus& status, bool notifyPeers = true);
    void publishPulseStatus(const ZelkPulseLiveStatus& status); // never rings
    void publishKillStatus(const ZelkKillLiveStatus& status);   // never rings
    void publishMixerStatus(const ZelkMixerLiveStatus& status, bool notifyPeers = true);
    void publishMusicStatus(const ZelkMusicLiveStatus& status, bool notifyPeers = true);
    void publishFocusStatus(const ZelkFocusLiveStatus& status, bool notifyPeers = true);
    void publishTaskStatus(const ZelkTaskLiveStatus& status, bool notifyPeers = true);
    // A tile that cannot be encoded is neither written nor announced.
    void publishLiveTile(const ZelkLiveActivityTile& tile, bool notifyPeers = true);

    // The member's record when its file reads, decodes and is fresh.
    std::optional<ZelkRAMLiveStatus> readRAMStatus(zelk::SystemTime now, double maxAgeSeconds) const;
    std::optional<ZelkPulseLiveStatus> readPulseStatus(zelk::SystemTime now, double maxAgeSeconds) const;
    std::optional<ZelkKillLiveStatus> readKillStatus(zelk::SystemTime now, double maxAgeSeconds) const;
    std::optional<ZelkMixerLiveStatus> readMixerStatus(zelk::SystemTime now, double maxAgeSeconds) const;
    std::optional<ZelkMusicLiveStatus> readMusicStatus(zelk::SystemTime now, double maxAgeSeconds) const;
    std::optional<ZelkFocusLiveStatus> readFocusStatus(zelk::SystemTime now, double maxAgeSeconds) const;
    std::optional<ZelkTaskLiveStatus> readTaskStatus(zelk::SystemTime now, double maxAgeSeconds) const;
    // Every fresh tile of the "LiveTiles" folder (files ending in ".json", any case, not hidden),
    // highest priority first, then newest first, then in listing order. A tile is taken as its
    // content says, whatever its file is called.
    std::vector<ZelkLiveActivityTile> readLiveTiles(zelk::SystemTime now, double maxAgeSeconds) const;

    // The memory summary: the kernel's figures, merged with the RAM member's status while it is
    // fresh within `memorySummaryMaxAgeSeconds`, else with the mounted sparse disks of its pools.
    ZelkVirtualMemorySummary readVirtualMemorySummary(zelk::SystemTime now) const;

    // Removes the member's live-status file (nothing for members without one) or tile file.
    void clearStatus(ZelkSuiteApp app) const;
    void clearLiveTile(ZelkSuiteApp app) const;

    // Calls `handler` on the main executor at every update notification. Returns the token of the
    // distributed notifications; stop with platform::services().distributedNotifications->
    // removeObserver(token).
    static std::uint64_t observeTelemetryUpdates(std::function<void()> handler);
    // Calls `handler` on the main executor with "mini", "studio" or nullopt (any other object).
    static std::uint64_t
    observeFocusDockHover(std::function<void(const std::optional<std::string>&)> handler);
    // Announces the docking target a dragged panel hovers over; nullopt is sent as "none".
    static void postFocusDockHoverTarget(const std::optional<std::string>& target);
    // "mini" when the mini target qualifies, else "studio" when the studio target does, else
    // nullopt. A target qualifies when both rectangles are more than 1 wide and high and the target
    // holds the dragged frame's centre or covers at least 22 % of its area.
    static std::optional<std::string> detectDockDropTarget(const ZelkRect& draggedFrame,
                                                           const std::optional<ZelkRect>& miniTarget,
                                                           const std::optional<ZelkRect>& studioTarget);

    // True for an identifier above 0 whose process exists (also when it belongs to another user).
    static bool isPIDAlive(std::int32_t pid);

private:
    void writeRecord(ZelkSuiteApp app, const std::optional<std::string>& bytes) const;
    std::optional<std::string> readRecord(ZelkSuiteApp app) const;
    static void ringUpdate();

    std::filesystem::path baseDirectory_;
};
