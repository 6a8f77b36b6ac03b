#pragma once
// The colour vocabulary of the glass look: the nine product palettes (a dark three-stop ground
// and one bright accent each) and the eleven glass tokens every surface, border, text and status
// mark is drawn with. Colours are kept as exact doubles in ZelkColor and become QColor only when
// something is painted.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <QColor>
#include <nlohmann/json.hpp>

// An sRGB colour with straight (not premultiplied) alpha, components in 0 ... 1.
struct ZelkColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    // Red from bits 16-23, green from 8-15, blue from 0-7, each / 255; the top byte is ignored and
    // the opacity is taken as given.
    static constexpr ZelkColor fromHex(std::uint32_t hex, double opacity = 1.0) {
        return ZelkColor{static_cast<double>((hex >> 16) & 0xFFu) / 255.0,
                         static_cast<double>((hex >> 8) & 0xFFu) / 255.0,
                         static_cast<double>(hex & 0xFFu) / 255.0, opacity};
    }
    static constexpr ZelkColor white(double opacity = 1.0) { return ZelkColor{1, 1, 1, opacity}; }
    static constexpr ZelkColor black(double opacity = 1.0) { return ZelkColor{0, 0, 0, opacity}; }

    constexpr ZelkColor withAlpha(double newAlpha) const { return ZelkColor{red, green, blue, newAlpha}; }
    // For painting only; QColor keeps 16 bits per channel.
    QColor toQColor() const;

    friend constexpr bool operator==(const ZelkColor&, const ZelkColor&) = default;
};

enum class ZelkProductPalette {
    deepViolet,
    deepCrimson,
    deepAmber,
    deepEmerald,
    deepCobalt,
    deepIndigo,
    deepAbyss,
    deepCoral,
    deepCyan,
};

inline constexpr std::array<ZelkProductPalette, 9> allProductPalettes{
    ZelkProductPalette::deepViolet,  ZelkProductPalette::deepCrimson, ZelkProductPalette::deepAmber,
    ZelkProductPalette::deepEmerald, ZelkProductPalette::deepCobalt,  ZelkProductPalette::deepIndigo,
    ZelkProductPalette::deepAbyss,   ZelkProductPalette::deepCoral,   ZelkProductPalette::deepCyan,
};

// The raw value is the case name; reading it back is exact and case-sensitive.
std::string_view toRaw(ZelkProductPalette palette);
std::optional<ZelkProductPalette> productPaletteFromRaw(std::string_view raw);

struct ZelkGroundStops {
    ZelkColor topLeft;
    ZelkColor middle;
    ZelkColor bottomRight;
};
// The three ground colours, top-left first.
ZelkGroundStops groundStops(ZelkProductPalette palette);
ZelkColor accentColor(ZelkProductPalette palette);

// The same ground as plain three-decimal numbers for drawing code that has no ZelkColor at hand.
// They are not the exact byte fractions of groundStops (0.275 against 70/255) but round to the
// same bytes. The returned array is constant storage, the same object on every call.
struct ZelkRGB {
    double r;
    double g;
    double b;
    friend constexpr bool operator==(const ZelkRGB&, const ZelkRGB&) = default;
};
const std::array<ZelkRGB, 3>& rgbStops(ZelkProductPalette palette);

// A palette is coded as one JSON string holding its raw value. Decoding anything else throws
// zelk::json::DecodeError.
nlohmann::json toJSON(ZelkProductPalette palette);
ZelkProductPalette productPaletteFromJSON(const nlohmann::json& value);

// The fixed glass colours. They assume a dark ground: surfaces and borders are translucent white,
// text is near-white.
namespace ZelkGlassTokens {
inline constexpr ZelkColor surface1 = ZelkColor::white(0.06);     // card fill
inline constexpr ZelkColor surface2 = ZelkColor::white(0.10);     // idle control fill
inline constexpr ZelkColor surface3 = ZelkColor::white(0.16);     // active control fill
inline constexpr ZelkColor borderSubtle = ZelkColor::white(0.14); // hairlines of cards, inputs, toasts
inline constexpr ZelkColor borderStrong = ZelkColor::white(0.28); // border of active controls
inline constexpr ZelkColor textPrimary = ZelkColor::white(0.96);
inline constexpr ZelkColor textSecondary = ZelkColor::white(0.72);
inline constexpr ZelkColor textMuted = ZelkColor::white(0.50);
inline constexpr ZelkColor success = ZelkColor::fromHex(0x3EE6A8);
inline constexpr ZelkColor warning = ZelkColor::fromHex(0xFFB84D);
inline constexpr ZelkColor danger = ZelkColor::fromHex(0xFF647C);
} // namespace ZelkGlassTokens
