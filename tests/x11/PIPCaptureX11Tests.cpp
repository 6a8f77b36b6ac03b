// Picture-in-picture capture on the private Xorg: a window painted on DUMMY0 shows up, scaled, in
// the frames of the capturer and of a window's capture loop; frames of different sizes taken in
// turn each show their own rectangle; an output that does not exist gives the 404 message; frames
// taken on a thread of their own neither see nor hide the errors of the main thread's requests.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Linux/X11ScreenCapture.hpp"
#include "Platform/Linux/X11Session.hpp"
#include "Platform/Sim/ManualExecutor.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkDisplayApp/Services/DisplayPIPFrameCapturer.hpp"
#include "ZelkDisplayApp/Views/DisplayPIPWindowController.hpp"
#include "platform/Services.hpp"

// Last: Xlib defines macros (Bool, Status, None) that Qt headers must not see.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kPaint = 0x30C060;

bool near(std::uint32_t argb, std::uint32_t rgb, int tolerance = 6) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((argb >> shift) & 0xFF) - static_cast<int>((rgb >> shift) & 0xFF)) >
            tolerance)
            return false;
    return true;
}

// The process-wide Xlib error handler, for the errors that reach it.
std::atomic<int> processWideErrors = 0;
int countProcessWideError(Display*, XErrorEvent*) {
    ++processWideErrors;
    return 0;
}

class PIPCaptureOnXorg : public ::testing::Test {
protected:
    void SetUp() override {
        const char* name = std::getenv("ZELK_TEST_X_DISPLAY");
        if (!name || !*name)
            GTEST_SKIP() << "ZELK_TEST_X_DISPLAY is not set (scripts/test starts the X server)";
        displayName = name;
        x = XOpenDisplay(name);
        ASSERT_NE(x, nullptr);
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
        ASSERT_NE(resources, nullptr);
        for (int i = 0; i < resources->noutput; ++i) {
            XRROutputInfo* info = XRRGetOutputInfo(x, resources, resources->outputs[i]);
            if (info && std::string(info->name) == "DUMMY0" && info->crtc) {
                XRRCrtcInfo* crtc = XRRGetCrtcInfo(x, resources, info->crtc);
                output = static_cast<std::uint32_t>(resources->outputs[i]);
                area = {crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height)};
                XRRFreeCrtcInfo(crtc);
            }
            if (info)
                XRRFreeOutputInfo(info);
        }
        XRRFreeScreenResources(resources);
        ASSERT_NE(output, 0u) << "DUMMY0 drives no CRTC";

        // The pointer away from the probe; a window of one colour over the output's middle half.
        XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, area.x + 2, area.y + 2);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = kPaint;
        window = XCreateWindow(x, DefaultRootWindow(x), area.x + area.width / 4, area.y + area.height / 4,
                               static_cast<unsigned>(area.width / 2), static_cast<unsigned>(area.height / 2),
                               0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(x, window);
        XSync(x, False);
        capture = platform::native::X11ScreenCapture::open(displayName);
        ASSERT_TRUE(capture);
    }

    void TearDown() override {
        if (x) {
            if (window)
                XDestroyWindow(x, window);
            XCloseDisplay(x);
        }
    }

    struct Area {
        int x = 0, y = 0, width = 0, height = 0;
    };
    std::string displayName;
    Display* x = nullptr;
    Window window = 0;
    std::uint32_t output = 0;
    Area area;
    std::shared_ptr<platform::native::X11ScreenCapture> capture;
};

TEST_F(PIPCaptureOnXorg, PaintedWindowShowsInTheScaledFrame) {
    DisplayPIPFrameCapturer capturer(output, capture, std::make_shared<platform::sim::ManualClock>());
    PIPCaptureResult result;
    std::uint32_t centre = 0;
    // The server paints the mapped window's background asynchronously; give it a moment.
    for (int attempt = 0; attempt < 50; ++attempt) {
        capturer.invalidateFilter();
        result = capturer.captureFrame(640, 360);
        ASSERT_FALSE(result.error) << result.error->message;
        const auto& frame = *result.image;
        centre = frame.pixels[static_cast<std::size_t>(frame.height / 2) * frame.width + frame.width / 2];
        if (near(centre, kPaint))
            break;
        std::this_thread::sleep_for(40ms);
    }
    EXPECT_TRUE(near(centre, kPaint)) << std::hex << centre;
    EXPECT_EQ(result.image->width, 640);
    EXPECT_EQ(result.image->height, DisplayPIPFrameCapturer::outputSize(640, area.width, area.height).height);
    EXPECT_EQ(result.displayWidth, area.width);
    EXPECT_EQ(result.displayHeight, area.height);
    // Outside the window: the corner is not the window's colour.
    const auto corner = result.image->pixels[static_cast<std::size_t>(result.image->height - 3) * 640 + 637];
    EXPECT_FALSE(near(corner, kPaint)) << std::hex << corner;
}

