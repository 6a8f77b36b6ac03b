#pragma once
// Virtual displays on X11, where the server offers spare outputs (VIRTUAL* or DUMMY*, not
// driven; disconnected ones first): a virtual display takes one such output, gets its own modes and is
// enabled to the right of the desk; releasing it disables the output and removes the modes.
// Where no spare output (with a free CRTC) exists, the runtime reports its display component
// missing, so the capability reads unavailable.
//
// Each live virtual display claims its output with an X selection held by this process's
// connection, so the server itself knows the owner is gone when the process ends in any way.
// A new runtime switches off the outputs that still run one of these modes without an owner.
// When anyone else switches a live display's output off (or the output goes away), the
// display's termination handler is called on the reconfiguration source's thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Linux/X11Session.hpp"
#include "platform/Displays.hpp"
#include "platform/VirtualDisplays.hpp"

namespace platform::native {

struct VirtualOutputWatch;

class RandRVirtualDisplayRuntime : public VirtualDisplayRuntime {
public:
    // Receives the one line that says which leftovers were switched off at start.
    using Report = std::function<void(const std::string& message)>;

    // `reconfiguration` reports the changes that may end a display; without it the runtime
    // never calls a termination handler. `report` gets the start-up line; without one it goes to
    // the application's log at once (which needs the platform services installed).
    explicit RandRVirtualDisplayRuntime(std::shared_ptr<X11Session> session,
                                        std::shared_ptr<DisplayReconfigurationSource> reconfiguration = {},
                                        Report report = {});
    ~RandRVirtualDisplayRuntime() override;

    bool hasComponent(VirtualDisplayComponent component) const override;
    // X11 has no scale per output: an output's desktop is its mode, in pixels. The larger mode of
    // a HiDPI request is offered beside it.
    bool scalesHiDPI() const override { return false; }
    std::optional<VirtualDisplayDescriptor> makeDescriptor() override;
    std::unique_ptr<VirtualDisplay> makeDisplay(const VirtualDisplayDescriptor& descriptor) override;
    std::optional<VirtualDisplaySettings> makeSettings() override;
    std::optional<VirtualDisplayMode> makeMode(std::uint32_t width, std::uint32_t height,
                                               double refreshRate) override;

private:
    void watchReconfiguration();

    std::shared_ptr<X11Session> session_;
    std::shared_ptr<DisplayReconfigurationSource> reconfiguration_;
    std::shared_ptr<VirtualOutputWatch> watch_;
    std::mutex registrationMutex_; // guards the two below
    bool registered_ = false;
    std::uint64_t registrationToken_ = 0;
};

// Whether an output of this name may stand in for a virtual display.
bool isSpareOutputName(std::string_view name);

// The prefix of the names of every mode a virtual display makes.
inline constexpr std::string_view kVirtualModePrefix = "ZelkVirtual-";

// Switches off every output that runs a virtual-display mode with no live owner and removes the
// modes of such outputs; the names of the outputs switched off. Runs when a runtime is made.
std::vector<std::string> releaseAbandonedVirtualOutputs(X11Session& session);

} // namespace platform::native
