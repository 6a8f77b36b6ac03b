/*
 * Paints emblems from fixed coordinates in a box whose centre is (50, 50). draw turns the app into
 * a table slot, and the chosen function lays its shapes down from back to front through the shared
 * fill, stroke and cut-out helpers. The tone supplies the paints, so one drawing serves white
 * glass and the coloured tones. On white glass a cut-out erases what is already painted beneath
 * it, so the order of calls within a drawing is part of its shape.
 */
#include <array>

#include <QPainter>

#include "ZelkKit/Design/Emblems/ZelkEmblemArtwork.hpp"
#include "ZelkKit/Design/Emblems/ZelkEmblemArtworkShapes.hpp"

namespace ZelkEmblemArtworkSystemNet {

using namespace ZelkFlatDraw;
using namespace ZelkEmblemShapes;
using Tone = ZelkEmblemTone;

// Stands outside the unnamed namespace, so it has external linkage, unlike the other drawings,
// which are reached through the table. The cut-out rectangle is the front screen (22, 34, 46, 32,
// 7) grown by 2 on each side and by 1 at the corners, so moving the screen means moving both.
void drawZelkDisplay(QPainter& painter, const ZelkEmblemTone& tone) {
    // The monitor behind.
    fillPath(painter, roundedRect(32, 23, 45, 31, 6.5), tone.mid());
    // On white glass a 2-unit transparent gap separates the front screen from the monitor behind.
    if (tone.isWhiteGlass)
        fillPath(painter, roundedRect(20, 32, 50, 36, 8), ZelkFlatPaint::cutout(1.0));
    // The front screen with its camera lens and pupil.
    fillPath(painter, roundedRect(22, 34, 46, 32, 7), tone.primary());
    // Lens and pupil share the front screen's centre (45, 50): 36.8 + 8.2 and 40.8 + 4.2 both give
    // 45. The lens must come first, since its cut-out would erase the pupil on white glass.
    fillEllipse(painter, QRectF(36.8, 41.8, 16.4, 16.4), tone.cutout(1.0));
    fillEllipse(painter, QRectF(40.8, 45.8, 8.4, 8.4), tone.accent());
    // The stand, clear of the screen.
    fillPath(painter, roundedRect(36, 71, 18, 4.4, 2.2), tone.primaryAlpha(0.8));
}

namespace {

// Two signal arcs around one centre, from `start` to `end` degrees.
void signalArcs(QPainter& p, QPointF centre, double inner, double outer, double start, double end,
                const ZelkFlatPaint& innerPaint, const ZelkFlatPaint& outerPaint, double width) {
    // Angles follow strokeArc: 0 points right and larger values turn downwards, so -42 to 42 opens
    // to the right and 138 to 222 to the left.
    strokeArc(p, centre, inner, start, end, innerPaint, width);
    strokeArc(p, centre, outer, start, end, outerPaint, width);
}

void drawZelkClean(QPainter& p, const Tone& tone) {
    const QPointF centre(50, 50);
    // The second arc starts at -50, which is 310, so the ring has gaps of 30 degrees (280 to 310)
    // and 25 degrees (20 to 45). The round caps eat about 7 degrees at each end, so narrower gaps
    // could close up.
    strokeArc(p, centre, 23, 45, 280, tone.primary(), 5.5);
    strokeArc(p, centre, 23, -50, 20, tone.accent(), 5.5);
    fillPath(p, diamond(centre, 12, 12), tone.primary());
    fillPath(p, diamond(centre, 5, 5), tone.cutout(1.0));
}

void drawZelkRAM(QPainter& p, const Tone& tone) {
    for (int i = 0; i < 3; ++i) {
        // Gives 40, 50 and 60, used as x for the upper and lower pins and as y for the side pins.
        const double at = 40 + 10.0 * i;
        strokeLine(p, {at, 24}, {at, 33}, tone.mid(), 3.8);
        strokeLine(p, {at, 67}, {at, 76}, tone.mid(), 3.8);
        strokeLine(p, {24, at}, {33, at}, tone.mid(), 3.8);
        strokeLine(p, {67, at}, {76, at}, tone.mid(), 3.8);
    }
    // The body spans 31 to 69 and is painted after the pins, whose inner ends at 33 and 67 lie 2
    // units beneath it, so no gap shows at its edge.
    fillRoundedRect(p, 31, 31, 38, 38, 6, tone.primary());
    fillRoundedRect(p, 41, 41, 18, 18, 3.5, tone.onPrimaryAccent());
}

void drawZelkPulse(QPainter& p, const Tone& tone) {
    fillAndStroke(p, capsule(25, 25, 50, 50), tone.soft(), tone.primary(), 4.2);
    strokePath(p, polyline({{28, 52}, {38, 52}, {43, 38}, {50, 64}, {56, 44}, {61, 52}, {72, 52}}),
               tone.primary(), 4);
    // Sits on the third point of the line above, its upper peak, and has to move with it.
    fillCircle(p, {43, 38}, 4, tone.accent());
}

void drawZelkKill(QPainter& p, const Tone& tone) {
    const QPointF centre(50, 50);
    QPainterPath octagon;
    for (int i = 0; i < 8; ++i) {
        // Starting at half a step puts flat sides, not corners, at the top, bottom, left and
        // right. They lie 28 * cos(22.5) = 25.9 from the centre, so the shape spans about 24.1 to
        // 75.9.
        const QPointF corner = polar(centre, 28, 22.5 + 45.0 * i);
        if (i == 0)
            octagon.moveTo(corner);
        else
            octagon.lineTo(corner);
    }
    octagon.closeSubpath();
    fillPath(p, octagon, tone.primary());
    strokeLine(p, {40, 40}, {60, 60}, tone.cutout(1.0), 5.8);
    strokeLine(p, {60, 40}, {40, 60}, tone.cutout(1.0), 5.8);
}

void drawZelkVolt(QPainter& p, const Tone& tone) {
    fillAndStroke(p, roundedRect(23, 34, 45, 32, 7), tone.soft(), tone.primary(), 3.8);
    // The body's outline reaches x = 68 + 1.9 = 69.9, which leaves about 2 units clear before this
    // piece at 72.
    fillRoundedRect(p, 72, 43, 6, 14, 2.5, tone.primary());
    fillPath(p, polygon({{48, 37}, {35, 53}, {44, 53}, {41, 63}, {55, 47}, {46, 47}}), highlight(tone));
}

void drawZelkInput(QPainter& p, const Tone& tone) {
    fillPath(p, capsule(28, 24, 26, 50), tone.primary());
    fillPath(p, capsule(38.8, 31, 4.4, 10), tone.onPrimaryAccent());
    // With its round caps the line spans 29.4 to 52.6, just inside the capsule's 28 to 54, so the
    // cut does not break the edge.
    strokeLine(p, {30.5, 46}, {51.5, 46}, tone.cutout(0.5), 2.2);
    signalArcs(p, {56, 48}, 10, 18, -42, 42, tone.accent(), tone.mid(), 3.4);
}

void drawZelkAgentBrowser(QPainter& p, const Tone& tone) {
    // Four tiles of 26 with a gap of 4 (22 to 48 and 52 to 78) are centred on 50. Each detail is
    // cut after its own tile, because a tile painted later would cover it.
    fillRoundedRect(p, 22, 22, 26, 26, 6, tone.primary());
    fillPath(p, capsule(27, 32.5, 16, 5), tone.cutout(0.55));
    fillRoundedRect(p, 52, 22, 26, 26, 6, tone.primaryAlpha(0.36));
    fillRoundedRect(p, 22, 52, 26, 26, 6, tone.primaryAlpha(0.36));
    fillRoundedRect(p, 52, 52, 26, 26, 6, tone.accentAlpha(0.95));
    fillCircle(p, {65, 65}, 4.5, tone.cutout(0.65));
}

void drawZelkRemote(QPainter& p, const Tone& tone) {
    // The frame comes first because its soft fill covers the whole screen area and would tint the
    // arrows if it were painted over them.
    displayFrame(p, tone);
    strokeArrow(p, {33, 38}, {66, 38}, 5, tone.primary(), 3.4);
    strokeArrow(p, {67, 51}, {34, 51}, 5, tone.accent(), 3.4);
}

void drawZelkLink(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 24, 24, 26, 52, 6, tone.primary());
    fillPath(p, capsule(32, 28.5, 10, 3), tone.cutout(0.75));
    // The outer arc ends at x = 52 + 16 + 1.8 = 69.8, about 2 units short of the bar at 72.
    signalArcs(p, {52, 50}, 9, 16, -45, 45, tone.accent(), tone.accent(), 3.6);
    fillPath(p, capsule(72, 34, 5, 32), tone.mid());
}

void drawZelkBeam(QPainter& p, const Tone& tone) {
    const QPointF source(29, 71);
    // The three arcs share one centre, with radii 12.5 apart, and sweep the upper right quarter,
    // stopping 4 degrees short of vertical and horizontal.
    strokeArc(p, source, 41, -86, -4, tone.mid(), 5);
    strokeArc(p, source, 28.5, -86, -4, tone.primary(), 5.2);
    strokeArc(p, source, 16, -86, -4, tone.accent(), 5.2);
    fillCircle(p, source, 5, tone.primary());
}

void drawZelkNet(QPainter& p, const Tone& tone) {
    const QPointF top(50, 38);
    signalArcs(p, top, 9, 17, -42, 42, tone.accent(), tone.mid(), 3.8);
    // Mirrors the arcs above: 180 - 42 = 138 and 180 + 42 = 222. A change to one opening needs the
    // same change here.
    signalArcs(p, top, 9, 17, 138, 222, tone.accent(), tone.mid(), 3.8);
    fillCircle(p, top, 4.5, highlight(tone));
    strokeLine(p, {50, 43}, {50, 74}, tone.primary(), 5);
    strokeLine(p, {38, 74}, {62, 74}, tone.primary(), 5);
}

void drawZelkDNS(QPainter& p, const Tone& tone) {
    splitShield(p, tone);
    // Line, end dots and ring are cut from both halves of the shield, so they follow splitShield.
    // The accent dot is last because the 7.5 circle would erase it on white glass.
    strokeLine(p, {36, 42}, {64, 42}, tone.cutout(1.0), 3.4);
    fillCircle(p, {36, 42}, 4.2, tone.cutout(1.0));
    fillCircle(p, {64, 42}, 4.2, tone.cutout(1.0));
    fillCircle(p, {50, 56}, 7.5, tone.cutout(1.0));
    fillCircle(p, {50, 56}, 3.6, tone.accent());
}

void drawZelkProxy(QPainter& p, const Tone& tone) {
    fillAndStroke(p, capsule(24, 24, 40, 40), tone.soft(), tone.primary(), 3.8);
    // Line and ellipse share the circle's centre (44, 44): the line runs 19 to each side, and the
    // ellipse spans 36 to 52 and 24.5 to 63.5.
    strokeLine(p, {25, 44}, {63, 44}, tone.primary(), 2.8);
    strokeEllipse(p, QRectF(36, 24.5, 16, 39), tone.primary(), 2.8);
    const auto relay = diamond({64, 64}, 13, 13);
    // Has to sit between the globe and the diamond: earlier the globe's strokes would cross the
    // gap, later it would erase the diamond itself.
    separatePath(p, tone, relay, 2.5);
    fillPath(p, relay, tone.accent());
    fillCircle(p, {64, 64}, 4, tone.cutout(1.0));
}

void drawZelkTor(QPainter& p, const Tone& tone) {
    const QPointF centre(50, 48);
    fillPath(p, shield(), tone.primary());
    // On white glass these strengths become 0.805 and, for 0.9 * 1.15 = 1.035, the limit 1.0, so
    // the inner ring is cut clean through and the outer one is not.
    strokeCircle(p, centre, 14, tone.cutout(0.7), 3);
    strokeCircle(p, centre, 8, tone.cutout(0.9), 3);
    fillCircle(p, centre, 3.5, tone.onPrimaryAccent());
}

void drawZelkDownloader(QPainter& p, const Tone& tone) {
    strokePath(p, polyline({{40, 24}, {50, 31}, {60, 24}}), tone.accent(), 4.4);
    // A head size of 11 draws the chevron from (39, 51) through the tip (50, 62) to (61, 51).
    strokeArrow(p, {50, 36}, {50, 62}, 11, tone.primary(), 5.5);
    fillPath(p, capsule(26, 68, 48, 7), tone.mid());
}

void drawZelkTorrent(QPainter& p, const Tone& tone) {
    fillAndStroke(p, capsule(24, 24, 52, 52), tone.soft(), tone.primary(), 4);
    strokeArrow(p, {41, 36}, {41, 63}, 7, tone.primary(), 4.4);
    // The first arrow turned by 180 degrees about (50, 50), so both stay balanced only if they
    // change together.
    strokeArrow(p, {59, 64}, {59, 37}, 7, tone.accent(), 4.4);
}

void drawZelkMan(QPainter& p, const Tone& tone) {
    const QPointF foldStart(46, 56), nose(77, 24);
    fillPath(p, polygon({{22, 45}, nose, foldStart}), tone.primary());
    fillPath(p, polygon({foldStart, nose, {58, 76}}), tone.mid());
    // Both triangles share the edge from foldStart to nose; this cut along it comes after both
    // fills, so it takes an equal strip from each.
    strokeLine(p, foldStart, nose, tone.cutout(1.0), 2.2);
    fillPath(p, capsule(22, 61, 18, 4.4), tone.accent());
    fillPath(p, capsule(22, 69.5, 11, 4.4), tone.accent());
}

void drawZelkTerm(QPainter& p, const Tone& tone) {
    fillAndStroke(p, roundedRect(22, 26, 56, 48, 8), tone.soft(), tone.stroke(), 1.6);
    // A solid chevron rather than a stroke: (46.5, 47) is the tip and (40, 47) the notch behind
    // it.
    fillPath(p, polygon({{31, 38}, {37.5, 38}, {46.5, 47}, {37.5, 56}, {31, 56}, {40, 47}}), tone.primary());
    fillPath(p, capsule(50, 53, 17, 5), tone.accent());
}

void drawZelkDB(QPainter& p, const Tone& tone) {
    // Three bars of height 14 with gaps of 5 have their middles at y = 31, 50 and 69; the dots and
    // the small capsule below are centred on those values.
    fillPath(p, capsule(22, 24, 56, 14), tone.primary());
    fillPath(p, capsule(22, 43, 56, 14), tone.mid());
    fillPath(p, capsule(22, 62, 56, 14), tone.primary());
    fillCircle(p, {32, 31}, 3, tone.cutout(1.0));
    fillCircle(p, {32, 50}, 3, tone.cutout(1.0));
    fillPath(p, capsule(29, 66.8, 16, 4.4), tone.onPrimaryAccent());
}

void drawZelkServe(QPainter& p, const Tone& tone) {
    const QPointF centre(50, 44);
    // The range -135 to -45 is centred on -90, straight up. The arcs' centre lies on the upper
    // box's top edge, so both curves rise above the box.
    strokeArc(p, centre, 10, -135, -45, tone.accent(), 3.6);
    strokeArc(p, centre, 18, -135, -45, tone.mid(), 3.2);
    fillRoundedRect(p, 24, 44, 52, 14, 4, tone.primary());
    fillRoundedRect(p, 24, 61, 52, 14, 4, tone.mid());
    fillCircle(p, {31, 51}, 2.6, tone.onPrimaryAccent());
    fillPath(p, capsule(38, 49, 22, 4), tone.cutout(0.75));
    fillCircle(p, {31, 68}, 2.6, tone.cutout(1.0));
    fillPath(p, capsule(38, 66, 14, 4), tone.cutout(0.65));
}

void drawZelkPass(QPainter& p, const Tone& tone) {
    splitShield(p, tone);
    const QPointF eye(50, 43);
    QPainterPath keyhole;
    keyhole.addEllipse(eye, 6.5, 6.5);
    // The circle ends at y = 49.5 and the slot starts at 46, so they overlap and the union is one
    // outline, cut in a single step. It also spans the gap between the shield halves.
    fillPath(p, keyhole.united(polygon({{47.5, 46}, {52.5, 46}, {55, 62}, {45, 62}})), tone.cutout(1.0));
    fillCircle(p, eye, 2.8, tone.accent());
}

void drawZelkContainer(QPainter& p, const Tone& tone) {
    fillPath(p, polygon({{50, 22}, {74, 34}, {50, 46}, {26, 34}}), tone.primary());
    // The side faces stop at x = 48.6 and 51.4, which leaves a 2.8 gap along the front edge, and
    // they start 3.5 below the top face's lower edges.
    fillPath(p, polygon({{26, 37.5}, {48.6, 48.8}, {48.6, 77}, {26, 65}}),
             tone.primaryAlpha(tone.isWhiteGlass ? 0.65 : 0.72));
    fillPath(p, polygon({{51.4, 48.8}, {74, 37.5}, {74, 65}, {51.4, 77}}),
             tone.isWhiteGlass ? tone.primaryAlpha(0.38) : tone.accentAlpha(0.92));
    // The slats follow the face's top edge.
    strokeLine(p, {55.5, 56}, {70, 48.7}, tone.cutout(0.65), 2.5);
    // The first slat moved down by 9. Its slope of about -0.5 matches the face's top edge, which
    // rises 11.3 over 22.6.
    strokeLine(p, {55.5, 65}, {70, 57.7}, tone.cutout(0.65), 2.5);
}

void drawZelkDisk(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 24, 24, 52, 52, 9, tone.primary());
    fillPath(p, polygon({{50, 31}, {62, 44}, {38, 44}}), tone.cutout(0.9));
    fillPath(p, capsule(38, 47.5, 24, 4.5), tone.cutout(0.75));
    fillRoundedRect(p, 32, 60, 24, 8, 3, tone.onPrimaryAccent());
    fillCircle(p, {66, 64}, 3, tone.cutout(1.0));
}

