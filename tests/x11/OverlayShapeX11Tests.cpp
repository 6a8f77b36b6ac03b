// The overlay windows on the private Xorg, through Qt's X11 platform: with no compositing manager
// the indicator and the identification badge carry a bounding shape that follows their rounded
// outline (clear corners would show black); a compositor taking the screen's selection clears the
// shape, and its going brings the shape back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>

#include "Platform/Linux/X11CompositorWatch.hpp"
#include "Support/SimDeskFixture.hpp"
#include "ZelkDisplayApp/Views/DisplayOSDOverlayController.hpp"

// Last: Xlib defines macros (Bool, Status, None) that Qt headers must not see.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

using namespace std::chrono_literals;

namespace {

// Before main() makes the application: its windows go to the test server.
const char* const kDisplay = [] {
    const char* name = std::getenv("ZELK_TEST_X_DISPLAY");
    if (!name || !*name)
        return static_cast<const char*>(nullptr);
    qputenv("DISPLAY", name);
    qputenv("QT_QPA_PLATFORM", "xcb");
    return name;
}();

class OverlayShapeOnXorg : public zelk::test::SimDeskTest {
protected:
    void SetUp() override {
        if (!kDisplay)
            GTEST_SKIP() << "ZELK_TEST_X_DISPLAY is not set (scripts/test starts the X server)";
        SimDeskTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        x = XOpenDisplay(kDisplay);
        ASSERT_NE(x, nullptr);
        selection = XInternAtom(x, ("_NET_WM_CM_S" + std::to_string(DefaultScreen(x))).c_str(), False);
        ASSERT_EQ(XGetSelectionOwner(x, selection), static_cast<Window>(None))
            << "a compositing manager runs on the test server";
        watch = platform::native::X11CompositorWatch::start(
            kDisplay, [](bool composited) { DisplayOverlayComposition::composited() = composited; });
        ASSERT_TRUE(watch);
        EXPECT_FALSE(DisplayOverlayComposition::composited().get());
    }
    void TearDown() override {
        watch.reset();
        DisplayOverlayComposition::composited() = true;
        if (x) {
            if (compositor)
                XDestroyWindow(x, compositor);
            XCloseDisplay(x);
        }
    }

    // The window's bounding shape as the server has it; empty while it has none.
    std::vector<XRectangle> boundingShape(Window window) {
        int shaped = 0, clipShaped = 0, xb = 0, yb = 0, xc = 0, yc = 0;
        unsigned int wb = 0, hb = 0, wc = 0, hc = 0;
        if (!XShapeQueryExtents(x, window, &shaped, &xb, &yb, &wb, &hb, &clipShaped, &xc, &yc, &wc, &hc) ||
            !shaped)
            return {};
        int count = 0, ordering = 0;
        XRectangle* rectangles = XShapeGetRectangles(x, window, ShapeBounding, &count, &ordering);
        std::vector<XRectangle> out(rectangles, rectangles + count);
        if (rectangles)
            XFree(rectangles);
        return out;
    }

    static bool covers(const std::vector<XRectangle>& shape, int px, int py) {
        for (const auto& r : shape)
            if (px >= r.x && py >= r.y && px < r.x + r.width && py < r.y + r.height)
                return true;
        return false;
    }

    // Lets Qt and the watch read their events until `condition` holds, ten seconds at most.
    static bool waitUntil(const std::function<bool()>& condition) {
        for (int i = 0; i < 500; ++i) {
            QCoreApplication::processEvents();
            if (condition())
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return condition();
    }

    Display* x = nullptr;
    Atom selection = 0;
    Window compositor = 0;
    std::unique_ptr<platform::native::X11CompositorWatch> watch;
};

TEST_F(OverlayShapeOnXorg, IndicatorAndBadgeAreShapedWithoutACompositorAndWholeWhileOneRuns) {
    auto indicator = std::make_shared<DisplayOSDOverlayController>();
    indicator->present(DisplayOSDMessage{1, "Built-in Panel", "sun.max.fill", "Brightness", 0.5, "50%"});
    auto badges = std::make_shared<DisplayIdentifyOverlayController>();
    DisplayDescriptor display;
    display.displayID = 1;
    display.name = "Built-in Panel";
    badges->identify({display});
    ASSERT_EQ(badges->panels().size(), 1u) << "no screen holds display 1";

    struct Probe {
        Window window;
        int centreX, centreY, width, height;
    };
    const Probe probes[] = {{indicator->panel()->winId(), 140, 43, 280, 86},
                            {badges->panels()[0]->winId(), 150, 75, 300, 150}};
    const auto allShaped = [&] {
        for (const auto& probe : probes)
            if (boundingShape(probe.window).empty())
                return false;
        return true;
    };
    ASSERT_TRUE(waitUntil(allShaped)) << "no shape without a compositor";
    for (const auto& probe : probes) {
        const auto shape = boundingShape(probe.window);
        EXPECT_TRUE(covers(shape, probe.centreX, probe.centreY));
        for (const auto& [cx, cy] : {std::pair{0, 0},
                                     {probe.width - 1, 0},
                                     {0, probe.height - 1},
                                     {probe.width - 1, probe.height - 1}})
            EXPECT_FALSE(covers(shape, cx, cy))
                << "corner " << cx << "," << cy << " of window " << probe.window;
    }

    // A compositor comes: it owns the selection while it runs.
    compositor = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(x, selection, compositor, CurrentTime);
    XSync(x, False);
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& probe : probes)
            if (!boundingShape(probe.window).empty())
                return false;
        return true;
    })) << "the shape stayed with a compositor running";
    EXPECT_TRUE(DisplayOverlayComposition::composited().get());

    // And goes: its window with it.
    XDestroyWindow(x, compositor);
    compositor = 0;
    XSync(x, False);
    EXPECT_TRUE(waitUntil(allShaped)) << "no shape once the compositor went";
}

} // namespace
