#pragma once
// Single frames of one display for one picture-in-picture window, scaled to suit the window.
// The display's capture region (the "filter") is looked up at most once every 4 s while frames
// succeed. Operations may be called from any thread: the window captures on a worker thread while
// the main thread may invalidate the cached region; the cache is guarded, the grab itself is not
// serialised against it (the window's loop never starts a second capture before the first returns).
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Executor.hpp"
#include "platform/ScreenCapture.hpp"

inline constexpr const char* kPIPErrorDomain = "com.vantelo.zelkdisplay.pip";
// Failures of the platform's capture itself, passed on with its message.
inline constexpr const char* kPlatformCaptureDomain = "platform.screen-capture";

struct PIPCaptureError {
    std::string domain;
    int code = 0;
    std::string message;
};

struct PIPOutputSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PIPOutputSize&, const PIPOutputSize&) = default;
};

struct PIPCaptureResult {
    // The scaled frame (0xAARRGGBB, opaque), present on success.
    std::optional<platform::CapturedFrame> image;
    // The display's size as the lookup reported it (not the frame's).
    double displayWidth = 0;
    double displayHeight = 0;
    std::optional<PIPCaptureError> error;
};

class DisplayPIPFrameCapturer {
public:
    static constexpr auto kFilterReuse = std::chrono::seconds(4);

    DisplayPIPFrameCapturer(std::uint32_t targetDisplayID, std::shared_ptr<platform::ScreenCapture> capture,
                            std::shared_ptr<platform::Clock> clock);

    std::uint32_t targetDisplayID() const { return targetDisplayID_; }

    // A new number drops the cached region; the same number changes nothing. On X11 a screenshot
    // cannot leave one window out, so the number only decides when the region is looked up again.
    void setExcludedWindowID(std::uint32_t windowID);
    void invalidateFilter();
    PIPCaptureResult captureFrame(double targetWidth, double targetHeight);
    // Gives back a frame of this capturer once its pixels were copied: the next frame is written
    // into its memory instead of fresh pages, which cost more than the scaling where faults are dear.
    void recycle(platform::CapturedFrame frame);

    // Width from the rounded target width (320...1280), height from the display's aspect ratio
    // (0.5625 without a size) times that width, rounded, 180...860. The target height is unused.
    static PIPOutputSize outputSize(double targetWidth, double displayWidth, double displayHeight);

    // Whether a region is cached now (for tests and the log).
    bool hasCachedFilter() const;

private:
    const std::uint32_t targetDisplayID_;
    std::shared_ptr<platform::ScreenCapture> capture_;
    std::shared_ptr<platform::Clock> clock_;
    mutable std::mutex mutex_;
    std::optional<platform::CaptureRegion> cachedFilter_;
    double cachedWidth_ = 0;
    double cachedHeight_ = 0;
    std::optional<platform::MonotonicTime> lastFilterRefresh_; // absent: the distant past
    std::uint32_t excludedWindowID_ = 0;
    std::vector<std::uint32_t> spare_; // pixels given back, for the next frame
};

// Scales `source` to fit `width` × `height` with its aspect ratio kept, centred on black. Each
// output pixel is the area-weighted mean of the source pixels it covers (a box filter), which
// keeps thin lines and text legible when a large display shrinks to a small window.
// `storage` becomes the frame's pixels, its capacity reused.
platform::CapturedFrame scaleFrameToFit(const platform::FrameView& source, int width, int height,
                                        std::vector<std::uint32_t> storage = {});
platform::CapturedFrame scaleFrameToFit(const platform::CapturedFrame& source, int width, int height);