void drawZelkGit(QPainter& p, const Tone& tone) {
    strokeLine(p, {38, 28}, {38, 72}, tone.primary(), 5);
    QPainterPath branch;
    branch.moveTo(38, 62);
    // The control points sit straight above the start and straight below the end, so the curve
    // leaves the trunk and enters its node vertically.
    branch.cubicTo(38, 46, 62, 48, 62, 30);
    strokePath(p, branch, tone.accent(), 5);
    // The first entry names std::pair and so fixes the list's element type; the bare braces after
    // it convert to that type.
    for (const auto& [node, paint] : {std::pair{QPointF(38, 28), tone.primary()},
                                      {QPointF(38, 72), tone.primary()},
                                      {QPointF(62, 30), tone.accent()}}) {
        // Runs after the lines, so each disc covers the line end beneath it, and on white glass
        // the hole erases disc and line together.
        fillCircle(p, node, 6.5, paint);
        fillCircle(p, node, 2.6, tone.cutout(1.0));
    }
}

void drawZelkWall(QPainter& p, const Tone& tone) {
    fillPath(p, shield(), tone.primary());
    const ZelkFlatPaint joint = tone.cutout(1.0);
    strokeLine(p, {30, 40}, {70, 40}, joint, 2.6);
    strokeLine(p, {33, 56}, {67, 56}, joint, 2.6);
    strokeLine(p, {40, 40}, {40, 56}, joint, 2.6);
    strokeLine(p, {60, 40}, {60, 56}, joint, 2.6);
    strokeLine(p, {50, 56}, {50, 69}, joint, 2.6);
    // Fits between the joints at x = 40 and 60. On white glass this cuts at exactly 0.5, where
    // tone.cutout(0.5) would give 0.575.
    fillRoundedRect(p, 44, 44, 12, 8, 2, glassCutOrAccent(tone, 0.5));
}

