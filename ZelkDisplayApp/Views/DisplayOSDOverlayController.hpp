#pragma once
// The overlay windows: the on-screen indicator (hidden 1.45 s after the latest message), the
// identification badges (removed after 2.4 s) and the privacy curtains. Each is a frameless tool
// window that never takes focus, placed on the screen that shows its display. Timers run on the
// installed main executor. Everything here is used on the main thread.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include "ZelkDisplayApp/ViewModels/DisplayOverlayControllers.hpp"
#include "ZelkKit/Utilities/ZelkPublished.hpp"
#include "platform/Executor.hpp"

class QScreen;

// Stacking levels of the overlay windows, kept as the window property "zelkWindowLevel".
namespace DisplayOverlayLevel {
inline constexpr int dimmingCurtain = 3;
inline constexpr int indicator = 25;
inline constexpr int aboveEverything = 1000; // badges and blackout curtains
} // namespace DisplayOverlayLevel

namespace DisplayScreenLookup {
// The screen showing a display: the one whose geometry is the display's frame (frames are measured
// from the main display's top-left corner, screens from the virtual desktop's origin), else the
// one holding the frame's centre. None when no screen matches.
QScreen* screen(std::uint32_t displayID);
QScreen* screenForFrame(double x, double y, double width, double height);
} // namespace DisplayScreenLookup

namespace DisplayOverlayComposition {
// Whether the desktop blends translucent windows with what lies under them (on X11: whether a
// compositing manager runs). Where it does not, transparent parts of a window show black, so the
// overlays cut their windows to their outline. The application keeps it current; it starts true.
zelk::Published<bool>& composited();
// The pixels `outline` covers at least half: a cut along them leaves no edge pixel that shows as a
// dark fleck, as nothing blends it.
QRegion coveredPixels(const QPainterPath& outline);
} // namespace DisplayOverlayComposition

// Cuts the window that shows `content` to the content's outline while nothing blends the window
// with the desktop, and gives the window its whole rectangle back while something does. The
// outline is asked for again (for the content's size) whenever the content changes size or place,
// so the cut follows a window the person resizes. A child of the content: it lives as long as the
// content does.
class DisplayWindowShape : public QObject {
public:
    // The outline of what the content draws, in the content's coordinates; empty keeps the whole
    // rectangle.
    using Outline = std::function<QPainterPath(QSize)>;
    DisplayWindowShape(QWidget* content, Outline outline);
    void setOutline(Outline outline);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();

    QWidget* content_;
    Outline outline_;
    zelk::Subscription compositionChanges_;
};

// A borderless overlay window that does not take focus. Level 1000 stays above everything the
// window manager stacks (it bypasses it); `passesClicks` empties the window's input shape.
class DisplayOverlayPanel : public QWidget {
public:
    DisplayOverlayPanel(int level, bool passesClicks);
    void configure(int level, bool passesClicks);
    int level() const { return level_; }
    bool passesClicks() const { return passesClicks_; }
    // Replaces the content, which fills the panel.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    // The shape of what the content draws (panel coordinates). While nothing blends the window with
    // the desktop the window is cut to it; empty (the default) keeps the whole rectangle.
    void setOutline(const QPainterPath& outline);
    // Shows the panel in front without activating anything.
    void orderFront();

private:
    int level_ = 0;
    bool passesClicks_ = false;
    QPointer<QWidget> content_;
    DisplayWindowShape* shape_ = nullptr;
};

class DisplayOSDOverlayController : public OnScreenIndicatorController,
                                    public std::enable_shared_from_this<DisplayOSDOverlayController> {
public:
    static constexpr auto kHideDelay = std::chrono::milliseconds(1450);
    void present(const DisplayOSDMessage& message) override;
    DisplayOverlayPanel* panel() const { return panel_.get(); }
    ~DisplayOSDOverlayController() override;

private:
    std::unique_ptr<DisplayOverlayPanel> panel_;
    platform::TaskHandle dismissTask_;
};

class DisplayIdentifyOverlayController : public DisplayIdentificationController,
                                         public std::enable_shared_from_this<DisplayIdentifyOverlayController> {
public:
    static constexpr auto kDismissDelay = std::chrono::milliseconds(2400);
    void identify(const std::vector<DisplayDescriptor>& displays) override;
    void dismissAll() override;
    const std::vector<std::unique_ptr<DisplayOverlayPanel>>& panels() const { return panels_; }
    ~DisplayIdentifyOverlayController() override;

private:
    std::vector<std::unique_ptr<DisplayOverlayPanel>> panels_;
    platform::TaskHandle dismissTask_;
};

class DisplayPrivacyCurtainController : public PrivacyCurtainController {
public:
    bool showCurtain(const PrivacyCurtainRequest& request) override;
    void removeCurtain(std::uint32_t displayID) override;
    void removeAll() override;
    std::vector<std::uint32_t> curtainDisplayIDs() const override;
    bool hasBlackoutCurtain() const override;
    DisplayOverlayPanel* curtain(std::uint32_t displayID) const;

private:
    std::map<std::uint32_t, std::unique_ptr<DisplayOverlayPanel>> curtains_;
};
