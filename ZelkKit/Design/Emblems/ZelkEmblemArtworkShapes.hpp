#pragma once
// Small shape builders and painting shortcuts that the emblem drawings of all three families share.
// Every painting shortcut goes through the ZelkFlatDraw steps, so each shape is painted inside its
// own saved painter state.
#include <array>
#include <cstddef>
#include <initializer_list>

#include <QPainterPath>
#include <QPointF>

#include "ZelkKit/Design/Emblems/ZelkEmblemCanvas.hpp"

class QPainter;

namespace ZelkEmblemShapes {

using Drawing = void (*)(QPainter&, const ZelkEmblemTone&);

// Runs the family's drawing for the member: `table` holds one entry per index from `firstIndex`
// on. False, and nothing drawn, for a member outside the table or with an empty entry.
template <std::size_t N>
bool runDrawing(const std::array<Drawing, N>& table, int firstIndex, ZelkAppIdentity app, QPainter& painter,
                const ZelkEmblemTone& tone) {
    const int slot = indexOf(app) - firstIndex;
    if (slot < 0 || slot >= static_cast<int>(N) || table[static_cast<std::size_t>(slot)] == nullptr)
        return false;
    table[static_cast<std::size_t>(slot)](painter, tone);
    return true;
}

// The point `radius` from `centre` at `degrees` (0 along +x, growing towards +y).
QPointF polar(QPointF centre, double radius, double degrees);

// A closed path through the points.
QPainterPath polygon(std::initializer_list<QPointF> points);
// An open path through the points, for strokes.
QPainterPath polyline(std::initializer_list<QPointF> points);
// A rounded rectangle whose corner radius is half its smaller side; a plain rectangle when that
// side is 0.
QPainterPath capsule(double x, double y, double width, double height);
// A rhombus centred on `centre` reaching `halfWidth` left and right and `halfHeight` up and down.
QPainterPath diamond(QPointF centre, double halfWidth, double halfHeight);
// A filled triangle whose base is centred on `base`, pointing along the unit vector `direction`.
QPainterPath arrowHead(QPointF base, QPointF direction, double length, double halfWidth);
// The shield of the security emblems: from the top point to the right shoulder, a curve down to
// the bottom point, the mirrored curve up to the left shoulder and back to the top.
QPainterPath shield();
// `path` grown by `margin` on every side (for separation cut-outs around shapes that are not
// rounded rectangles).
QPainterPath grown(const QPainterPath& path, double margin);

// The highlight paint: primary on white glass, accent on any other tone.
ZelkFlatPaint highlight(const ZelkEmblemTone& tone);
// A direct cut-out at `alpha` on white glass (not raised to the floor of ZelkEmblemTone::cutout)
// and the accent on any other tone.
ZelkFlatPaint glassCutOrAccent(const ZelkEmblemTone& tone, double alpha);

void fillRoundedRect(QPainter& painter, double x, double y, double width, double height, double radius,
                     const ZelkFlatPaint& paint);
void fillCircle(QPainter& painter, QPointF centre, double radius, const ZelkFlatPaint& paint);
void strokeCircle(QPainter& painter, QPointF centre, double radius, const ZelkFlatPaint& paint, double width);
void strokeLine(QPainter& painter, QPointF from, QPointF to, const ZelkFlatPaint& paint, double width);
// The usual pair: a fill and then an outline of the same shape.
void fillAndStroke(QPainter& painter, const QPainterPath& path, const ZelkFlatPaint& fill,
                   const ZelkFlatPaint& outline, double width);
// An arrow: a shaft from `tail` to `tip` and a chevron at the tip reaching `headSize` back along
// the shaft and to each side, both stroked `width` wide.
void strokeArrow(QPainter& painter, QPointF tail, QPointF tip, double headSize, const ZelkFlatPaint& paint,
                 double width);

// On white glass only: cut out the rounded rectangle (x, y, width, height, radius) grown by
// `margin` on its sides and `radiusGrowth` at its corners, at alpha 1, so that a transparent gap
// separates the front shape painted next from what lies behind it. Other tones skip the step.
void separateRoundedRect(QPainter& painter, const ZelkEmblemTone& tone, double x, double y, double width,
                         double height, double radius, double margin, double radiusGrowth);
// The same for a circle.
void separateCircle(QPainter& painter, const ZelkEmblemTone& tone, QPointF centre, double radius,
                    double margin);
// The same for any path.
void separatePath(QPainter& painter, const ZelkEmblemTone& tone, const QPainterPath& path, double margin);

} // namespace ZelkEmblemShapes