void drawZelkVM(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 28, 60, 44, 16, 5, tone.mid());
    // On white glass the cut reaches y = 68 and the screen ends at 66, so a 2-unit gap shows and
    // the base is visible from 68 down.
    separateRoundedRect(p, tone, 22, 24, 56, 42, 8, 2, 1);
    fillRoundedRect(p, 22, 24, 56, 42, 8, tone.primary());
    fillRoundedRect(p, 38, 33, 24, 24, 5, tone.cutout(1.0));
    fillRoundedRect(p, 44, 39, 12, 12, 3, tone.accent());
}

void drawZelkPhone(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 46, 22, 28, 48, 6, tone.mid());
    // Erases the back shape up to x = 58.5, while the front one ends at 56, which leaves the 2.5
    // gap.
    separateRoundedRect(p, tone, 26, 30, 30, 48, 6, 2.5, 1);
    fillRoundedRect(p, 26, 30, 30, 48, 6, tone.primary());
    fillPath(p, capsule(36, 34.5, 10, 3), tone.cutout(0.75));
    fillCircle(p, {41, 56}, 7, tone.cutout(1.0));
    fillCircle(p, {41, 56}, 3, tone.accent());
}

void drawZelkRescue(QPainter& p, const Tone& tone) {
    const QPointF centre(50, 50);
    // The ring covers radii 14.75 to 25.25. The segments are 11 wide, slightly more than the
    // ring's 10.5, so no thin rim is left at their edges. Round caps add about 16 degrees to each
    // end of their 24.
    strokeCircle(p, centre, 20, tone.primary(), 10.5);
    // Top, bottom, right, left.
    for (const auto& [from, to] : {std::pair{-102.0, -78.0}, {78.0, 102.0}, {-12.0, 12.0}, {168.0, 192.0}})
        strokeArc(p, centre, 20, from, to, glassCutOrAccent(tone, 0.62), 11);
}

