#include "ZelkKit/Design/Emblems/ZelkEmblemArtwork.hpp"

#include <QPainter>

namespace ZelkEmblemArtworkSystemNet {

using namespace ZelkFlatDraw;

void drawZelkDisplay(QPainter& painter, const ZelkEmblemTone& tone) {
    // The monitor behind.
    fillPath(painter, roundedRect(32, 23, 45, 31, 6.5), tone.mid());
    // On white glass a 2-unit transparent gap separates the front screen from the monitor behind.
    if (tone.isWhiteGlass)
        fillPath(painter, roundedRect(20, 32, 50, 36, 8), ZelkFlatPaint::cutout(1.0));
    // The front screen with its camera lens and pupil.
    fillPath(painter, roundedRect(22, 34, 46, 32, 7), tone.primary());
    fillEllipse(painter, QRectF(36.8, 41.8, 16.4, 16.4), tone.cutout(1.0));
    fillEllipse(painter, QRectF(40.8, 45.8, 8.4, 8.4), tone.accent());
    // The stand, clear of the screen.
    fillPath(painter, roundedRect(36, 71, 18, 4.4, 2.2), tone.primaryAlpha(0.8));
}

// Members 43 to 74. Only this application's own emblem is drawn so far; the family's other
// members are answered with false and nothing is painted.
bool draw(ZelkAppIdentity app, QPainter& painter, const ZelkEmblemTone& tone) {
    switch (app) {
    case ZelkAppIdentity::zelkDisplay:
        drawZelkDisplay(painter, tone);
        return true;
    default:
        return false;
    }
}

} // namespace ZelkEmblemArtworkSystemNet
