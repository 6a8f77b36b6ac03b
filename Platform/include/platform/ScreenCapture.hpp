#pragma once
// Single screenshots of one display, for the picture-in-picture windows. A capture is two steps:
// find the display among the capturable ones (its rectangle on the desktop, in pixels), then grab
// that rectangle. The first step may be reused for a while by the caller; the second is one frame.
//
// Both members may be called from any thread (the application calls them on a worker thread) and
// may block for the time one frame takes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Displays.hpp"

namespace platform {

// An opaque frame, one 32-bit 0xAARRGGBB value per pixel (alpha 0xFF), row after row.
struct CapturedFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// Where a display can be captured: its rectangle in desktop pixels.
struct CaptureRegion {
    DisplayID display = 0;
    DisplayRect rect;
};

struct CaptureLookup {
    // Absent with an empty error: no capturable display has that identifier.
    std::optional<CaptureRegion> region;
    // Set when the platform could not list the capturable displays at all.
    std::optional<std::string> error;
};

struct CaptureShot {
    std::optional<CapturedFrame> frame;
    std::string error; // the platform's message when `frame` is absent
};

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    virtual CaptureLookup findDisplay(DisplayID display) = 0;
    // One frame of the region at its full size, the pointer drawn in where the platform can.
    virtual CaptureShot grab(const CaptureRegion& region) = 0;
};

} // namespace platform
