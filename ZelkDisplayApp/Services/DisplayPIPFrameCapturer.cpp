#include "ZelkDisplayApp/Services/DisplayPIPFrameCapturer.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Rounds halves away from zero, as the window sizes are specified.
double roundHalfAway(double value) { return std::round(value); }

int clampToInt(double value, int low, int high) {
    if (!(value >= low)) // also NaN
        return low;
    if (value > high)
        return high;
    return static_cast<int>(value);
}

PIPCaptureError pipError(int code, std::string message) {
    return PIPCaptureError{kPIPErrorDomain, code, std::move(message)};
}

// For each output coordinate the source span it covers, as (first index, weights of each source
// index from there). Weights of one output sum to 1.
struct Span {
    int first = 0;
    std::vector<float> weights;
};

std::vector<Span> boxSpans(int sourceLength, int outputLength) {
    std::vector<Span> spans(static_cast<std::size_t>(outputLength));
    const double scale = static_cast<double>(sourceLength) / outputLength;
    for (int i = 0; i < outputLength; ++i) {
        const double begin = i * scale;
        const double end = std::min<double>(sourceLength, (i + 1) * scale);
        Span& span = spans[static_cast<std::size_t>(i)];
        span.first = std::min(sourceLength - 1, static_cast<int>(std::floor(begin)));
        const int last = std::max(span.first, std::min(sourceLength - 1, static_cast<int>(std::ceil(end)) - 1));
        const double total = end - begin;
        for (int s = span.first; s <= last; ++s) {
            const double covered = std::min<double>(end, s + 1) - std::max<double>(begin, s);
            span.weights.push_back(static_cast<float>(std::max(0.0, covered) / total));
        }
    }
    return spans;
}

} // namespace

DisplayPIPFrameCapturer::DisplayPIPFrameCapturer(std::uint32_t targetDisplayID,
                                                 std::shared_ptr<platform::ScreenCapture> capture,
                                                 std::shared_ptr<platform::Clock> clock)
    : targetDisplayID_(targetDisplayID), capture_(std::move(capture)), clock_(std::move(clock)) {}

void DisplayPIPFrameCapturer::setExcludedWindowID(std::uint32_t windowID) {
    std::lock_guard lock(mutex_);
    if (windowID == excludedWindowID_)
        return;
    excludedWindowID_ = windowID;
    cachedFilter_.reset();
}

void DisplayPIPFrameCapturer::invalidateFilter() {
    std::lock_guard lock(mutex_);
    cachedFilter_.reset();
    lastFilterRefresh_.reset();
}

bool DisplayPIPFrameCapturer::hasCachedFilter() const {
    std::lock_guard lock(mutex_);
    return cachedFilter_.has_value();
}

PIPOutputSize DisplayPIPFrameCapturer::outputSize(double targetWidth, double displayWidth, double displayHeight) {
    const int width = clampToInt(roundHalfAway(targetWidth), 320, 1280);
    const double ratio = displayWidth > 0 && displayHeight > 0 ? displayHeight / displayWidth : 0.5625;
    const int height = clampToInt(roundHalfAway(ratio * width), 180, 860);
    return {width, height};
}

