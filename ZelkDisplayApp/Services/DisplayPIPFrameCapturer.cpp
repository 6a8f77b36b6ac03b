#include "ZelkDisplayApp/Services/DisplayPIPFrameCapturer.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Window sizes round halves away from zero (std::round), never to even.
double roundHalfAway(double value) {
    return std::round(value);
}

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
        const int last =
            std::max(span.first, std::min(sourceLength - 1, static_cast<int>(std::ceil(end)) - 1));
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

void DisplayPIPFrameCapturer::recycle(platform::CapturedFrame frame) {
    std::lock_guard lock(mutex_);
    if (frame.pixels.capacity() > spare_.capacity())
        spare_ = std::move(frame.pixels);
}

bool DisplayPIPFrameCapturer::hasCachedFilter() const {
    std::lock_guard lock(mutex_);
    return cachedFilter_.has_value();
}

PIPOutputSize DisplayPIPFrameCapturer::outputSize(double targetWidth, double displayWidth,
                                                  double displayHeight) {
    const int width = clampToInt(roundHalfAway(targetWidth), 320, 1280);
    const double ratio = displayWidth > 0 && displayHeight > 0 ? displayHeight / displayWidth : 0.5625;
    const int height = clampToInt(roundHalfAway(ratio * width), 180, 860);
    return {width, height};
}

PIPCaptureResult DisplayPIPFrameCapturer::captureFrame(double targetWidth, double /*targetHeight*/) {
    PIPCaptureResult result;
    if (!capture_) {
        result.error = pipError(500, "Screen capture is unavailable.");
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
        result.error = pipError(500, "Screen capture is unavailable.");
        return result;
    }
    const auto size = outputSize(targetWidth, displayWidth, displayHeight);
    std::vector<std::uint32_t> storage;
    {
        std::lock_guard lock(mutex_);
        storage.swap(spare_);
    }
    // The frame is only read once, to scale it: it may stay where the platform put it.
    std::string error = capture_->lend(*filter, [&](const platform::FrameView& frame) {
        result.image = scaleFrameToFit(frame, size.width, size.height, std::move(storage));
    });
    if (!result.image) {
        recycle(platform::CapturedFrame{0, 0, std::move(storage)});
        result.error = PIPCaptureError{kPlatformCaptureDomain, 0, std::move(error)};
        return result;
    }
    result.displayWidth = displayWidth;
    result.displayHeight = displayHeight;
    return result;
}

