#include <gtest/gtest.h>

#include <memory>

#include "Platform/Sim/ManualExecutor.hpp"
#include "Platform/Sim/SimDesk.hpp"
#include "Platform/Sim/SimScreenCapture.hpp"
#include "ZelkDisplayApp/Services/DisplayPIPFrameCapturer.hpp"

using platform::sim::SimScreenCapture;

namespace {

struct SizeCase {
    double targetWidth;
    double displayWidth;
    double displayHeight;
    int width;
    int height;
};

TEST(DisplayPIPFrameCapturerSize, WidthClampedAndHeightFollowsTheDisplay) {
    const SizeCase cases[] = {
        // 16:9
        {100, 1920, 1080, 320, 180},
        {320, 1920, 1080, 320, 180},
        {1000.5, 1920, 1080, 1001, 563},
        {5000, 1920, 1080, 1280, 720},
        {960, 1920, 1080, 960, 540},
        {3000, 1920, 1080, 1280, 720},
        // 21:9
        {100, 2560, 1080, 320, 180},
        {320, 2560, 1080, 320, 180},
        {1000.5, 2560, 1080, 1001, 422},
        {5000, 2560, 1080, 1280, 540},
        // no size reported: ratio 0.5625
        {100, 0, 0, 320, 180},
        {320, 0, 0, 320, 180},
        {1000.5, 0, 0, 1001, 563},
        {5000, 0, 0, 1280, 720},
        // portrait: height lowered to 860
        {960, 1080, 1920, 960, 860},
    };
    for (const auto& c : cases) {
        const auto size = DisplayPIPFrameCapturer::outputSize(c.targetWidth, c.displayWidth, c.displayHeight);
        EXPECT_EQ(size, (PIPOutputSize{c.width, c.height}))
            << c.targetWidth << " on " << c.displayWidth << "x" << c.displayHeight;
    }
}

class DisplayPIPFrameCapturerTest : public ::testing::Test {
protected:
    static constexpr platform::DisplayID kDisplay = 7;

    void SetUp() override {
        platform::sim::SimScenario scenario;
        platform::sim::SimDisplaySetup display;
        display.id = kDisplay;
        display.name = "Studio";
        display.frame = {0, 0, 1920, 1080};
        display.modes = {platform::DisplayMode{1920, 1080, 1920, 1080, 60}};
        scenario.displays.push_back(display);
        desk = platform::sim::SimDesk::create(scenario);
        capture = std::make_shared<SimScreenCapture>(desk);
        clock = std::make_shared<platform::sim::ManualClock>();
        capturer = std::make_unique<DisplayPIPFrameCapturer>(kDisplay, capture, clock);
    }

    std::shared_ptr<platform::sim::SimDesk> desk;
    std::shared_ptr<SimScreenCapture> capture;
    std::shared_ptr<platform::sim::ManualClock> clock;
    std::unique_ptr<DisplayPIPFrameCapturer> capturer;
};

TEST_F(DisplayPIPFrameCapturerTest, FrameIsScaledAndReportsTheDisplaySize) {
    // The target height has no effect.
    for (double targetHeight : {100.0, 2000.0}) {
        auto result = capturer->captureFrame(960, targetHeight);
        ASSERT_FALSE(result.error) << result.error->message;
        ASSERT_TRUE(result.image);
        EXPECT_EQ(result.image->width, 960);
        EXPECT_EQ(result.image->height, 540);
        EXPECT_EQ(result.displayWidth, 1920);
        EXPECT_EQ(result.displayHeight, 1080);
        // A 2:1 reduction of the 64-pixel checker: the first 32 output pixels are plain ground.
        EXPECT_EQ(result.image->pixels[10 * 960 + 10], SimScreenCapture::groundColor(kDisplay));
    }
}

TEST_F(DisplayPIPFrameCapturerTest, RegionIsReusedForFourSecondsThenLookedUpAgain) {
    ASSERT_FALSE(capturer->captureFrame(640, 360).error);
    EXPECT_EQ(capture->lookupCount(), 1);
    clock->advance(std::chrono::seconds(3));
    ASSERT_FALSE(capturer->captureFrame(640, 360).error);
    EXPECT_EQ(capture->lookupCount(), 1);
    clock->advance(std::chrono::seconds(1)); // exactly 4 s after the lookup: still reused
    ASSERT_FALSE(capturer->captureFrame(640, 360).error);
    EXPECT_EQ(capture->lookupCount(), 1);
    clock->advance(std::chrono::milliseconds(500));
    ASSERT_FALSE(capturer->captureFrame(640, 360).error);
    EXPECT_EQ(capture->lookupCount(), 2);
    EXPECT_EQ(capture->grabCount(), 4);

    capturer->invalidateFilter();
    ASSERT_FALSE(capturer->captureFrame(640, 360).error);
    EXPECT_EQ(capture->lookupCount(), 3);

    capturer->setExcludedWindowID(0); // the same number: nothing changes
    ASSERT_FALSE(capturer->captureFrame(640, 360).error);
    EXPECT_EQ(capture->lookupCount(), 3);
    capturer->setExcludedWindowID(42);
    ASSERT_FALSE(capturer->captureFrame(640, 360).error);
    EXPECT_EQ(capture->lookupCount(), 4);
}

TEST_F(DisplayPIPFrameCapturerTest, GoneDisplayGives404AndEmptiesTheCacheUntilItReturns) {
    ASSERT_FALSE(capturer->captureFrame(640, 360).error);
    desk->disconnect(kDisplay);
    // Within the 4 s the cached region is still used; once it is stale the lookup fails.
    clock->advance(std::chrono::seconds(5));
    for (int i = 0; i < 2; ++i) {
        auto result = capturer->captureFrame(640, 360);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->domain, "com.vantelo.zelkdisplay.pip");
        EXPECT_EQ(result.error->code, 404);
        EXPECT_EQ(result.error->message, "Target display #7 is no longer available.");
        EXPECT_FALSE(result.image);
        EXPECT_FALSE(capturer->hasCachedFilter());
    }
    EXPECT_EQ(capture->lookupCount(), 3);
}