PIPCaptureResult DisplayPIPFrameCapturer::captureFrame(double targetWidth, double /*targetHeight*/) {
    PIPCaptureResult result;
    if (!capture_) {
        result.error = pipError(500, "ScreenCaptureKit content filter unavailable.");
        return result;
    }
    const auto now = clock_->monotonicNow();
    std::optional<platform::CaptureRegion> filter;
    double displayWidth = 0, displayHeight = 0;
    {
        std::lock_guard lock(mutex_);
        if (cachedFilter_ && lastFilterRefresh_ && now - *lastFilterRefresh_ <= kFilterReuse)
            filter = cachedFilter_;
        displayWidth = cachedWidth_;
        displayHeight = cachedHeight_;
    }
    if (!filter) {
        auto lookup = capture_->findDisplay(targetDisplayID_);
        std::lock_guard lock(mutex_);
        if (lookup.error) {
            result.error = PIPCaptureError{kPlatformCaptureDomain, 0, *lookup.error};
            return result;
        }
        if (!lookup.region) {
            cachedFilter_.reset();
            result.error = pipError(404, "Target display #" + std::to_string(targetDisplayID_) +
                                             " is no longer available.");
            return result;
        }
        cachedFilter_ = lookup.region;
        cachedWidth_ = lookup.region->rect.width;
        cachedHeight_ = lookup.region->rect.height;
        lastFilterRefresh_ = now;
        filter = cachedFilter_;
        displayWidth = cachedWidth_;
        displayHeight = cachedHeight_;
    }
    if (!filter) {
        result.error = pipError(500, "ScreenCaptureKit content filter unavailable.");
        return result;
    }
    const auto size = outputSize(targetWidth, displayWidth, displayHeight);
    auto shot = capture_->grab(*filter);
    if (!shot.frame) {
        result.error = PIPCaptureError{kPlatformCaptureDomain, 0, shot.error};
        return result;
    }
    result.image = scaleFrameToFit(*shot.frame, size.width, size.height);
    result.displayWidth = displayWidth;
    result.displayHeight = displayHeight;
    return result;
}

