/*
 * Paints the emblems of indices 0 to 26 as flat shapes with fixed coordinates in the 100 x 100
 * box. draw hands the member to runDrawing together with the table, so the position in the table
 * is what ties a member to its drawing. The drawing functions keep no state and take their colours
 * from the tone. Later calls cover earlier ones, so the order inside a function is the order of
 * the layers from back to front.
 */
#include <array>

#include <QPainter>

#include "ZelkKit/Design/Emblems/ZelkEmblemArtwork.hpp"
#include "ZelkKit/Design/Emblems/ZelkEmblemArtworkShapes.hpp"

namespace ZelkEmblemArtworkProductivity {
namespace {

using namespace ZelkFlatDraw;
using namespace ZelkEmblemShapes;
using Tone = ZelkEmblemTone;

// Both rows fill 22 to 78 with a gap of 4, the wide panel on the left above and on the right
// below: 33 + 4 + 19 = 19 + 4 + 33 = 56.
void drawZelkDesk(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 22, 24, 33, 23, 5, tone.primary());
    fillRoundedRect(p, 27, 29.5, 16, 4.4, 2.2, tone.cutout(0.65));
    fillRoundedRect(p, 59, 24, 19, 23, 5, tone.accent());
    fillRoundedRect(p, 22, 53, 19, 23, 5, tone.mid());
    fillRoundedRect(p, 45, 53, 33, 23, 5, tone.mid());
    // The line is centred in its panel: 53 + 23 / 2 and 62.3 + 4.4 / 2 are both 64.5.
    fillRoundedRect(p, 50, 62.3, 20, 4.4, 2.2, tone.cutout(0.65));
}

void drawZelkShare(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 22, 28, 30, 36, 5, tone.mid());
    fillRoundedRect(p, 36, 41, 32, 36, 5, tone.primary());
    fillRoundedRect(p, 42, 50, 20, 4.5, 2.25, tone.cutout(0.75));
    fillRoundedRect(p, 42, 59, 13, 4.5, 2.25, tone.cutout(0.6));
    // The share badge, clear of the front sheet, with an arrow pointing out to the right.
    fillRoundedRect(p, 60, 21, 17, 17, 4.5, tone.accent());
    // The arrow's y is the badge's middle, 21 + 17 / 2 = 29.5, so it has to move with the badge.
    strokeArrow(p, {63.5, 29.5}, {73, 29.5}, 3.6, tone.cutout(1.0), 2.6);
}

void drawZelkCloak(QPainter& p, const Tone& tone) {
    const QPointF centre(50, 50);
    // A capsule with equal sides is a circle, here of radius 24 around (50, 50), the centre the
    // lens discs use.
    fillAndStroke(p, capsule(26, 26, 48, 48), tone.soft(), tone.primary(), 4.5);
    fillCircle(p, centre, 13, tone.mid());
    fillCircle(p, centre, 5.5, tone.primary());
    // The strike first clears a wider lane so that it stands apart from the lens.
    strokeLine(p, {30, 70}, {70, 30}, tone.cutout(1.0), 8.6);
    // Same end points as the lane, which leaves (8.6 - 4.4) / 2 = 2.1 units clear on each side.
    strokeLine(p, {30, 70}, {70, 30}, highlight(tone), 4.4);
}

// The three layers grow by 12 from back to front, 32, 44 and 56 wide, and stay centred on x = 50;
// a new width needs a new x, which is 50 minus half of it.
void drawZelkStack(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 34, 25, 32, 12, 4, tone.primaryAlpha(0.28));
    fillRoundedRect(p, 28, 40, 44, 14, 4.5, tone.mid());
    fillRoundedRect(p, 22, 57, 56, 19, 5, tone.primary());
    fillRoundedRect(p, 40, 64.3, 20, 4.4, 2.2, tone.onPrimaryAccent());
}

