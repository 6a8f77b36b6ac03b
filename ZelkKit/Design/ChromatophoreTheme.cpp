/*
 * Keeps the colours of the product palettes in one constant table and answers lookups from it. An
 * enum value is turned into its row, from which the name and colour functions read; the JSON pair
 * writes the name as a string and finds the palette again by that name. Nothing here changes at
 * run time, so calls may come in any order.
 */
#include "ZelkKit/Design/ChromatophoreTheme.hpp"

#include <string>

#include "ZelkKit/Utilities/ZelkJSON.hpp"

QColor ZelkColor::toQColor() const {
    QColor color;
    color.setRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                  static_cast<float>(alpha));
    return color;
}

namespace {

// rgb repeats the three ground colours as fractions rounded to three places: 0x462A7D is 70, 42
// and 125 of 255, so 0.275, 0.165 and 0.490. Change both forms together. raw is also the JSON
// text, so renaming one makes data saved under the old name unreadable.
struct PaletteRow {
    std::string_view raw;
    std::uint32_t topLeft, middle, bottomRight, accent;
    std::array<ZelkRGB, 3> rgb;
};

// One row per case, in declaration order.
constexpr std::array<PaletteRow, 9> rows{{
    {"deepViolet",
     0x462A7D,
     0x311F59,
     0x1D133B,
     0xA98BFF,
     {{{0.275, 0.165, 0.490}, {0.192, 0.122, 0.349}, {0.114, 0.075, 0.231}}}},
    {"deepCrimson",
     0x7A2248,
     0x4A1634,
     0x240D1D,
     0xFF6B9D,
     {{{0.478, 0.133, 0.282}, {0.290, 0.086, 0.204}, {0.141, 0.051, 0.114}}}},
    {"deepAmber",
     0x783C1E,
     0x4A2515,
     0x24130C,
     0xFFA95C,
     {{{0.471, 0.235, 0.118}, {0.290, 0.145, 0.082}, {0.141, 0.075, 0.047}}}},
    {"deepEmerald",
     0x156256,
     0x103F3D,
     0x0B2124,
     0x47E6C1,
     {{{0.082, 0.384, 0.337}, {0.063, 0.247, 0.239}, {0.043, 0.129, 0.141}}}},
    {"deepCobalt",
     0x1D4E89,
     0x16335E,
     0x0D1C38,
     0x5CC4FF,
     {{{0.114, 0.306, 0.537}, {0.086, 0.200, 0.369}, {0.051, 0.110, 0.220}}}},
    {"deepIndigo",
     0x24347A,
     0x182356,
     0x0D1433,
     0x7CA4FF,
     {{{0.141, 0.204, 0.478}, {0.094, 0.137, 0.337}, {0.051, 0.078, 0.200}}}},
    {"deepAbyss",
     0x1F4A5C,
     0x153445,
     0x0C1F2B,
     0x66D9EF,
     {{{0.122, 0.290, 0.361}, {0.082, 0.204, 0.271}, {0.047, 0.122, 0.169}}}},
    {"deepCoral",
     0x6E1F63,
     0x471645,
     0x240B26,
     0xF472D0,
     {{{0.431, 0.122, 0.388}, {0.278, 0.086, 0.271}, {0.141, 0.043, 0.149}}}},
    {"deepCyan",
     0x0D5668,
     0x0B3A4A,
     0x07202B,
     0x38E8FF,
     {{{0.051, 0.337, 0.408}, {0.043, 0.227, 0.290}, {0.027, 0.125, 0.169}}}},
}};

// The enum value is the index, with no range check, so the enum must start at 0 and keep the
// table's order.
const PaletteRow& row(ZelkProductPalette palette) {
    return rows[static_cast<std::size_t>(palette)];
}

} // namespace

std::string_view toRaw(ZelkProductPalette palette) {
    return row(palette).raw;
}

// The match is exact, so "DeepViolet" gives nullopt.
std::optional<ZelkProductPalette> productPaletteFromRaw(std::string_view raw) {
    for (auto palette : allProductPalettes)
        if (row(palette).raw == raw)
            return palette;
    return std::nullopt;
}

ZelkGroundStops groundStops(ZelkProductPalette palette) {
    const auto& r = row(palette);
    return {ZelkColor::fromHex(r.topLeft), ZelkColor::fromHex(r.middle), ZelkColor::fromHex(r.bottomRight)};
}

ZelkColor accentColor(ZelkProductPalette palette) {
    return ZelkColor::fromHex(row(palette).accent);
}

const std::array<ZelkRGB, 3>& rgbStops(ZelkProductPalette palette) {
    return row(palette).rgb;
}

nlohmann::json toJSON(ZelkProductPalette palette) {
    return std::string(toRaw(palette));
}

ZelkProductPalette productPaletteFromJSON(const nlohmann::json& value) {
    // Checked first because get_ref would throw the JSON library's own error for a non-string;
    // this way callers get DecodeError for a wrong type and an unknown name alike.
    if (!value.is_string())
        throw zelk::json::DecodeError("a product palette is a string");
    const auto& text = value.get_ref<const std::string&>();
    if (auto palette = productPaletteFromRaw(text))
        return *palette;
    throw zelk::json::DecodeError("unknown product palette \"" + text + "\"");
}