platform::CapturedFrame scaleFrameToFit(const platform::CapturedFrame& source, int width, int height) {
    platform::CapturedFrame out{width, height,
                                std::vector<std::uint32_t>(static_cast<std::size_t>(std::max(0, width)) *
                                                               std::max(0, height),
                                                           0xFF000000u)};
    if (source.width <= 0 || source.height <= 0 || width <= 0 || height <= 0)
        return out;
    // The fitted rectangle inside the output.
    const double scale = std::min(static_cast<double>(width) / source.width,
                                  static_cast<double>(height) / source.height);
    const int fitWidth = std::clamp(static_cast<int>(std::lround(source.width * scale)), 1, width);
    const int fitHeight = std::clamp(static_cast<int>(std::lround(source.height * scale)), 1, height);
    const int left = (width - fitWidth) / 2;
    const int top = (height - fitHeight) / 2;

    // Whole-number reductions (3840 to 1280, 1920 to 960) need no fractional weights: plain sums.
    if (source.width % fitWidth == 0 && source.height % fitHeight == 0) {
        const int kx = source.width / fitWidth;
        const int ky = source.height / fitHeight;
        const std::uint32_t count = static_cast<std::uint32_t>(kx * ky);
        if (count <= 257) {
            // Red and blue share one word (16 bits each, enough for 257 × 255), green has its own:
            // half the additions of summing each channel apart.
            std::vector<std::uint32_t> redBlue(static_cast<std::size_t>(fitWidth));
            std::vector<std::uint32_t> green(static_cast<std::size_t>(fitWidth));
            for (int oy = 0; oy < fitHeight; ++oy) {
                std::fill(redBlue.begin(), redBlue.end(), 0u);
                std::fill(green.begin(), green.end(), 0u);
                for (int dy = 0; dy < ky; ++dy) {
                    const std::uint32_t* in =
                        source.pixels.data() + static_cast<std::size_t>(oy * ky + dy) * source.width;
                    for (int ox = 0; ox < fitWidth; ++ox) {
                        std::uint32_t rb = 0, g = 0;
                        for (int dx = 0; dx < kx; ++dx) {
                            const std::uint32_t p = in[ox * kx + dx];
                            rb += p & 0x00FF00FFu;
                            g += (p >> 8) & 0xFFu;
                        }
                        redBlue[static_cast<std::size_t>(ox)] += rb;
                        green[static_cast<std::size_t>(ox)] += g;
                    }
                }
                std::uint32_t* dst = out.pixels.data() + static_cast<std::size_t>(top + oy) * width + left;
                for (int ox = 0; ox < fitWidth; ++ox) {
                    const std::uint32_t rb = redBlue[static_cast<std::size_t>(ox)];
                    const std::uint32_t r = ((rb >> 16) + count / 2) / count;
                    const std::uint32_t b = ((rb & 0xFFFFu) + count / 2) / count;
                    const std::uint32_t g = (green[static_cast<std::size_t>(ox)] + count / 2) / count;
                    dst[ox] = 0xFF000000u | (r << 16) | (g << 8) | b;
                }
            }
            return out;
        }
        std::vector<std::uint32_t> sums(static_cast<std::size_t>(fitWidth) * 3);
        for (int oy = 0; oy < fitHeight; ++oy) {
            std::fill(sums.begin(), sums.end(), 0u);
            for (int dy = 0; dy < ky; ++dy) {
                const std::uint32_t* in = source.pixels.data() + static_cast<std::size_t>(oy * ky + dy) * source.width;
                for (int ox = 0; ox < fitWidth; ++ox) {
                    std::uint32_t r = 0, g = 0, b = 0;
                    for (int dx = 0; dx < kx; ++dx) {
                        const std::uint32_t p = in[ox * kx + dx];
                        r += (p >> 16) & 0xFF;
                        g += (p >> 8) & 0xFF;
                        b += p & 0xFF;
                    }
                    sums[3 * ox] += r;
                    sums[3 * ox + 1] += g;
                    sums[3 * ox + 2] += b;
                }
            }
            std::uint32_t* dst = out.pixels.data() + static_cast<std::size_t>(top + oy) * width + left;
            for (int ox = 0; ox < fitWidth; ++ox)
                dst[ox] = 0xFF000000u | (((sums[3 * ox] + count / 2) / count) << 16) |
                          (((sums[3 * ox + 1] + count / 2) / count) << 8) | ((sums[3 * ox + 2] + count / 2) / count);
        }
        return out;
    }

    const auto columns = boxSpans(source.width, fitWidth);
    const auto rows = boxSpans(source.height, fitHeight);
    // Rows first: one pass over the source accumulates each output row's weighted source rows,
    // then each output pixel sums its columns of that accumulator.
    std::vector<float> acc(static_cast<std::size_t>(source.width) * 3);
    for (int oy = 0; oy < fitHeight; ++oy) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const Span& rowSpan = rows[static_cast<std::size_t>(oy)];
        for (std::size_t k = 0; k < rowSpan.weights.size(); ++k) {
            const float w = rowSpan.weights[k];
            const std::uint32_t* in =
                source.pixels.data() + static_cast<std::size_t>(rowSpan.first + static_cast<int>(k)) * source.width;
            float* a = acc.data();
            for (int x = 0; x < source.width; ++x) {
                const std::uint32_t p = in[x];
                a[3 * x] += w * static_cast<float>((p >> 16) & 0xFF);
                a[3 * x + 1] += w * static_cast<float>((p >> 8) & 0xFF);
                a[3 * x + 2] += w * static_cast<float>(p & 0xFF);
            }
        }
        std::uint32_t* dst = out.pixels.data() + static_cast<std::size_t>(top + oy) * width + left;
        for (int ox = 0; ox < fitWidth; ++ox) {
            const Span& colSpan = columns[static_cast<std::size_t>(ox)];
            float r = 0, g = 0, b = 0;
            for (std::size_t k = 0; k < colSpan.weights.size(); ++k) {
                const float w = colSpan.weights[k];
                const float* a = acc.data() + 3 * (colSpan.first + static_cast<int>(k));
                r += w * a[0];
                g += w * a[1];
                b += w * a[2];
            }
            auto byte = [](float v) { return static_cast<std::uint32_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
            dst[ox] = 0xFF000000u | (byte(r) << 16) | (byte(g) << 8) | byte(b);
        }
    }
    return out;
}