TEST_F(PIPCaptureOnXorg, LentFrameShowsWhatAGrabShows) {
    const platform::CaptureRegion region{output,
                                         {static_cast<double>(area.x), static_cast<double>(area.y),
                                          static_cast<double>(area.width), static_cast<double>(area.height)}};
    auto shot = capture->grab(region);
    ASSERT_TRUE(shot.frame) << shot.error;
    int calls = 0;
    const std::string error = capture->lend(region, [&](const platform::FrameView& view) {
        ++calls;
        ASSERT_EQ(view.width, area.width);
        ASSERT_EQ(view.height, area.height);
        ASSERT_GE(view.stride, static_cast<std::size_t>(view.width));
        // The rows above the window show the root and the pointer, which stay as they are; the
        // top byte of a lent pixel means nothing.
        for (int row = 0; row < area.height / 4; ++row)
            for (int col = 0; col < area.width; ++col)
                ASSERT_EQ(view.pixels[static_cast<std::size_t>(row) * view.stride + col] & 0xFFFFFFu,
                          shot.frame->pixels[static_cast<std::size_t>(row) * area.width + col] & 0xFFFFFFu)
                    << "row " << row << ", column " << col;
    });
    EXPECT_EQ(error, "");
    EXPECT_EQ(calls, 1);
    // A rectangle off the screen is refused without a call.
    const platform::CaptureRegion off{output, {1e6, 1e6, 64, 64}};
    EXPECT_EQ(capture->lend(off, [&](const platform::FrameView&) { ++calls; }),
              "The X server refused to read the display's pixels.");
    EXPECT_EQ(calls, 1);
}

TEST_F(PIPCaptureOnXorg, FramesOfDifferentSizesInTurnEachShowTheirOwnRectangle) {
    // Windows on displays of different sizes take turns with one capture: here a small rectangle
    // across the window's top-left corner (an odd width, so its rows are packed differently) and
    // the whole output, one after the other.
    const platform::CaptureRegion whole{output,
                                        {static_cast<double>(area.x), static_cast<double>(area.y),
                                         static_cast<double>(area.width), static_cast<double>(area.height)}};
    const int left = area.width / 4 - 7;
    const int top = area.height / 4 - 5;
    const int width = 37, height = 29;
    const platform::CaptureRegion corner{output,
                                         {static_cast<double>(area.x + left),
                                          static_cast<double>(area.y + top), static_cast<double>(width),
                                          static_cast<double>(height)}};
    auto read = [&](const platform::CaptureRegion& region) {
        std::vector<std::uint32_t> pixels;
        const std::string error = capture->lend(region, [&](const platform::FrameView& view) {
            EXPECT_EQ(view.width, static_cast<int>(region.rect.width));
            EXPECT_EQ(view.height, static_cast<int>(region.rect.height));
            for (int row = 0; row < view.height; ++row)
                for (int col = 0; col < view.width; ++col)
                    pixels.push_back(view.pixels[static_cast<std::size_t>(row) * view.stride + col] &
                                     0xFFFFFFu);
        });
        EXPECT_EQ(error, "");
        return pixels;
    };
    // The small rectangle first, so that the whole output then needs more shared memory. The
    // server paints the mapped window's background asynchronously.
    std::vector<std::uint32_t> small;
    for (int attempt = 0; attempt < 50; ++attempt) {
        small = read(corner);
        if (!small.empty() && near(small.back(), kPaint))
            break;
        std::this_thread::sleep_for(40ms);
    }
    ASSERT_EQ(small.size(), static_cast<std::size_t>(width) * height);
    ASSERT_TRUE(near(small.back(), kPaint));
    ASSERT_FALSE(near(small.front(), kPaint));
    const auto reference = read(whole);
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(area.width) * area.height);
    for (int turn = 0; turn < 3; ++turn) {
        ASSERT_EQ(small.size(), static_cast<std::size_t>(width) * height);
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                ASSERT_EQ(small[static_cast<std::size_t>(row) * width + col],
                          reference[static_cast<std::size_t>(top + row) * area.width + left + col])
                    << "turn " << turn << ", row " << row << ", column " << col;
        small = read(corner);
        ASSERT_TRUE(read(whole) == reference) << "turn " << turn;
    }
}

TEST_F(PIPCaptureOnXorg, UnknownOutputGives404) {
    DisplayPIPFrameCapturer capturer(0x7FFFFF, capture, std::make_shared<platform::sim::ManualClock>());
    auto result = capturer.captureFrame(640, 360);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, 404);
    EXPECT_EQ(result.error->message, "Target display #8388607 is no longer available.");
}

