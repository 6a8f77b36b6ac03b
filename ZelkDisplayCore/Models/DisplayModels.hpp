#pragma once
// Plain value records shared by the display engine, the studio view model and the views: monitor
// control codes and values, colour gains, inputs, back ends, probe reports, modes, descriptors,
// indicator messages, and the user's settings, presets, application and topology rules with their
// JSON forms (the records of the profile file).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ZelkKit/Utilities/ZelkDates.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"
#include "ZelkKit/Utilities/ZelkUUID.hpp"

// Raw values of the enumerations: toRaw(value) and fromRaw<Enum>(raw), which gives nullopt for a
// raw value outside the enumeration's table. allCases<Enum>() lists the cases in their fixed order.
template <class Enum> struct ZelkRawValue;
template <class Enum> std::optional<Enum> fromRaw(typename ZelkRawValue<Enum>::type raw);
template <class Enum> std::span<const Enum> allCases();

// ---------------------------------------------------------------------------------------------
// Monitor control codes (MCCS VCP codes); the raw value is the byte placed on the wire.
enum class VCPCode : std::uint8_t {
    brightness = 0x10,
    contrast = 0x12,
    redGain = 0x16,
    greenGain = 0x18,
    blueGain = 0x1A,
    inputSource = 0x60,
    audioVolume = 0x62,
    audioMute = 0x8D,
    powerMode = 0xD6,
};
template <> struct ZelkRawValue<VCPCode> { using type = std::uint8_t; };
constexpr std::uint8_t toRaw(VCPCode code) {
    return static_cast<std::uint8_t>(code);
}
template <> std::optional<VCPCode> fromRaw<VCPCode>(std::uint8_t raw);
template <> std::span<const VCPCode> allCases<VCPCode>();

// A control value read back from a monitor. `code` is the byte the reply carried, which may differ
// from the code that was asked for.
struct DDCVCPValue {
    std::uint8_t code = 0;
    std::uint16_t currentValue = 0;
    std::uint16_t maxValue = 0;

    // currentValue / maxValue within 0...1; 0 when the maximum is 0.
    double normalized() const;

    friend bool operator==(const DDCVCPValue&, const DDCVCPValue&) = default;
};

// ---------------------------------------------------------------------------------------------
// Per-channel gains as fractions of full output. Stored as given: limits belong to the users.
struct RGBCalibration {
    double red = 1;
    double green = 1;
    double blue = 1;

    static const RGBCalibration neutral;

    // Each gain strictly within 0.005 of 1; NaN is never neutral.
    bool isNeutral() const;

    // {"red", "green", "blue"}; all three are required when reading.
    zelk::json::Json toJSON() const;
    static RGBCalibration fromJSON(const zelk::json::Json& json); // throws zelk::json::DecodeError

    friend bool operator==(const RGBCalibration&, const RGBCalibration&) = default;
};
inline constexpr RGBCalibration RGBCalibration::neutral{1, 1, 1};

// ---------------------------------------------------------------------------------------------
// The inputs a monitor can be switched to; the raw value is the MCCS input-source value.
enum class DisplayInputSource : std::uint16_t {
    displayPort1 = 15,
    displayPort2 = 16,
    hdmi1 = 17,
    hdmi2 = 18,
    usbC1 = 27,
    usbC2 = 28,
};
template <> struct ZelkRawValue<DisplayInputSource> { using type = std::uint16_t; };
constexpr std::uint16_t toRaw(DisplayInputSource input) {
    return static_cast<std::uint16_t>(input);
}
template <> std::optional<DisplayInputSource> fromRaw<DisplayInputSource>(std::uint16_t raw);
template <> std::span<const DisplayInputSource> allCases<DisplayInputSource>();
// The same text in every interface language ("HDMI 1").
std::string_view label(DisplayInputSource input);
std::string_view symbolName(DisplayInputSource input);

// ---------------------------------------------------------------------------------------------
// How a display's brightness and colour are driven; the raw value is the case name.
enum class DisplayControlBackend : std::uint8_t {
    appleInternal,
    ddcHardware,
    softwareGamma,
};
template <> struct ZelkRawValue<DisplayControlBackend> { using type = std::string_view; };
std::string_view toRaw(DisplayControlBackend backend);
// Exact, case-sensitive match of a raw value.
template <> std::optional<DisplayControlBackend> fromRaw<DisplayControlBackend>(std::string_view raw);
template <> std::span<const DisplayControlBackend> allCases<DisplayControlBackend>();
std::string_view badgeTextEN(DisplayControlBackend backend);
std::string_view badgeTextTR(DisplayControlBackend backend);

