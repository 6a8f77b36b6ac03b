#pragma once
// A plain copy of what the X server's RandR extension reports (outputs, CRTCs, modes, the
// primary output and the screen), and the pure rules built on it: which outputs are active
// displays, which one is main, refresh rates from mode timings, monitor identity from EDID, and
// the change flags between two states. No X11 header is included here, so the rules are testable
// without a server.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Displays.hpp"

namespace platform::native {

struct RandRModeInfo {
    std::uint32_t id = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t dotClock = 0; // Hz
    std::uint32_t hTotal = 0;
    std::uint32_t vTotal = 0;
    bool doubleScan = false;
    bool interlace = false;
    std::string name;
};

struct RandRCrtcInfo {
    std::uint32_t id = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0; // as placed on the screen (rotation applied)
    std::uint32_t height = 0;
    std::uint32_t mode = 0; // 0: the CRTC is off
    std::uint16_t rotation = 1;
    std::vector<std::uint32_t> outputs;
};

struct RandROutputInfo {
    std::uint32_t id = 0;
    std::string name;
    bool connected = false;
    std::uint32_t crtc = 0; // 0: not driven
    std::vector<std::uint32_t> modes;
    std::vector<std::uint32_t> crtcs; // the CRTCs that can drive it
    std::vector<std::uint8_t> edid;   // empty when the output has none (or it was not read)
};

struct RandRSnapshot {
    std::vector<RandROutputInfo> outputs; // resource order
    std::vector<RandRCrtcInfo> crtcs;
    std::vector<RandRModeInfo> modes;
    std::uint32_t primary = 0;
    std::int32_t screenWidth = 0;
    std::int32_t screenHeight = 0;
    std::int32_t screenWidthMM = 0;
    std::int32_t screenHeightMM = 0;
    std::int32_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;

    const RandROutputInfo* output(std::uint32_t id) const;
    const RandRCrtcInfo* crtc(std::uint32_t id) const;
    const RandRModeInfo* mode(std::uint32_t id) const;
    // The CRTC that drives `output` with a mode; nullptr when the output is not active.
    const RandRCrtcInfo* activeCrtc(const RandROutputInfo& output) const;
    // Outputs driven by a CRTC with a mode, in resource order: the active displays.
    std::vector<const RandROutputInfo*> activeOutputs() const;
    // The primary output when it is active, else the first active output placed at (0, 0);
    // 0 when neither exists.
    std::uint32_t mainOutput() const;
};

// Vertical refresh from the mode's timings; 0 when the timings do not tell.
double refreshRate(const RandRModeInfo& mode);

// eDP, LVDS and DSI connectors are the laptop's own panel ("eDP-1", "eDP1", "LVDS-1", "DSI-1").
bool isBuiltinConnectorName(std::string_view name);

// What the monitor says about itself in its EDID base block.
struct EdidIdentity {
    std::uint32_t vendor = 0;        // manufacturer id, bytes 8-9 as a big-endian number
    std::uint32_t product = 0;       // bytes 10-11, little-endian
    std::uint32_t serial = 0;        // bytes 12-15, little-endian
    std::optional<std::string> name; // the monitor-name descriptor, printable ASCII, trimmed
};
// nullopt when the bytes are not an EDID base block (too short or wrong header).
std::optional<EdidIdentity> parseEdid(std::span<const std::uint8_t> edid);

// The reconfiguration callbacks that turn `before` into `after`: one (display, flags) pair per
// display that appeared, disappeared, moved, changed mode, became main, or entered or left a
// mirror set. Every pair carries the desktop-shape flag when the union of the displays changed.
// Removals come first, then the displays of `after` in resource order.
std::vector<std::pair<DisplayID, std::uint32_t>> reconfigurationChanges(const RandRSnapshot& before,
                                                                        const RandRSnapshot& after);

} // namespace platform::native