TEST_F(PIPCaptureOnXorg, ErrorsStayWithTheThreadWhoseRequestCausedThem) {
    // Frames are taken one after another on a thread of their own, as the window's loop does it,
    // every other one of a rectangle off the screen; meanwhile the main thread makes requests on
    // the session's connection, every other one refused by the server. None of these errors
    // reaches the process-wide handler, which nobody replaces meanwhile.
    auto session = platform::native::X11Session::open(displayName);
    ASSERT_TRUE(session);
    int eventBase = 0, errorBase = 0;
    ASSERT_TRUE(XRRQueryExtension(x, &eventBase, &errorBase));
    processWideErrors = 0;
    const XErrorHandler before = XSetErrorHandler(countProcessWideError);
    const platform::CaptureRegion good{
        output, {static_cast<double>(area.x), static_cast<double>(area.y), 64, 64}}; // small: quick frames
    const platform::CaptureRegion off{output, {1e6, 1e6, 64, 64}};
    std::atomic<bool> stop = false;
    std::atomic<int> frames = 0;
    std::atomic<int> goodRefused = 0, offLent = 0;
    std::thread capturing([&] {
        while (!stop) {
            const bool isGood = frames % 2 == 0;
            bool lent = false;
            const std::string error = capture->lend(isGood ? good : off, [&](const auto&) { lent = true; });
            if (isGood && (!lent || !error.empty()))
                ++goodRefused;
            if (!isGood && (lent || error.empty()))
                ++offLent;
            ++frames;
        }
    });

    Display* display = session->display();
    XRRCrtcGamma* gamma = XRRAllocGamma(4);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (frames < 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    const int framesBefore = frames;
    int tries = 0, refusalsMissed = 0, errorsMadeUp = 0;
    // Hundreds of tries, and as long as it takes the frames to go on meanwhile.
    for (; (tries < 600 || frames < framesBefore + 200) && std::chrono::steady_clock::now() < deadline;
         ++tries) {
        const bool refused = tries % 2 == 0;
        auto lock = session->lock();
        const int error = platform::native::trapErrors(display, [&] {
            if (refused)
                XRRSetCrtcGamma(display, 0x7FFFFF0, gamma);
            else
                XRRSelectInput(display, session->root(), 0);
            return 0;
        });
        if (refused && error != errorBase + BadRRCrtc)
            ++refusalsMissed;
        if (!refused && error != 0)
            ++errorsMadeUp;
    }
    stop = true;
    capturing.join();
    XRRFreeGamma(gamma);
    EXPECT_EQ(XSetErrorHandler(before), countProcessWideError);
    EXPECT_EQ(processWideErrors, 0);
    EXPECT_GE(tries, 600);
    EXPECT_GE(frames, framesBefore + 200);
    EXPECT_EQ(refusalsMissed, 0) << "of " << (tries + 1) / 2 << " refused requests";
    EXPECT_EQ(errorsMadeUp, 0) << "of " << tries / 2 << " good requests";
    EXPECT_EQ(goodRefused, 0) << "of " << frames << " frames";
    EXPECT_EQ(offLent, 0) << "of " << frames << " frames";
}

TEST_F(PIPCaptureOnXorg, AConnectionNotOpenedHereHasItsOwnErrorHandlingBackAfterATrap) {
    // The test's own connection: inside a trap its error is the trap's, before and after it the
    // process-wide handler's, as for any connection of another part of the process.
    int eventBase = 0, errorBase = 0;
    ASSERT_TRUE(XRRQueryExtension(x, &eventBase, &errorBase));
    processWideErrors = 0;
    const XErrorHandler before = XSetErrorHandler(countProcessWideError);
    XRRCrtcGamma* gamma = XRRAllocGamma(4);
    for (int round = 0; round < 2; ++round) {
        XRRSetCrtcGamma(x, 0x7FFFFF0, gamma);
        const int error = platform::native::trapErrors(x, [&] {
            XRRSetCrtcGamma(x, 0x7FFFFF0, gamma);
            return 0;
        });
        EXPECT_EQ(error, errorBase + BadRRCrtc) << "round " << round;
        EXPECT_EQ(processWideErrors, 1 + 2 * round) << "round " << round;
        XUnmapWindow(x, 0x7FFFFF0);
        XSync(x, False);
        EXPECT_EQ(processWideErrors, 2 + 2 * round) << "round " << round;
    }
    XRRFreeGamma(gamma);
    XSetErrorHandler(before);
}

TEST_F(PIPCaptureOnXorg, WindowLoopShowsTheOutput) {
    zelk::test::reinstallServices();
    auto services = platform::services();
    services.screenCapture = capture;
    platform::installServices(services);
    auto executor = std::dynamic_pointer_cast<platform::sim::ManualExecutor>(services.mainExecutor);
    ASSERT_TRUE(executor);
    // Captures run on this thread here; the result still comes back through the executor.
    auto controller = std::make_shared<DisplayPIPWindowController>([](std::function<void()> job) { job(); });
    DisplayDescriptor descriptor;
    descriptor.displayID = output;
    descriptor.name = "DUMMY0";
    descriptor.frame = {0, 0, static_cast<double>(area.width), static_cast<double>(area.height)};
    controller->openPIP(descriptor, ZelkLanguage::en);
    auto state = controller->state(output);
    QColor centre;
    for (int attempt = 0; attempt < 50; ++attempt) {
        executor->advance(75ms);
        executor->runPending();
        const QImage& image = state->latestImage.get();
        if (!image.isNull()) {
            centre = image.pixelColor(image.width() / 2, image.height() / 2);
            if (near(centre.rgb(), kPaint))
                break;
        }
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(near(centre.rgb(), kPaint)) << centre.name().toStdString();
    EXPECT_EQ(state->capturedResolutionText.get(),
              std::to_string(area.width) + "×" + std::to_string(area.height));
    controller->closeAllPIPs();
}

} // namespace