void drawZelkType(QPainter& p, const Tone& tone) {
    fillAndStroke(p, roundedRect(23, 25, 54, 20, 6), tone.soft(), tone.primary(), 3);
    fillRoundedRect(p, 29, 32.5, 24, 5, 2.5, tone.primary());
    fillRoundedRect(p, 57, 30, 3.2, 10, 1.6, tone.accent());
    fillRoundedRect(p, 22, 54, 56, 7, 3.5, tone.primary());
    fillRoundedRect(p, 22, 67, 36, 7, 3.5, tone.mid());
    fillRoundedRect(p, 62, 67, 10, 7, 2.5, tone.accent());
}

void drawZelkShelf(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 34, 22, 32, 26, 5, tone.mid());
    strokeArrow(p, {50, 28}, {50, 41.5}, 5.5, highlight(tone), 4.2);
    // The path stays open so that the stroke has no top edge and the card can drop in from above.
    // The right side mirrors the left about x = 50: 24 pairs with 76, and 33 with 67.
    QPainterPath tray;
    tray.moveTo(24, 51);
    tray.lineTo(24, 67);
    tray.cubicTo(24, 72.5, 27.5, 76, 33, 76);
    tray.lineTo(67, 76);
    tray.cubicTo(72.5, 76, 76, 72.5, 76, 67);
    tray.lineTo(76, 51);
    strokePath(p, tray, tone.primary(), 5.5);
}

void drawZelkLaunch(QPainter& p, const Tone& tone) {
    // The first corner has to name std::pair, since it alone fixes the list's element type; the
    // bare braces after it are converted to that type.
    for (const auto& [x, y] : {std::pair{23.0, 23.0}, {61.0, 23.0}, {23.0, 61.0}, {61.0, 61.0}})
        strokePath(p, roundedRect(x, y, 16, 16, 4.5), tone.primary(), 4.6);
    // Kept as one path because it is filled and then stroked, so the outline covers the edge of
    // the fill.
    const auto centre = roundedRect(41, 41, 18, 18, 4.5);
    fillPath(p, centre, tone.isWhiteGlass ? tone.mid() : tone.accent());
    strokePath(p, centre, tone.primary(), 4.6);
}

void drawZelkClip(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 26, 28, 48, 50, 7, tone.primary());
    // Takes the same rectangle and radius as the accent fill that follows, so the two calls have
    // to be changed together. It comes after the board because it acts on what is already painted
    // there.
    separateRoundedRect(p, tone, 38, 22, 24, 11, 4, 2, 1);
    fillRoundedRect(p, 38, 22, 24, 11, 4, tone.accent());
    fillRoundedRect(p, 44, 25.5, 12, 4, 2, tone.cutout(0.85));
    fillRoundedRect(p, 34, 42, 32, 4.5, 2.25, tone.cutout(0.7));
    fillRoundedRect(p, 34, 53, 24, 4.5, 2.25, tone.cutout(0.55));
    fillRoundedRect(p, 34, 64, 16, 4.5, 2.25, tone.cutout(0.55));
}

void drawZelkPad(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 25, 22, 50, 56, 7, tone.primary());
    fillRoundedRect(p, 32, 31, 36, 4.5, 2.25, tone.cutout(0.75));
    fillRoundedRect(p, 32, 41, 28, 4.5, 2.25, tone.cutout(0.55));
    fillRoundedRect(p, 32, 57, 14, 4, 2, tone.cutout(0.9));
    fillRoundedRect(p, 32, 65, 10, 4, 2, tone.cutout(0.9));
    // The square's lower edge, 55 + 14 = 69, lines up with that of the short bar beside it, 65 +
    // 4.
    fillRoundedRect(p, 54, 55, 14, 14, 3.5, tone.onPrimaryAccent());
}

void drawZelkNotePlus(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 22, 22, 44, 50, 7, tone.primary());
    fillRoundedRect(p, 29, 31, 30, 4.5, 2.25, tone.cutout(0.72));
    fillRoundedRect(p, 29, 41, 24, 4.5, 2.25, tone.cutout(0.56));
    fillRoundedRect(p, 29, 51, 16, 4.5, 2.25, tone.cutout(0.56));
    separateRoundedRect(p, tone, 54, 54, 24, 24, 6.5, 2.5, 1);
    fillRoundedRect(p, 54, 54, 24, 24, 6.5, tone.accent());
    // The plus crosses at (66, 66), the badge's middle (54 + 24 / 2), with strokes 12 long; moving
    // the badge means moving both strokes.
    strokeLine(p, {66, 60}, {66, 72}, tone.cutout(1.0), 3.4);
    strokeLine(p, {60, 66}, {72, 66}, tone.cutout(1.0), 3.4);
}