void drawZelkSMART(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 24, 22, 52, 56, 9, tone.primary());
    // On white glass 0.42 * 1.15 = 0.483 is raised to the floor of 0.55, so the ring stays fainter
    // than the line cut at full strength over it.
    strokeCircle(p, {50, 44}, 15, tone.cutout(0.42), 3);
    strokePath(p, polyline({{33, 44}, {41, 44}, {45, 36}, {51, 52}, {55, 41}, {59, 44}, {67, 44}}),
               tone.cutout(1.0), 3.5);
    fillPath(p, capsule(32, 66, 24, 5), tone.onPrimaryAccent());
    fillCircle(p, {66, 68.5}, 3, tone.cutout(1.0));
}

void drawZelkVPN(QPainter& p, const Tone& tone) {
    splitShield(p, tone);
    fillPath(p, diamond({50, 46}, 10, 10), tone.onPrimaryAccent());
}

void drawZelkBackup(QPainter& p, const Tone& tone) {
    const QPointF centre(50, 48);
    fillPath(p, shield(), tone.primary());
    // Sweeps 275 degrees clockwise and leaves 85 open at the top. The head's base lies at the
    // arc's end, about (40.1, 38.1), and its tip at about (44.3, 33.9).
    strokeArc(p, centre, 14, -50, 225, tone.cutout(0.92), 3.4);
    // At the arc's upper-left end the head points on in the arc's own direction.
    fillPath(p, arrowHead(polar(centre, 14, 225), polar({0, 0}, 1, 225 + 90), 6, 4.6), tone.cutout(0.92));
    strokePath(p, polyline({{50, 40}, centre, {56, 52}}), tone.cutout(1.0), 3.4);
    fillCircle(p, centre, 2.8, tone.accent());
}

