#pragma once
// The tones and colours the emblem tests paint and probe with.
#include <QColor>

#include "ZelkKit/Design/Emblems/ZelkEmblemCanvas.hpp"

namespace zelk::test::emblems {

inline const ZelkColor kNavy = ZelkColor::fromHex(0x1D4E89);
inline const ZelkColor kSky = ZelkColor::fromHex(0x5CC4FF);
// The pale colour that cut-outs leave on any tone but white glass.
inline const ZelkColor kPale = ZelkColor::fromHex(0xEEF1F7);
inline const ZelkEmblemTone kFlat = ZelkEmblemTone::flatLight(kNavy, kSky);

inline QColor straight(const ZelkColor& color) {
    return color.toQColor();
}
inline QColor whiteAt(double alpha) {
    return ZelkColor::white(alpha).toQColor();
}

} // namespace zelk::test::emblems
