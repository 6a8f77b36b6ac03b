/*
 * Builds the paths that emblem drawings are made of and wraps the ZelkFlatDraw steps so that a
 * drawing can paint a shape in one call. The builders return paths in the caller's coordinates and
 * paint nothing, while the fill and stroke helpers hand a shape and a paint on to ZelkFlatDraw.
 * The separate helpers erase what is already painted, so a caller runs them after the back shape
 * and before the front one.
 */
#include "ZelkKit/Design/Emblems/ZelkEmblemArtworkShapes.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QPainterPathStroker>

namespace ZelkEmblemShapes {

using namespace ZelkFlatDraw;

// With y growing downwards on screen, larger degrees turn clockwise: centre (50, 50), radius 28
// and 22.5 degrees give about (75.9, 60.7).
QPointF polar(QPointF centre, double radius, double degrees) {
    const double radians = degrees * std::numbers::pi / 180.0;
    return {centre.x() + radius * std::cos(radians), centre.y() + radius * std::sin(radians)};
}

QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath path = polyline(points);
    path.closeSubpath();
    return path;
}

QPainterPath polyline(std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& point : points) {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    return path;
}

QPainterPath capsule(double x, double y, double width, double height) {
    // Half the smaller side makes the two short ends full semicircles, and equal sides a circle: a
    // 50 by 50 box gets radius 25.
    const double radius = std::min(width, height) / 2;
    if (radius <= 0) {
        QPainterPath path;
        path.addRect(QRectF(x, y, width, height));
        return path;
    }
    return roundedRect(x, y, width, height, radius);
}

QPainterPath diamond(QPointF centre, double halfWidth, double halfHeight) {
    return polygon({{centre.x(), centre.y() - halfHeight},
                    {centre.x() + halfWidth, centre.y()},
                    {centre.x(), centre.y() + halfHeight},
                    {centre.x() - halfWidth, centre.y()}});
}

QPainterPath arrowHead(QPointF base, QPointF direction, double length, double halfWidth) {
    // The direction turned by a quarter, so (1, 0) gives (0, 1). Both sizes below rely on a vector
    // of length 1; a longer one would stretch the head.
    const QPointF across(-direction.y(), direction.x());
    return polygon({base + direction * length, base + across * halfWidth, base - across * halfWidth});
}

QPainterPath shield() {
    QPainterPath path;
    // Both halves mirror about x = 50 (74 with 26, 64 with 36), so a changed point needs its
    // partner changed too.
    path.moveTo(50, 22);
    path.lineTo(74, 30);
    path.cubicTo(74, 54, 64, 70, 50, 78);
    path.cubicTo(36, 70, 26, 54, 26, 30);
    path.closeSubpath();
    return path;
}

QPainterPath grown(const QPainterPath& path, double margin) {
    QPainterPathStroker stroker;
    // A stroke lies half on each side of the outline, so twice the margin reaches the full margin
    // outwards, and the union absorbs the inner half. A margin of 2.5 takes a stroke 5 wide.
    stroker.setWidth(2 * margin);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return path.united(stroker.createStroke(path)).simplified();
}

ZelkFlatPaint highlight(const ZelkEmblemTone& tone) {
    return tone.isWhiteGlass ? tone.primary() : tone.accent();
}

ZelkFlatPaint glassCutOrAccent(const ZelkEmblemTone& tone, double alpha) {
    return tone.isWhiteGlass ? ZelkFlatPaint::cutout(alpha) : tone.accent();
}

void fillRoundedRect(QPainter& painter, double x, double y, double width, double height, double radius,
                     const ZelkFlatPaint& paint) {
    fillPath(painter, roundedRect(x, y, width, height, radius), paint);
}

void fillCircle(QPainter& painter, QPointF centre, double radius, const ZelkFlatPaint& paint) {
    fillEllipse(painter, QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), paint);
}

void strokeCircle(QPainter& painter, QPointF centre, double radius, const ZelkFlatPaint& paint,
                  double width) {
    strokeEllipse(painter, QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), paint,
                  width);
}

void strokeLine(QPainter& painter, QPointF from, QPointF to, const ZelkFlatPaint& paint, double width) {
    strokePath(painter, polyline({from, to}), paint, width);
}

void fillAndStroke(QPainter& painter, const QPainterPath& path, const ZelkFlatPaint& fill,
                   const ZelkFlatPaint& outline, double width) {
    fillPath(painter, path, fill);
    strokePath(painter, path, outline, width);
}

void strokeArrow(QPainter& painter, QPointF tail, QPointF tip, double headSize, const ZelkFlatPaint& paint,
                 double width) {
    const QPointF along = tip - tail;
    const double length = std::hypot(along.x(), along.y());
    // Without a length there is no direction, and the division below would be by zero.
    if (length <= 0)
        return;
    const QPointF unit = along / length;
    const QPointF across(-unit.y(), unit.x());
    // From (33, 38) to (66, 38) with size 5 this is (61, 38), and the chevron runs from (61, 43)
    // through the tip to (61, 33).
    const QPointF back = tip - unit * headSize;
    strokeLine(painter, tail, tip, paint, width);
    strokePath(painter, polyline({back + across * headSize, tip, back - across * headSize}), paint, width);
}

void separateRoundedRect(QPainter& painter, const ZelkEmblemTone& tone, double x, double y, double width,
                         double height, double radius, double margin, double radiusGrowth) {
    if (!tone.isWhiteGlass)
        return;
    // For (22, 24, 56, 42, 8) with margin 2 and growth 1 this erases (20, 22, 60, 46) with radius
    // 9.
    fillRoundedRect(painter, x - margin, y - margin, width + 2 * margin, height + 2 * margin,
                    radius + radiusGrowth, ZelkFlatPaint::cutout(1.0));
}

void separateCircle(QPainter& painter, const ZelkEmblemTone& tone, QPointF centre, double radius,
                    double margin) {
    if (tone.isWhiteGlass)
        fillCircle(painter, centre, radius + margin, ZelkFlatPaint::cutout(1.0));
}

void separatePath(QPainter& painter, const ZelkEmblemTone& tone, const QPainterPath& path, double margin) {
    if (tone.isWhiteGlass)
        fillPath(painter, grown(path, margin), ZelkFlatPaint::cutout(1.0));
}

} // namespace ZelkEmblemShapes
