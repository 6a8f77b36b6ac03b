/*
 * Paints the emblems of indices 27 to 42 as flat shapes with fixed coordinates in the 100 x 100
 * box. draw paints zelkStudio itself and passes the other members to runDrawing, which gets the
 * table and the index its first entry stands for. The drawing functions keep no state: geometry is
 * written in place and colours come from the tone. Calls stack in the order they are made, so a
 * cutout or highlight has to follow the shape it lies on.
 */
#include <array>

#include <QPainter>

#include "ZelkKit/Design/Emblems/ZelkEmblemArtwork.hpp"
#include "ZelkKit/Design/Emblems/ZelkEmblemArtworkShapes.hpp"

namespace ZelkEmblemArtworkMedia {
namespace {

using namespace ZelkFlatDraw;
using namespace ZelkEmblemShapes;
using Tone = ZelkEmblemTone;

// Both triangles stand on y = 69 and overlap between x = 51 and 61, where the right one, painted
// later, lies on top.
void drawZelkView(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 22, 26, 56, 48, 7, tone.primary());
    fillPath(p, polygon({{27, 69}, {44, 44}, {61, 69}}), tone.cutout(0.88));
    fillPath(p, polygon({{51, 69}, {62, 54}, {73, 69}}), tone.cutout(0.54));
    fillCircle(p, {64, 38}, 5, tone.onPrimaryAccent());
}

// The four brackets mark the corners of a square from 24 to 76 with arms 12 long, mirrored about
// (50, 50), so a change to one corner has to be repeated in the other three.
void drawZelkShot(QPainter& p, const Tone& tone) {
    const ZelkFlatPaint bracket = tone.primary();
    strokePath(p, polyline({{24, 36}, {24, 24}, {36, 24}}), bracket, 4.6);
    strokePath(p, polyline({{64, 24}, {76, 24}, {76, 36}}), bracket, 4.6);
    strokePath(p, polyline({{24, 64}, {24, 76}, {36, 76}}), bracket, 4.6);
    strokePath(p, polyline({{64, 76}, {76, 76}, {76, 64}}), bracket, 4.6);
    fillCircle(p, {50, 50}, 12, tone.mid());
    fillCircle(p, {50, 50}, 5, highlight(tone));
}

// A disc whose six blades are cut from a loop over angles, around a lens.
void drawZelkCam(QPainter& p, const Tone& tone) {
    const QPointF centre(50, 50);
    fillEllipse(p, QRectF(24, 24, 52, 52), tone.primary());
    // Each blade ends 48 degrees further round than it starts, which makes it slant instead of
    // pointing at the centre: for i = 1 it runs from 60 degrees at radius 10.5 to 108 degrees at
    // radius 25.5, just inside the disc's radius of 26.
    for (int i = 0; i < 6; ++i) {
        const double a = 60.0 * i;
        const double b = 60.0 * i + 48;
        strokeLine(p, polar(centre, 10.5, a), polar(centre, 25.5, b), tone.cutout(1.0), 2.6);
    }
    // Its radius of 10.5 is where the blades begin, so the ring left around the accent lens joins
    // them.
    fillEllipse(p, QRectF(39.5, 39.5, 21, 21), tone.cutout(1.0));
    fillEllipse(p, QRectF(43.5, 43.5, 13, 13), tone.accent());
}

void drawZelkCut(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 22, 27, 28, 13, 4, tone.primary());
    fillRoundedRect(p, 58, 27, 20, 13, 4, tone.primaryAlpha(0.38));
    fillRoundedRect(p, 22, 45, 20, 13, 4, tone.primaryAlpha(0.32));
    fillRoundedRect(p, 46, 45, 32, 13, 4, tone.primary());
    fillPath(p, capsule(22, 64, 56, 8), tone.primaryAlpha(0.24));
    // The playhead runs through the gap of the upper row and across the lower one.
    fillPath(p, capsule(52.6, 26, 2.8, 37), highlight(tone));
    // Centred on x = 54 like the bar (52.6 + 1.4), which is also the middle of the gap from 50 to
    // 58. The tip at y = 28 reaches below the bar's top at 26, so the two join.
    fillPath(p, polygon({{48.5, 21}, {59.5, 21}, {54, 28}}), highlight(tone));
}

void drawZelkPlay(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 22, 24, 56, 52, 8, tone.primary());
    fillPath(p, polygon({{43, 33}, {43, 55}, {61, 44}}), tone.cutout(1.0));
    fillPath(p, capsule(30, 64, 40, 5), tone.cutout(0.45));
    // Same origin and height as the track beneath, with 20 of its 40 units, so it shows half
    // played.
    fillPath(p, capsule(30, 64, 20, 5), tone.onPrimaryAccent());
}

