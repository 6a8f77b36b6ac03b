/*
 * Pins the raw values, display texts, derived identifiers, default records and JSON forms of the
 * display models. Most JSON cases go from text through parsed() into a type's fromJSON, and round
 * trips feed toJSON back into it. Calibrations, modes, presets and application rules reject a
 * missing required key, whereas settings fill each absent key with its default; a wrong type fails
 * in either. Expected values are written out as literals, so a change to a stored form or a
 * visible text shows up here. No test changes state that another one reads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>

#include "ZelkDisplayCore/Engine/TopologyAutoProfileEngine.hpp"
#include "ZelkDisplayCore/Models/DisplayModels.hpp"

using zelk::json::DecodeError;
using zelk::json::Json;

namespace {

// Text that doesn't parse is reported through EXPECT and replaced by a null value, because gtest's
// ASSERT macros can't be used in a function that returns something.
Json parsed(std::string_view text) {
    auto json = zelk::json::parse(text);
    EXPECT_TRUE(json) << text;
    return json.value_or(Json());
}

// Holds each key an application rule requires and leaves out only the optional targetBrightness,
// so tests can add that key or check its absence.
const char* const completeRule = R"({"id": "55555555-5555-4555-8555-555555555501", "appName": "Figma",
    "bundleIdentifier": "com.figma.Desktop", "enforceColorAccurate6500K": true, "dimSecondaryDisplays": false,
    "isEnabled": true})";

} // namespace

// --- Display and control types ------------------------------------------------------------------

TEST(DisplayModels, RawValueLookups) {
    // A number that belongs to no case, such as 0x11 or 19 here, must give an empty result instead
    // of being cast to an enum value without a name. String lookups are exact, including case.
    EXPECT_EQ(fromRaw<VCPCode>(0x8D), VCPCode::audioMute);
    EXPECT_EQ(fromRaw<VCPCode>(0xD6), VCPCode::powerMode);
    EXPECT_FALSE(fromRaw<VCPCode>(0x11));
    EXPECT_EQ(fromRaw<DisplayInputSource>(27), DisplayInputSource::usbC1);
    EXPECT_FALSE(fromRaw<DisplayInputSource>(19));
    EXPECT_FALSE(fromRaw<DisplayInputSource>(0));
    EXPECT_EQ(fromRaw<DisplayControlBackend>("ddcHardware"), DisplayControlBackend::ddcHardware);
    EXPECT_FALSE(fromRaw<DisplayControlBackend>("DDCHardware"));
    EXPECT_FALSE(fromRaw<DisplayControlBackend>(""));

    EXPECT_EQ(allCases<VCPCode>().size(), 9u);
    EXPECT_EQ(allCases<VCPCode>().back(), VCPCode::powerMode);
    for (DisplayControlBackend backend : allCases<DisplayControlBackend>())
        EXPECT_EQ(fromRaw<DisplayControlBackend>(toRaw(backend)), backend);
}

TEST(DisplayModels, InputSourcesInButtonOrder) {
    struct Expected {
        std::uint16_t raw;
        std::string_view label;
        std::string_view symbol;
    };
    const Expected expected[] = {
        {15, "DisplayPort 1", "rectangle.connected.to.line.below"},
        {16, "DisplayPort 2", "rectangle.connected.to.line.below"},
        {17, "HDMI 1", "cable.connector.horizontal"},
        {18, "HDMI 2", "cable.connector.horizontal"},
        {27, "USB-C 1", "bolt.horizontal.circle"},
        {28, "USB-C 2", "bolt.horizontal.circle"},
    };
    auto inputs = allCases<DisplayInputSource>();
    // This has to be an assertion: the loop is bounded by the input list but also indexes the
    // expected table, so a longer list would read past its end. The raw values jump from 18 to 27
    // and can't serve as an index.
    ASSERT_EQ(inputs.size(), std::size(expected));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(toRaw(inputs[i]), expected[i].raw);
        EXPECT_EQ(label(inputs[i]), expected[i].label);
        EXPECT_EQ(symbolName(inputs[i]), expected[i].symbol);
    }
}

TEST(DisplayModels, BackendBadges) {
    EXPECT_EQ(badgeTextEN(DisplayControlBackend::appleInternal), "Native Backlight");
    EXPECT_EQ(badgeTextTR(DisplayControlBackend::appleInternal), "Yerel Arka Işık");
    EXPECT_EQ(badgeTextEN(DisplayControlBackend::ddcHardware), "DDC/CI Hardware");
    EXPECT_EQ(badgeTextTR(DisplayControlBackend::ddcHardware), "DDC/CI Donanım");
    EXPECT_EQ(badgeTextEN(DisplayControlBackend::softwareGamma), "Software Gamma");
    EXPECT_EQ(badgeTextTR(DisplayControlBackend::softwareGamma), "Yazılım Gamma");
}

TEST(DisplayModels, NormalizedValue) {
    // The result is current over maximum, held to at most 1 (120 of 100 gives 1), and a zero
    // maximum gives 0 instead of a division by zero. The extra parentheses keep the preprocessor
    // from splitting the braces at their commas.
    EXPECT_EQ((DDCVCPValue{0x10, 50, 100}.normalized()), 0.5);
    EXPECT_EQ((DDCVCPValue{0x10, 120, 100}.normalized()), 1);
    EXPECT_EQ((DDCVCPValue{0x10, 0, 100}.normalized()), 0);
    EXPECT_EQ((DDCVCPValue{0x10, 40, 0}.normalized()), 0);
}

TEST(DisplayModels, CalibrationNeutrality) {
    // Neutral means near 1, not equal to it: an offset of 0.004 passes, while 0.005 and 0.006
    // don't. One channel outside the tolerance is enough to fail.
    EXPECT_TRUE((RGBCalibration{1.004, 1, 0.996}.isNeutral()));
    EXPECT_NE((RGBCalibration{1.004, 1, 0.996}), RGBCalibration::neutral);
    EXPECT_FALSE((RGBCalibration{1.006, 1, 1}.isNeutral()));
    EXPECT_FALSE((RGBCalibration{0.995, 1, 1}.isNeutral()));
    EXPECT_FALSE((RGBCalibration{0.5, 1, 1}.isNeutral()));
    // Comparisons with NaN are false, so the check has to ask whether a channel is within the
    // tolerance. Asking whether it lies outside would let NaN through as neutral.
    EXPECT_FALSE((RGBCalibration{1, std::nan(""), 1}.isNeutral()));
    EXPECT_TRUE(RGBCalibration::neutral.isNeutral());
}

TEST(DisplayModels, CalibrationJSONNeedsAllThreeNumbers) {
    const RGBCalibration calibration{0.5, 0.75, 1};
    EXPECT_EQ(RGBCalibration::fromJSON(calibration.toJSON()), calibration);
    // No channel has a default, and a number given as a string isn't converted.
    EXPECT_THROW(RGBCalibration::fromJSON(parsed(R"({"red": 1, "green": 1})")), DecodeError);
    EXPECT_THROW(RGBCalibration::fromJSON(parsed(R"({"red": 1, "green": 1, "blue": "1"})")), DecodeError);
}

TEST(DisplayModels, ProbeSummary) {
    const DDCVCPValue brightness{0x10, 50, 100}, volume{0x62, 30, 100};
    // The maximum passed here never shows in the summary, since the input part prints only the
    // current value, in hex.
    auto input = [](std::uint16_t current) { return DDCVCPValue{0x60, current, 0x20}; };
    struct Case {
        DDCProbeReport report;
        std::string text;
    };
    // Readings appear in a fixed order and missing ones are skipped along with their separator.
    // The first flag outranks them: without a channel the readings are ignored. Input codes are
    // padded to two hex digits, so 15 gives 0x0F, but a wider one such as 0x10F keeps its third
    // digit. A channel with no readings has a text of its own.
    const Case cases[] = {
        {{true, brightness, std::nullopt, volume, input(15)},
         "Brightness 50/100 · Volume 30/100 · Input 0x0F"},
        {{false, brightness, brightness, volume, input(15)},
         "No DDC/CI I2C channel detected (Software Gamma active)"},
        {{true, std::nullopt, std::nullopt, std::nullopt, input(0x1B)}, "Input 0x1B"},
        {{true, std::nullopt, std::nullopt, std::nullopt, input(0x10F)}, "Input 0x10F"},
        {{true, std::nullopt, DDCVCPValue{0x12, 70, 100}, std::nullopt, std::nullopt}, "Contrast 70/100"},
        {{true, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         "DDC/CI channel present (monitor did not reply to VCP read)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.report.summaryText(), c.text);
}

TEST(DisplayModels, ModeIdentifierAndLabels) {
    const DisplayModeOption mode(1512, 982, 3024, 1964, 120.0, true, true);
    EXPECT_EQ(mode.id, "1512x982@3024x1964@120Hz");
    EXPECT_EQ(mode.resolutionLabel(), "1512 × 982");
    EXPECT_EQ(mode.detailLabel(), "120 Hz · HiDPI");

    struct Case {
        double rate;
        bool hiDPI;
        std::string idSuffix;
        std::string detail;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The identifier rounds the rate to a whole number: 59.94 gives 60, 29.5 gives 30 and 59.4
    // gives 59. Infinity and NaN are written as 0, since neither has an integer form. The label
    // shows Auto for rates that are zero, negative or not finite, though the identifier keeps the
    // -1.
    const Case cases[] = {
        {59.94, false, "@60Hz", "60 Hz"},       {29.5, false, "@30Hz", "30 Hz"},
        {59.4, true, "@59Hz", "59 Hz · HiDPI"}, {0, false, "@0Hz", "Auto"},
        {0, true, "@0Hz", "Auto · HiDPI"},      {-1, false, "@-1Hz", "Auto"},
        {inf, false, "@0Hz", "Auto"},           {std::nan(""), false, "@0Hz", "Auto"},
    };
    for (const Case& c : cases) {
        const DisplayModeOption m(1920, 1080, 1920, 1080, c.rate, c.hiDPI, false);
        EXPECT_EQ(m.id, "1920x1080@1920x1080" + c.idSuffix) << c.rate;
        EXPECT_EQ(m.detailLabel(), c.detail) << c.rate;
    }
    // Sizes go into the identifier as they are, sign included; nothing is clamped or refused.
    EXPECT_EQ(DisplayModeOption(-5, 10, 0, 0, 60, false, false).id, "-5x10@0x0@60Hz");
}

TEST(DisplayModels, ModesWithTheSameIdentifierStayDistinct) {
    // Both rates round to 60, so the identifier can't tell the two modes apart. Equality and
    // hashing have to use the exact rate, or one mode would displace the other in a set.
    const DisplayModeOption a(1920, 1080, 1920, 1080, 59.94, false, false);
    const DisplayModeOption b(1920, 1080, 1920, 1080, 60, false, false);
    EXPECT_EQ(a.id, b.id);
    EXPECT_NE(a, b);
    std::hash<DisplayModeOption> hash;
    EXPECT_NE(hash(a), hash(b));
    // 0.0 and -0.0 compare equal though their bits differ, and equal values must hash alike, so
    // the hash can't be taken from the raw bits of the rate without treating zero specially.
    EXPECT_EQ(hash(DisplayModeOption(1, 1, 1, 1, 0.0, false, false)),
              hash(DisplayModeOption(1, 1, 1, 1, -0.0, false, false)));
}

TEST(DisplayModels, ModeJSONKeepsTheStoredIdentifier) {
    const DisplayModeOption mode(2560, 1440, 5120, 2880, 59.94, true, false);
    EXPECT_EQ(DisplayModeOption::fromJSON(mode.toJSON()), mode);

    Json json = mode.toJSON();
    // The stored identifier is taken as it stands and not rebuilt from the sizes and rate, so a
    // reader can't assume that the two agree.
    json["id"] = "custom";
    EXPECT_EQ(DisplayModeOption::fromJSON(json).id, "custom");
    json.erase("isCurrent");
    EXPECT_THROW(DisplayModeOption::fromJSON(json), DecodeError);
}

TEST(DisplayModels, PersistenceKey) {
    DisplayDescriptor first;
    first.displayID = 2;
    first.vendorNumber = 1234;
    first.modelNumber = 5678;
    first.serialNumber = 0;
    // The key joins vendor, model and serial in decimal with a suffix for the kind. displayID
    // stays out of it, so the key survives a change of id but can't separate two units that report
    // the same numbers.
    EXPECT_EQ(first.persistenceKey(), "1234-5678-0-ext");

    DisplayDescriptor twin = first; // a second unit reporting the same numbers
    twin.displayID = 3;
    EXPECT_EQ(twin.persistenceKey(), first.persistenceKey());
    EXPECT_NE(twin, first);

    DisplayDescriptor panel = first;
    panel.isBuiltIn = true;
    EXPECT_EQ(panel.persistenceKey(), "1234-5678-0-builtin");

    // The largest 32-bit unsigned value; passing it through a signed int would typically print -1
    // and change the key.
    panel.vendorNumber = 4294967295u;
    EXPECT_EQ(panel.persistenceKey(), "4294967295-5678-0-builtin");
}

// --- Settings, presets and application rules ----------------------------------------------------

TEST(DisplaySettingsModels, BuiltInPresetsAndRules) {
    const auto presets = DisplayPreset::defaultPresets();
    // Asserted because the checks below index up to the fourth preset.
    ASSERT_EQ(presets.size(), 4u);
    EXPECT_EQ(presets[0], (DisplayPreset{*zelk::Uuid::parse("11111111-1111-4111-8111-111111111101"),
                                         "Daylight Studio", "sun.max.fill", 0.92, 0.78, 6500, true}));
    EXPECT_EQ(presets[1].name, "Deep Work");
    EXPECT_EQ(presets[2].name, "Night Warmth");
    EXPECT_EQ(presets[2].colorTemperatureKelvin, 3600);
    EXPECT_EQ(presets[3].name, "Cinema Dark");
    EXPECT_EQ(presets[3].id.string(), "11111111-1111-4111-8111-111111111104");

    const auto rules = AppDisplayRule::defaultRules();
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0], (AppDisplayRule{*zelk::Uuid::parse("55555555-5555-4555-8555-555555555501"), "Figma",
                                        "com.figma.Desktop", true, 0.9, false, true}));
    EXPECT_EQ(rules[1], (AppDisplayRule{*zelk::Uuid::parse("55555555-5555-4555-8555-555555555502"),
                                        "Final Cut Pro", "com.apple.FinalCut", true, 0.85, true, true}));

    // Identifiers stored in lower case still name the built-in records.
    Json lower = presets[1].toJSON();
    lower["id"] = "11111111-1111-4111-8111-111111111102";
    EXPECT_EQ(DisplayPreset::fromJSON(lower), presets[1]);
    Json rule = parsed(completeRule);
    rule["id"] = "55555555-5555-4555-8555-555555555501";
    // completeRule lacks this key, and the built-in rule has 0.9, so without it the comparison
    // below would fail.
    rule["targetBrightness"] = 0.9;
    EXPECT_EQ(AppDisplayRule::fromJSON(rule), rules[0]);
}

TEST(DisplaySettingsModels, PresetAndRuleJSON) {
    const DisplayPreset preset{zelk::Uuid::random(), "Mine", "star", 0.5, 0.6, 4200, false};
    const Json presetJSON = preset.toJSON();
    EXPECT_EQ(presetJSON.size(), 7u);
    EXPECT_EQ(presetJSON["id"], preset.id.string()); // upper case
    EXPECT_EQ(DisplayPreset::fromJSON(presetJSON), preset);
    Json incomplete = presetJSON;
    incomplete.erase("isBuiltInPreset");
    EXPECT_THROW(DisplayPreset::fromJSON(incomplete), DecodeError);
    Json badID = presetJSON;
    badID["id"] = "not-a-uuid";
    EXPECT_THROW(DisplayPreset::fromJSON(badID), DecodeError);

    const AppDisplayRule rule = AppDisplayRule::fromJSON(parsed(completeRule));
    EXPECT_FALSE(rule.targetBrightness);
    const Json ruleJSON = rule.toJSON();
    // An unset brightness leaves its key out. Reading treats an absent key and a null alike, while
    // a value of another type still throws.
    EXPECT_FALSE(ruleJSON.contains("targetBrightness"));
    EXPECT_EQ(AppDisplayRule::fromJSON(ruleJSON), rule);

    Json withNull = parsed(completeRule);
    withNull["targetBrightness"] = nullptr;
    EXPECT_FALSE(AppDisplayRule::fromJSON(withNull).targetBrightness);
    withNull["targetBrightness"] = "0.5";
    EXPECT_THROW(AppDisplayRule::fromJSON(withNull), DecodeError);
}

TEST(DisplaySettingsModels, ReadingIsLenientKeyByKey) {
    const DisplaySettings defaults;
    const DisplaySettings empty = DisplaySettings::fromJSON(parsed("{}"));
    EXPECT_EQ(empty, defaults);
    // An absent appRules key brings in the two default rules, while the explicit empty array
    // further down stays empty. A writer must therefore store an empty list, or removed rules
    // would come back on the next read.
    EXPECT_EQ(empty.appRules, AppDisplayRule::defaultRules());
    EXPECT_TRUE(empty.topologyRules.empty());
    EXPECT_EQ(empty.minimumSafeBrightness, 0.12);
    EXPECT_EQ(empty.nightStartHour, 21);
    EXPECT_EQ(empty.nightEndHour, 7);
    EXPECT_EQ(empty.nightWarmthKelvin, 3800);
    EXPECT_EQ(empty.cinemaDimSecondaryOpacity, 0.65);

    // One key is given and then undone, so the final comparison proves that the other fields kept
    // their defaults.
    DisplaySettings scheduled = DisplaySettings::fromJSON(parsed(R"({"nightScheduleEnabled": true})"));
    EXPECT_TRUE(scheduled.nightScheduleEnabled);
    scheduled.nightScheduleEnabled = false;
    EXPECT_EQ(scheduled, defaults);

    EXPECT_EQ(DisplaySettings::fromJSON(parsed(R"({"nightStartHour": null, "unknown": [1]})")), defaults);
    EXPECT_TRUE(DisplaySettings::fromJSON(parsed(R"({"appRules": []})")).appRules.empty());
    EXPECT_EQ(DisplaySettings::fromJSON(parsed(R"({"minimumSafeBrightness": 1})")).minimumSafeBrightness,
              1.0);
    // An hour outside the day is held to it, and a part of an hour goes to the nearest whole one;
    // either is noted.
    const std::tuple<const char*, std::int64_t, std::int64_t> hours[] = {
        {R"({"nightEndHour": 30})", 21, 23},
        {R"({"nightEndHour": 7.5, "nightStartHour": 21.4})", 21, 8},
        {R"({"nightStartHour": 30.5, "nightEndHour": -0.4})", 23, 0},
        {R"({"nightStartHour": 1e400})", 23, 7},
        {R"({"nightStartHour": -1e400})", 0, 7},
    };
    // Rows trace both adjustments: 7.5 rounds to 8 and 21.4 to 21, 30.5 is held to 23, and -0.4
    // ends at 0. 1e400 is too large for a double and still ends at 23, its negative at 0. Keys
    // missing from a row keep the defaults 21 and 7.
    for (const auto& [text, start, end] : hours) {
        // Made anew for each row, so a note left by one can't satisfy the check for the next.
        AdjustedFields adjusted;
        const DisplaySettings read = DisplaySettings::fromJSON(parsed(text), &adjusted);
        EXPECT_EQ(read.nightStartHour, start) << text;
        EXPECT_EQ(read.nightEndHour, end) << text;
        EXPECT_FALSE(adjusted.empty()) << text;
    }

    // Leniency stops at absent and null keys of the settings object itself. A wrong type fails, an
    // object isn't accepted for an array, and one bad nested record fails the whole read: the
    // application rule here lacks isEnabled, which has no default.
    const char* const failing[] = {
        R"({"minimumSafeBrightness": "0.2"})",
        R"({"showFloatingOSD": 1})",
        R"({"appRules": {}})",
        R"({"appRules": [{"id": "55555555-5555-4555-8555-555555555501", "appName": "A", "bundleIdentifier": "",
            "enforceColorAccurate6500K": true, "dimSecondaryDisplays": false}]})",
        R"({"topologyRules": [{"topologyKey": 5}]})",
        R"([])",
    };
    for (const char* text : failing)
        EXPECT_THROW(DisplaySettings::fromJSON(parsed(text)), DecodeError) << text;
}

TEST(DisplaySettingsModels, RoundTripKeepsEveryField) {
    TopologyAutoProfileRule topology;
    topology.id = zelk::Uuid::random();
    topology.topologyKey = "topo-1-0123456789abcdef";
    topology.topologyLabel = "1-Ekran · Panel";
    topology.presetID = DisplayPreset::defaultPresets()[2].id;
    topology.isEnabled = false;

    AppDisplayRule rule = AppDisplayRule::defaultRules()[1];
    // Clearing this, and leaving the topology rule's lastAppliedAt unset, sends absent optionals
    // through the round trip inside nested records.
    rule.targetBrightness.reset();

    // The hours, warmth and opacity differ from the defaults 21, 7, 3800 and 0.65. Since reading
    // doesn't complain about a missing key, a field that toJSON forgot would come back as its
    // default and be caught only by such a difference.
    const DisplaySettings settings(true, false, false, 0.2, 0.1, true, 22, 6, 3400, 0.5, false, {rule}, false,
                                   {topology});
    const Json json = settings.toJSON();
    // One member for each of the 14 constructor arguments; a new setting has to raise this count.
    EXPECT_EQ(json.size(), 14u);
    EXPECT_EQ(DisplaySettings::fromJSON(json), settings);

    // Through text as well, since that is how the profile file carries it.
    auto text = zelk::json::encode(json);
    ASSERT_TRUE(text);
    EXPECT_EQ(DisplaySettings::fromJSON(parsed(*text)), settings);
}
