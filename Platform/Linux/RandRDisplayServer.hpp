#pragma once
// The display server on X11: RandR outputs that drive a CRTC are the active displays, named by
// their output XID. Identity comes from the EDID property (or from this process's virtual
// displays), the frame from the CRTC (relative to the main display's origin), modes from the
// output's mode list, and a configuration transaction sets CRTC modes, growing or shrinking the
// screen as needed.
#include <memory>
#include <string>
#include <vector>

#include "Platform/Linux/X11Session.hpp"
#include "platform/Displays.hpp"

namespace platform::native {

// An active output as the DDC/CI transport needs it: to find the connector's bus.
struct ActiveOutput {
    DisplayID id = 0;
    std::string name;
    bool isBuiltin = false;
    std::vector<std::uint8_t> edid;
};

class RandRDisplayServer : public DisplayServer {
public:
    explicit RandRDisplayServer(std::shared_ptr<X11Session> session);

    std::optional<std::uint32_t> activeDisplayCount() override;
    std::optional<std::vector<DisplayID>> activeDisplayList(std::uint32_t capacity) override;
    DisplayProperties properties(DisplayID display) override;
    std::optional<DisplayMode> currentMode(DisplayID display) override;
    std::optional<std::vector<DisplayMode>> allModes(DisplayID display) override;
    std::unique_ptr<DisplayConfiguration> beginConfiguration() override;

    // The active outputs in list order, with their connector names and EDID data; nullopt when
    // the server does not answer.
    std::optional<std::vector<ActiveOutput>> activeOutputs();

private:
    std::shared_ptr<X11Session> session_;
};

// A platform mode from a RandR mode: logical and pixel sizes are the mode's size.
DisplayMode displayModeFrom(const RandRModeInfo& mode);

} // namespace platform::native
