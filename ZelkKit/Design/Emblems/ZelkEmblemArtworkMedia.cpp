#include "ZelkKit/Design/Emblems/ZelkEmblemArtwork.hpp"

namespace ZelkEmblemArtworkMedia {

// Members 27 to 42. None of this family's drawings is in yet, so every member is answered with
// false and nothing is painted.
bool draw(ZelkAppIdentity app, QPainter& painter, const ZelkEmblemTone& tone) {
    (void)app;
    (void)painter;
    (void)tone;
    return false;
}

} // namespace ZelkEmblemArtworkMedia
