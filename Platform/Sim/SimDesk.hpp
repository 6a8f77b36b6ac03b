#pragma once
// The simulated desk: every display service of the platform, in memory and deterministic.
//
// - Display server: the scenario's displays in order, their identity, frames and modes; a
//   configuration transaction that switches modes (and can be told to refuse).
// - Gamma tables and the built-in backlight, recorded for inspection.
// - DDC/CI: one SimDDCMonitor per monitor that speaks it, listed in the order of the active
//   displays with an empty slot for a display without a bus.
// - Reconfiguration callbacks, fired by mode changes, connects, disconnects and virtual displays.
//   The calling thread stands in for the platform's thread: with immediate delivery (the default)
//   the callbacks run inside the call that caused them, after the desk's lock is released; with
//   queued delivery they wait until the test calls deliverPendingEvents().
// - A virtual-display runtime whose displays join the display list (to the right of the desk)
//   once their settings are applied and leave it when released or ended by the platform.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Sim/SimDDCMonitor.hpp"
#include "Platform/Sim/SimDeskScenario.hpp"
#include "platform/Services.hpp"

namespace platform::sim {

class SimDesk : public DisplayServer,
                public GammaTables,
                public BuiltinBacklight,
                public DDCTransport,
                public DisplayReconfigurationSource,
                public VirtualDisplayRuntime,
                public std::enable_shared_from_this<SimDesk> {
public:
    static std::shared_ptr<SimDesk> create(SimScenario scenario = SimScenario::builtInDefault());
    // Fills the display members of `services` with this desk.
    void install(Services& services);

    // DisplayServer
    std::optional<std::uint32_t> activeDisplayCount() override;
    std::optional<std::vector<DisplayID>> activeDisplayList(std::uint32_t capacity) override;
    DisplayProperties properties(DisplayID display) override;
    std::optional<DisplayMode> currentMode(DisplayID display) override;
    std::optional<std::vector<DisplayMode>> allModes(DisplayID display) override;
    std::unique_ptr<DisplayConfiguration> beginConfiguration() override;

    // GammaTables
    DisplayStatus setTransferTables(DisplayID display, std::span<const float> red,
                                    std::span<const float> green, std::span<const float> blue) override;
    void restoreSystemColor() override;
    DisplayStatus scaleSystemColor(DisplayID display, float factor) override;
    void restoreSystemColor(DisplayID display) override;

    // BuiltinBacklight
    BacklightReading brightness(DisplayID display) override;
    DisplayStatus setBrightness(DisplayID display, float value) override;

    // DDCTransport
    std::optional<std::vector<DDCServiceRecord>> matchServices() override;

    // DisplayReconfigurationSource
    Registration registerCallback(Callback callback) override;
    void removeCallback(std::uint64_t token) override;

    // VirtualDisplayRuntime
    bool hasComponent(VirtualDisplayComponent component) const override;
    std::optional<VirtualDisplayDescriptor> makeDescriptor() override;
    std::unique_ptr<VirtualDisplay> makeDisplay(const VirtualDisplayDescriptor& descriptor) override;
    std::optional<VirtualDisplaySettings> makeSettings() override;
    std::optional<VirtualDisplayMode> makeMode(std::uint32_t width, std::uint32_t height,
                                               double refreshRate) override;

    // --- Scripting and inspection ---------------------------------------------------------------

    // Refusals the desk is told to make; zero statuses mean "works".
    struct Failures {
        bool activeCount = false;        // activeDisplayCount gives nothing
        bool activeList = false;         // activeDisplayList gives nothing
        bool beginConfiguration = false; // no transaction
        DisplayStatus configureStatus = kDisplaySuccess;
        DisplayStatus completeStatus = kDisplaySuccess;
        DisplayStatus registerStatus = kDisplaySuccess;
        bool ddcEnumeration = false; // matchServices gives nothing
        DisplayStatus gammaStatus = kDisplaySuccess;
        DisplayStatus backlightReadStatus = kDisplaySuccess;
        DisplayStatus backlightWriteStatus = kDisplaySuccess;
    };
    void setFailures(const Failures& failures);

    // What the virtual-display runtime lacks or refuses.
    struct VirtualScript {
        std::set<VirtualDisplayComponent> missing;
        bool refuseDescriptor = false;
        bool refuseDisplay = false;
        bool refuseSettings = false;
        std::set<std::pair<std::uint32_t, std::uint32_t>> refusedModeSizes;
        bool rejectSettings = false; // applySettings answers false
        bool zeroDisplayID = false;  // displayID answers 0
    };
    void setVirtualScript(VirtualScript script);

    std::shared_ptr<SimDDCMonitor> monitor(DisplayID display) const;
    std::vector<DisplayID> displayIDs() const;

    // Attaches a display at the end of the list; fires begin, then add|enabled for it.
    void connect(SimDisplaySetup display);
    // Detaches a display; fires begin, then remove|disabled for it.
    void disconnect(DisplayID display);
    // A callback as the platform would send it.
    void fireReconfiguration(DisplayID display, std::uint32_t flags);

    enum class EventDelivery { immediate, queued };
    void setEventDelivery(EventDelivery delivery);
    std::vector<std::pair<DisplayID, std::uint32_t>> pendingEvents() const;
    // Runs the queued callbacks on the calling thread (the platform's thread); returns how many.
    std::size_t deliverPendingEvents();
    std::size_t registeredCallbackCount() const;

    struct GammaCall {
        DisplayID display = 0;
        std::vector<float> red, green, blue;
    };
    std::vector<GammaCall> gammaCalls() const;
    int restoreCount() const;
    // The calls on one display's own ramps, in order: a factor for each scaleSystemColor, none for
    // each restoreSystemColor of that display.
    struct OwnColorCall {
        DisplayID display = 0;
        std::optional<float> scale;
        bool operator==(const OwnColorCall&) const = default;
    };
    std::vector<OwnColorCall> ownColorCalls() const;
    std::vector<std::pair<DisplayID, float>> backlightWrites() const;
    void setBacklightLevel(DisplayID display, float value);

    struct ModeChange {
        DisplayID display = 0;
        DisplayMode mode;
        DisplayConfigureOption option = DisplayConfigureOption::permanently;
    };
    std::vector<ModeChange> modeChanges() const;

    // Virtual displays: descriptors and settings the runtime was given, objects alive, and a
    // termination by the platform (removes the display, then calls its termination handler).
    std::vector<VirtualDisplayDescriptor> createdDescriptors() const;
    std::vector<VirtualDisplaySettings> appliedSettings() const;
    std::size_t liveVirtualDisplayCount() const;
    bool terminateVirtualDisplay(DisplayID display);

private:
    friend class SimConfiguration;
    friend class SimVirtualDisplay;

    explicit SimDesk(SimScenario scenario);

    struct DisplayState {
        SimDisplaySetup setup;
        std::shared_ptr<SimDDCMonitor> monitor;
        bool isVirtual = false;
    };
    struct VirtualState {
        VirtualDisplayDescriptor descriptor;
        bool listed = false; // in the display list
        bool ended = false;  // released or terminated: never listed again
        bool alive = true;   // its VirtualDisplay object exists
    };
    using Event = std::pair<DisplayID, std::uint32_t>;

    void addDisplayLocked(SimDisplaySetup setup, bool isVirtual);
    DisplayState* findLocked(DisplayID display);
    const DisplayState* findLocked(DisplayID display) const;
    bool isMainLocked(const DisplayState& state) const;
    // Queues the events; the caller delivers them once the lock is released.
    void emitLocked(std::vector<Event> events);
    void deliverIfImmediate();
    DisplayStatus applyConfiguration(const std::vector<std::pair<DisplayID, DisplayMode>>& staged,
                                     DisplayConfigureOption option);
    DisplayStatus stageMode(DisplayID display, const DisplayMode& mode);
    bool applyVirtualSettings(DisplayID display, const VirtualDisplaySettings& settings);
    DisplayID virtualDisplayID(DisplayID display) const;
    void releaseVirtual(DisplayID display);

    mutable std::mutex mutex_;
    std::vector<DisplayState> displays_;
    Failures failures_;
    VirtualScript virtualScript_;
    std::map<DisplayID, VirtualState> virtuals_;
    DisplayID nextVirtualID_ = 0x100;

    std::vector<Event> pending_;
    EventDelivery delivery_ = EventDelivery::immediate;
    // Held while callbacks run so that removeCallback waits for a running one.
    mutable std::recursive_mutex callbackMutex_;
    std::map<std::uint64_t, std::shared_ptr<Callback>> callbacks_;
    std::uint64_t nextToken_ = 1;

    std::vector<GammaCall> gammaCalls_;
    int restoreCount_ = 0;
    std::vector<OwnColorCall> ownColorCalls_;
    std::vector<std::pair<DisplayID, float>> backlightWrites_;
    std::vector<ModeChange> modeChanges_;
    std::vector<VirtualDisplayDescriptor> descriptors_;
    std::vector<VirtualDisplaySettings> settings_;
};

} // namespace platform::sim