// ---------------------------------------------------------------------------------------------
// What a DDC/CI probe of one external monitor found.
struct DDCProbeReport {
    bool hasChannel = false;
    std::optional<DDCVCPValue> brightnessValue;
    std::optional<DDCVCPValue> contrastValue;
    std::optional<DDCVCPValue> volumeValue;
    std::optional<DDCVCPValue> inputValue;

    // One line of English, e.g. "Brightness 50/100 · Volume 30/100 · Input 0x0F".
    std::string summaryText() const;

    friend bool operator==(const DDCProbeReport&, const DDCProbeReport&) = default;
};

// ---------------------------------------------------------------------------------------------
// One display mode. `id` is derived from the sizes and the rounded rate when the mode is made
// ("1512x982@3024x1964@120Hz"); the rate itself is kept unrounded.
struct DisplayModeOption {
    std::string id;
    std::int64_t logicalWidth = 0;
    std::int64_t logicalHeight = 0;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    double refreshRateHz = 0; // not above 0: no rate reported
    bool isHiDPI = false;
    bool isCurrent = false;

    DisplayModeOption() = default;
    DisplayModeOption(std::int64_t logicalWidth, std::int64_t logicalHeight, std::int64_t pixelWidth,
                      std::int64_t pixelHeight, double refreshRateHz, bool isHiDPI, bool isCurrent);

    // "1512 × 982"
    std::string resolutionLabel() const;
    // "60 Hz", "120 Hz · HiDPI", "Auto", "Auto · HiDPI"
    std::string detailLabel() const;

    // All eight keys are written and required; "id" is taken as stored.
    zelk::json::Json toJSON() const;
    static DisplayModeOption fromJSON(const zelk::json::Json& json); // throws zelk::json::DecodeError

    friend bool operator==(const DisplayModeOption&, const DisplayModeOption&) = default;
};
template <> struct std::hash<DisplayModeOption> {
    std::size_t operator()(const DisplayModeOption& mode) const noexcept;
};

// ---------------------------------------------------------------------------------------------
// A display's bounds in the global display space, in points.
struct DisplayRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const DisplayRect&, const DisplayRect&) = default;
};

// One connected display. The first ten fields describe the display as listed; the rest are the
// values the view model changes in place as the user and the automations act.
struct DisplayDescriptor {
    std::uint32_t displayID = 0;
    std::string name;
    bool isBuiltIn = false;
    bool isMain = false;
    std::uint32_t vendorNumber = 0;
    std::uint32_t modelNumber = 0;
    std::uint32_t serialNumber = 0;
    DisplayRect frame;
    std::optional<DisplayModeOption> currentMode;
    std::vector<DisplayModeOption> availableModes;

    DisplayControlBackend backend = DisplayControlBackend::softwareGamma;
    double brightness = 1;
    double contrast = 0.75;
    double volume = 0;
    bool isMuted = false;
    double colorTemperatureKelvin = 6500;
    RGBCalibration rgbCalibration = RGBCalibration::neutral;
    std::optional<DisplayInputSource> activeInput;
    bool isPrivacyBlackout = false;
    double curtainDimOpacity = 0;

    std::uint32_t id() const { return displayID; }
    // Vendor, model and serial in decimal, then "builtin" or "ext", joined by "-"
    // ("1234-5678-0-ext"). Stable across reconnections; identical monitors share it.
    std::string persistenceKey() const;

    friend bool operator==(const DisplayDescriptor&, const DisplayDescriptor&) = default;
};

// What the on-screen indicator shows once.
struct DisplayOSDMessage {
    std::uint32_t displayID = 0;
    std::string displayName;
    std::string symbolName;
    std::string title;
    std::optional<double> value; // a level from 0 to 1 drawn as a bar
    std::optional<std::string> badge;

    friend bool operator==(const DisplayOSDMessage&, const DisplayOSDMessage&) = default;
};

// ---------------------------------------------------------------------------------------------
// Numbers read from a file are held to the ranges the application works in, so that no later
// conversion or arithmetic meets a value it was never meant for (a colour temperature of 1e19 K, an
// hour of -5). The fields that were brought into range are noted as "<record>.<field>", each once,
// for the one warning line of the reader.
using AdjustedFields = std::set<std::string>;

struct NumberRange {
    double minimum;
    double maximum;

    // `value` within the range, ends included; outside it the nearer end, NaN `fallback`. Any
    // change notes `field` in `adjusted` (when given).
    double clamp(double value, double fallback, std::string_view field, AdjustedFields* adjusted) const;
};
// Colour temperatures: the range of the warmth controls and of the gamma engine's curve.
inline constexpr NumberRange kelvinRange{2700, 6500};
// Brightness, contrast, opacity and step sizes: fractions of the whole.
inline constexpr NumberRange fractionRange{0, 1};
// Hours of the day.
inline constexpr NumberRange hourRange{0, 23};

