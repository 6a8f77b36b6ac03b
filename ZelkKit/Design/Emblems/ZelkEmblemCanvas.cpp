/*
 * Turns emblem tones into paints, carries out the basic drawing steps and renders emblems to
 * bitmaps for the widget and for PNG output. image derives a pixel count and a key from the
 * request, looks in the shared cache and, on a miss, has makeBitmap draw the emblem in white glass
 * through drawFlatEmblem. One mutex guards that cache. The fill and stroke steps save the painter,
 * apply a paint and restore it, so a cut-out's blend mode does not reach the next shape.
 */
#include "ZelkKit/Design/Emblems/ZelkEmblemCanvas.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <QBuffer>
#include <QCache>
#include <QPainter>

#include "ZelkKit/Design/Emblems/ZelkEmblemArtwork.hpp"

// --- Tone ------------------------------------------------------------------------------------

ZelkFlatPaint ZelkEmblemTone::primary() const {
    return ZelkFlatPaint::solid(primaryColor);
}
ZelkFlatPaint ZelkEmblemTone::accent() const {
    return ZelkFlatPaint::solid(accentColor);
}
ZelkFlatPaint ZelkEmblemTone::mid() const {
    return primaryAlpha(0.46);
}
ZelkFlatPaint ZelkEmblemTone::soft() const {
    return primaryAlpha(isWhiteGlass ? 0.16 : 0.11);
}
ZelkFlatPaint ZelkEmblemTone::stroke() const {
    return primaryAlpha(isWhiteGlass ? 0.42 : 0.28);
}
ZelkFlatPaint ZelkEmblemTone::primaryAlpha(double a) const {
    return ZelkFlatPaint::solid(primaryColor.withAlpha(a));
}
ZelkFlatPaint ZelkEmblemTone::accentAlpha(double a) const {
    return ZelkFlatPaint::solid(accentColor.withAlpha(a));
}

ZelkFlatPaint ZelkEmblemTone::cutout(double a) const {
    // The strength is raised by 15 % and kept within 0.55 to 1: 0.5 gives 0.575, 0.4 gives 0.55
    // and 0.9 gives 1. Other tones erase nothing and paint a pale colour at the given alpha
    // instead.
    if (isWhiteGlass)
        return ZelkFlatPaint::cutout(std::clamp(a * 1.15, 0.55, 1.0));
    return ZelkFlatPaint::solid(ZelkColor::fromHex(0xEEF1F7, a));
}

ZelkFlatPaint ZelkEmblemTone::onPrimaryAccent() const {
    // The cut-out is built directly, so the scaling and limits of cutout() do not apply to 0.86.
    return isWhiteGlass ? ZelkFlatPaint::cutout(0.86) : accent();
}

const ZelkEmblemTone& ZelkEmblemTone::whiteGlass() {
    static const ZelkEmblemTone tone{ZelkColor::white(0.98), ZelkColor::white(0.72), true};
    return tone;
}

// --- Drawing steps ---------------------------------------------------------------------------

