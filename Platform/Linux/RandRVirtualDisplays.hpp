#pragma once
// Virtual displays on X11, where the server offers spare outputs (VIRTUAL* or DUMMY*, not
// driven; disconnected ones first): a virtual display takes one such output, gets its own modes and is
// enabled to the right of the desk; releasing it disables the output and removes the modes.
// Where no spare output (with a free CRTC) exists, the runtime reports its display component
// missing, so the capability reads unavailable.
#include <memory>

#include "Platform/Linux/X11Session.hpp"
#include "platform/VirtualDisplays.hpp"

namespace platform::native {

class RandRVirtualDisplayRuntime : public VirtualDisplayRuntime {
public:
    explicit RandRVirtualDisplayRuntime(std::shared_ptr<X11Session> session);

    bool hasComponent(VirtualDisplayComponent component) const override;
    std::optional<VirtualDisplayDescriptor> makeDescriptor() override;
    std::unique_ptr<VirtualDisplay> makeDisplay(const VirtualDisplayDescriptor& descriptor) override;
    std::optional<VirtualDisplaySettings> makeSettings() override;
    std::optional<VirtualDisplayMode> makeMode(std::uint32_t width, std::uint32_t height,
                                               double refreshRate) override;

private:
    std::shared_ptr<X11Session> session_;
};

// Whether an output of this name may stand in for a virtual display.
bool isSpareOutputName(std::string_view name);

} // namespace platform::native
