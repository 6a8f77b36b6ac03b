#pragma once
// Painting the suite's flat emblems. Drawings work in a 100 x 100 box (origin top left, y down,
// centre (50, 50)) with the paints of a tone; the renderer maps the box onto a square bitmap so
// that 60 units span 88 % of its side, and caches the images it makes.
#include <optional>
#include <string>

#include <QByteArray>
#include <QImage>
#include <QPainterPath>
#include <QWidget>

#include "ZelkKit/Design/ChromatophoreTheme.hpp"
#include "ZelkKit/Design/Emblems/ZelkAppIdentity.hpp"

class QPainter;

// The paint of one emblem shape: a colour painted normally, or a cut-out that removes `alpha` of
// whatever was painted beneath it (destination-out with black at that alpha).
struct ZelkFlatPaint {
    enum class Kind { color, cutout };
    Kind kind = Kind::color;
    ZelkColor color;  // for Kind::color
    double alpha = 1; // for Kind::cutout

    static ZelkFlatPaint solid(ZelkColor color) { return {Kind::color, color, 1}; }
    static ZelkFlatPaint cutout(double alpha) { return {Kind::cutout, {}, alpha}; }
    friend bool operator==(const ZelkFlatPaint&, const ZelkFlatPaint&) = default;
};

// The colours an emblem is drawn with and the paints derived from them. A "colour at alpha a"
// replaces the colour's alpha with a (it does not multiply).
struct ZelkEmblemTone {
    ZelkColor primaryColor;
    ZelkColor accentColor;
    bool isWhiteGlass = false;

    ZelkFlatPaint primary() const;
    ZelkFlatPaint accent() const;
    ZelkFlatPaint mid() const;    // primary at 0.46
    ZelkFlatPaint soft() const;   // primary at 0.16 (white glass) or 0.11
    ZelkFlatPaint stroke() const; // primary at 0.42 (white glass) or 0.28
    ZelkFlatPaint primaryAlpha(double a) const;
    ZelkFlatPaint accentAlpha(double a) const;
    // White glass: a cut-out at 1.15 a, kept within 0.55 ... 1. Otherwise the pale #EEF1F7 at a.
    ZelkFlatPaint cutout(double a) const;
    // White glass: a cut-out at 0.86. Otherwise the accent.
    ZelkFlatPaint onPrimaryAccent() const;

    // White at 0.98 with a white accent at 0.72; every rendered emblem uses it.
    static const ZelkEmblemTone& whiteGlass();
    static ZelkEmblemTone flatLight(ZelkColor primary, ZelkColor accent) { return {primary, accent, false}; }
};

// The drawing steps every emblem shape is painted with, and the shapes several emblems share.
// Each step saves the painter's state first and restores it last, so nothing (blend mode, colour,
// line settings, transform) passes from one shape to the next.
namespace ZelkFlatDraw {

void fillPath(QPainter& painter, const QPainterPath& path, const ZelkFlatPaint& paint);
void fillEllipse(QPainter& painter, const QRectF& bounds, const ZelkFlatPaint& paint);
void strokePath(QPainter& painter, const QPainterPath& path, const ZelkFlatPaint& paint, double width);
void strokeEllipse(QPainter& painter, const QRectF& bounds, const ZelkFlatPaint& paint, double width);
// An arc of the circle around `centre`, running from `startDegrees` through increasing angles to
// `endDegrees`; angle 0 points along +x and angles grow towards +y (clockwise on the emblem).
void strokeArc(QPainter& painter, QPointF centre, double radius, double startDegrees, double endDegrees,
               const ZelkFlatPaint& paint, double width);
// A rectangle with circular corners of `radius`.
QPainterPath roundedRect(double x, double y, double width, double height, double radius);

// A monitor: framed screen and stand.
void displayFrame(QPainter& painter, const ZelkEmblemTone& tone);
// A document with a folded top-right corner.
void foldedSheet(QPainter& painter, const ZelkEmblemTone& tone);
// A shield split down the middle.
void splitShield(QPainter& painter, const ZelkEmblemTone& tone);

} // namespace ZelkFlatDraw

// An emblem image: the bitmap and the size in points it is meant to be shown at (the bitmap's
// device pixel ratio is pixels / points). Template images are tinted by whoever shows them.
struct ZelkEmblemImage {
    QImage image;
    double pointSize = 0;
    bool isTemplate = false;
    bool isNull() const { return image.isNull(); }
};

namespace ZelkEmblemRenderer {

inline constexpr int kCacheLimit = 256;
// Larger requests are refused: they are mistakes, and the bitmap would be hundreds of megabytes.
inline constexpr int kMaxPixelSize = 4096;

// Runs the three artwork families in turn; true at the first that draws.
bool drawFlatEmblem(ZelkAppIdentity app, QPainter& painter, const ZelkEmblemTone& tone);

// The bitmap side for a request: max(pointSize, 10) x scale (clamped to 1 ... 3), rounded half
// away from zero, at least 16. Absent when the request is not finite or exceeds kMaxPixelSize.
std::optional<int> pixelSize(double pointSize, double scale);
// The cache key: raw value, "_", pixels, "_", "tpl" or "glass" ("zelkdisplay_48_glass").
std::optional<std::string> cacheKey(ZelkAppIdentity app, double pointSize, double scale, bool asTemplate);

// The emblem drawn with the white-glass tone, cached by key. The image carries the point size of
// this request even when the bitmap was made for an earlier one with the same pixel size. An empty
// image for a request that has no pixel size.
ZelkEmblemImage image(ZelkAppIdentity app, double pointSize, double scale, bool asTemplate);
// The emblem at exactly `pixelSize` pixels (no minimum, no cache) as PNG bytes; absent for a size
// of 0 or less, above kMaxPixelSize, or when encoding fails.
std::optional<QByteArray> pngData(ZelkAppIdentity app, int pixelSize);
// A fresh bitmap of the emblem, `pixelSize` square, transparent around the drawing.
QImage makeBitmap(ZelkAppIdentity app, int pixelSize);

// For tests and diagnostics: whether the cache holds `key`, and dropping everything.
bool isCached(const std::string& key);
void clearCache();

} // namespace ZelkEmblemRenderer

// Shows a member's emblem `size` x `size`, centred. The bitmap is made at scale 2. A template
// emblem is tinted with the widget's text colour.
class ZelkAppEmblem : public QWidget {
public:
    ZelkAppEmblem(ZelkAppIdentity app, double size, bool asTemplate = false, QWidget* parent = nullptr);

    ZelkAppIdentity app() const { return app_; }
    double emblemSize() const { return size_; }
    bool asTemplate() const { return asTemplate_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZelkAppIdentity app_;
    double size_;
    bool asTemplate_;
};