namespace ZelkFlatDraw {
namespace {

// Sets up the paint for a fill (brush) or a stroke (pen); a cut-out erases instead of covering.
void applyPaint(QPainter& painter, const ZelkFlatPaint& paint, bool forStroke, double width = 0) {
    QColor color;
    if (paint.kind == ZelkFlatPaint::Kind::cutout) {
        // This mode keeps (1 - alpha) of what is already there, so 0.55 leaves 45 % and only the
        // alpha of the colour matters. The mode stays set on the painter, so callers save before
        // and restore after.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        color = QColor(0, 0, 0);
        color.setAlphaF(static_cast<float>(std::clamp(paint.alpha, 0.0, 1.0)));
    } else {
        color = paint.color.toQColor();
    }
    if (forStroke) {
        QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
    }
}

} // namespace

void fillPath(QPainter& painter, const QPainterPath& path, const ZelkFlatPaint& paint) {
    painter.save();
    applyPaint(painter, paint, false);
    // Works on a copy because the fill rule belongs to the path. With the winding rule,
    // overlapping parts that run the same way stay filled instead of leaving holes.
    QPainterPath winding = path;
    winding.setFillRule(Qt::WindingFill);
    painter.drawPath(winding);
    painter.restore();
}

void fillEllipse(QPainter& painter, const QRectF& bounds, const ZelkFlatPaint& paint) {
    painter.save();
    applyPaint(painter, paint, false);
    painter.drawEllipse(bounds);
    painter.restore();
}

void strokePath(QPainter& painter, const QPainterPath& path, const ZelkFlatPaint& paint, double width) {
    painter.save();
    // The pen width scales with the painter, so it is in box units. A width of 0 would give Qt's
    // cosmetic pen, one pixel wide at any scale.
    applyPaint(painter, paint, true, width);
    painter.drawPath(path);
    painter.restore();
}

void strokeEllipse(QPainter& painter, const QRectF& bounds, const ZelkFlatPaint& paint, double width) {
    painter.save();
    applyPaint(painter, paint, true, width);
    painter.drawEllipse(bounds);
    painter.restore();
}

void strokeArc(QPainter& painter, QPointF centre, double radius, double startDegrees, double endDegrees,
               const ZelkFlatPaint& paint, double width) {
    // Qt counts angles towards -y; the emblem box counts them towards +y.
    const QRectF bounds(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path;
    // Moves to the arc's start first, since arcTo alone would join it to the path's current
    // position with a line. For -42 to 42 the arc starts at Qt's 42 and sweeps -84.
    path.arcMoveTo(bounds, -startDegrees);
    path.arcTo(bounds, -startDegrees, -(endDegrees - startDegrees));
    strokePath(painter, path, paint, width);
}

QPainterPath roundedRect(double x, double y, double width, double height, double radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, width, height), radius, radius);
    return path;
}

void displayFrame(QPainter& painter, const ZelkEmblemTone& tone) {
    const auto screen = roundedRect(21, 25, 58, 39, 8.5);
    fillPath(painter, screen, tone.soft());
    strokePath(painter, screen, tone.primary(), 3);
    fillPath(painter, roundedRect(38, 70, 24, 4.6, 2.3), tone.primaryAlpha(0.82));
}

void foldedSheet(QPainter& painter, const ZelkEmblemTone& tone) {
    QPainterPath sheet;
    sheet.moveTo(33, 22);
    sheet.lineTo(56, 22);
    sheet.lineTo(73, 39);
    sheet.lineTo(73, 72);
    sheet.cubicTo(73, 75.3, 70.3, 78, 67, 78);
    sheet.lineTo(33, 78);
    sheet.cubicTo(29.7, 78, 27, 75.3, 27, 72);
    sheet.lineTo(27, 28);
    sheet.cubicTo(27, 24.7, 29.7, 22, 33, 22);
    sheet.closeSubpath();
    fillPath(painter, sheet, tone.primary());

    // The fold meets the sheet at (56, 22) and (73, 39), so both outlines must change together. It
    // is painted second because on white glass it thins the sheet already there to 45 %.
    QPainterPath fold;
    fold.moveTo(56, 22);
    fold.lineTo(56, 34);
    fold.cubicTo(56, 36.8, 58.2, 39, 61, 39);
    fold.lineTo(73, 39);
    fold.closeSubpath();
    fillPath(painter, fold, tone.isWhiteGlass ? ZelkFlatPaint::cutout(0.55) : tone.accent());
}

void splitShield(QPainter& painter, const ZelkEmblemTone& tone) {
    // The halves mirror about x = 50 (48.7 with 51.3, 27 with 73, 33.8 with 66.2), with a gap of
    // 2.6 between them.
    QPainterPath left;
    left.moveTo(48.7, 23);
    left.lineTo(27, 31.4);
    left.cubicTo(27, 49.4, 33.8, 65.4, 48.7, 76);
    left.closeSubpath();
    fillPath(painter, left, tone.primary());

    QPainterPath right;
    right.moveTo(51.3, 23);
    right.lineTo(73, 31.4);
    right.cubicTo(73, 49.4, 66.2, 65.4, 51.3, 76);
    right.closeSubpath();
    fillPath(painter, right, tone.mid());
}

} // namespace ZelkFlatDraw

