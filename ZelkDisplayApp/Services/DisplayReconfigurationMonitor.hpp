#pragma once
// Turns the platform's burst of display reconfiguration callbacks into one event, delivered on
// the main thread once no callback has arrived for the debounce interval. The event carries the
// last callback's display and flags, and is a topology change when any callback of the burst
// added, removed, enabled, disabled, mirrored or unmirrored a display or changed the desktop's
// shape. "Begin configuration" notices are ignored.
//
// The platform callback holds only a weak reference to the monitor's state, so the monitor can
// be destroyed while callbacks arrive; destruction stops the monitor first.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Displays.hpp"
#include "platform/Executor.hpp"

struct DisplayReconfigurationEvent {
    std::uint32_t displayID = 0;
    std::uint32_t flags = 0;
    bool isTopologyMutation = false;
    std::string flagDescription;

    friend bool operator==(const DisplayReconfigurationEvent&, const DisplayReconfigurationEvent&) = default;
};

class DisplayReconfigurationMonitor {
public:
    using Handler = std::function<void(const DisplayReconfigurationEvent&)>;

    // add, remove, enabled, disabled, mirror, unMirror, desktopShapeChanged.
    static constexpr std::uint32_t topologyMutationMask = 0x1F30;

    // With the installed platform's reconfiguration source and main executor.
    static std::shared_ptr<DisplayReconfigurationMonitor> create(double debounceSeconds);
    static std::shared_ptr<DisplayReconfigurationMonitor>
    create(double debounceSeconds, std::shared_ptr<platform::DisplayReconfigurationSource> source,
           std::shared_ptr<platform::MainExecutor> executor);

    ~DisplayReconfigurationMonitor();
    DisplayReconfigurationMonitor(const DisplayReconfigurationMonitor&) = delete;
    DisplayReconfigurationMonitor& operator=(const DisplayReconfigurationMonitor&) = delete;

    // Stores the handler and registers with the platform once; a second start only swaps the
    // handler. A failed registration keeps the handler, and a later start tries again.
    void start(Handler onReconfiguration);
    // Cancels the pending delivery, drops the handler and unregisters. A waiting event stays.
    void stop();

    // "add,remove", "setMode", or "raw(64)" when no known flag is set.
    static std::string describeFlags(std::uint32_t flags);

private:
    struct State;
    DisplayReconfigurationMonitor(double debounceSeconds,
                                  std::shared_ptr<platform::DisplayReconfigurationSource> source,
                                  std::shared_ptr<platform::MainExecutor> executor);
    static void handleRawCallback(const std::shared_ptr<State>& state, std::uint32_t displayID,
                                  std::uint32_t flags);
    // On the main thread: starts the debounce of the burst that reached `generation`.
    static void scheduleDelivery(const std::shared_ptr<State>& state, std::uint64_t generation);
    static void deliver(const std::shared_ptr<State>& state, std::uint64_t generation);

    std::shared_ptr<State> state_;
};
