/*
 * Answers capture requests for the simulated desk with computed checker frames. A caller looks a
 * display up to get a region with its bounds, then grabs that region; the pixels depend on the
 * display's identifier and the region's size, not its position. The mutex guards the counters and
 * scripted errors, and is released before the display server is asked or pixels are made.
 */
#include "Platform/Sim/SimScreenCapture.hpp"

#include <algorithm>
#include <cmath>

namespace platform::sim {

namespace {
constexpr int kSquare = 64; // the checker squares' side, in pixels
} // namespace

SimScreenCapture::SimScreenCapture(std::weak_ptr<DisplayServer> displays) : displays_(std::move(displays)) {}

CaptureLookup SimScreenCapture::findDisplay(DisplayID display) {
    {
        std::lock_guard lock(mutex_);
        // Counted before the scripted error is checked, so failed lookups count too, as failed
        // grabs do.
        ++lookups_;
        if (lookupError_)
            return CaptureLookup{std::nullopt, lookupError_};
    }
    auto server = displays_.lock();
    // A desk that is gone and a display not in the list both give an empty lookup without an
    // error; a list that cannot be read gives a message.
    if (!server)
        return {};
    auto list = server->activeDisplayList(64);
    if (!list)
        return CaptureLookup{std::nullopt, std::string("The simulated desk gave no display list.")};
    if (std::find(list->begin(), list->end(), display) == list->end())
        return {};
    return CaptureLookup{CaptureRegion{display, server->properties(display).bounds}, std::nullopt};
}

CaptureShot SimScreenCapture::grab(const CaptureRegion& region) {
    {
        std::lock_guard lock(mutex_);
        ++grabs_;
        if (grabError_)
            return CaptureShot{std::nullopt, *grabError_};
    }
    // Negative sizes become 0 and fractions round to the nearest pixel, so 1439.6 gives 1440 and
    // 0.4 gives the error below.
    const int width = static_cast<int>(std::lround(std::max(0.0, region.rect.width)));
    const int height = static_cast<int>(std::lround(std::max(0.0, region.rect.height)));
    if (width == 0 || height == 0)
        return CaptureShot{std::nullopt, "The display has no pixels to capture."};
    // patternPixel's squares, laid down a run of a square's width at a time: a 4K frame costs a
    // few thousand fills instead of millions of calls.
    const std::uint32_t light = patternPixel(region.display, 0, 0);
    // Square (1, 0) has an odd sum, so this is the darker colour.
    const std::uint32_t dark = patternPixel(region.display, kSquare, 0);
    CapturedFrame frame{width, height, {}};
    frame.pixels.reserve(static_cast<std::size_t>(width) * height);
    // The last run is cut at the edge: a row 100 pixels wide is filled with 64 and then 36.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; x += kSquare)
            frame.pixels.insert(frame.pixels.end(), static_cast<std::size_t>(std::min(kSquare, width - x)),
                                ((x / kSquare) + (y / kSquare)) % 2 == 0 ? light : dark);
    return CaptureShot{std::move(frame), {}};
}

std::uint32_t SimScreenCapture::groundColor(DisplayID display) {
    // A cheap integer hash spreads neighbouring identifiers over clearly different colours.
    std::uint32_t h = display * 2654435761u;
    // Each channel lands between 64 and 191, so the halved squares (32 to 95) stay distinct from
    // black.
    const std::uint32_t r = 64 + ((h >> 24) & 0x7F);
    const std::uint32_t g = 64 + ((h >> 16) & 0x7F);
    const std::uint32_t b = 64 + ((h >> 8) & 0x7F);
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

std::uint32_t SimScreenCapture::patternPixel(DisplayID display, int x, int y) {
    const std::uint32_t ground = groundColor(display);
    if (((x / kSquare) + (y / kSquare)) % 2 == 0)
        return ground;
    // Halves all three channels in one shift; the mask drops the bit each channel would pass to
    // its lower neighbour.
    return 0xFF000000u | ((ground >> 1) & 0x7F7F7F);
}

void SimScreenCapture::setLookupError(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    lookupError_ = std::move(message);
}

void SimScreenCapture::setGrabError(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    grabError_ = std::move(message);
}

int SimScreenCapture::lookupCount() const {
    std::lock_guard lock(mutex_);
    return lookups_;
}

int SimScreenCapture::grabCount() const {
    std::lock_guard lock(mutex_);
    return grabs_;
}

} // namespace platform::sim