// --- Renderer --------------------------------------------------------------------------------

namespace ZelkEmblemRenderer {
namespace {

// The mutex must be held even for lookups, because QCache::object changes the order in which
// entries are dropped. Entries are inserted at the default cost of 1, so kCacheLimit counts
// images, whatever their size.
struct Cache {
    std::mutex mutex;
    QCache<QString, QImage> images{kCacheLimit};
};

Cache& cache() {
    static Cache instance;
    return instance;
}

} // namespace

// Asks the families in turn and stops at the first that reports a drawing; false means that none
// did.
bool drawFlatEmblem(ZelkAppIdentity app, QPainter& painter, const ZelkEmblemTone& tone) {
    if (ZelkEmblemArtworkProductivity::draw(app, painter, tone))
        return true;
    if (ZelkEmblemArtworkMedia::draw(app, painter, tone))
        return true;
    return ZelkEmblemArtworkSystemNet::draw(app, painter, tone);
}

std::optional<int> pixelSize(double pointSize, double scale) {
    // Rejects NaN and infinity first, since neither could be turned into a pixel count below.
    if (!std::isfinite(pointSize) || !std::isfinite(scale))
        return std::nullopt;
    const double points = std::max(pointSize, 10.0);
    // 24 points at scale 2 give 48 pixels. 5 points at scale 1 count as 10 points and end at the
    // minimum of 16 pixels.
    const double pixels = std::round(points * std::clamp(scale, 1.0, 3.0));
    // Compared while still a double, because converting a value too large for int is undefined.
    if (pixels > kMaxPixelSize)
        return std::nullopt;
    return std::max(static_cast<int>(pixels), 16);
}

std::optional<std::string> cacheKey(ZelkAppIdentity app, double pointSize, double scale, bool asTemplate) {
    const auto pixels = pixelSize(pointSize, scale);
    if (!pixels)
        return std::nullopt;
    // Built from pixels, not points, so 24 points at scale 2 and 48 points at scale 1 share one
    // entry. The suffix keeps template and glass requests apart.
    return std::string(toRaw(app)) + "_" + std::to_string(*pixels) + "_" + (asTemplate ? "tpl" : "glass");
}

QImage makeBitmap(ZelkAppIdentity app, int pixelSize) {
    if (pixelSize <= 0 || pixelSize > kMaxPixelSize)
        return {};
    QImage bitmap(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        return {};
    // A new QImage holds undefined pixels, so it has to be cleared before anything is blended onto
    // it.
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // 60 box units span 88 % of the side, centred on the box's (50, 50). The bitmap is its own
    // layer, so cut-outs erase only this emblem.
    const double k = pixelSize * 0.88 / 60.0;
    // Points pass through these steps from last to first: box centre to the origin, scaling, then
    // the bitmap's centre. In a 100-pixel bitmap k is about 1.467, so box x = 20 lands at 6 and 80
    // at 94.
    painter.translate(pixelSize / 2.0, pixelSize / 2.0);
    painter.scale(k, k);
    painter.translate(-50, -50);
    drawFlatEmblem(app, painter, ZelkEmblemTone::whiteGlass());
    // Ends painting before the image is handed on, so no active painter is attached to it.
    painter.end();
    return bitmap;
}

ZelkEmblemImage image(ZelkAppIdentity app, double pointSize, double scale, bool asTemplate) {
    const auto key = cacheKey(app, pointSize, scale, asTemplate);
    if (!key)
        return {};
    // The key exists only if pixelSize returned a value for the same arguments, so this one is
    // never empty.
    const int pixels = *pixelSize(pointSize, scale);
    const double points = std::max(pointSize, 10.0);
    const QString cacheKeyText = QString::fromStdString(*key);

    QImage bitmap;
    {
        auto& shared = cache();
        // The lock covers the lookup and the copy, since another thread could drop the cached
        // image right after. Drawing happens outside it, so slow work blocks nobody; two threads
        // may then draw the same emblem, and the later insert replaces the earlier one.
        std::lock_guard lock(shared.mutex);
        if (const QImage* cached = shared.images.object(cacheKeyText))
            bitmap = *cached;
    }
    // 48 pixels for 24 points give 2. The minimum sizes can give an odd ratio: 16 pixels for 10
    // points give 1.6.
    const double ratio = pixels / points;
    if (bitmap.isNull()) {
        bitmap = makeBitmap(app, pixels);
        if (bitmap.isNull())
            return {};
        bitmap.setDevicePixelRatio(ratio);
        auto& shared = cache();
        std::lock_guard lock(shared.mutex);
        // The cache takes ownership of the new QImage and deletes it when it is dropped or
        // replaced.
        shared.images.insert(cacheKeyText, new QImage(bitmap));
    }
    // Same pixels, but the point size this caller asked for (another request may have made the
    // bitmap for a different point size with the same pixel count).
    bitmap.setDevicePixelRatio(ratio);
    return {bitmap, points, asTemplate};
}

std::optional<QByteArray> pngData(ZelkAppIdentity app, int pixelSize) {
    // Draws afresh without touching the cache. A size outside 1 to kMaxPixelSize gives a null
    // bitmap and so no data.
    const QImage bitmap = makeBitmap(app, pixelSize);
    if (bitmap.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !bitmap.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes;
}

bool isCached(const std::string& key) {
    auto& shared = cache();
    std::lock_guard lock(shared.mutex);
    // Matches only a key in the exact form that cacheKey builds.
    return shared.images.contains(QString::fromStdString(key));
}

void clearCache() {
    auto& shared = cache();
    std::lock_guard lock(shared.mutex);
    // Images already returned stay valid, because each caller holds its own QImage that shares the
    // pixel data.
    shared.images.clear();
}

} // namespace ZelkEmblemRenderer

// --- View ------------------------------------------------------------------------------------

ZelkAppEmblem::ZelkAppEmblem(ZelkAppIdentity app, double size, bool asTemplate, QWidget* parent)
    : QWidget(parent), app_(app), size_(std::isfinite(size) && size > 0 ? size : 0), asTemplate_(asTemplate) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Fixed in both directions, so layouts keep the widget at its sizeHint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ZelkAppEmblem::sizeHint() const {
    // Rounds up so that a size such as 23.5 fits into 24, and caps the value before the cast to
    // keep it within int.
    const int side = static_cast<int>(std::ceil(std::min(size_, 4096.0)));
    return {side, side};
}

void ZelkAppEmblem::paintEvent(QPaintEvent*) {
    // Requested at 2 pixels per point whatever the screen's own scale. Sizes under 10 points get
    // the 10-point bitmap, which is shrunk into the frame below.
    const auto emblem = ZelkEmblemRenderer::image(app_, size_, 2, asTemplate_);
    if (emblem.isNull() || size_ <= 0)
        return;
    QImage shown = emblem.image;
    if (asTemplate_) {
        // Template images take the colour of whatever shows them.
        shown = shown.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter tint(&shown);
        // Keeps the emblem's alpha and replaces its colour, so erased parts stay transparent.
        // Painting detaches this image from the data it shares with the cache, which stays
        // untinted.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(shown.rect(), palette().color(foregroundRole()));
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Centres the emblem when the widget is larger than its size: 24 in a width of 30 starts at x
    // = 3. The bitmap is scaled to fill this frame.
    const QRectF frame((width() - size_) / 2, (height() - size_) / 2, size_, size_);
    painter.drawImage(frame, shown);
}