// ---------------------------------------------------------------------------------------------
// A named look. Every key is required when reading.
struct DisplayPreset {
    zelk::Uuid id;
    std::string name;
    std::string symbolName;
    double brightness = 1;
    double contrast = 0.75;
    double colorTemperatureKelvin = 6500;
    bool isBuiltInPreset = false;

    // The four built-in presets with their fixed identifiers, in their fixed order.
    static std::vector<DisplayPreset> defaultPresets();

    zelk::json::Json toJSON() const;
    // Brightness and contrast are held to fractionRange, the temperature to kelvinRange.
    static DisplayPreset fromJSON(const zelk::json::Json& json, // throws zelk::json::DecodeError
                                  AdjustedFields* adjusted = nullptr);

    friend bool operator==(const DisplayPreset&, const DisplayPreset&) = default;
};

// What to do when a given application comes to the front. Every key but "targetBrightness" is
// required when reading; an absent target brightness is left out when writing.
struct AppDisplayRule {
    zelk::Uuid id;
    std::string appName;
    std::string bundleIdentifier;
    bool enforceColorAccurate6500K = false;
    std::optional<double> targetBrightness;
    bool dimSecondaryDisplays = false;
    bool isEnabled = true;

    // The two built-in rules with their fixed identifiers, in their fixed order.
    static std::vector<AppDisplayRule> defaultRules();

    zelk::json::Json toJSON() const;
    // The target brightness is held to fractionRange; a NaN one is left out.
    static AppDisplayRule fromJSON(const zelk::json::Json& json, // throws zelk::json::DecodeError
                                   AdjustedFields* adjusted = nullptr);

    friend bool operator==(const AppDisplayRule&, const AppDisplayRule&) = default;
};

// Binds a topology (by signature key) to a display preset.
struct TopologyAutoProfileRule {
    zelk::Uuid id;
    std::string topologyKey;
    std::string topologyLabel;
    zelk::Uuid presetID;
    bool isEnabled = true;
    std::optional<zelk::SystemTime> lastAppliedAt;

    // The record of the profile file: ids as upper-case UUID text, the date as seconds since
    // 2001-01-01 UTC, "lastAppliedAt" only when present.
    zelk::json::Json toJSON() const;
    // Lenient: every key may be missing or null (fresh id, empty key and label, the first built-in
    // preset, enabled, never applied); a present value of the wrong type throws zelk::json::DecodeError.
    // A date the clock cannot hold is left out (never applied) and noted in `adjusted`.
    static TopologyAutoProfileRule fromJSON(const zelk::json::Json& object,
                                            AdjustedFields* adjusted = nullptr);

    friend bool operator==(const TopologyAutoProfileRule&, const TopologyAutoProfileRule&) = default;
};

// Everything the user configures.
struct DisplaySettings {
    bool linkBrightnessAcrossDisplays = false;
    bool showFloatingOSD = true;
    bool preferHardwareDDC = true;
    double minimumSafeBrightness = 0.12;
    double brightnessStep = 0.06;
    bool nightScheduleEnabled = false;
    std::int64_t nightStartHour = 21;
    std::int64_t nightEndHour = 7;
    double nightWarmthKelvin = 3800;
    double cinemaDimSecondaryOpacity = 0.65;
    bool appAwareRulesEnabled = true;
    std::vector<AppDisplayRule> appRules; // default: AppDisplayRule::defaultRules()
    bool topologyAutoSwitchEnabled = true;
    std::vector<TopologyAutoProfileRule> topologyRules; // default: none

    // The default settings.
    DisplaySettings();
    DisplaySettings(bool linkBrightnessAcrossDisplays, bool showFloatingOSD, bool preferHardwareDDC,
                    double minimumSafeBrightness, double brightnessStep, bool nightScheduleEnabled,
                    std::int64_t nightStartHour, std::int64_t nightEndHour, double nightWarmthKelvin,
                    double cinemaDimSecondaryOpacity, bool appAwareRulesEnabled,
                    std::vector<AppDisplayRule> appRules, bool topologyAutoSwitchEnabled,
                    std::vector<TopologyAutoProfileRule> topologyRules);

    // Writes all fourteen keys. Reading is lenient key by key: a missing or null key gives its
    // default, a present value of the wrong type (or an incomplete application rule) fails the
    // whole read with zelk::json::DecodeError. The hours are taken to the nearest whole number and
    // held to hourRange, the night warmth to kelvinRange, the other numbers to fractionRange.
    zelk::json::Json toJSON() const;
    static DisplaySettings fromJSON(const zelk::json::Json& json, AdjustedFields* adjusted = nullptr);

    bool operator==(const DisplaySettings& other) const;
};
