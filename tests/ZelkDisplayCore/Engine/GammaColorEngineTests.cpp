/*
 * Checks the colour calculations and two decisions around them: gains for a colour temperature,
 * the three gamma tables, whether an hour falls in the night window, and which app rule applies.
 * In a table, each entry is its position from 0 to 1 raised to a contrast exponent, then scaled by
 * brightness, temperature gain and calibration. The table tests hold the other inputs at their
 * neutral values (brightness 1, contrast 0.75, 6500 K, neutral calibration), so that a difference
 * can be traced to one factor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "ZelkDisplayCore/Engine/GammaColorEngine.hpp"

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();

AppDisplayRule rule(std::string appName, std::string bundleID, bool enabled = true) {
    AppDisplayRule r;
    r.id = zelk::Uuid::random();
    r.appName = std::move(appName);
    r.bundleIdentifier = std::move(bundleID);
    r.isEnabled = enabled;
    return r;
}

// Everything but the rules keeps its default. The matching tests depend on app rules being
// switched on by default.
DisplaySettings settingsWith(std::vector<AppDisplayRule> rules) {
    DisplaySettings settings;
    settings.appRules = std::move(rules);
    return settings;
}

} // namespace

TEST(GammaColorEngine, KelvinGains) {
    struct Case {
        double kelvin;
        double green;
        double blue;
    };
    // 6491 still counts as neutral but 6490 does not, so the step lies 10 K below 6500. Warmer
    // values lower green and blue, and below 2700 the gains stay at those of 2700.
    const Case cases[] = {
        {6500, 1, 1},           {6491, 1, 1},           {6510, 1, 1},           {9000, 1, 1},
        {6490, 0.9959, 0.9796}, {6000, 0.9653, 0.9288}, {3800, 0.7871, 0.6138}, {3400, 0.7437, 0.5301},
        {2700, 0.6538, 0.3428}, {1000, 0.6538, 0.3428},
    };
    for (const Case& c : cases) {
        const RGBChannelGains gains = GammaColorEngine::rgbGains(c.kelvin);
        // Red is compared exactly, since no temperature here may reduce it.
        EXPECT_EQ(gains.red, 1) << c.kelvin;
        EXPECT_NEAR(gains.green, c.green, 1e-4) << c.kelvin;
        EXPECT_NEAR(gains.blue, c.blue, 1e-4) << c.kelvin;
    }
    EXPECT_EQ(GammaColorEngine::rgbGains(6500), RGBChannelGains::neutral);
    EXPECT_EQ(GammaColorEngine::rgbGains(notANumber), RGBChannelGains::neutral);
}

TEST(GammaColorEngine, NeutralInputsGiveTheIdentityRampAndSmallSizesAreRaised) {
    auto tables = GammaColorEngine::buildGammaTables(1, 0.75, 6500, RGBCalibration::neutral, 256);
    ASSERT_EQ(tables.red.size(), 256u);
    ASSERT_EQ(tables.green.size(), 256u);
    ASSERT_EQ(tables.blue.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        const float expected = static_cast<float>(i / 255.0);
        EXPECT_FLOAT_EQ(tables.red[i], expected);
        EXPECT_FLOAT_EQ(tables.green[i], expected);
        EXPECT_FLOAT_EQ(tables.blue[i], expected);
    }
    // Sizes under 16, zero and negative ones included, are raised to 16; 16 itself stays. The ramp
    // still ends at 1, now at index 15.
    for (int size : {4, 0, -5, 16}) {
        auto small = GammaColorEngine::buildGammaTables(1, 0.75, 6500, RGBCalibration::neutral, size);
        EXPECT_EQ(small.red.size(), 16u) << size;
        EXPECT_EQ(small.blue.size(), 16u) << size;
        EXPECT_FLOAT_EQ(small.green[15], 1.0f);
    }
}

TEST(GammaColorEngine, ContrastSetsTheExponent) {
    // With 17 entries, entry 8 is 0.5 raised to the exponent.
    struct Case {
        double contrast;
        double exponent;
    };
    // The exponents fit 1 - 0.45 * (contrast - 0.75), held between 0.78 and 1.3. Contrast 0.5
    // gives 1.1125; contrast 0 would give 1.3375 and is cut to 1.3.
    const Case cases[] = {{0, 1.3},    {0.2, 1.2475}, {0.5, 1.1125}, {0.75, 1},
                          {1, 0.8875}, {1.5, 0.78},   {-3, 1.3}};
    for (const Case& c : cases) {
        auto tables = GammaColorEngine::buildGammaTables(1, c.contrast, 6500, RGBCalibration::neutral, 17);
        EXPECT_NEAR(tables.red[8], std::pow(0.5, c.exponent), 1e-6) << c.contrast;
        // The last entry is 1 raised to the exponent, so contrast never moves the white end.
        EXPECT_FLOAT_EQ(tables.red[16], 1.0f);
    }
}

TEST(GammaColorEngine, BrightnessScalesAndHasAFloor) {
    auto half = GammaColorEngine::buildGammaTables(0.5, 0.75, 6500, RGBCalibration::neutral, 256);
    for (const auto* table : {&half.red, &half.green, &half.blue}) {
        EXPECT_EQ((*table)[0], 0.0f);
        EXPECT_FLOAT_EQ((*table)[255], 0.5f);
        // Entry 128 is 0.5 * 128 / 255 = 0.25098: brightness scales the whole ramp evenly.
        EXPECT_NEAR((*table)[128], 0.25098, 1e-5);
    }

    // Brightness 0.05 is raised to 0.12, so the screen never goes fully dark. Red then ends at
    // 0.12 * 0.45 = 0.054 and blue at 0.12 * 0.8 = 0.096.
    auto dim = GammaColorEngine::buildGammaTables(0.05, 0.75, 6500, RGBCalibration{0.3, 1, 0.8}, 256);
    EXPECT_FLOAT_EQ(dim.red[255], static_cast<float>(0.12 * 0.45)); // calibration raised to 0.45
    EXPECT_FLOAT_EQ(dim.green[255], 0.12f);
    EXPECT_FLOAT_EQ(dim.blue[255], static_cast<float>(0.12 * 0.8));

    // Brightness 3 and calibration 2 are both above their range; the output still stops at 1.
    auto bright = GammaColorEngine::buildGammaTables(3, 0.75, 6500, RGBCalibration{2, 2, 2}, 256);
    EXPECT_FLOAT_EQ(bright.red[255], 1.0f);
}

TEST(GammaColorEngine, WarmTemperatureTintsTheTables) {
    // At full brightness and neutral calibration the last entries are the temperature gains
    // themselves, the same numbers as for 2700 in the gains test.
    auto warm = GammaColorEngine::buildGammaTables(1, 0.75, 2700, RGBCalibration::neutral, 256);
    EXPECT_FLOAT_EQ(warm.red[255], 1.0f);
    EXPECT_NEAR(warm.green[255], 0.6538, 1e-4);
    EXPECT_NEAR(warm.blue[255], 0.3428, 1e-4);
}

TEST(GammaColorEngine, NaNInputsCountAsNeutral) {
    const auto identity = GammaColorEngine::buildGammaTables(1, 0.75, 6500, RGBCalibration::neutral, 256);
    // NaN does not compare equal even to itself, so a single NaN left in a table would make this
    // comparison fail.
    EXPECT_EQ(GammaColorEngine::buildGammaTables(notANumber, notANumber, notANumber,
                                                 RGBCalibration{notANumber, notANumber, notANumber}, 256),
              identity);

    // One NaN among real values keeps the others in force.
    auto half =
        GammaColorEngine::buildGammaTables(0.5, notANumber, 6500, RGBCalibration{1, notANumber, 1}, 256);
    EXPECT_FLOAT_EQ(half.red[255], 0.5f);
    EXPECT_FLOAT_EQ(half.green[255], 0.5f);
    // The green calibration was NaN, so every green entry is examined, not just the last one.
    for (float entry : half.green)
        EXPECT_FALSE(std::isnan(entry));
}

TEST(GammaColorEngine, NightWindow) {
    struct Case {
        int hour, start, end;
        bool inside;
    };
    // The start hour is inside and the end hour is not. A start later than the end crosses
    // midnight, and equal hours give an empty window. Hours wrap by 24: 25 counts as 1 and -3 as
    // 21, so 0 to 24 becomes 0 to 0 and is empty.
    const Case cases[] = {
        {22, 21, 7, true},  {6, 21, 7, true},  {7, 21, 7, false}, {21, 21, 7, true}, {12, 9, 17, true},
        {17, 9, 17, false}, {8, 9, 17, false}, {5, 5, 5, false},  {23, -3, 7, true}, {25, 0, 2, true},
        {20, 21, 7, false}, {-1, 21, 7, true}, {0, 0, 24, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GammaColorEngine::isNightWindow(c.hour, c.start, c.end), c.inside)
            << c.hour << " in " << c.start << "-" << c.end;
}

TEST(GammaColorEngine, AppRuleMatching) {
    using GammaColorEngine::matchingAppRule;
    const AppDisplayRule figma = rule("Figma", "com.figma.Desktop");
    const AppDisplayRule byName = rule("Xcode", "");
    const AppDisplayRule blank = rule("", "");
    const AppDisplayRule disabled = rule("Notes", "com.apple.Notes", false);

    // The blank and the disabled rule come first, so a match further down shows that they were
    // passed over.
    DisplaySettings settings = settingsWith({blank, disabled, figma, byName});
    EXPECT_EQ(matchingAppRule("COM.FIGMA.desktop", std::nullopt, settings), figma);
    EXPECT_EQ(matchingAppRule("com.other", "xCODE", settings), byName);
    EXPECT_EQ(matchingAppRule("com.other", "FIGMA", settings), figma); // bundle id differs, name matches
    // Both the identifier and the name fit this rule; being disabled is enough to exclude it.
    EXPECT_FALSE(matchingAppRule("com.apple.Notes", "Notes", settings));
    EXPECT_FALSE(matchingAppRule(std::nullopt, std::nullopt, settings));
    EXPECT_FALSE(matchingAppRule("", "", settings));             // the blank rule never matches
    EXPECT_FALSE(matchingAppRule("com.figma", "Fig", settings)); // no prefix match
    EXPECT_FALSE(matchingAppRule(" com.figma.Desktop", std::nullopt, settings)); // no trimming

    // The switch overrides all rules, even for an app whose identifier and name both fit.
    settings.appAwareRulesEnabled = false;
    EXPECT_FALSE(matchingAppRule("com.figma.Desktop", "Figma", settings));

    // Of two matching rules the earlier wins.
    const AppDisplayRule second = rule("Figma", "");
    // The first rule fits by name only and the later one also by identifier. Position in the list
    // decides, not the kind of match.
    EXPECT_EQ(matchingAppRule("com.figma.Desktop", "Figma", settingsWith({second, figma})), second);
}
