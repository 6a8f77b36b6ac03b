// The overlay windows on the private Xorg, through Qt's X11 platform: with no compositing manager
// the indicator and the identification badge carry a bounding shape that follows their rounded
// outline (clear corners would show black); a compositor taking the screen's selection clears the
// shape, and its going brings the shape back. The picture-in-picture window and the quick panel show
// no black pixel in their corners as the server draws them, also after a resize.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QVBoxLayout>

#include "Platform/Linux/X11CompositorWatch.hpp"
#include "ZelkDisplayApp/ViewModels/StudioViewModelFixture.hpp"
#include "ZelkDisplayApp/Views/DisplayOSDOverlayController.hpp"
#include "ZelkDisplayApp/Views/DisplayPIPWindowController.hpp"
#include "ZelkDisplayApp/Views/MenuBarDisplayPopoverView.hpp"
#include "ZelkDisplayApp/Views/StudioViewSupport.hpp"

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

class OverlayShapeOnXorg : public zelk::test::StudioViewModelTest {
protected:
    void SetUp() override {
        if (!kDisplay)
            GTEST_SKIP() << "ZELK_TEST_X_DISPLAY is not set (scripts/test starts the X server)";
        StudioViewModelTest::SetUp();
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
            for (Window window : {compositor, backdrop})
                if (window)
                    XDestroyWindow(x, window);
            XCloseDisplay(x);
        }
        StudioViewModelTest::TearDown();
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

    // A light window under the area where the tests put their windows: what a window's cut leaves
    // shows it, where an uncut clear corner shows black.
    void showBackdrop(QRect area) {
        backdrop = XCreateSimpleWindow(x, DefaultRootWindow(x), area.x(), area.y(), area.width(), area.height(), 0, 0,
                                       0xd0d0d0);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        XChangeWindowAttributes(x, backdrop, CWOverrideRedirect, &attributes);
        XMapWindow(x, backdrop);
        XSync(x, False);
    }

    // The screen's pixels in `frame` (global coordinates) as the server shows them.
    QImage serverPixels(QRect frame) {
        XImage* image = XGetImage(x, DefaultRootWindow(x), frame.x(), frame.y(), frame.width(), frame.height(),
                                  AllPlanes, ZPixmap);
        QImage out(frame.size(), QImage::Format_RGB32);
        if (!image) {
            out.fill(Qt::black);
            return out;
        }
        for (int py = 0; py < frame.height(); ++py)
            for (int px = 0; px < frame.width(); ++px)
                out.setPixel(px, py, static_cast<QRgb>(XGetPixel(image, px, py)) | 0xff000000u);
        XDestroyImage(image);
        return out;
    }

    // The pure black pixels in each 12 × 12 corner of `shot`.
    static std::vector<int> blackInCorners(const QImage& shot) {
        std::vector<int> counts;
        for (const QPoint corner : {QPoint(0, 0), QPoint(shot.width() - 12, 0), QPoint(0, shot.height() - 12),
                                    QPoint(shot.width() - 12, shot.height() - 12)}) {
            int black = 0;
            for (int py = 0; py < 12; ++py)
                for (int px = 0; px < 12; ++px)
                    black += (shot.pixel(corner + QPoint(px, py)) & 0xffffffu) == 0;
            counts.push_back(black);
        }
        return counts;
    }

    // Waits until the server shows `window` painted (its middle no longer the backdrop) with no black
    // corner pixel, and tells which corners still had some; the shot is kept for a look.
    void expectNoBlackCorners(QWidget* window, const std::string& name) {
        QImage shot;
        const auto clean = [&] {
            shot = serverPixels(window->geometry());
            const bool painted = shot.pixel(shot.width() / 2, shot.height() / 2) != 0xffd0d0d0u;
            const auto counts = blackInCorners(shot);
            return painted && std::all_of(counts.begin(), counts.end(), [](int n) { return n == 0; });
        };
        const bool ok = waitUntil(clean);
        const auto counts = blackInCorners(shot);
        EXPECT_TRUE(ok) << name << ": black pixels in the corners " << counts[0] << ", " << counts[1] << ", "
                        << counts[2] << ", " << counts[3];
        const QString folder = QStringLiteral(ZELK_TEST_OUTPUT_DIR "/x11-shape");
        QDir().mkpath(folder);
        shot.save(folder + "/" + QString::fromStdString(name) + ".png");
    }

    Display* x = nullptr;
    Atom selection = 0;
    Window compositor = 0;
    Window backdrop = 0;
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

TEST_F(OverlayShapeOnXorg, PictureInPictureAndQuickPanelShowNoBlackCornersAtAnySize) {
    startViewModel();
    showBackdrop(QRect(40, 40, 1400, 760));

    auto pip = std::make_shared<DisplayPIPWindowController>();
    DisplayDescriptor display;
    display.displayID = desk->displayIDs()[0];
    display.name = "Built-in Panel";
    display.frame = {0, 0, 1920, 1080};
    pip->openPIP(display, ZelkLanguage::en);
    DisplayPIPPanel* panel = pip->panel(display.displayID);
    ASSERT_NE(panel, nullptr);
    panel->move(100, 100);
    expectNoBlackCorners(panel, "pip");
    panel->resize(620, 400);
    expectNoBlackCorners(panel, "pip-resized");

    // The quick panel in a window like the shell's: frameless, clear where the panel draws nothing.
    QWidget host(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    host.setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new MenuBarDisplayPopoverView(vm, {}, {}, studio::accent(), &host));
    host.move(900, 100);
    host.show();
    expectNoBlackCorners(&host, "quick-panel");
    const int heightBefore = host.height();
    connectSideMonitor();
    ASSERT_TRUE(waitUntil([&] { return host.height() > heightBefore; }));
    expectNoBlackCorners(&host, "quick-panel-grown");
    pip->closeAllPIPs();
}

} // namespace