TEST_F(DisplayPIPFrameCapturerTest, PlatformFailuresPassThroughAndLeaveTheCache) {
    ASSERT_FALSE(capturer->captureFrame(640, 360).error);
    capture->setGrabError("The X server refused to read the display's pixels.");
    auto result = capturer->captureFrame(640, 360);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->message, "The X server refused to read the display's pixels.");
    EXPECT_NE(result.error->code, 404);
    EXPECT_TRUE(capturer->hasCachedFilter());
}

TEST_F(DisplayPIPFrameCapturerTest, FrameGivenBackCarriesTheNextWithNothingOfItsOwnLeft) {
    const auto fresh = capturer->captureFrame(960, 540).image;
    ASSERT_TRUE(fresh);
    // Larger than needed and scribbled over, as a window's last frame may be.
    platform::CapturedFrame used{1280, 720, std::vector<std::uint32_t>(1280u * 720u, 0x12345678u)};
    const std::uint32_t* memory = used.pixels.data();
    capturer->recycle(std::move(used));
    auto next = capturer->captureFrame(960, 540);
    ASSERT_TRUE(next.image);
    EXPECT_EQ(next.image->pixels.data(), memory);
    EXPECT_EQ(next.image->width, 960);
    EXPECT_EQ(next.image->height, 540);
    EXPECT_TRUE(next.image->pixels == fresh->pixels);
    // A capture that fails keeps the memory for the one after it.
    capturer->recycle(std::move(*next.image));
    capture->setGrabError("The X server refused to read the display's pixels.");
    ASSERT_TRUE(capturer->captureFrame(960, 540).error);
    capture->setGrabError(std::nullopt);
    const auto after = capturer->captureFrame(960, 540);
    ASSERT_TRUE(after.image);
    EXPECT_EQ(after.image->pixels.data(), memory);
    EXPECT_TRUE(after.image->pixels == fresh->pixels);
}

TEST(DisplayPIPFrameCapturerNoPlatform, WithoutAnyCaptureTheFilterIsUnavailable) {
    DisplayPIPFrameCapturer capturer(3, nullptr, std::make_shared<platform::sim::ManualClock>());
    auto result = capturer.captureFrame(640, 360);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->domain, "com.vantelo.zelkdisplay.pip");
    EXPECT_EQ(result.error->code, 500);
    EXPECT_EQ(result.error->message, "Screen capture is unavailable.");
}

