/*
 * Turns the display records into JSON, label text, raw values and hashes, and reads them back.
 * Enumerations are looked up in the constant tables near the top, and labels and keys are built by
 * a few small string helpers. Reading uses two levels of strictness: modes, presets and
 * application rules insist on nearly all their keys, while topology rules and the settings start
 * from defaults and replace what is present. Numbers with a range pass through NumberRange::clamp,
 * which corrects them and notes the field in the caller's AdjustedFields set, so one set passed to
 * DisplaySettings::fromJSON also gathers the corrections made in its nested rules.
 */
#include "ZelkDisplayCore/Models/DisplayModels.hpp"

#include <charconv>
#include <cmath>
#include <functional>
#include <system_error>

namespace {

// Appends the shortest decimal form, independent of locale. The longest 64-bit value takes 20
// characters including a sign, so the 24-byte buffer cannot run out and the error code needs no
// check. to_chars writes no terminator, which is why the length comes from result.ptr.
template <class Int> void appendDecimal(std::string& out, Int value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// The refresh rate as the whole number the labels show, halves away from zero. A rate that is not
// finite or does not fit counts as no rate at all.
std::int64_t roundedRate(double hz) {
    // NaN and infinity have no integer value, and converting them would be undefined behaviour.
    if (!std::isfinite(hz))
        return 0;
    // 59.94 becomes 60 and 59.5 also becomes 60.
    const double rounded = std::round(hz);
    // The largest std::int64_t is about 9.223e18, so this limit leaves a margin below it and the
    // cast that follows cannot overflow.
    if (rounded < -9.2e18 || rounded > 9.2e18)
        return 0;
    return static_cast<std::int64_t>(rounded);
}

// Builds the text stored in DisplayModeOption::id. Because the rate is rounded, modes of the same
// sizes at 59.94 and 60 Hz get the same id; the HiDPI and current flags do not enter it either.
// Code that must tell such modes apart has to compare the whole record.
std::string modeIdentifier(std::int64_t logicalWidth, std::int64_t logicalHeight, std::int64_t pixelWidth,
                           std::int64_t pixelHeight, double refreshRateHz) {
    std::string id;
    appendDecimal(id, logicalWidth);
    id += 'x';
    appendDecimal(id, logicalHeight);
    id += '@';
    appendDecimal(id, pixelWidth);
    id += 'x';
    appendDecimal(id, pixelHeight);
    id += '@';
    appendDecimal(id, roundedRate(refreshRateHz));
    id += "Hz";
    return id;
}

// Writes the two raw numbers without dividing them, so a maximum of 0 needs no special case here,
// unlike in DDCVCPValue::normalized.
void appendFraction(std::string& out, std::string_view title, const DDCVCPValue& value) {
    out += title;
    appendDecimal(out, value.currentValue);
    out += '/';
    appendDecimal(out, value.maxValue);
}

// Has the shape of a converter, so it can be handed to zelk::json::required for keys that must
// hold a UUID. Text that does not parse becomes a DecodeError and does not yield an empty id.
zelk::Uuid toUuid(const zelk::json::Json& value) {
    auto parsed = zelk::Uuid::parse(zelk::json::toString(value));
    if (!parsed)
        throw zelk::json::DecodeError("not a UUID");
    return *parsed;
}

// Reads an optional UUID: `fallback` is returned when member finds nothing, but text that is
// present and malformed still throws, with the key named in the message.
// TopologyAutoProfileRule::fromJSON checks for the key first, so that its own defaults are
// computed only when needed.
zelk::Uuid uuidMember(const zelk::json::Json& object, std::string_view key, const zelk::Uuid& fallback) {
    const zelk::json::Json* found = zelk::json::member(object, key);
    if (!found)
        return fallback;
    auto parsed = zelk::Uuid::parse(zelk::json::toString(*found));
    if (!parsed)
        throw zelk::json::DecodeError("\"" + std::string(key) + "\" is not a UUID");
    return *parsed;
}

// A converter for zelk::json::required and optional: any number, held to `range` (NumberRange::clamp).
auto inRange(NumberRange range, double fallback, std::string field, AdjustedFields* adjusted) {
    // The converter is called after this function has returned, so it holds its own copies of the
    // range, fallback and field name. `adjusted` is copied as a pointer: the set must outlive the
    // converter, and null means that corrections are not recorded.
    return [=, field = std::move(field)](const zelk::json::Json& value) {
        return range.clamp(zelk::json::toDouble(value), fallback, field, adjusted);
    };
}

// For the literals in the built-in lists only: the parse result is dereferenced unchecked, so
// `text` must be a well-formed UUID.
zelk::Uuid fixedUuid(std::string_view text) {
    return *zelk::Uuid::parse(text);
}

// Mixes one field's hash into the running seed. The shifts make the result depend on the order of
// the fields, so swapping width and height normally gives another hash, and the added constant
// lets even a zero hash change a zero seed.
void hashCombine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// The table behind both fromRaw and allCases for VCPCode. A new enumerator must be added here too,
// or fromRaw will not recognise its byte. The order is the one allCases hands out, and static
// storage keeps the returned spans valid for the whole run. The two tables below work the same
// way.
constexpr std::array kVCPCodes{VCPCode::brightness,  VCPCode::contrast,  VCPCode::redGain,
                               VCPCode::greenGain,   VCPCode::blueGain,  VCPCode::inputSource,
                               VCPCode::audioVolume, VCPCode::audioMute, VCPCode::powerMode};
constexpr std::array kInputSources{DisplayInputSource::displayPort1, DisplayInputSource::displayPort2,
                                   DisplayInputSource::hdmi1,        DisplayInputSource::hdmi2,
                                   DisplayInputSource::usbC1,        DisplayInputSource::usbC2};
constexpr std::array kBackends{DisplayControlBackend::appleInternal, DisplayControlBackend::ddcHardware,
                               DisplayControlBackend::softwareGamma};

} // namespace

// --- NumberRange -------------------------------------------------------------------------------

double NumberRange::clamp(double value, double fallback, std::string_view field,
                          AdjustedFields* adjusted) const {
    // The ends belong to the range. NaN fails both comparisons and so goes on to the correction
    // below.
    if (value >= minimum && value <= maximum)
        return value;
    // The note is made before the kind of correction is known, so replacing NaN is recorded as
    // well as moving to an end. Since the target is a set, ten rules with the same bad field leave
    // one entry.
    if (adjusted)
        adjusted->emplace(field);
    // The fallback is returned as given, not held to the range. AppDisplayRule::fromJSON relies on
    // this when it passes NaN as a marker for no value.
    if (std::isnan(value))
        return fallback;
    // Infinities end up here too. With kelvinRange, 1e19 gives 6500; with hourRange, -5 gives 0.
    return value < minimum ? minimum : maximum;
}

// --- VCPCode -----------------------------------------------------------------------------------

template <> std::optional<VCPCode> fromRaw<VCPCode>(std::uint8_t raw) {
    // Compares against the listed cases instead of casting, so a byte such as 0x11 gives nullopt
    // and not a VCPCode without a name.
    for (VCPCode code : kVCPCodes)
        if (toRaw(code) == raw)
            return code;
    return std::nullopt;
}
template <> std::span<const VCPCode> allCases<VCPCode>() {
    return kVCPCodes;
}

double DDCVCPValue::normalized() const {
    // A maximum of 0 would otherwise divide by zero and give NaN or infinity.
    if (maxValue == 0)
        return 0;
    const double ratio = static_cast<double>(currentValue) / static_cast<double>(maxValue);
    // A reading can exceed its own maximum: 120 of 100 is held to 1, while 50 of 100 gives 0.5.
    // Both operands are unsigned, so no lower limit is needed.
    return ratio > 1 ? 1 : ratio;
}

// --- RGBCalibration ----------------------------------------------------------------------------

bool RGBCalibration::isNeutral() const {
    // Written so that NaN fails every comparison and is never neutral.
    auto near1 = [](double gain) { return std::fabs(gain - 1) < 0.005; };
    // All three channels must pass: gains of 0.996 count as neutral, but a single channel at 0.99
    // does not.
    return near1(red) && near1(green) && near1(blue);
}

zelk::json::Json RGBCalibration::toJSON() const {
    return zelk::json::Json{{"red", red}, {"green", green}, {"blue", blue}};
}

RGBCalibration RGBCalibration::fromJSON(const zelk::json::Json& json) {
    using namespace zelk::json;
    // The three gains are taken without a range, unlike the numbers of a DisplayPreset, so callers
    // that need limits must apply them.
    RGBCalibration calibration;
    calibration.red = required(json, "red", toDouble);
    calibration.green = required(json, "green", toDouble);
    calibration.blue = required(json, "blue", toDouble);
    return calibration;
}

// --- DisplayInputSource ------------------------------------------------------------------------

template <> std::optional<DisplayInputSource> fromRaw<DisplayInputSource>(std::uint16_t raw) {
    // The values have gaps: 18 is hdmi2 and 27 is usbC1, so a number such as 20 gives nullopt.
    for (DisplayInputSource input : kInputSources)
        if (toRaw(input) == raw)
            return input;
    return std::nullopt;
}
template <> std::span<const DisplayInputSource> allCases<DisplayInputSource>() {
    return kInputSources;
}

std::string_view label(DisplayInputSource input) {
    // There is no default case, which lets compilers warn when a new input is left out of the
    // switch.
    switch (input) {
    case DisplayInputSource::displayPort1:
        return "DisplayPort 1";
    case DisplayInputSource::displayPort2:
        return "DisplayPort 2";
    case DisplayInputSource::hdmi1:
        return "HDMI 1";
    case DisplayInputSource::hdmi2:
        return "HDMI 2";
    case DisplayInputSource::usbC1:
        return "USB-C 1";
    case DisplayInputSource::usbC2:
        return "USB-C 2";
    }
    // Reached only by a value cast from a number outside the enumeration; an empty view is
    // returned in place of running off the end.
    return "";
}

// Inputs of the same connector type share one symbol, so the symbol alone cannot identify an
// input; label tells them apart.
std::string_view symbolName(DisplayInputSource input) {
    switch (input) {
    case DisplayInputSource::displayPort1:
    case DisplayInputSource::displayPort2:
        return "rectangle.connected.to.line.below";
    case DisplayInputSource::hdmi1:
    case DisplayInputSource::hdmi2:
        return "cable.connector.horizontal";
    case DisplayInputSource::usbC1:
    case DisplayInputSource::usbC2:
        return "bolt.horizontal.circle";
    }
    return "";
}

// --- DisplayControlBackend ---------------------------------------------------------------------

std::string_view toRaw(DisplayControlBackend backend) {
    // These texts are also what fromRaw compares against, so changing one changes both directions
    // at once, and a raw value kept under the old text would no longer be recognised.
    switch (backend) {
    case DisplayControlBackend::appleInternal:
        return "appleInternal";
    case DisplayControlBackend::ddcHardware:
        return "ddcHardware";
    case DisplayControlBackend::softwareGamma:
        return "softwareGamma";
    }
    return "";
}

template <> std::optional<DisplayControlBackend> fromRaw<DisplayControlBackend>(std::string_view raw) {
    // Goes through toRaw for each listed case, so there is no second list of names to keep in
    // step.
    for (DisplayControlBackend backend : kBackends)
        if (toRaw(backend) == raw)
            return backend;
    return std::nullopt;
}
template <> std::span<const DisplayControlBackend> allCases<DisplayControlBackend>() {
    return kBackends;
}

std::string_view badgeTextEN(DisplayControlBackend backend) {
    switch (backend) {
    case DisplayControlBackend::appleInternal:
        return "Native Backlight";
    case DisplayControlBackend::ddcHardware:
        return "DDC/CI Hardware";
    case DisplayControlBackend::softwareGamma:
        return "Software Gamma";
    }
    return "";
}

std::string_view badgeTextTR(DisplayControlBackend backend) {
    switch (backend) {
    case DisplayControlBackend::appleInternal:
        return "Yerel Arka Işık";
    case DisplayControlBackend::ddcHardware:
        return "DDC/CI Donanım";
    case DisplayControlBackend::softwareGamma:
        return "Yazılım Gamma";
    }
    return "";
}

// --- DDCProbeReport ----------------------------------------------------------------------------

std::string DDCProbeReport::summaryText() const {
    // The channel flag decides first: without a channel, values that happen to be set in the
    // report are not shown.
    if (!hasChannel)
        return "No DDC/CI I2C channel detected (Software Gamma active)";
    // Only the values that were read add a part, always in the order brightness, contrast, volume,
    // input.
    std::vector<std::string> parts;
    // emplace_back returns the new empty string and the text is written straight into it. The
    // reference is used up before the vector can grow again, so reallocation cannot leave it
    // dangling.
    if (brightnessValue)
        appendFraction(parts.emplace_back(), "Brightness ", *brightnessValue);
    if (contrastValue)
        appendFraction(parts.emplace_back(), "Contrast ", *contrastValue);
    if (volumeValue)
        appendFraction(parts.emplace_back(), "Volume ", *volumeValue);
    // The input is shown as a code, not as a fraction of its maximum. A 16-bit value needs at most
    // four hex digits, which fit the eight-byte buffer.
    if (inputValue) {
        char hex[8];
        auto result = std::to_chars(hex, hex + sizeof hex, inputValue->currentValue, 16);
        std::string digits(hex, result.ptr);
        // to_chars writes hex digits in lower case, so a to f are raised by hand; decimal digits
        // are left alone.
        for (char& c : digits)
            if (c >= 'a' && c <= 'f')
                c = static_cast<char>(c - 'a' + 'A');
        // Pads to two digits: 15 comes out of to_chars as "f", becomes "F" and is shown as "Input
        // 0x0F". Longer values keep all their digits.
        if (digits.size() < 2)
            digits.insert(0, 2 - digits.size(), '0');
        parts.push_back("Input 0x" + digits);
    }
    // A channel with none of the four values is reported in its own words, so it differs from
    // having no channel and does not give an empty line.
    if (parts.empty())
        return "DDC/CI channel present (monitor did not reply to VCP read)";
    std::string text;
    for (const std::string& part : parts) {
        // No part is ever empty, so empty text means the first part, and the separator appears
        // only between parts.
        if (!text.empty())
            text += " \u00B7 ";
        text += part;
    }
    return text;
}

// --- DisplayModeOption -------------------------------------------------------------------------

DisplayModeOption::DisplayModeOption(std::int64_t logicalWidth, std::int64_t logicalHeight,
                                     std::int64_t pixelWidth, std::int64_t pixelHeight, double refreshRateHz,
                                     bool isHiDPI, bool isCurrent)
    : id(modeIdentifier(logicalWidth, logicalHeight, pixelWidth, pixelHeight, refreshRateHz)),
      logicalWidth(logicalWidth), logicalHeight(logicalHeight), pixelWidth(pixelWidth),
      pixelHeight(pixelHeight), refreshRateHz(refreshRateHz), isHiDPI(isHiDPI), isCurrent(isCurrent) {}

// Uses the logical size, not the pixel size, so a 1512 by 982 mode backed by 3024 by 1964 pixels
// is shown as the former.
std::string DisplayModeOption::resolutionLabel() const {
    std::string text;
    appendDecimal(text, logicalWidth);
    text += " \u00D7 ";
    appendDecimal(text, logicalHeight);
    return text;
}

std::string DisplayModeOption::detailLabel() const {
    std::string text;
    // NaN already fails the first comparison; the finite check is there for positive infinity,
    // which would otherwise be rounded to 0 and shown as "0 Hz". Zero and negative rates give
    // "Auto".
    if (refreshRateHz > 0 && std::isfinite(refreshRateHz)) {
        appendDecimal(text, roundedRate(refreshRateHz));
        text += " Hz";
    } else {
        text = "Auto";
    }
    if (isHiDPI)
        text += " \u00B7 HiDPI";
    return text;
}

// Writes the rate unrounded, so reading it back does not lose the difference between 59.94 and 60
// that the id and label drop.
zelk::json::Json DisplayModeOption::toJSON() const {
    return zelk::json::Json{{"id", id},
                            {"logicalWidth", logicalWidth},
                            {"logicalHeight", logicalHeight},
                            {"pixelWidth", pixelWidth},
                            {"pixelHeight", pixelHeight},
                            {"refreshRateHz", refreshRateHz},
                            {"isHiDPI", isHiDPI},
                            {"isCurrent", isCurrent}};
}

DisplayModeOption DisplayModeOption::fromJSON(const zelk::json::Json& json) {
    using namespace zelk::json;
    // Starts from the default constructor because the other one would derive an id, whereas here
    // the stored one must be kept.
    DisplayModeOption mode;
    mode.id = required(json, "id", toString);
    mode.logicalWidth = required(json, "logicalWidth", toInt64);
    mode.logicalHeight = required(json, "logicalHeight", toInt64);
    mode.pixelWidth = required(json, "pixelWidth", toInt64);
    mode.pixelHeight = required(json, "pixelHeight", toInt64);
    mode.refreshRateHz = required(json, "refreshRateHz", toDouble);
    mode.isHiDPI = required(json, "isHiDPI", toBool);
    mode.isCurrent = required(json, "isCurrent", toBool);
    return mode;
}

std::size_t std::hash<DisplayModeOption>::operator()(const DisplayModeOption& mode) const noexcept {
    // Mixes the same eight fields that the defaulted operator== compares, which keeps the rule
    // that equal modes hash alike. The id alone would not separate modes that differ only in the
    // exact rate or in the flags.
    std::size_t seed = std::hash<std::string>{}(mode.id);
    hashCombine(seed, std::hash<std::int64_t>{}(mode.logicalWidth));
    hashCombine(seed, std::hash<std::int64_t>{}(mode.logicalHeight));
    hashCombine(seed, std::hash<std::int64_t>{}(mode.pixelWidth));
    hashCombine(seed, std::hash<std::int64_t>{}(mode.pixelHeight));
    // +0 and -0 are equal, so they must hash alike.
    hashCombine(seed, std::hash<double>{}(mode.refreshRateHz == 0 ? 0.0 : mode.refreshRateHz));
    hashCombine(seed, std::hash<bool>{}(mode.isHiDPI));
    hashCombine(seed, std::hash<bool>{}(mode.isCurrent));
    return seed;
}

// --- DisplayDescriptor -------------------------------------------------------------------------

std::string DisplayDescriptor::persistenceKey() const {
    // Neither displayID nor the name takes part, so a change in either leaves the key as it was.
    // The last part keeps a built-in panel apart from an external one with the same three numbers.
    std::string key;
    appendDecimal(key, vendorNumber);
    key += '-';
    appendDecimal(key, modelNumber);
    key += '-';
    appendDecimal(key, serialNumber);
    key += isBuiltIn ? "-builtin" : "-ext";
    return key;
}

// --- DisplayPreset -----------------------------------------------------------------------------

std::vector<DisplayPreset> DisplayPreset::defaultPresets() {
    // Built once (thread-safe static initialisation); every caller gets its own copy.
    static const std::vector<DisplayPreset> presets{
        {fixedUuid("11111111-1111-4111-8111-111111111101"), "Daylight Studio", "sun.max.fill", 0.92, 0.78,
         6500, true},
        {fixedUuid("11111111-1111-4111-8111-111111111102"), "Deep Work", "laptopcomputer", 0.72, 0.72, 5600,
         true},
        {fixedUuid("11111111-1111-4111-8111-111111111103"), "Night Warmth", "moon.stars.fill", 0.45, 0.65,
         3600, true},
        {fixedUuid("11111111-1111-4111-8111-111111111104"), "Cinema Dark", "film.fill", 0.58, 0.85, 6000,
         true},
    };
    return presets;
}

zelk::json::Json DisplayPreset::toJSON() const {
    return zelk::json::Json{{"id", id.string()},
                            {"name", name},
                            {"symbolName", symbolName},
                            {"brightness", brightness},
                            {"contrast", contrast},
                            {"colorTemperatureKelvin", colorTemperatureKelvin},
                            {"isBuiltInPreset", isBuiltInPreset}};
}

DisplayPreset DisplayPreset::fromJSON(const zelk::json::Json& json, AdjustedFields* adjusted) {
    using namespace zelk::json;
    // The member defaults double as the NaN fallbacks below: brightness 1, contrast 0.75 and 6500
    // K.
    DisplayPreset preset;
    preset.id = required(json, "id", toUuid);
    preset.name = required(json, "name", toString);
    preset.symbolName = required(json, "symbolName", toString);
    // A missing key or wrong type throws, but a number out of range is corrected: a stored
    // brightness of 1.4 is read as 1 and noted in `adjusted`.
    preset.brightness = required(
        json, "brightness", inRange(fractionRange, preset.brightness, "DisplayPreset.brightness", adjusted));
    preset.contrast = required(json, "contrast",
                               inRange(fractionRange, preset.contrast, "DisplayPreset.contrast", adjusted));
    preset.colorTemperatureKelvin = required(json, "colorTemperatureKelvin",
                                             inRange(kelvinRange, preset.colorTemperatureKelvin,
                                                     "DisplayPreset.colorTemperatureKelvin", adjusted));
    preset.isBuiltInPreset = required(json, "isBuiltInPreset", toBool);
    return preset;
}

// --- AppDisplayRule ----------------------------------------------------------------------------

std::vector<AppDisplayRule> AppDisplayRule::defaultRules() {
    // Built on first use and then shared; callers receive a copy, so editing the rules of one
    // DisplaySettings does not alter the defaults of the next.
    static const std::vector<AppDisplayRule> rules{
        {fixedUuid("55555555-5555-4555-8555-555555555501"), "Figma", "com.figma.Desktop", true, 0.9, false,
         true},
        {fixedUuid("55555555-5555-4555-8555-555555555502"), "Final Cut Pro", "com.apple.FinalCut", true, 0.85,
         true, true},
    };
    return rules;
}

zelk::json::Json AppDisplayRule::toJSON() const {
    zelk::json::Json json{{"id", id.string()},
                          {"appName", appName},
                          {"bundleIdentifier", bundleIdentifier},
                          {"enforceColorAccurate6500K", enforceColorAccurate6500K},
                          {"dimSecondaryDisplays", dimSecondaryDisplays},
                          {"isEnabled", isEnabled}};
    // An absent target is left out, never written as null.
    if (targetBrightness)
        json["targetBrightness"] = *targetBrightness;
    return json;
}

AppDisplayRule AppDisplayRule::fromJSON(const zelk::json::Json& json, AdjustedFields* adjusted) {
    using namespace zelk::json;
    AppDisplayRule rule;
    rule.id = required(json, "id", toUuid);
    rule.appName = required(json, "appName", toString);
    rule.bundleIdentifier = required(json, "bundleIdentifier", toString);
    rule.enforceColorAccurate6500K = required(json, "enforceColorAccurate6500K", toBool);
    // The one key that may be absent, in which case the target stays empty and is not replaced by
    // a brightness.
    if (const Json* target = member(json, "targetBrightness")) {
        // NaN leaves the rule without a target.
        const double brightness =
            inRange(fractionRange, NAN, "AppDisplayRule.targetBrightness", adjusted)(*target);
        // The converter has already corrected the number: 1.7 arrives as 1 and is stored. NaN
        // comes back as the fallback, so the rule keeps no target although the field is still
        // noted in `adjusted`.
        if (!std::isnan(brightness))
            rule.targetBrightness = brightness;
    }
    rule.dimSecondaryDisplays = required(json, "dimSecondaryDisplays", toBool);
    rule.isEnabled = required(json, "isEnabled", toBool);
    return rule;
}

// --- TopologyAutoProfileRule -----------------------------------------------------------------

zelk::json::Json TopologyAutoProfileRule::toJSON() const {
    zelk::json::Json object{{"id", id.string()},
                            {"topologyKey", topologyKey},
                            {"topologyLabel", topologyLabel},
                            {"presetID", presetID.string()},
                            {"isEnabled", isEnabled}};
    // Leaving the key out keeps a rule that was never applied distinct from one applied at
    // reference second 0.
    if (lastAppliedAt)
        object["lastAppliedAt"] = zelk::dates::referenceSeconds(*lastAppliedAt);
    return object;
}

TopologyAutoProfileRule TopologyAutoProfileRule::fromJSON(const zelk::json::Json& object,
                                                          AdjustedFields* adjusted) {
    // The result is unused; the call is made for its type check, since with each key optional
    // nothing else here demands an object.
    zelk::json::toObject(object);
    TopologyAutoProfileRule rule;
    // The random id is made only when none is stored.
    rule.id = zelk::json::member(object, "id") ? uuidMember(object, "id", {}) : zelk::Uuid::random();
    rule.topologyKey = zelk::json::optional(object, "topologyKey", std::string(), zelk::json::toString);
    rule.topologyLabel = zelk::json::optional(object, "topologyLabel", std::string(), zelk::json::toString);
    // The built-in list is consulted only when no preset is stored. A stored id is kept even if no
    // preset has it; whether it exists is not checked here.
    rule.presetID = zelk::json::member(object, "presetID") ? uuidMember(object, "presetID", {})
                                                           : DisplayPreset::defaultPresets().front().id;
    rule.isEnabled = zelk::json::optional(object, "isEnabled", true, zelk::json::toBool);
    if (const zelk::json::Json* seconds = zelk::json::member(object, "lastAppliedAt")) {
        rule.lastAppliedAt = zelk::dates::fromReferenceSeconds(zelk::json::toDouble(*seconds));
        // An empty result here means that a number was stored but could not be turned into a date.
        // It is noted so that the loss differs from a date that was absent, which is not noted.
        if (!rule.lastAppliedAt && adjusted)
            adjusted->emplace("TopologyAutoProfileRule.lastAppliedAt");
    }
    return rule;
}

// --- DisplaySettings ---------------------------------------------------------------------------

DisplaySettings::DisplaySettings() : appRules(AppDisplayRule::defaultRules()) {}

// Stores the arguments as they are: the ranges are applied in fromJSON, not here, so a caller must
// pass values already within them. The two lists are taken by value and moved, which saves a
// second copy.
DisplaySettings::DisplaySettings(bool linkBrightnessAcrossDisplays, bool showFloatingOSD,
                                 bool preferHardwareDDC, double minimumSafeBrightness, double brightnessStep,
                                 bool nightScheduleEnabled, std::int64_t nightStartHour,
                                 std::int64_t nightEndHour, double nightWarmthKelvin,
                                 double cinemaDimSecondaryOpacity, bool appAwareRulesEnabled,
                                 std::vector<AppDisplayRule> appRules, bool topologyAutoSwitchEnabled,
                                 std::vector<TopologyAutoProfileRule> topologyRules)
    : linkBrightnessAcrossDisplays(linkBrightnessAcrossDisplays), showFloatingOSD(showFloatingOSD),
      preferHardwareDDC(preferHardwareDDC), minimumSafeBrightness(minimumSafeBrightness),
      brightnessStep(brightnessStep), nightScheduleEnabled(nightScheduleEnabled),
      nightStartHour(nightStartHour), nightEndHour(nightEndHour), nightWarmthKelvin(nightWarmthKelvin),
      cinemaDimSecondaryOpacity(cinemaDimSecondaryOpacity), appAwareRulesEnabled(appAwareRulesEnabled),
      appRules(std::move(appRules)), topologyAutoSwitchEnabled(topologyAutoSwitchEnabled),
      topologyRules(std::move(topologyRules)) {}

bool DisplaySettings::operator==(const DisplaySettings& other) const {
    // The members are listed by hand, so a new setting must be added here or a change to it will
    // go unnoticed. Numbers are compared exactly and rule lists in order. Topology rules include
    // lastAppliedAt, so settings differ after a rule is merely applied again.
    return linkBrightnessAcrossDisplays == other.linkBrightnessAcrossDisplays &&
           showFloatingOSD == other.showFloatingOSD && preferHardwareDDC == other.preferHardwareDDC &&
           minimumSafeBrightness == other.minimumSafeBrightness && brightnessStep == other.brightnessStep &&
           nightScheduleEnabled == other.nightScheduleEnabled && nightStartHour == other.nightStartHour &&
           nightEndHour == other.nightEndHour && nightWarmthKelvin == other.nightWarmthKelvin &&
           cinemaDimSecondaryOpacity == other.cinemaDimSecondaryOpacity &&
           appAwareRulesEnabled == other.appAwareRulesEnabled && appRules == other.appRules &&
           topologyAutoSwitchEnabled == other.topologyAutoSwitchEnabled &&
           topologyRules == other.topologyRules;
}

zelk::json::Json DisplaySettings::toJSON() const {
    using zelk::json::Json;
    // Starting from an explicit array makes an empty rule list come out as an empty array.
    // fromJSON depends on this: an empty array means no rules, while a missing "appRules" key
    // brings back the built-in ones.
    Json rules = Json::array();
    for (const AppDisplayRule& rule : appRules)
        rules.push_back(rule.toJSON());
    Json topology = Json::array();
    for (const TopologyAutoProfileRule& rule : topologyRules)
        topology.push_back(rule.toJSON());
    // The names here must match those read in fromJSON, where a misspelt key would not fail but
    // quietly give the default.
    return Json{{"linkBrightnessAcrossDisplays", linkBrightnessAcrossDisplays},
                {"showFloatingOSD", showFloatingOSD},
                {"preferHardwareDDC", preferHardwareDDC},
                {"minimumSafeBrightness", minimumSafeBrightness},
                {"brightnessStep", brightnessStep},
                {"nightScheduleEnabled", nightScheduleEnabled},
                {"nightStartHour", nightStartHour},
                {"nightEndHour", nightEndHour},
                {"nightWarmthKelvin", nightWarmthKelvin},
                {"cinemaDimSecondaryOpacity", cinemaDimSecondaryOpacity},
                {"appAwareRulesEnabled", appAwareRulesEnabled},
                {"appRules", std::move(rules)},
                {"topologyAutoSwitchEnabled", topologyAutoSwitchEnabled},
                {"topologyRules", std::move(topology)}};
}

DisplaySettings DisplaySettings::fromJSON(const zelk::json::Json& json, AdjustedFields* adjusted) {
    using namespace zelk::json;
    // Checks that the value is an object before the lenient reading, which would not otherwise
    // insist on one.
    toObject(json);
    DisplaySettings settings; // defaults for every key that is missing or null
    // `field` is both source and target: it holds the default on entry and keeps it when the key
    // is missing or null.
    auto readBool = [&](std::string_view key, bool& field) { field = optional(json, key, field, toBool); };
    // The current default is passed twice, once for a missing key and once as the NaN fallback, so
    // both cases end at the same value. A missing key is not noted as adjusted, while NaN is.
    auto readDouble = [&](std::string_view key, double& field, NumberRange range) {
        field = optional(json, key, field,
                         inRange(range, field, "DisplaySettings." + std::string(key), adjusted));
    };
    auto readHour = [&](std::string_view key, std::int64_t& field) {
        const Json* found = member(json, key);
        // Returning early leaves the default hour in place and notes nothing.
        if (!found)
            return;
        const std::string name = "DisplaySettings." + std::string(key);
        double hour = toDouble(*found);
        // A hand-edited half hour is taken to the nearest whole one, like any number out of range.
        if (std::isfinite(hour) && hour != std::round(hour)) {
            // Rounding comes before the clamp because it can leave the range: 23.5 becomes 24 and
            // is then held to 23, while 21.5 simply becomes 22.
            hour = std::round(hour);
            if (adjusted)
                adjusted->emplace(name);
        }
        // NaN and infinities skip the rounding and are settled here: NaN gives the default hour,
        // positive infinity 23. The cast comes after the clamp, so it sees just a whole number
        // that fits.
        field = static_cast<std::int64_t>(hourRange.clamp(hour, static_cast<double>(field), name, adjusted));
    };

    readBool("linkBrightnessAcrossDisplays", settings.linkBrightnessAcrossDisplays);
    readBool("showFloatingOSD", settings.showFloatingOSD);
    readBool("preferHardwareDDC", settings.preferHardwareDDC);
    readDouble("minimumSafeBrightness", settings.minimumSafeBrightness, fractionRange);
    readDouble("brightnessStep", settings.brightnessStep, fractionRange);
    readBool("nightScheduleEnabled", settings.nightScheduleEnabled);
    readHour("nightStartHour", settings.nightStartHour);
    readHour("nightEndHour", settings.nightEndHour);
    readDouble("nightWarmthKelvin", settings.nightWarmthKelvin, kelvinRange);
    readDouble("cinemaDimSecondaryOpacity", settings.cinemaDimSecondaryOpacity, fractionRange);
    readBool("appAwareRulesEnabled", settings.appAwareRulesEnabled);
    if (const Json* rules = member(json, "appRules")) {
        // The constructor has already filled in the built-in rules, so they must be dropped first
        // or the stored ones would be added behind them.
        settings.appRules.clear();
        // An exception from one rule leaves this function, so a single incomplete application rule
        // fails the whole read and no partial settings are returned.
        for (const Json& rule : toArray(*rules))
            settings.appRules.push_back(AppDisplayRule::fromJSON(rule, adjusted));
    }
    readBool("topologyAutoSwitchEnabled", settings.topologyAutoSwitchEnabled);
    // No clear is needed here, because a default DisplaySettings starts without topology rules.
    // The stored order is kept, and it matters: matching takes the first enabled rule with the
    // key.
    if (const Json* rules = member(json, "topologyRules")) {
        for (const Json& rule : toArray(*rules))
            settings.topologyRules.push_back(TopologyAutoProfileRule::fromJSON(rule, adjusted));
    }
    return settings;
}
