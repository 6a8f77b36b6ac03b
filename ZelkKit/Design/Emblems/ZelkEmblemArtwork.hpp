#pragma once
// The emblem drawings, in three families by member index. Each family's draw() paints the
// member's emblem into the painter (already mapped to the 100 x 100 emblem box) and answers true,
// or draws nothing and answers false for a member it does not hold. The three ranges cover every
// member once, so exactly one family draws each emblem.
#include "ZelkKit/Design/Emblems/ZelkAppIdentity.hpp"
#include "ZelkKit/Design/Emblems/ZelkEmblemCanvas.hpp"

class QPainter;

namespace ZelkEmblemArtworkProductivity {
inline constexpr int kFirstIndex = 0;
inline constexpr int kLastIndex = 26;
bool draw(ZelkAppIdentity app, QPainter& painter, const ZelkEmblemTone& tone);
} // namespace ZelkEmblemArtworkProductivity

namespace ZelkEmblemArtworkMedia {
inline constexpr int kFirstIndex = 27;
inline constexpr int kLastIndex = 42;
bool draw(ZelkAppIdentity app, QPainter& painter, const ZelkEmblemTone& tone);
} // namespace ZelkEmblemArtworkMedia

namespace ZelkEmblemArtworkSystemNet {
inline constexpr int kFirstIndex = 43;
inline constexpr int kLastIndex = 74;
bool draw(ZelkAppIdentity app, QPainter& painter, const ZelkEmblemTone& tone);
// This application's own emblem: a monitor behind a front monitor that carries a camera lens.
void drawZelkDisplay(QPainter& painter, const ZelkEmblemTone& tone);
} // namespace ZelkEmblemArtworkSystemNet
