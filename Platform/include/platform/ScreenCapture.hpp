#pragma once
// Single screenshots of one display, for the picture-in-picture windows. A capture is two steps:
// find the display among the capturable ones (its rectangle on the desktop, in pixels), then grab
// that rectangle. The first step may be reused for a while by the caller; the second is one frame.
//
// Every member may be called from any thread (the application calls them on a worker thread) and
// may block for the time one frame takes.
#include <cstddef>
#include <cstdint>
#include <functional>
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

// A frame lent for the length of one call: rows `stride` pixels apart, each pixel 0x..RRGGBB
// whose top byte means nothing.
struct FrameView {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    const std::uint32_t* pixels = nullptr;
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
    // The same frame lent to `use`, for a caller that reads it once (to scale it down): a
    // platform that can spares copying tens of megabytes into a frame of its own. Returns the
    // platform's message when `use` was not called.
    virtual std::string lend(const CaptureRegion& region, const std::function<void(const FrameView&)>& use) {
        auto shot = grab(region);
        if (!shot.frame)
            return shot.error;
        const CapturedFrame& frame = *shot.frame;
        use(FrameView{frame.width, frame.height, static_cast<std::size_t>(frame.width), frame.pixels.data()});
        return {};
    }
};

} // namespace platform