TEST(ScaleFrameToFit, BoxFilterAveragesAndLetterboxes) {
    // 4×2 source: left half white, right half black; to 2×1 each output is one half's mean.
    platform::CapturedFrame source{
        4,
        2,
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000}};
    auto half = scaleFrameToFit(source, 2, 1);
    EXPECT_EQ(half.pixels, (std::vector<std::uint32_t>{0xFFFFFFFF, 0xFF000000}));
    // Alternating 1-pixel columns average to mid grey rather than aliasing to one colour.
    platform::CapturedFrame stripes{4, 1, {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000}};
    auto grey = scaleFrameToFit(stripes, 2, 1);
    EXPECT_EQ(grey.pixels, (std::vector<std::uint32_t>{0xFF808080, 0xFF808080}));
    // Each channel is averaged on its own (red, green and blue kept apart, rounded half up).
    platform::CapturedFrame colours{2, 1, {0xFF102030, 0xFF305071}};
    EXPECT_EQ(scaleFrameToFit(colours, 1, 1).pixels, (std::vector<std::uint32_t>{0xFF203851}));
    // A fractional reduction weighs each source pixel by the part of it an output pixel covers.
    platform::CapturedFrame three{3, 1, {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}};
    auto two = scaleFrameToFit(three, 2, 1);
    EXPECT_EQ(two.pixels, (std::vector<std::uint32_t>{0xFFAAAAAA, 0xFFAAAAAA}));
    // A square source in a wide output is centred on black.
    platform::CapturedFrame square{2, 2, std::vector<std::uint32_t>(4, 0xFFFF0000)};
    auto boxed = scaleFrameToFit(square, 4, 2);
    EXPECT_EQ(boxed.pixels, (std::vector<std::uint32_t>{0xFF000000, 0xFFFF0000, 0xFFFF0000, 0xFF000000,
                                                        0xFF000000, 0xFFFF0000, 0xFFFF0000, 0xFF000000}));
}

// The mean of each channel over every source pixel an output pixel covers, rounded half up,
// worked out pixel by pixel.
std::vector<std::uint32_t> roundedBoxMeans(const platform::CapturedFrame& source, int kx, int ky) {
    std::vector<std::uint32_t> means;
    const std::uint64_t count = static_cast<std::uint64_t>(kx) * ky;
    for (int oy = 0; oy < source.height / ky; ++oy) {
        for (int ox = 0; ox < source.width / kx; ++ox) {
            std::uint64_t sums[3] = {};
            for (int y = oy * ky; y < (oy + 1) * ky; ++y)
                for (int x = ox * kx; x < (ox + 1) * kx; ++x)
                    for (int c = 0; c < 3; ++c)
                        sums[c] +=
                            (source.pixels[static_cast<std::size_t>(y) * source.width + x] >> (16 - 8 * c)) &
                            0xFF;
            std::uint32_t pixel = 0xFF000000u;
            for (int c = 0; c < 3; ++c)
                pixel |= static_cast<std::uint32_t>((sums[c] + count / 2) / count) << (16 - 8 * c);
            means.push_back(pixel);
        }
    }
    return means;
}

TEST(ScaleFrameToFit, WholeNumberReductionsGiveTheRoundedBoxMean) {
    struct Case {
        int sourceWidth, sourceHeight, width, height, kx, ky;
    };
    const Case cases[] = {
        {3840, 2160, 1280, 720, 3, 3}, // the picture-in-picture window at its widest on a 4K display
        {1920, 1080, 960, 540, 2, 2},
        {64, 32, 16, 8, 4, 4},
        {50, 10, 10, 2, 5, 5},    // a factor without a path of its own
        {6, 4, 2, 1, 3, 4},       // different factors across and down
        {256, 16, 16, 1, 16, 16}, // 256 pixels a box, the most that share a word per channel pair
        {40, 40, 2, 2, 20, 20},   // 400 pixels a box: a word per channel
    };
    std::uint32_t seed = 2463534242u;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    for (const Case& c : cases) {
        platform::CapturedFrame noise{c.sourceWidth, c.sourceHeight, {}};
        platform::CapturedFrame white{c.sourceWidth, c.sourceHeight, {}};
        for (int i = 0; i < c.sourceWidth * c.sourceHeight; ++i) {
            noise.pixels.push_back(0xFF000000u | (next() & 0xFFFFFFu));
            white.pixels.push_back(0xFFFFFFFFu);
        }
        for (const auto* source : {&noise, &white}) {
            const auto scaled = scaleFrameToFit(*source, c.width, c.height);
            ASSERT_EQ(scaled.pixels.size(), static_cast<std::size_t>(c.width) * c.height);
            EXPECT_TRUE(scaled.pixels == roundedBoxMeans(*source, c.kx, c.ky))
                << c.sourceWidth << "x" << c.sourceHeight << " to " << c.width << "x" << c.height
                << (source == &white ? ", white" : ", noise");
        }
    }
}

} // namespace
