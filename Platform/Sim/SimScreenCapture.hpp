#pragma once
// Capturable frames of the simulated desk. Each display shows a test pattern of its own: a ground
// colour drawn from its identifier with darker 64-pixel checker squares, so a test can tell which
// display a frame came from and whether it was scaled. Failures can be scripted; lookups and grabs
// are counted.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ScreenCapture.hpp"

namespace platform::sim {

class SimScreenCapture : public ScreenCapture {
public:
    explicit SimScreenCapture(std::weak_ptr<DisplayServer> displays);

    CaptureLookup findDisplay(DisplayID display) override;
    CaptureShot grab(const CaptureRegion& region) override;

    // The colour of a display's pattern outside the checker squares (0xAARRGGBB).
    static std::uint32_t groundColor(DisplayID display);
    // The pattern at one pixel of a display's frame.
    static std::uint32_t patternPixel(DisplayID display, int x, int y);

    void setLookupError(std::optional<std::string> message);
    void setGrabError(std::optional<std::string> message);
    int lookupCount() const;
    int grabCount() const;

private:
    std::weak_ptr<DisplayServer> displays_;
    mutable std::mutex mutex_;
    std::optional<std::string> lookupError_;
    std::optional<std::string> grabError_;
    int lookups_ = 0;
    int grabs_ = 0;
};

} // namespace platform::sim