void drawZelkFind(QPainter& p, const Tone& tone) {
    const QPointF lens(44, 44);
    // The handle starts about 19.8 from the lens centre, inside the rim's outer radius of 18 +
    // 2.75 = 20.75. It is painted first so that the rim covers its start.
    strokeLine(p, {58, 58}, {73, 73}, tone.primary(), 7.5);
    fillAndStroke(p, capsule(26, 26, 36, 36), tone.soft(), tone.primary(), 5.5);
    // The glint covers 60 degrees at the upper left and ends at 270, the top of the lens.
    strokeArc(p, lens, 10, 210, 270, tone.accent(), 3.6);
}

void drawZelkFlow(QPainter& p, const Tone& tone) {
    QPainterPath upper;
    upper.moveTo(31, 50);
    // Both control points have x = 50 and share the height of their nearer end, so the curve
    // leaves and arrives horizontally.
    upper.cubicTo(50, 50, 50, 31, 69, 31);
    QPainterPath lower;
    lower.moveTo(31, 50);
    lower.cubicTo(50, 50, 50, 69, 69, 69);
    strokePath(p, upper, tone.mid(), 4);
    strokePath(p, lower, tone.mid(), 4);
    // The curves start and end at node centres, as at 22 + 9 = 31 and 41 + 9 = 50, so the nodes
    // are painted after them to cover the ends.
    fillRoundedRect(p, 22, 41, 18, 18, 5, tone.primary());
    fillRoundedRect(p, 60, 22, 18, 18, 5, tone.accent());
    fillRoundedRect(p, 60, 60, 18, 18, 5, tone.primary());
}

// The two right panes with their gap are as tall as the left one: 26 + 4 + 26 = 56.
void drawZelkStage(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 22, 22, 24, 56, 6, tone.primary());
    fillRoundedRect(p, 50, 22, 28, 26, 6, tone.accent());
    fillRoundedRect(p, 50, 52, 28, 26, 6, tone.mid());
}

void drawZelkTab(QPainter& p, const Tone& tone) {
    // Three sheets of equal size go from back to front, each moved by 6 to the left and 9 down:
    // (36, 22), (30, 31), (24, 40).
    fillRoundedRect(p, 36, 22, 42, 36, 6, tone.primaryAlpha(0.26));
    fillRoundedRect(p, 30, 31, 42, 36, 6, tone.mid());
    fillRoundedRect(p, 24, 40, 42, 36, 6, tone.primary());
    fillRoundedRect(p, 30, 47, 16, 5, 2.5, tone.onPrimaryAccent());
    fillRoundedRect(p, 30, 60, 30, 4.5, 2.25, tone.cutout(0.7));
}

void drawZelkPop(QPainter& p, const Tone& tone) {
    fillPath(p, capsule(22, 24, 56, 22), tone.primary());
    fillCircle(p, {36, 35}, 3.8, tone.cutout(1.0));
    fillCircle(p, {50, 35}, 3.8, tone.onPrimaryAccent());
    fillCircle(p, {64, 35}, 3.8, tone.cutout(1.0));
    // The tail begins at y = 45, one unit above the bubble's lower edge at 24 + 22 = 46, so no
    // seam shows between them.
    fillPath(p, polygon({{43, 45}, {57, 45}, {50, 53}}), tone.primary());
    fillPath(p, capsule(22, 60, 56, 7), tone.mid());
    fillPath(p, capsule(22, 71, 34, 7), tone.accent());
}

