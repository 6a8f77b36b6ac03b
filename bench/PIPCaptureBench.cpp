// One picture-in-picture frame: capture of a 3840 × 2160 output and its box-filter reduction to
// 1280 wide. With an X server (ZELK_TEST_X_DISPLAY, else DISPLAY) the grab is a real MIT-SHM read of
// the root window's top-left 3840 × 2160 (less where the screen is smaller; the label says what was
// read); without one the frame is a synthetic test pattern and only the scaling is measured.
// bench/xorg-4k.conf starts a private server of that size.
//
// The window captures every 75 ms, so a frame should take at most a quarter of that, 18.75 ms. The
// X runs take 200 frames each and report per run the median frame (`median_ms`), the slowest
// (`slowest_ms`) and how many missed the quarter (`over_budget`). The first frame of a fresh
// connection sets up the shared memory, whose pages are made then and mapped into both processes:
// it is timed on its own (`first_ms`), before the 200. `BM_CaptureOnlyOnX` is the capture without the
// scaling; `BM_XShmGetImageOnX` is the yardstick, the server's own copy of the same area into
// shared memory set up once, with nothing done to the pixels.
#include <benchmark/benchmark.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "Platform/Linux/X11ScreenCapture.hpp"
#include "Platform/Sim/SimScreenCapture.hpp"
#include "ZelkDisplayApp/Services/DisplayPIPFrameCapturer.hpp"

namespace {

constexpr double kBudgetMs = 75.0 / 4;
constexpr int kFramesPerRun = 200;

double maxOf(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

const char* xDisplayName() {
    for (const char* name : {"ZELK_TEST_X_DISPLAY", "DISPLAY"})
        if (const char* value = std::getenv(name); value && *value)
            return value;
    return nullptr;
}

// The part of the screen a frame reads: its top-left 3840 × 2160 at most.
struct ScreenArea {
    int width = 0;
    int height = 0;
};

ScreenArea screenArea(Display* x) {
    return {std::min(3840, DisplayWidth(x, DefaultScreen(x))),
            std::min(2160, DisplayHeight(x, DefaultScreen(x)))};
}

template <typename Frame> double millisecondsOf(Frame&& frame) {
    const auto begin = std::chrono::steady_clock::now();
    frame();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

// Each frame's wall time in a run, summed up as the counters above.
class FrameTimes {
public:
    void add(double milliseconds) { times_.push_back(milliseconds); }

    void report(benchmark::State& state) {
        if (times_.empty())
            return;
        std::sort(times_.begin(), times_.end());
        const std::size_t n = times_.size();
        state.counters["median_ms"] = n % 2 ? times_[n / 2] : (times_[n / 2 - 1] + times_[n / 2]) / 2;
        state.counters["slowest_ms"] = times_.back();
        state.counters["over_budget"] =
            static_cast<double>(times_.end() - std::upper_bound(times_.begin(), times_.end(), kBudgetMs));
    }

private:
    std::vector<double> times_;
};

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

// Frames of the X server's screen through the capture: scaled as the capturer does it, or lent and
// left alone (what the capture itself costs beside the yardstick).
void captureOnX(benchmark::State& state, bool scale) {
    const char* name = xDisplayName();
    Display* x = name ? XOpenDisplay(name) : nullptr;
    if (!x) {
        state.SkipWithError("no X server (set ZELK_TEST_X_DISPLAY or DISPLAY)");
        return;
    }
    const ScreenArea area = screenArea(x);
    XCloseDisplay(x);
    // A capture of its own each run, so that every run has a first frame.
    auto capture = platform::native::X11ScreenCapture::open(name);
    if (!capture) {
        state.SkipWithError("the capture could not connect to the X server");
        return;
    }
    const platform::CaptureRegion region{
        0, {0, 0, static_cast<double>(area.width), static_cast<double>(area.height)}};
    const auto size = DisplayPIPFrameCapturer::outputSize(1280, area.width, area.height);
    state.SetLabel(std::to_string(area.width) + "x" + std::to_string(area.height) + " read");
    platform::CapturedFrame out;
    bool lent = false;
    std::string error;
    auto frame = [&] {
        lent = false;
        error = capture->lend(region, [&](const platform::FrameView& view) {
            lent = true;
            // As the capturer does it: the frame is scaled where the server wrote it, into the
            // memory of the frame before, which the window gives back.
            if (scale)
                out = scaleFrameToFit(view, size.width, size.height, std::move(out.pixels));
            benchmark::DoNotOptimize(view.pixels);
        });
    };
    state.counters["first_ms"] = millisecondsOf(frame);
    FrameTimes times;
    for (auto _ : state) {
        times.add(millisecondsOf(frame));
        if (!lent) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(out.pixels.data());
    }
    times.report(state);
}

void BM_CaptureAndScaleOnX(benchmark::State& state) {
    captureOnX(state, true);
}

void BM_CaptureOnlyOnX(benchmark::State& state) {
    captureOnX(state, false);
}

void BM_XShmGetImageOnX(benchmark::State& state) {
    const char* name = xDisplayName();
    Display* x = name ? XOpenDisplay(name) : nullptr;
    if (!x || !XShmQueryExtension(x)) {
        if (x)
            XCloseDisplay(x);
        state.SkipWithError("no X server with shared memory (set ZELK_TEST_X_DISPLAY or DISPLAY)");
        return;
    }
    const ScreenArea area = screenArea(x);
    const int screen = DefaultScreen(x);
    XShmSegmentInfo shm{};
    XImage* image = XShmCreateImage(x, DefaultVisual(x, screen), DefaultDepth(x, screen), ZPixmap, nullptr,
                                    &shm, area.width, area.height);
    if (!image) {
        XCloseDisplay(x);
        state.SkipWithError("the X server made no shared-memory image");
        return;
    }
    shm.shmid =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * area.height, IPC_CREAT | 0600);
    shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shmctl(shm.shmid, IPC_RMID, nullptr);
    shm.readOnly = False;
    XShmAttach(x, &shm);
    XSync(x, False);
    auto frame = [&] { XShmGetImage(x, DefaultRootWindow(x), image, 0, 0, AllPlanes); };
    state.counters["first_ms"] = millisecondsOf(frame);
    state.SetLabel(std::to_string(area.width) + "x" + std::to_string(area.height) + " read");
    FrameTimes times;
    for (auto _ : state) {
        times.add(millisecondsOf(frame));
        benchmark::DoNotOptimize(image->data);
    }
    times.report(state);
    XShmDetach(x, &shm);
    XDestroyImage(image);
    shmdt(shm.shmaddr);
    XCloseDisplay(x);
}

} // namespace

BENCHMARK(BM_ScaleSynthetic4KTo1280)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ComputeStatistics("max", maxOf);

// Runs of 200 frames on the X server.
static void framesOnX(benchmark::internal::Benchmark* bench) {
    bench->Unit(benchmark::kMillisecond)
        ->Iterations(kFramesPerRun)
        ->Repetitions(3)
        ->ComputeStatistics("max", maxOf);
}

BENCHMARK(BM_CaptureAndScaleOnX)->Apply(framesOnX);
BENCHMARK(BM_CaptureOnlyOnX)->Apply(framesOnX);
BENCHMARK(BM_XShmGetImageOnX)->Apply(framesOnX);
