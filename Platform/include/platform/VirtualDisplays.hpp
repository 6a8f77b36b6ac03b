#pragma once
// Virtual displays: displays that exist only in software but that the display server lists and
// treats like connected monitors. A display exists while its VirtualDisplay object lives.
//
// The runtime is made of four components (descriptor, settings, mode, display); a platform may
// lack any of them, and callers probe with hasComponent before they create anything. Each
// make...() may refuse (the platform could not allocate the object) and then gives nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Displays.hpp"

namespace platform {

enum class VirtualDisplayComponent { descriptor, settings, mode, display };

// A CIE 1931 chromaticity coordinate.
struct Chromaticity {
    double x = 0;
    double y = 0;
    friend bool operator==(const Chromaticity&, const Chromaticity&) = default;
};

// The identity and limits of a display to be created. A platform uses what it supports and
// ignores the rest.
struct VirtualDisplayDescriptor {
    std::string name;
    std::uint32_t vendorID = 0;
    std::uint32_t productID = 0;
    std::uint32_t serialNumber = 0;
    std::uint32_t maxPixelsWide = 0;
    std::uint32_t maxPixelsHigh = 0;
    double widthMillimeters = 0;
    double heightMillimeters = 0;
    Chromaticity whitePoint;
    Chromaticity redPrimary;
    Chromaticity greenPrimary;
    Chromaticity bluePrimary;
    // Called on the runtime's own thread when the platform ends the display by itself (never
    // when the owner releases it). Must not block; it should hand its work to the main thread.
    std::function<void()> terminationHandler;
};

// One mode a virtual display offers: its size in pixels and its refresh rate.
struct VirtualDisplayMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double refreshRate = 0;
    friend bool operator==(const VirtualDisplayMode&, const VirtualDisplayMode&) = default;
};

struct VirtualDisplaySettings {
    bool hiDPI = false;
    std::vector<VirtualDisplayMode> modes; // the first is the one the display starts in
};

// A created virtual display. Destroying the object removes the display from the display server.
class VirtualDisplay {
public:
    virtual ~VirtualDisplay() = default;
    // Gives the display its modes; false when the platform rejects them.
    virtual bool applySettings(const VirtualDisplaySettings& settings) = 0;
    // The display's identifier in the display server; 0 when it has none (not working).
    virtual DisplayID displayID() const = 0;
};

class VirtualDisplayRuntime {
public:
    virtual ~VirtualDisplayRuntime() = default;
    virtual bool hasComponent(VirtualDisplayComponent component) const = 0;
    // Whether a HiDPI display backs each point with 2 × 2 pixels. Where it does not, a display's
    // desktop is as many pixels as its mode, and a HiDPI request gets a display of its size.
    virtual bool scalesHiDPI() const { return true; }

    // An empty descriptor to fill in; nothing when the platform cannot make one.
    virtual std::optional<VirtualDisplayDescriptor> makeDescriptor() = 0;
    // Creates the display from a filled descriptor; nullptr when the platform refuses.
    virtual std::unique_ptr<VirtualDisplay> makeDisplay(const VirtualDisplayDescriptor& descriptor) = 0;
    // Empty settings to fill in; nothing when the platform cannot make them.
    virtual std::optional<VirtualDisplaySettings> makeSettings() = 0;
    // A mode of that size and rate; nothing when the platform cannot make it.
    virtual std::optional<VirtualDisplayMode> makeMode(std::uint32_t width, std::uint32_t height,
                                                       double refreshRate) = 0;
};

} // namespace platform