void drawZelkNotch(QPainter& p, const Tone& tone) {
    fillAndStroke(p, roundedRect(22, 26, 56, 40, 7), tone.soft(), tone.primary(), 3.2);
    // Painted over the frame's top edge at y = 26, which it interrupts, and centred on it: 37 + 26
    // / 2 = 50.
    fillRoundedRect(p, 37, 24, 26, 11, 4, tone.primary());
    fillCircle(p, {56, 29.5}, 2.2, tone.onPrimaryAccent());
    fillRoundedRect(p, 41, 28, 10, 3, 1.5, tone.cutout(0.85));
    fillRoundedRect(p, 36, 71, 28, 5, 2.5, tone.mid());
}

void drawZelkFocus(QPainter& p, const Tone& tone) {
    const QPointF centre(50, 53);
    fillRoundedRect(p, 44, 21, 12, 5, 2.5, tone.primary());
    fillAndStroke(p, capsule(28, 31, 44, 44), tone.soft(), tone.mid(), 4.8);
    // Runs along the ring with its centre and its radius of 22, from the top (-90) clockwise
    // through 125 degrees. At 5.2 against 4.8 the stroke is wide enough to cover the ring below
    // it.
    strokeArc(p, centre, 22, -90, 35, highlight(tone), 5.2);
    strokeLine(p, centre, {50, 39}, tone.primary(), 3.8);
    strokeLine(p, centre, {60, 58}, tone.primary(), 3.6);
    // Last, to cover the point where the two hands meet.
    fillCircle(p, centre, 3.5, tone.accent());
}

void drawZelkTask(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 34, 22, 42, 46, 7, tone.mid());
    separateRoundedRect(p, tone, 22, 30, 44, 48, 7, 2, 1);
    fillRoundedRect(p, 22, 30, 44, 48, 7, tone.primary());
    // The bars get shorter downwards to leave room for the badge: the last ends at 37 + 12 = 49,
    // while the badge begins at 66 - 11 = 55.
    const struct {
        double y, barWidth;
        ZelkFlatPaint bullet, bar;
    } rows[] = {
        {42, 22, tone.onPrimaryAccent(), tone.cutout(0.88)},
        {53, 18, tone.cutout(0.75), tone.cutout(0.72)},
        {64, 12, tone.cutout(0.55), tone.cutout(0.55)},
    };
    for (const auto& row : rows) {
        fillCircle(p, {30, row.y}, 3, row.bullet);
        // Subtracting half of the 4.5 height centres the bar on its bullet, so y moves a whole
        // row.
        fillPath(p, capsule(37, row.y - 2.25, row.barWidth, 4.5), row.bar);
    }
    // The centre lies on the front sheet's right edge, 22 + 44 = 66, so the badge overlaps both
    // sheets and has to be painted after them.
    const QPointF badge(66, 66);
    separateCircle(p, tone, badge, 11, 2.5);
    fillCircle(p, badge, 11, tone.accent());
    strokePath(p, polyline({{60.5, 66.5}, {64.5, 70.5}, {71.5, 62}}), tone.cutout(1.0), 3.4);
}

void drawZelkWake(QPainter& p, const Tone& tone) {
    for (const auto& [x, top] : {std::pair{35.0, 29.0}, {44.0, 23.0}, {53.0, 29.0}}) {
        QPainterPath steam;
        steam.moveTo(x, 37);
        // The control points sit a third of the way from each end and 3.5 to either side, which
        // bends the line into an S. For x = 44 and top = 23 the height is 14, giving controls
        // (40.5, 32.3) and (47.5, 27.7).
        steam.cubicTo(x - 3.5, 37 - (37 - top) / 3, x + 3.5, top + (37 - top) / 3, x, top);
        strokePath(p, steam, tone.accent(), 3.6);
    }
    // Painted before the cup, which reaches x = 64 and so hides the handle's left side.
    strokePath(p, roundedRect(56, 48, 17, 15, 6), tone.primary(), 4.2);
    fillRoundedRect(p, 24, 42, 40, 29, 8, tone.primary());
    fillPath(p, capsule(22, 73.5, 50, 4.5), tone.mid());
}