// Entries must stand in index order from kFirstIndex, because the position alone ties a drawing to
// its app. Too many entries fail to compile; too few leave null slots at the end, for which
// runDrawing returns false.
constexpr std::array<Drawing, kLastIndex - kFirstIndex + 1> kDrawings{
    drawZelkClean,      drawZelkRAM,     drawZelkPulse,        drawZelkKill,   drawZelkVolt,
    drawZelkDisplay,    drawZelkInput,   drawZelkAgentBrowser, drawZelkRemote, drawZelkLink,
    drawZelkBeam,       drawZelkNet,     drawZelkDNS,          drawZelkProxy,  drawZelkTor,
    drawZelkDownloader, drawZelkTorrent, drawZelkMan,          drawZelkTerm,   drawZelkDB,
    drawZelkServe,      drawZelkPass,    drawZelkContainer,    drawZelkDisk,   drawZelkGit,
    drawZelkWall,       drawZelkVM,      drawZelkPhone,        drawZelkRescue, drawZelkSMART,
    drawZelkVPN,        drawZelkBackup,
};

} // namespace

bool draw(ZelkAppIdentity app, QPainter& painter, const ZelkEmblemTone& tone) {
    return runDrawing(kDrawings, kFirstIndex, app, painter, tone);
}

} // namespace ZelkEmblemArtworkSystemNet