namespace {

// Scaling is most of a picture-in-picture frame's time. On x86-64 the box kernels are built twice,
// for the baseline and for AVX2, and the loader picks the one the processor runs; the helpers they
// call are inlined so that each copy is vector code of its own kind.
#if defined(__x86_64__) && defined(__GNUC__)
#define ZELK_BOX_KERNEL [[gnu::target_clones("avx2", "default")]]
#else
#define ZELK_BOX_KERNEL
#endif
#define ZELK_BOX_HELPER [[gnu::always_inline]] inline

// The rounded quotient of a channel sum by a fixed count, by a 32-bit multiplication that vector
// units have: for counts up to 257 and sums up to 255 × count, ((sum + count / 2) × ⌈2^24 / count⌉)
// >> 24 equals (sum + count / 2) / count and the product stays below 2^32.
class RoundedDivision {
public:
    explicit RoundedDivision(std::uint32_t count)
        : half_(count / 2), factor_(((1u << 24) + count - 1) / count) {}
    ZELK_BOX_HELPER std::uint32_t operator()(std::uint32_t sum) const {
        return ((sum + half_) * factor_) >> 24;
    }

private:
    std::uint32_t half_;
    std::uint32_t factor_;
};

// Adds the ky source rows from `in` column by column into red-and-blue and alpha-and-green words.
// A fixed KY (2, 3, 4) reads its rows side by side in one pass; 0 takes `ky` at run time and adds
// one row at a time.
template <int KY>
ZELK_BOX_HELPER void sumRows(const std::uint32_t* in, std::size_t stride, int ky, std::size_t width,
                             std::uint32_t* __restrict redBlue, std::uint32_t* __restrict alphaGreen) {
    if constexpr (KY > 0) {
        for (std::size_t x = 0; x < width; ++x) {
            std::uint32_t rb = 0, ag = 0;
            for (int dy = 0; dy < KY; ++dy) {
                const std::uint32_t p = in[dy * stride + x];
                rb += p & 0x00FF00FFu;
                ag += (p >> 8) & 0x00FF00FFu;
            }
            redBlue[x] = rb;
            alphaGreen[x] = ag;
        }
    } else {
        for (std::size_t x = 0; x < width; ++x) {
            redBlue[x] = in[x] & 0x00FF00FFu;
            alphaGreen[x] = (in[x] >> 8) & 0x00FF00FFu;
        }
        for (int dy = 1; dy < ky; ++dy) {
            in += stride;
            for (std::size_t x = 0; x < width; ++x) {
                redBlue[x] += in[x] & 0x00FF00FFu;
                alphaGreen[x] += (in[x] >> 8) & 0x00FF00FFu;
            }
        }
    }
}

// Sums `kx` neighbouring columns of the row sums into each output pixel; a fixed KX (1 to 4)
// unrolls the inner loop, 0 takes `kx` at run time.
template <int KX>
ZELK_BOX_HELPER void sumColumns(const std::uint32_t* __restrict redBlue,
                                const std::uint32_t* __restrict alphaGreen, int kx, int outputs,
                                const RoundedDivision& divide, std::uint32_t* __restrict dst) {
    const int step = KX > 0 ? KX : kx;
    for (int ox = 0; ox < outputs; ++ox) {
        std::uint32_t rb = 0, ag = 0;
        for (int dx = 0; dx < step; ++dx) {
            rb += redBlue[ox * step + dx];
            ag += alphaGreen[ox * step + dx];
        }
        dst[ox] = 0xFF000000u | (divide(rb >> 16) << 16) | (divide(ag & 0xFFFFu) << 8) | divide(rb & 0xFFFFu);
    }
}

// Box means over kx × ky source pixels, at most 257 of them, written to rows of `dst` that are
// `stride` pixels apart. Each source pixel is split into two words, red and blue in one, alpha and
// green in the other, 16 bits a channel (enough for 257 × 255). The ky source rows of an output
// row are first added column by column, a plain loop over whole rows that the compiler turns into
// vector code, and only then are neighbouring columns added: no division anywhere.
ZELK_BOX_KERNEL void sumBoxes(const platform::FrameView& source, int kx, int ky, std::uint32_t* dst,
                              int stride) {
    const int outputs = source.width / kx;
    const int rows = source.height / ky;
    const auto width = static_cast<std::size_t>(source.width);
    std::vector<std::uint32_t> redBlue(width), alphaGreen(width);
    std::uint32_t* rb = redBlue.data();
    std::uint32_t* ag = alphaGreen.data();
    const RoundedDivision divide(static_cast<std::uint32_t>(kx * ky));
    for (int oy = 0; oy < rows; ++oy) {
        const std::uint32_t* in = source.pixels + static_cast<std::size_t>(oy) * ky * source.stride;
        switch (ky) {
        case 2:
            sumRows<2>(in, source.stride, ky, width, rb, ag);
            break;
        case 3:
            sumRows<3>(in, source.stride, ky, width, rb, ag);
            break;
        case 4:
            sumRows<4>(in, source.stride, ky, width, rb, ag);
            break;
        default:
            sumRows<0>(in, source.stride, ky, width, rb, ag);
            break;
        }
        std::uint32_t* out = dst + static_cast<std::size_t>(oy) * stride;
        switch (kx) {
        case 1:
            sumColumns<1>(rb, ag, kx, outputs, divide, out);
            break;
        case 2:
            sumColumns<2>(rb, ag, kx, outputs, divide, out);
            break;
        case 3:
            sumColumns<3>(rb, ag, kx, outputs, divide, out);
            break;
        case 4:
            sumColumns<4>(rb, ag, kx, outputs, divide, out);
            break;
        default:
            sumColumns<0>(rb, ag, kx, outputs, divide, out);
            break;
        }
    }
}

// The same for boxes of more than 257 pixels, whose channel sums need a word each.
void sumLargeBoxes(const platform::FrameView& source, int kx, int ky, std::uint32_t* dst, int stride) {
    const int outputs = source.width / kx;
    const int rows = source.height / ky;
    const auto count = static_cast<std::uint32_t>(kx * ky);
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(outputs) * 3);
    for (int oy = 0; oy < rows; ++oy) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int dy = 0; dy < ky; ++dy) {
            const std::uint32_t* in = source.pixels + static_cast<std::size_t>(oy * ky + dy) * source.stride;
            for (int ox = 0; ox < outputs; ++ox) {
                for (int dx = 0; dx < kx; ++dx) {
                    const std::uint32_t p = in[ox * kx + dx];
                    sums[3 * ox] += (p >> 16) & 0xFF;
                    sums[3 * ox + 1] += (p >> 8) & 0xFF;
                    sums[3 * ox + 2] += p & 0xFF;
                }
            }
        }
        std::uint32_t* out = dst + static_cast<std::size_t>(oy) * stride;
        for (int ox = 0; ox < outputs; ++ox)
            out[ox] = 0xFF000000u | (((sums[3 * ox] + count / 2) / count) << 16) |
                      (((sums[3 * ox + 1] + count / 2) / count) << 8) |
                      ((sums[3 * ox + 2] + count / 2) / count);
    }
}

} // namespace