void drawZelkTweak(QPainter& p, const Tone& tone) {
    fillPath(p, capsule(22, 26, 56, 20), tone.primary());
    // The knob is 10 from the capsule's right end, the radius of that end, so an even rim of 2.5
    // remains; the lower knob mirrors it at x = 32.
    fillCircle(p, {68, 36}, 7.5, tone.cutout(1.0));
    fillCircle(p, {68, 36}, 4, tone.accent());
    fillPath(p, capsule(22, 54, 56, 20), tone.primaryAlpha(0.32));
    fillCircle(p, {32, 64}, 7.5, tone.cutout(1.0));
}

void drawZelkTools(QPainter& p, const Tone& tone) {
    // The screwdriver, parted in the middle where the wrench crosses it.
    strokeLine(p, {30, 30}, {71, 71}, tone.accent(), 6.5);
    fillCircle(p, {30, 30}, 6.5, tone.accent());
    // Must come between the two tools: it cuts the screwdriver but not the wrench, and at 11 wide
    // against 7.8 leaves 1.6 clear on each side of the wrench.
    strokeLine(p, {41, 59}, {59, 41}, tone.cutout(1.0), 11);
    // The shaft ends about 7 from the head's centre, inside its radius of 11, so the two shapes
    // merge.
    strokeLine(p, {28, 72}, {62, 38}, tone.primary(), 7.8);
    fillCircle(p, {67, 33}, 11, tone.primary());
    // The jaw opens the head towards the top right.
    p.save();
    // With the origin at the head's centre and the x axis turned to the top right, the jaw is a
    // plain rectangle. It reaches from 2.5 to 13, beyond the radius of 11, so it breaks through
    // the rim. The restore drops the transform for whatever is drawn next.
    p.translate(67, 33);
    p.rotate(-45);
    fillRoundedRect(p, 2.5, -4.2, 10.5, 8.4, 2, tone.cutout(1.0));
    p.restore();
}

void drawZelkUpdate(QPainter& p, const Tone& tone) {
    const QPointF centre(50, 50);
    // The arc covers 284 degrees clockwise and leaves the part from 242 to 318 open, around the
    // top.
    strokeArc(p, centre, 24, -42, 242, tone.primary(), 5.2);
    // At the arc's top-right end the head points back against the arc's direction.
    const QPointF end = polar(centre, 24, -42);
    // Subtracting 90 gives the tangent against the direction of growing angles: -132 degrees, up
    // and to the left, into the opening.
    const QPointF backwards = polar({0, 0}, 1, -42 - 90);
    // Taking away 1.5 times that unit vector places the head 1.5 units back from the arc's end,
    // towards the stroke.
    fillPath(p, arrowHead(end - backwards * 1.5, backwards, 9.5, 6.8), tone.primary());
    strokeArrow(p, {50, 61}, {50, 39}, 7, tone.accent(), 5);
}

void drawZelkZip(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 24, 24, 52, 16, 5, tone.primary());
    fillRoundedRect(p, 24, 42, 52, 16, 5, tone.mid());
    fillRoundedRect(p, 24, 60, 52, 16, 5, tone.primary());
    // The zip overhangs the bands by 2 at each end (22 to 78 against 24 to 76) and is painted
    // after them, since it crosses all three.
    separateRoundedRect(p, tone, 44, 22, 12, 56, 4, 2, 1);
    fillRoundedRect(p, 44, 22, 12, 56, 4, tone.accent());
    fillRoundedRect(p, 46.5, 45, 7, 13, 2.5, tone.cutout(1.0));
}