void drawZelkConvert(QPainter& p, const Tone& tone) {
    const QPointF centre(50, 50);
    const double radius = 23;
    // The second arc is this one turned by 180 degrees: -145 and -20 become 35 and 160. Angles
    // grow clockwise on screen, so an end angle plus 90 is the direction of travel there; -20
    // gives 70, which points mostly down.
    strokeArc(p, centre, radius, -145, -20, tone.primary(), 5);
    // Each head continues its arc in the arc's own direction.
    fillPath(p, arrowHead(polar(centre, radius, -20), polar({0, 0}, 1, -20 + 90), 8.5, 6.2), tone.primary());
    strokeArc(p, centre, radius, 35, 160, tone.mid(), 5);
    fillPath(p, arrowHead(polar(centre, radius, 160), polar({0, 0}, 1, 160 + 90), 8.5, 6.2), tone.mid());
    fillPath(p, diamond(centre, 7, 7), tone.accent());
}

void drawZelkPDF(QPainter& p, const Tone& tone) {
    foldedSheet(p, tone);
    fillPath(p, capsule(34, 48, 26, 4.5), tone.cutout(0.55));
    fillPath(p, capsule(34, 57, 32, 4.5), tone.cutout(0.55));
    fillPath(p, capsule(34, 66, 20, 4.5), tone.cutout(0.55));
}

void drawZelkRead(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 22, 28, 27, 46, 5, tone.primary());
    fillRoundedRect(p, 51, 28, 27, 46, 5, tone.mid());
    fillPath(p, capsule(27, 38, 17, 4), tone.cutout(0.7));
    fillPath(p, capsule(27, 47, 17, 4), tone.cutout(0.55));
    fillPath(p, capsule(27, 56, 11, 4), tone.cutout(0.55));
    // The bookmark starts at y = 24, 4 above the page, and its notch at y = 42 sits 4 above the
    // two tips.
    fillPath(p, polygon({{62, 24}, {70, 24}, {70, 46}, {66, 42}, {62, 46}}), highlight(tone));
}

void drawZelkMixer(QPainter& p, const Tone& tone) {
    const struct {
        // level is a y position, so a smaller number means a fader pushed higher; it has to stay
        // between 24 and 76, the ends of the rail.
        double x, level;
        ZelkFlatPaint fill;
    } faders[] = {
        {32, 50, tone.accent()},
        {50, 38, tone.primaryAlpha(0.8)},
        {68, 58, tone.accent()},
    };
    for (const auto& fader : faders)
        fillPath(p, capsule(fader.x - 2.2, 24, 4.4, 52), tone.primaryAlpha(0.24));
    // The fill runs from level down to the rail's end at 24 + 52 = 76, so level 58 gives a height
    // of 18. It follows the rails and precedes the knobs because each layer covers part of the one
    // before.
    for (const auto& fader : faders)
        fillPath(p, capsule(fader.x - 2.2, fader.level, 4.4, 76 - fader.level), fader.fill);
    for (const auto& fader : faders)
        fillRoundedRect(p, fader.x - 6, fader.level - 4, 12, 8, 3, tone.primary());
}

void drawZelkMusic(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 37, 30, 4.5, 36, 1.5, tone.primary());
    fillRoundedRect(p, 63, 24, 4.5, 38, 1.5, tone.primary());
    // Painted after the stems to cover their tops, and as wide as both together: from 37 to 63 +
    // 4.5 = 67.5.
    fillPath(p, polygon({{37, 29}, {67.5, 22}, {67.5, 31}, {37, 38}}), tone.accent());
    // The head's right edge meets that of its stem, 34 + 7.5 = 37 + 4.5 = 41.5; the other head
    // does the same at 67.5.
    fillCircle(p, {34, 66}, 7.5, tone.primary());
    fillCircle(p, {60, 62}, 7.5, tone.primary());
}

void drawZelkVoice(QPainter& p, const Tone& tone) {
    fillPath(p, capsule(40, 22, 20, 33), tone.primary());
    // From 10 to 170 degrees the arc passes through 90, straight down, and forms a cradle. Its
    // lowest point is y = 42 + 16 = 58, and half the stroke brings it to the stand's top at 60.
    strokeArc(p, {50, 42}, 16, 10, 170, tone.mid(), 4.2);
    strokeLine(p, {50, 60}, {50, 72}, tone.primary(), 4.2);
    strokeLine(p, {40, 74}, {60, 74}, tone.primary(), 4.4);
    fillPath(p, capsule(24, 34, 4.5, 16), tone.accent());
    fillPath(p, capsule(71.5, 34, 4.5, 16), tone.accent());
}

