/*
 * Pins the preset value type, from its built-in list through clamping, derived sizes, equality,
 * hashing and JSON, and the text of the capability summary. Values enter through the constructor
 * or fromJSON, and both paths must end in the same limits. The sizes, badges and millimetres
 * checked here are derived from the stored fields, so a change to one limit or rounding rule shows
 * up in several tests. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "ZelkDisplayCore/Models/VirtualDisplayModels.hpp"

using zelk::json::Json;

// The millimetres follow the logical size at 110 points per inch, not the backing pixels: 1920 /
// 110 * 25.4 = 443.3, so 443 even when the preset is backed by 3840 pixels.
TEST(VirtualDisplayPreset, CuratedPresets) {
    struct Expected {
        const char* id;
        const char* name;
        std::int64_t width, height;
        bool hiDPI;
        const char* aspect;
        const char* summary;
        double mmWidth, mmHeight;
    };
    const Expected table[] = {
        {"virtual-1080p-hidpi", "1080p HiDPI", 1920, 1080, true, "16:9",
         "1920\u00D71080@2x (3840\u00D72160 px)", 443, 249},
        {"virtual-1440p-qhd-hidpi", "1440p QHD HiDPI", 2560, 1440, true, "16:9",
         "2560\u00D71440@2x (5120\u00D72880 px)", 591, 333},
        {"virtual-4k-uhd-hidpi", "4K UHD HiDPI", 3840, 2160, true, "16:9",
         "3840\u00D72160@2x (7680\u00D74320 px)", 887, 499},
        {"virtual-macbook-16-10-hidpi", "16:10 Laptop Match", 1728, 1117, true, "16:10",
         "1728\u00D71117@2x (3456\u00D72234 px)", 399, 258},
        {"virtual-ultrawide-1x", "Ultrawide", 2560, 1080, false, "21:9", "2560\u00D71080@1x", 591, 249},
    };
    const auto& presets = VirtualDisplayPreset::curatedPresets();
    // Stops the test on a mismatch, because the loop below indexes the table with the preset's
    // position.
    ASSERT_EQ(presets.size(), std::size(table));
    EXPECT_EQ(&presets, &VirtualDisplayPreset::curatedPresets()); // made once, shared
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const auto& p = presets[i];
        const auto& e = table[i];
        EXPECT_EQ(p.id(), e.id);
        EXPECT_EQ(p.name(), e.name);
        EXPECT_EQ(p.widthPx(), e.width);
        EXPECT_EQ(p.heightPx(), e.height);
        EXPECT_EQ(p.hiDPI(), e.hiDPI);
        EXPECT_EQ(p.refreshRateHz(), 60);
        EXPECT_EQ(p.aspectLabel(), e.aspect);
        EXPECT_EQ(p.resolutionSummary(), e.summary);
        EXPECT_EQ(p.physicalSizeMillimeters(), (VirtualDisplayPhysicalSize{e.mmWidth, e.mmHeight})) << e.id;
        EXPECT_EQ(p.scaleFactor(), e.hiDPI ? 2 : 1);
        EXPECT_EQ(p.scaleBadge(), e.hiDPI ? "@2x" : "@1x");
        EXPECT_EQ(p.logicalWidth(), e.width);
        EXPECT_EQ(p.backingPixelWidth(), e.width * p.scaleFactor());
        EXPECT_EQ(p.backingPixelHeight(), e.height * p.scaleFactor());
    }
}

TEST(VirtualDisplayPreset, ConstructorClampsSizeAndRate) {
    // Both millimetre floors apply here: the clamped 640 x 480 would give about 148 x 111 mm, and
    // 220 x 140 is expected.
    const VirtualDisplayPreset small("s", "Small", 100, 100, true, 10, "4:3");
    EXPECT_EQ(small.widthPx(), 640);
    EXPECT_EQ(small.heightPx(), 480);
    EXPECT_EQ(small.refreshRateHz(), 24);
    EXPECT_EQ(small.physicalSizeMillimeters(), (VirtualDisplayPhysicalSize{220, 140}));

    // NaN compares false with every number, so a limit check built on plain comparisons can let it
    // through; it has to land on the lower limit.
    EXPECT_EQ(VirtualDisplayPreset("n", "N", 800, 600, false, std::nan(""), "4:3").refreshRateHz(), 24);
    EXPECT_EQ(VirtualDisplayPreset("n", "N", -5, std::numeric_limits<std::int64_t>::min(), false, -1, "")
                  .heightPx(),
              480);

    // Sizes are capped so the backing size and area stay far inside 64 bits.
    const VirtualDisplayPreset huge("h", "Huge", std::numeric_limits<std::int64_t>::max(), 20000, true, 240,
                                    "");
    // Both directions hit the same cap: the width comes down from the largest 64-bit value and the
    // height from 20000.
    EXPECT_EQ(huge.widthPx(), 16384);
    EXPECT_EQ(huge.heightPx(), 16384);
    // Doubling has to work on the clamped width, 16384 * 2; doubling the original argument would
    // overflow.
    EXPECT_EQ(huge.backingPixelWidth(), 32768);
    EXPECT_EQ(huge.refreshRateHz(), 240);
}

// Each variant changes exactly one constructor argument of the base, so a field left out of the
// comparison fails on its own row.
TEST(VirtualDisplayPreset, EqualityAndHashCoverEveryField) {
    const VirtualDisplayPreset base = VirtualDisplayPreset::curatedPresets()[0];
    const std::vector<VirtualDisplayPreset> variants{
        {"other", base.name(), 1920, 1080, true, 60, "16:9"},
        {base.id(), "Renamed", 1920, 1080, true, 60, "16:9"},
        {base.id(), base.name(), 1921, 1080, true, 60, "16:9"},
        {base.id(), base.name(), 1920, 1081, true, 60, "16:9"},
        {base.id(), base.name(), 1920, 1080, false, 60, "16:9"},
        {base.id(), base.name(), 1920, 1080, true, 59.94, "16:9"},
        {base.id(), base.name(), 1920, 1080, true, 60, "16:10"}};
    EXPECT_EQ(VirtualDisplayPreset(base.id(), base.name(), 1920, 1080, true, 60, "16:9"), base);
    std::unordered_set<VirtualDisplayPreset> set{base};
    for (const auto& variant : variants) {
        EXPECT_NE(variant, base);
        set.insert(variant);
    }
    // Unequal values stay separate entries even when their hashes collide, so this size rests on
    // equality. The lookup below adds the other half: an equal value built separately must hash
    // alike to be found.
    EXPECT_EQ(set.size(), variants.size() + 1);
    EXPECT_EQ(set.count(VirtualDisplayPreset(base.id(), base.name(), 1920, 1080, true, 60, "16:9")), 1u);
}

// Each direction is rounded and floored by itself: in the second case the width is raised to 220
// while the height keeps its computed 333.
TEST(VirtualDisplayPreset, MillimetreRounding) {
    // 2560 / 110 * 25.4 = 591.1 -> 591; 1440 -> 332.51 -> 333; 700 wide is 161.6, under the 220 floor.
    EXPECT_EQ(VirtualDisplayPreset("a", "A", 2560, 1440, false, 60, "").physicalSizeMillimeters(),
              (VirtualDisplayPhysicalSize{591, 333}));
    EXPECT_EQ(VirtualDisplayPreset("b", "B", 700, 1440, false, 60, "").physicalSizeMillimeters(),
              (VirtualDisplayPhysicalSize{220, 333}));
}

TEST(VirtualDisplayPresetJSON, EmptyObjectGivesDefaults) {
    const auto a = VirtualDisplayPreset::fromJSON(Json::object());
    // An explicit null counts as a missing key, so both objects must take the same defaults.
    const auto b =
        VirtualDisplayPreset::fromJSON(Json::parse(R"({"id": null, "hiDPI": null, "name": null})"));
    // A missing id is replaced by a freshly made one on each read, so two reads of the same input
    // are not equal.
    EXPECT_NE(a.id(), b.id());
    for (const auto& p : {a, b}) {
        ASSERT_EQ(p.id().size(), 36u);
        EXPECT_TRUE(zelk::Uuid::parse(p.id()));
        EXPECT_EQ(p.id(), zelk::Uuid::parse(p.id())->string()); // upper case
        EXPECT_EQ(p.name(), "Virtual Display");
        EXPECT_EQ(p.widthPx(), 1920);
        EXPECT_EQ(p.heightPx(), 1080);
        EXPECT_TRUE(p.hiDPI());
        EXPECT_EQ(p.refreshRateHz(), 60);
        EXPECT_EQ(p.aspectLabel(), "16:9");
    }
}

TEST(VirtualDisplayPresetJSON, ReadingClampsAndRoundTrips) {
    // Reading applies the constructor's limits, fills the absent keys with defaults and ignores
    // unknown ones.
    const auto small = VirtualDisplayPreset::fromJSON(Json::parse(
        R"({"id": "x", "widthPx": 100, "heightPx": 100, "refreshRateHz": 10, "extra": "ignored"})"));
    EXPECT_EQ(small, VirtualDisplayPreset("x", "Virtual Display", 640, 480, true, 24, "16:9"));

    const auto flat = VirtualDisplayPreset::fromJSON(Json::parse(R"({"id": "flat", "hiDPI": false})"));
    EXPECT_EQ(flat.scaleFactor(), 1);
    EXPECT_EQ(flat.resolutionSummary(), "1920\u00D71080@1x");

    for (const auto& preset : VirtualDisplayPreset::curatedPresets()) {
        const Json written = preset.toJSON();
        // One key for each constructor argument; derived values such as the scale factor are not
        // stored.
        EXPECT_EQ(written.size(), 7u);
        // The reader refuses fractional sizes such as 1920.5, so sizes are written as integers.
        EXPECT_TRUE(written["widthPx"].is_number_integer());
        EXPECT_EQ(VirtualDisplayPreset::fromJSON(written), preset);
    }
}

// Values are not converted between types: 1 is no boolean and "60" is no number. The last two
// texts are valid JSON but not objects.
TEST(VirtualDisplayPresetJSON, WrongTypesFail) {
    for (const char* text : {R"({"id": 1})", R"({"name": false})", R"({"widthPx": "1920"})",
                             R"({"widthPx": 1920.5})", R"({"heightPx": []})", R"({"hiDPI": 1})",
                             R"({"refreshRateHz": "60"})", R"({"aspectLabel": 16})", "[]", "\"preset\""}) {
        EXPECT_THROW(VirtualDisplayPreset::fromJSON(Json::parse(text)), zelk::json::DecodeError) << text;
    }
}

TEST(VirtualDisplayCapability, SummaryText) {
    // The missing list matters only when the capability is unavailable; an available one gives the
    // same text with or without entries.
    EXPECT_EQ((VirtualDisplayCapability{true, {}}).summaryText(), "RandR virtual outputs ready");
    EXPECT_EQ((VirtualDisplayCapability{true, {"A"}}).summaryText(), "RandR virtual outputs ready");
    EXPECT_EQ((VirtualDisplayCapability{false, {"A", "B"}}).summaryText(), "Unavailable (missing: A, B)");
    EXPECT_EQ((VirtualDisplayCapability{false, {}}).summaryText(), "Unavailable (missing: )");
    // The list is compared in order, so the same names swapped make a different value.
    EXPECT_NE((VirtualDisplayCapability{false, {"A", "B"}}), (VirtualDisplayCapability{false, {"B", "A"}}));
}
