// One picture-in-picture frame: capture of a 3840 × 2160 output and its box-filter reduction to
// 1280 wide. With an X server (ZELK_TEST_X_DISPLAY, else DISPLAY) the grab is a real MIT-SHM read of
// the root window's top-left 3840 × 2160 (less where the screen is smaller; the label says what was
// read); without one the frame is a synthetic test pattern and only the scaling is measured. The
// window captures every 75 ms, so a frame should take at most about 19 ms: `slowest_ms` is the
// slowest single frame of a run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include <X11/Xlib.h>

#include "Platform/Linux/X11ScreenCapture.hpp"
#include "Platform/Sim/SimScreenCapture.hpp"
#include "ZelkDisplayApp/Services/DisplayPIPFrameCapturer.hpp"

namespace {

double maxOf(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

const char* xDisplayName() {
    for (const char* name : {"ZELK_TEST_X_DISPLAY", "DISPLAY"})
        if (const char* value = std::getenv(name); value && *value)
            return value;
    return nullptr;
}

platform::CapturedFrame syntheticFrame() {
    platform::CapturedFrame frame{3840, 2160, std::vector<std::uint32_t>(3840u * 2160u)};
    for (int y = 0; y < 2160; ++y)
        for (int x = 0; x < 3840; ++x)
            frame.pixels[static_cast<std::size_t>(y) * 3840 + x] =
                platform::sim::SimScreenCapture::patternPixel(5, x, y);
    return frame;
}

void BM_ScaleSynthetic4KTo1280(benchmark::State& state) {
    const auto frame = syntheticFrame();
    const auto size = DisplayPIPFrameCapturer::outputSize(1280, 3840, 2160);
    for (auto _ : state) {
        auto out = scaleFrameToFit(frame, size.width, size.height);
        benchmark::DoNotOptimize(out.pixels.data());
    }
}

void BM_CaptureAndScaleOnX(benchmark::State& state) {
    const char* name = xDisplayName();
    std::shared_ptr<platform::native::X11ScreenCapture> capture;
    Display* x = name ? XOpenDisplay(name) : nullptr;
    if (x) {
        capture = platform::native::X11ScreenCapture::open(name);
    }
    if (!capture) {
        if (x)
            XCloseDisplay(x);
        state.SkipWithError("no X server (set ZELK_TEST_X_DISPLAY or DISPLAY)");
        return;
    }
    const int width = std::min(3840, DisplayWidth(x, DefaultScreen(x)));
    const int height = std::min(2160, DisplayHeight(x, DefaultScreen(x)));
    XCloseDisplay(x);
    const platform::CaptureRegion region{0, {0, 0, static_cast<double>(width), static_cast<double>(height)}};
    const auto size = DisplayPIPFrameCapturer::outputSize(1280, width, height);
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + " read");
    double slowest = 0;
    for (auto _ : state) {
        // As the capturer does it: the frame is scaled where the server wrote it.
        const auto begin = std::chrono::steady_clock::now();
        platform::CapturedFrame out;
        const std::string error = capture->lend(region, [&](const platform::FrameView& frame) {
            out = scaleFrameToFit(frame, size.width, size.height);
        });
        if (out.pixels.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(out.pixels.data());
        slowest = std::max(
            slowest,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    // The slowest single frame, which must fit the window's budget too.
    state.counters["slowest_ms"] = slowest;
}

} // namespace

BENCHMARK(BM_ScaleSynthetic4KTo1280)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ComputeStatistics("max", maxOf);
BENCHMARK(BM_CaptureAndScaleOnX)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ComputeStatistics("max", maxOf);