// Six nodes on a circle around a hub, linked by spokes, every other node in the accent.
void drawZelkMind(QPainter& p, const Tone& tone) {
    // The angles step by 60 degrees clockwise from the top. Their number has to stay even, or two
    // neighbours would get the same colour where the ring closes.
    static constexpr std::array<double, 6> kNodeAngles{-90, -30, 30, 90, 150, 210};
    const QPointF centre(50, 50);
    // The spokes have a loop of their own before the discs, so that the nodes and the hub cover
    // both ends of each line.
    for (double angle : kNodeAngles)
        strokeLine(p, centre, polar(centre, 23.5, angle), tone.mid(), 3);
    for (std::size_t i = 0; i < kNodeAngles.size(); ++i) {
        const QPointF node = polar(centre, 23.5, kNodeAngles[i]);
        // Half of the 11 wide disc is taken off the centre; the first node, at (50, 26.5), gets
        // its corner at (44.5, 21).
        fillEllipse(p, QRectF(node.x() - 5.5, node.y() - 5.5, 11, 11),
                    i % 2 == 0 ? tone.primary() : tone.accent());
    }
    fillEllipse(p, QRectF(40.5, 40.5, 19, 19), tone.primary());
    fillEllipse(p, QRectF(46.2, 46.2, 7.6, 7.6), tone.cutout(1.0));
}

void drawZelkMail(QPainter& p, const Tone& tone) {
    // The letter reaches down to y = 56 and the envelope, painted later, starts at 40, so only the
    // upper 18 units stay visible.
    fillRoundedRect(p, 30, 22, 40, 34, 5, tone.isWhiteGlass ? tone.mid() : tone.accent());
    separateRoundedRect(p, tone, 22, 40, 56, 36, 7, 2, 1);
    fillRoundedRect(p, 22, 40, 56, 36, 7, tone.primary());
    strokePath(p, polyline({{28, 47}, {50, 62}, {72, 47}}), tone.cutout(1.0), 3.6);
}

void drawZelkSheet(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 22, 24, 56, 12, 4, tone.primary());
    // Two cells and their gap match the header's width: 26 + 4 + 26 = 56.
    fillRoundedRect(p, 22, 40, 26, 16, 4, tone.mid());
    fillRoundedRect(p, 52, 40, 26, 16, 4, tone.accent());
    fillRoundedRect(p, 22, 60, 26, 16, 4, tone.primaryAlpha(0.28));
    fillRoundedRect(p, 52, 60, 26, 16, 4, tone.mid());
}

void drawZelkFinder(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 22, 25, 24, 10, 4, tone.mid());
    fillRoundedRect(p, 22, 30, 56, 38, 6, tone.mid());
    const auto front = roundedRect(22, 39, 56, 37, 6);
    // The two rectangles meet at x = 50 and otherwise extend 2 units beyond the front shape, so
    // intersecting splits it down the middle and keeps its rounded corners.
    QPainterPath leftHalf, rightHalf;
    leftHalf.addRect(QRectF(20, 37, 30, 41));
    rightHalf.addRect(QRectF(50, 37, 30, 41));
    fillPath(p, front.intersected(leftHalf), tone.primary());
    fillPath(p, front.intersected(rightHalf), tone.primaryAlpha(0.75));
    fillPath(p, capsule(55, 48, 16, 5), tone.onPrimaryAccent());
    fillPath(p, capsule(55, 58, 11, 4), tone.cutout(0.7));
}

// Entry i belongs to member kFirstIndex + i, here simply i: drawZelkFinder is entry 26. The size
// is fixed by the index range, so an omitted name would compile, shift those after it and leave a
// null at the end.
constexpr std::array<Drawing, kLastIndex - kFirstIndex + 1> kDrawings{
    drawZelkDesk,   drawZelkShare, drawZelkCloak,  drawZelkStack,    drawZelkType,  drawZelkShelf,
    drawZelkLaunch, drawZelkClip,  drawZelkPad,    drawZelkNotePlus, drawZelkFind,  drawZelkFlow,
    drawZelkStage,  drawZelkTab,   drawZelkPop,    drawZelkNotch,    drawZelkFocus, drawZelkTask,
    drawZelkWake,   drawZelkTweak, drawZelkTools,  drawZelkUpdate,   drawZelkZip,   drawZelkMind,
    drawZelkMail,   drawZelkSheet, drawZelkFinder,
};

} // namespace

bool draw(ZelkAppIdentity app, QPainter& painter, const ZelkEmblemTone& tone) {
    return runDrawing(kDrawings, kFirstIndex, app, painter, tone);
}

} // namespace ZelkEmblemArtworkProductivity