// Bars centred on y = 50; the played part (left of the playhead) is full.
void drawZelkWave(QPainter& p, const Tone& tone) {
    static constexpr struct {
        double x, height;
        bool full;
    } kBars[] = {
        {26, 14, true},  {34, 26, true},  {42, 38, true},  {50, 48, true},
        {58, 34, false}, {66, 22, false}, {74, 12, false},
    };
    for (const auto& bar : kBars)
        fillPath(p, capsule(bar.x - 2.6, 50 - bar.height / 2, 5.2, bar.height),
                 bar.full ? tone.primary() : tone.mid());
    // The playhead's middle, x = 54, lies halfway between the last full bar at 50 and the first
    // faint one at 58. The full flags are set by hand, so moving the playhead means changing them
    // too.
    fillPath(p, capsule(53, 24, 2, 52), highlight(tone));
}

void drawZelkCanvas(QPainter& p, const Tone& tone) {
    const QPointF start(28, 72), control1(36, 36), control2(64, 64), end(72, 28);
    // One line serves as both handles because the control points (36, 36) and (64, 64) lie on it;
    // it goes first so that the curve and dots cover it.
    strokeLine(p, {28, 28}, {72, 72}, tone.mid(), 2.6);
    QPainterPath curve;
    curve.moveTo(start);
    curve.cubicTo(control1, control2, end);
    strokePath(p, curve, tone.primary(), 4.8);
    fillCircle(p, control1, 3.6, tone.accent());
    fillCircle(p, control2, 3.6, tone.accent());
    for (const QPointF& anchor : {start, end})
        fillRoundedRect(p, anchor.x() - 5, anchor.y() - 5, 10, 10, 2, tone.primary());
}

// Three tiles of a 2 x 2 grid and a ruler laid diagonally across the fourth place.
void drawZelkDesign(QPainter& p, const Tone& tone) {
    fillRoundedRect(p, 23, 23, 24, 24, 5.5, tone.mid());
    fillRoundedRect(p, 53, 53, 24, 24, 5.5, tone.mid());
    fillRoundedRect(p, 53, 23, 24, 24, 5.5, tone.accent());
    // The ruler is laid out around its own middle, then turned to run from bottom left to top
    // right. save and restore keep the move and the turn from reaching later drawing on the same
    // painter.
    p.save();
    p.translate(50, 50);
    p.rotate(-45);
    // Two units larger on each side than the ruler painted next, which leaves a gap between it and
    // the tiles.
    fillRoundedRect(p, -34, -9.5, 68, 19, 5.8, tone.cutout(1.0));
    fillRoundedRect(p, -32, -7.5, 64, 15, 4.5, tone.primary());
    for (int t = -20; t <= 20; t += 10)
        fillRoundedRect(p, t - 1.2, -7.5, 2.4, 5.5, 1, tone.cutout(0.88));
    p.restore();
}

void drawZelkPhoto(QPainter& p, const Tone& tone) {
    const QPointF lens(50, 53);
    fillRoundedRect(p, 37, 23, 22, 13, 4, tone.mid());
    fillRoundedRect(p, 22, 31, 56, 43, 9, tone.primary());
    // The discs of radius 14.5, 11 and 4.8 are painted from large to small, leaving a cutout ring
    // 3.5 wide around the lens.
    fillCircle(p, lens, 14.5, tone.cutout(1.0));
    fillCircle(p, lens, 11, tone.primary());
    fillCircle(p, lens, 4.8, tone.onPrimaryAccent());
    fillCircle(p, {69, 39.5}, 3, tone.onPrimaryAccent());
}

// zelkStudio (index 30) has no drawing of its own: the dispatch paints it.
constexpr std::array<Drawing, kLastIndex - kFirstIndex + 1> kDrawings{
    drawZelkView,    drawZelkShot,   drawZelkCam,    nullptr,       drawZelkCut,   drawZelkPlay,
    drawZelkConvert, drawZelkPDF,    drawZelkRead,   drawZelkMixer, drawZelkMusic, drawZelkVoice,
    drawZelkWave,    drawZelkCanvas, drawZelkDesign, drawZelkPhoto,
};

} // namespace

bool draw(ZelkAppIdentity app, QPainter& painter, const ZelkEmblemTone& tone) {
    // The table holds a null entry for this member, so it is handled before the table is
    // consulted. The frame goes first because the triangle and the dot lie on it.
    if (app == ZelkAppIdentity::zelkStudio) {
        displayFrame(painter, tone);
        fillPath(painter, polygon({{45, 35.5}, {45, 53.5}, {59.5, 44.5}}), tone.primary());
        fillCircle(painter, {30, 33.5}, 2.8, tone.accent());
        return true;
    }
    return runDrawing(kDrawings, kFirstIndex, app, painter, tone);
}

} // namespace ZelkEmblemArtworkMedia
