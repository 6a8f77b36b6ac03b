/*
 * Pins the design colours to literal values: the product palettes with their raw names and JSON
 * form, the glass tokens, and the conversion from hex numbers to colours. Expected colours are
 * built by small helpers here, independently of the conversion under test, and compared exactly.
 * The palette table drives one loop that checks names, ground stops, accents and decimal stops
 * together.
 */
#include <gtest/gtest.h>

#include "ZelkKit/Design/ChromatophoreTheme.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"

namespace {

using P = ZelkProductPalette;

// Channels are bytes from 0 to 255 but alpha is already a fraction. Equality is exact, so an
// expected value must come from the same division, such as 29 / 255.0.
ZelkColor bytes(int r, int g, int b, double a = 1) {
    return ZelkColor{r / 255.0, g / 255.0, b / 255.0, a};
}

// The colours are 0xRRGGBB. The decimal stops run in the order top left, middle, bottom right,
// which the loop over the exact colours relies on.
struct PaletteCase {
    P palette;
    const char* raw;
    std::uint32_t topLeft, middle, bottomRight, accent;
    std::array<ZelkRGB, 3> rgb;
};

// Rows are matched to allProductPalettes by index, so a new palette needs its row at the same
// position, and the literal count of nine in the test must follow.
const PaletteCase kTable[] = {
    {P::deepViolet,
     "deepViolet",
     0x462A7D,
     0x311F59,
     0x1D133B,
     0xA98BFF,
     {{{0.275, 0.165, 0.490}, {0.192, 0.122, 0.349}, {0.114, 0.075, 0.231}}}},
    {P::deepCrimson,
     "deepCrimson",
     0x7A2248,
     0x4A1634,
     0x240D1D,
     0xFF6B9D,
     {{{0.478, 0.133, 0.282}, {0.290, 0.086, 0.204}, {0.141, 0.051, 0.114}}}},
    {P::deepAmber,
     "deepAmber",
     0x783C1E,
     0x4A2515,
     0x24130C,
     0xFFA95C,
     {{{0.471, 0.235, 0.118}, {0.290, 0.145, 0.082}, {0.141, 0.075, 0.047}}}},
    {P::deepEmerald,
     "deepEmerald",
     0x156256,
     0x103F3D,
     0x0B2124,
     0x47E6C1,
     {{{0.082, 0.384, 0.337}, {0.063, 0.247, 0.239}, {0.043, 0.129, 0.141}}}},
    {P::deepCobalt,
     "deepCobalt",
     0x1D4E89,
     0x16335E,
     0x0D1C38,
     0x5CC4FF,
     {{{0.114, 0.306, 0.537}, {0.086, 0.200, 0.369}, {0.051, 0.110, 0.220}}}},
    {P::deepIndigo,
     "deepIndigo",
     0x24347A,
     0x182356,
     0x0D1433,
     0x7CA4FF,
     {{{0.141, 0.204, 0.478}, {0.094, 0.137, 0.337}, {0.051, 0.078, 0.200}}}},
    {P::deepAbyss,
     "deepAbyss",
     0x1F4A5C,
     0x153445,
     0x0C1F2B,
     0x66D9EF,
     {{{0.122, 0.290, 0.361}, {0.082, 0.204, 0.271}, {0.047, 0.122, 0.169}}}},
    {P::deepCoral,
     "deepCoral",
     0x6E1F63,
     0x471645,
     0x240B26,
     0xF472D0,
     {{{0.431, 0.122, 0.388}, {0.278, 0.086, 0.271}, {0.141, 0.043, 0.149}}}},
    {P::deepCyan,
     "deepCyan",
     0x0D5668,
     0x0B3A4A,
     0x07202B,
     0x38E8FF,
     {{{0.051, 0.337, 0.408}, {0.043, 0.227, 0.290}, {0.027, 0.125, 0.169}}}},
};

// Splits the number by shifting: 0x1D4E89 gives 29, 78 and 137.
ZelkColor hexBytes(std::uint32_t hex) {
    return bytes((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF);
}

TEST(ProductPalette, TableRowsInDeclarationOrder) {
    ASSERT_EQ(allProductPalettes.size(), 9u);
    EXPECT_EQ(allProductPalettes.front(), P::deepViolet);
    EXPECT_EQ(allProductPalettes.back(), P::deepCyan);
    for (std::size_t i = 0; i < 9; ++i) {
        const auto& row = kTable[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(allProductPalettes[i], row.palette);
        EXPECT_EQ(toRaw(row.palette), row.raw);
        const auto stops = groundStops(row.palette);
        EXPECT_EQ(stops.topLeft, hexBytes(row.topLeft));
        EXPECT_EQ(stops.middle, hexBytes(row.middle));
        EXPECT_EQ(stops.bottomRight, hexBytes(row.bottomRight));
        EXPECT_EQ(accentColor(row.palette), hexBytes(row.accent));
        EXPECT_EQ(rgbStops(row.palette), row.rgb);
        // The three-decimal stops round to the same bytes as the exact ground colours.
        const ZelkColor exact[] = {stops.topLeft, stops.middle, stops.bottomRight};
        // For deepCobalt's top left, 0.114 × 255 is 29.07 and rounds to 29, the same as 0x1D.
        // Comparing rounded bytes is needed because the fractions themselves differ.
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(std::lround(row.rgb[s].r * 255), std::lround(exact[s].red * 255));
            EXPECT_EQ(std::lround(row.rgb[s].g * 255), std::lround(exact[s].green * 255));
            EXPECT_EQ(std::lround(row.rgb[s].b * 255), std::lround(exact[s].blue * 255));
        }
    }
}

TEST(ProductPalette, RgbStopsAreConstantStorageAndNotByteFractions) {
    // Equal addresses from two calls show that the stops are returned by reference to lasting
    // storage, not built afresh.
    EXPECT_EQ(&rgbStops(P::deepCobalt), &rgbStops(P::deepCobalt));
    EXPECT_EQ(rgbStops(P::deepCobalt)[0], (ZelkRGB{0.114, 0.306, 0.537}));
    EXPECT_EQ(groundStops(P::deepCobalt).topLeft, bytes(29, 78, 137));
    // 29 / 255 is about 0.1137, not 0.114, so deriving these stops from the hex colours would
    // change their values.
    EXPECT_NE(rgbStops(P::deepCobalt)[0].r, 29 / 255.0);
}

TEST(ProductPalette, RawValuesAreExact) {
    EXPECT_EQ(productPaletteFromRaw("deepCobalt"), P::deepCobalt);
    // Matching is case sensitive in both directions, and an unknown name gives an empty result
    // instead of a default palette.
    EXPECT_EQ(productPaletteFromRaw("DeepCobalt"), std::nullopt);
    EXPECT_EQ(productPaletteFromRaw("deepcobalt"), std::nullopt);
    EXPECT_EQ(productPaletteFromRaw(""), std::nullopt);
}

TEST(ProductPalette, JsonIsTheRawValueString) {
    EXPECT_EQ(toJSON(P::deepAbyss).dump(), "\"deepAbyss\"");
    EXPECT_EQ(productPaletteFromJSON(nlohmann::json::parse("\"deepAbyss\"")), P::deepAbyss);
    // Unlike the raw lookup, decoding throws, and a wrong name, a number and null all give the
    // same error type.
    EXPECT_THROW(productPaletteFromJSON(nlohmann::json("deepabyss")), zelk::json::DecodeError);
    EXPECT_THROW(productPaletteFromJSON(nlohmann::json(4)), zelk::json::DecodeError);
    EXPECT_THROW(productPaletteFromJSON(nlohmann::json(nullptr)), zelk::json::DecodeError);
}

TEST(GlassTokens, ElevenColours) {
    namespace T = ZelkGlassTokens;
    EXPECT_EQ(T::surface1, ZelkColor::white(0.06));
    EXPECT_EQ(T::surface2, ZelkColor::white(0.10));
    EXPECT_EQ(T::surface3, ZelkColor::white(0.16));
    EXPECT_EQ(T::borderSubtle, ZelkColor::white(0.14));
    EXPECT_EQ(T::borderStrong, ZelkColor::white(0.28));
    EXPECT_EQ(T::textPrimary, ZelkColor::white(0.96));
    EXPECT_EQ(T::textSecondary, ZelkColor::white(0.72));
    EXPECT_EQ(T::textMuted, ZelkColor::white(0.50));
    EXPECT_EQ(T::success, bytes(62, 230, 168));
    EXPECT_EQ(T::warning, bytes(255, 184, 77));
    EXPECT_EQ(T::danger, bytes(255, 100, 124));
}

TEST(ZelkColorHex, TopByteIgnoredOpacityPassedThrough) {
    // The top byte is not read as alpha: 0xAB and 0x00 give equal colours, and opacity comes only
    // from the second argument.
    EXPECT_EQ(ZelkColor::fromHex(0xAB1D4E89), ZelkColor::fromHex(0x001D4E89));
    EXPECT_EQ(ZelkColor::fromHex(0xFF5CC4FF, 0.5), bytes(92, 196, 255, 0.5));
    EXPECT_EQ(ZelkColor::fromHex(0x5CC4FF, 0.5).alpha, 0.5);
    const QColor painted = ZelkColor::fromHex(0x1D4E89, 0.5).toQColor();
    EXPECT_EQ(painted.red(), 29);
    EXPECT_EQ(painted.green(), 78);
    EXPECT_EQ(painted.blue(), 137);
    // Half of 255 is 127.5, and the conversion has to give 128; truncating would give 127.
    EXPECT_EQ(painted.alpha(), 128);
}

} // namespace
