/*
 * Finds the screen that shows a display and puts overlay windows on it: one reused indicator, a
 * set of badges rebuilt for each round, and one curtain per display ID. A display ID becomes the
 * display server's bounds, then a QScreen. A panel gets its content, then its size and, for the
 * indicator and badges, an outline made for that size, before it is shown. The shapes share one
 * composition flag and cut or release their windows when it changes. Timers hold only weak
 * pointers to their controllers.
 */
#include "ZelkDisplayApp/Views/DisplayOSDOverlayController.hpp"

#include <cmath>
#include <vector>

#include <QBitmap>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "ZelkDisplayApp/Views/DisplayOverlayViews.hpp"
#include "ZelkDisplayApp/Views/StudioViewSupport.hpp"
#include "platform/Services.hpp"

namespace DisplayScreenLookup {

// The checks come before any rounding: !(width > 0) also turns away NaN, and the limit of 1e6
// keeps the rounded values well within int. Exact matches on every screen are tried before the
// looser centre test.
QScreen* screenForFrame(double x, double y, double width, double height) {
    if (!(width > 0) || !(height > 0) || !std::isfinite(x) || !std::isfinite(y) || width > 1e6 || height > 1e6 ||
        std::fabs(x) > 1e6 || std::fabs(y) > 1e6)
        return nullptr;
    const auto screens = QGuiApplication::screens();
    // Frames count from the main display's top-left corner. Where that is the virtual desktop's
    // origin the frame is used as it is; otherwise the main display is the primary screen.
    const QScreen* primary = QGuiApplication::primaryScreen();
    // With the primary screen at (1920, 0), a main display frame of (0, 0, 2560, 1440) is compared
    // first as it stands, then as (1920, 0, 2560, 1440).
    std::vector<QPoint> origins{QPoint()};
    if (primary && primary->geometry().topLeft() != QPoint()) origins.push_back(primary->geometry().topLeft());
    const QSize size(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
    const QPoint at(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    for (const QPoint& origin : origins)
        for (QScreen* screen : screens)
            if (screen->geometry() == QRect(at + origin, size)) return screen;
    // A frame that is not exactly a screen (a mode change under way): the screen holding its centre.
    for (QScreen* screen : screens)
        if (screen->geometry().contains(QRect(at, size).center())) return screen;
    return nullptr;
}

QScreen* screen(std::uint32_t displayID) {
    const auto& server = platform::services().displayServer;
    if (!server) return nullptr;
    const auto properties = server->properties(displayID);
    const auto& frame = properties.bounds;
    return screenForFrame(frame.x, frame.y, frame.width, frame.height);
}

} // namespace DisplayScreenLookup

namespace DisplayOverlayComposition {

zelk::Published<bool>& composited() {
    static zelk::Published<bool> value(true);
    return value;
}

// Draws the outline antialiased into a transparent image, so a pixel's alpha is its share of
// coverage, and lets the one-bit alpha mask pick the pixels to keep. Only alpha is read, so the
// fill colour does not matter. The image spans just the outline's bounds; the shift to its corner
// is undone on the returned region.
QRegion coveredPixels(const QPainterPath& outline) {
    const QRect bounds = outline.boundingRect().toAlignedRect();
    if (bounds.isEmpty())
        return {};
    QImage coverage(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    {
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-bounds.topLeft());
        painter.fillPath(outline, Qt::black);
    }
    return QRegion(QBitmap::fromImage(coverage.createAlphaMask())).translated(bounds.topLeft());
}

} // namespace DisplayOverlayComposition

// The window itself is not stored, because the content can move to another one; apply() looks it
// up each time.
DisplayWindowShape::DisplayWindowShape(QWidget* content, Outline outline)
    : QObject(content), content_(content), outline_(std::move(outline)) {
    content->installEventFilter(this);
    compositionChanges_ = DisplayOverlayComposition::composited().subscribe([this](bool) { apply(); });
}

void DisplayWindowShape::setOutline(Outline outline) {
    outline_ = std::move(outline);
    apply();
}

bool DisplayWindowShape::eventFilter(QObject* watched, QEvent* event) {
    // On a resize the content's size is already the new one. A window's own moves change nothing.
    const auto type = event->type();
    // A new parent can mean a different window to cut, and a child's move changes its offset in
    // that window. Returning false lets the content still handle the event.
    if (watched == content_ && (type == QEvent::Resize || type == QEvent::ParentChange ||
                                (type == QEvent::Move && !content_->isWindow())))
        apply();
    return false;
}

// The whole rectangle comes back for an empty outline or a blended desktop. Otherwise the region
// is built in content coordinates and shifted by the content's place in its window, which is (0,
// 0) for an overlay panel, as the panel is its own content.
void DisplayWindowShape::apply() {
    QWidget* window = content_->window();
    // Calling an empty std::function would throw, so a missing outline function counts as an empty
    // path.
    const QPainterPath outline = outline_ ? outline_(content_->size()) : QPainterPath();
    if (outline.boundingRect().toAlignedRect().isEmpty() || DisplayOverlayComposition::composited().get()) {
        window->clearMask();
        return;
    }
    window->setMask(DisplayOverlayComposition::coveredPixels(outline).translated(content_->mapTo(window, QPoint())));
}

namespace {

platform::MainExecutor& executor() { return *platform::services().mainExecutor; }

// Only the indicator accepts a substitute screen. Badges and curtains use the strict lookup, since
// elsewhere they would label or cover the wrong display.
QScreen* screenOrFallback(std::uint32_t displayID) {
    if (QScreen* screen = DisplayScreenLookup::screen(displayID)) return screen;
    if (QScreen* primary = QGuiApplication::primaryScreen()) return primary;
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

} // namespace

DisplayOverlayPanel::DisplayOverlayPanel(int level, bool passesClicks) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    configure(level, passesClicks);
    shape_ = new DisplayWindowShape(this, {});
}

// Changing window flags hides the window, so an unchanged request returns early and a curtain that
// is merely refreshed stays on screen.
void DisplayOverlayPanel::configure(int level, bool passesClicks) {
    if (level == level_ && passesClicks == passesClicks_ && windowFlags() & Qt::Tool) return;
    level_ = level;
    passesClicks_ = passesClicks;
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;
    // Above everything: out of the window manager's stacking, like a screen saver.
    if (level >= DisplayOverlayLevel::aboveEverything) flags |= Qt::BypassWindowManagerHint;
    // An empty input shape: clicks reach the windows underneath.
    if (passesClicks) flags |= Qt::WindowTransparentForInput;
    // Must be read before setWindowFlags(), which hides the window.
    const bool wasVisible = isVisible();
    // Qt adds the input flag back while the attribute is set, so the attribute goes first.
    setAttribute(Qt::WA_TransparentForMouseEvents, passesClicks);
    setWindowFlags(flags);
    setProperty("zelkWindowLevel", level);
    if (wasVisible) orderFront();
}

// The layout makes the content a child of the panel, which then owns it. The old content is
// deleted later, from the event loop, so it outlives a handler of its own that led to the
// replacement.
void DisplayOverlayPanel::setContent(QWidget* content) {
    if (content_) {
        layout()->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = content;
    if (content) layout()->addWidget(content);
}

// The path is captured as it is and the size is ignored, so a caller that resizes the panel must
// set a new outline.
void DisplayOverlayPanel::setOutline(const QPainterPath& outline) {
    shape_->setOutline([outline](QSize) { return outline; });
}

void DisplayOverlayPanel::orderFront() {
    show();
    raise();
}

// --- Indicator ---------------------------------------------------------------------------------------

DisplayOSDOverlayController::~DisplayOSDOverlayController() { dismissTask_.cancel(); }

void DisplayOSDOverlayController::present(const DisplayOSDMessage& message) {
    if (!panel_) panel_ = std::make_unique<DisplayOverlayPanel>(DisplayOverlayLevel::indicator, true);
    auto* pill = new DisplayOSDPillView(message, studio::accent());
    panel_->setContent(pill);
    panel_->setFixedSize(280, 86);
    panel_->setOutline(pill->outline(panel_->size()));
    if (QScreen* screen = screenOrFallback(message.displayID)) {
        // QRect's bottom is one less than top plus height, hence the + 1. For a usable area of
        // 1920 by 1040 at (0, 0), x is 959 + 1 - 140 = 820 and y is 1039 + 1 - 72 - 86 = 882, so
        // the panel ends at 968.
        const QRect visible = screen->availableGeometry();
        // 72 above the lower edge of the usable area, centred across it.
        panel_->move(visible.center().x() + 1 - 140, visible.bottom() + 1 - 72 - 86);
    }
    panel_->setWindowOpacity(1.0);
    panel_->orderFront();

    // Dropping the earlier timer gives the newest message its full time: with messages at 0 and
    // 1000 ms, the panel hides at 2450 ms. The controller must be held by a shared_ptr, or the
    // weak pointer is empty and nothing hides.
    dismissTask_.cancel();
    std::weak_ptr<DisplayOSDOverlayController> weak = weak_from_this();
    dismissTask_ = executor().after(kHideDelay, [weak] {
        if (auto controller = weak.lock(); controller && controller->panel_) controller->panel_->hide();
    });
}

// --- Identification ------------------------------------------------------------------------------------

DisplayIdentifyOverlayController::~DisplayIdentifyOverlayController() { dismissTask_.cancel(); }

void DisplayIdentifyOverlayController::identify(const std::vector<DisplayDescriptor>& displays) {
    dismissAll();
    int number = 0;
    for (const auto& display : displays) {
        ++number; // a display without a screen still uses its number up
        QScreen* screen = DisplayScreenLookup::screen(display.displayID);
        if (!screen) continue;
        auto panel = std::make_unique<DisplayOverlayPanel>(DisplayOverlayLevel::aboveEverything, true);
        panel->setContent(new DisplayIdentifyBadgeView(number, display, studio::accent()));
        panel->setFixedSize(300, 150);
        panel->setOutline(DisplayIdentifyBadgeView::outline(panel->size()));
        const QRect frame = screen->geometry();
        panel->move(frame.x() + frame.width() / 2 - 150, frame.y() + frame.height() / 2 - 75);
        panel->setProperty("zelkBadgeNumber", number);
        panel->orderFront();
        panels_.push_back(std::move(panel));
    }
    std::weak_ptr<DisplayIdentifyOverlayController> weak = weak_from_this();
    dismissTask_ = executor().after(kDismissDelay, [weak] {
        if (auto controller = weak.lock()) controller->dismissAll();
    });
}

// Cancelling matters when identify() calls this first: a timer left from the earlier round would
// take the new badges down too soon.
void DisplayIdentifyOverlayController::dismissAll() {
    dismissTask_.cancel();
    dismissTask_ = {};
    for (auto& panel : panels_) panel->hide();
    panels_.clear();
}

// --- Curtains ---------------------------------------------------------------------------------------------

bool DisplayPrivacyCurtainController::showCurtain(const PrivacyCurtainRequest& request) {
    // Without a screen nothing is touched: a curtain already up for that display stays as it is.
    QScreen* screen = DisplayScreenLookup::screen(request.displayID);
    if (!screen) return false;
    const int level = request.blackout ? DisplayOverlayLevel::aboveEverything : DisplayOverlayLevel::dimmingCurtain;
    // operator[] adds an empty entry for a new display, so each ID gets one panel that later calls
    // reconfigure. A blackout takes clicks, which its wake prompt needs; a dimming curtain lets
    // them through.
    auto& panel = curtains_[request.displayID];
    if (!panel)
        panel = std::make_unique<DisplayOverlayPanel>(level, !request.blackout);
    else
        panel->configure(level, !request.blackout);
    panel->setContent(new PrivacyCurtainContentView(QString::fromStdString(request.displayName),
                                                    request.blackout, request.opacity, request.onWake,
                                                    nullptr, request.wakeKeyWorks));
    // hasBlackoutCurtain() reads this property, so it is set again on every call, as a reused
    // panel may change kind.
    panel->setProperty("zelkBlackout", request.blackout);
    panel->setGeometry(screen->geometry());
    panel->orderFront();
    return true;
}

void DisplayPrivacyCurtainController::removeCurtain(std::uint32_t displayID) {
    auto found = curtains_.find(displayID);
    if (found == curtains_.end()) return;
    // Moved out first, so the map no longer lists the display while the panel hides; the panel is
    // destroyed when the function returns.
    auto panel = std::move(found->second);
    curtains_.erase(found);
    panel->hide();
}

void DisplayPrivacyCurtainController::removeAll() {
    for (auto& [id, panel] : curtains_) panel->hide();
    curtains_.clear();
}

std::vector<std::uint32_t> DisplayPrivacyCurtainController::curtainDisplayIDs() const {
    std::vector<std::uint32_t> ids;
    for (const auto& [id, panel] : curtains_) ids.push_back(id);
    return ids;
}

bool DisplayPrivacyCurtainController::hasBlackoutCurtain() const {
    for (const auto& [id, panel] : curtains_)
        if (panel->property("zelkBlackout").toBool()) return true;
    return false;
}

DisplayOverlayPanel* DisplayPrivacyCurtainController::curtain(std::uint32_t displayID) const {
    auto found = curtains_.find(displayID);
    return found == curtains_.end() ? nullptr : found->second.get();
}