platform::CapturedFrame scaleFrameToFit(const platform::CapturedFrame& source, int width, int height) {
    return scaleFrameToFit(platform::FrameView{source.width, source.height,
                                               static_cast<std::size_t>(source.width), source.pixels.data()},
                           width, height);
}

platform::CapturedFrame scaleFrameToFit(const platform::FrameView& source, int width, int height,
                                        std::vector<std::uint32_t> storage) {
    const std::size_t count = static_cast<std::size_t>(std::max(0, width)) * std::max(0, height);
    if (source.width <= 0 || source.height <= 0 || width <= 0 || height <= 0) {
        storage.assign(count, 0xFF000000u);
        return {width, height, std::move(storage)};
    }
    // The fitted rectangle inside the output.
    const double scale =
        std::min(static_cast<double>(width) / source.width, static_cast<double>(height) / source.height);
    const int fitWidth = std::clamp(static_cast<int>(std::lround(source.width * scale)), 1, width);
    const int fitHeight = std::clamp(static_cast<int>(std::lround(source.height * scale)), 1, height);
    const int left = (width - fitWidth) / 2;
    const int top = (height - fitHeight) / 2;
    // Every pixel of the fitted rectangle is written below, so only the bands around it need
    // black: a picture that fills the output leaves the memory (perhaps a frame given back) as is.
    if (fitWidth == width && fitHeight == height)
        storage.resize(count);
    else
        storage.assign(count, 0xFF000000u);
    platform::CapturedFrame out{width, height, std::move(storage)};

    // Whole-number reductions (3840 to 1280, 1920 to 960) need no fractional weights: plain sums.
    if (source.width % fitWidth == 0 && source.height % fitHeight == 0) {
        const int kx = source.width / fitWidth;
        const int ky = source.height / fitHeight;
        if (static_cast<long long>(kx) * ky <= 257) {
            sumBoxes(source, kx, ky, out.pixels.data() + static_cast<std::size_t>(top) * width + left, width);
            return out;
        }
        sumLargeBoxes(source, kx, ky, out.pixels.data() + static_cast<std::size_t>(top) * width + left,
                      width);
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
                source.pixels + static_cast<std::size_t>(rowSpan.first + static_cast<int>(k)) * source.stride;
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
            auto byte = [](float v) {
                return static_cast<std::uint32_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
            };
            dst[ox] = 0xFF000000u | (byte(r) << 16) | (byte(g) << 8) | byte(b);
        }
    }
    return out;
}
