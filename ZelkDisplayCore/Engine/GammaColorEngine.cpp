/*
 * Computes the tables that dim and tint a display, and answers two questions about settings:
 * whether an hour falls in a night window, and which rule fits the frontmost application. Each
 * numeric input of the tables is first made neutral if NaN, then clamped, so the loop that fills
 * them works on bounded factors. Nothing is kept between calls.
 */
#include "ZelkDisplayCore/Engine/GammaColorEngine.hpp"

#include <cmath>
#include <string>

#include "ZelkKit/Utilities/ZelkUnicode.hpp"

namespace GammaColorEngine {

namespace {

// "At or below lo becomes lo, above hi becomes hi".
double clamp(double value, double lo, double hi) {
    // NaN fails both comparisons and would come back unchanged, which is why callers pass doubtful
    // inputs through orNeutral first.
    if (value <= lo)
        return lo;
    if (value > hi)
        return hi;
    return value;
}

// A NaN input stands for "no adjustment" rather than poisoning every table entry.
double orNeutral(double value, double neutral) {
    return std::isnan(value) ? neutral : value;
}

constexpr double neutralContrast = 0.75;

double gammaExponent(double contrast) {
    // Contrast 0.75 gives exponent 1, a straight line. Contrast 1 gives 0.8875, which lifts the
    // mid-tones; contrast 0 gives 1.3375, cut to 1.3, which darkens them.
    return clamp(1 + (neutralContrast - contrast) * 0.45, 0.78, 1.3);
}

std::int64_t hourOfDay(std::int64_t hour) {
    // The remainder keeps the sign of the dividend, so -1 stays -1 here and becomes 23 in the next
    // line.
    const std::int64_t reduced = hour % 24;
    return reduced < 0 ? reduced + 24 : reduced;
}

} // namespace

RGBChannelGains rgbGains(double kelvin) {
    const double k = clamp(orNeutral(kelvin, neutralKelvin), minKelvin, neutralKelvin);
    // The fitted curves miss 1 at 6500 K (green about 0.997, blue about 0.981), so without this
    // shortcut the neutral setting would still tint the picture.
    if (std::fabs(k - neutralKelvin) < 10)
        return RGBChannelGains::neutral;
    // The curves take hundreds of kelvin. At 2700 K, t is 27, giving green about 0.65 and blue
    // about 0.34.
    const double t = k / 100;
    const double green = clamp((99.4708025861 * std::log(t) - 161.1195681661) / 255, 0.25, 1);
    double blue = 0.12;
    if (t > 19) {
        blue = (138.5177312231 * std::log(t - 10) - 305.0447927307) / 255;
        if (blue <= 0.12)
            blue = 0.12;
    }
    if (blue > 1)
        blue = 1;
    return {1, green, blue};
}

GammaTables buildGammaTables(double softwareBrightness, double contrast, double kelvin,
                             const RGBCalibration& rgbCalibration, int tableSize) {
    // The minimum of 16 also covers zero and negative sizes before the cast, and keeps the divisor
    // n - 1 above zero.
    const std::size_t n = tableSize > 16 ? static_cast<std::size_t>(tableSize) : 16;
    const RGBChannelGains gains = rgbGains(kelvin);
    const double gamma = gammaExponent(orNeutral(contrast, neutralContrast));
    const double b = clamp(orNeutral(softwareBrightness, 1), safeMinBrightness, 1);
    const double calRed = clamp(orNeutral(rgbCalibration.red, 1), 0.45, 1);
    const double calGreen = clamp(orNeutral(rgbCalibration.green, 1), 0.45, 1);
    const double calBlue = clamp(orNeutral(rgbCalibration.blue, 1), 0.45, 1);

    GammaTables tables;
    tables.red.resize(n);
    tables.green.resize(n);
    tables.blue.resize(n);
    const double last = static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        // The first entry is 0 and the last is 1 whatever the exponent, so gamma bends only the
        // middle; brightness, gains and calibration then set the height of the ramp.
        const double v = std::pow(static_cast<double>(i) / last, gamma);
        tables.red[i] = static_cast<float>(clamp(((v * b) * gains.red) * calRed, 0, 1));
        tables.green[i] = static_cast<float>(clamp(((v * b) * gains.green) * calGreen, 0, 1));
        tables.blue[i] = static_cast<float>(clamp(((v * b) * gains.blue) * calBlue, 0, 1));
    }
    return tables;
}

bool isNightWindow(std::int64_t currentHour, std::int64_t startHour, std::int64_t endHour) {
    const std::int64_t hour = hourOfDay(currentHour);
    const std::int64_t start = hourOfDay(startHour);
    const std::int64_t end = hourOfDay(endHour);
    if (start == end)
        return false;
    if (start < end)
        return start <= hour && hour < end;
    // For a window from 22 to 7, hour 23 passes the first test, 3 passes the second and 12 fails
    // both.
    return hour >= start || hour < end;
}

std::optional<AppDisplayRule> matchingAppRule(std::optional<std::string_view> frontmostBundleID,
                                              std::optional<std::string_view> frontmostAppName,
                                              const DisplaySettings& settings) {
    if (!settings.appAwareRulesEnabled)
        return std::nullopt;
    const std::string bundleID = zelk::unicode::lowercased(frontmostBundleID.value_or(""));
    const std::string appName = zelk::unicode::lowercased(frontmostAppName.value_or(""));
    if (bundleID.empty() && appName.empty())
        return std::nullopt;
    // List order decides: both identifiers of one rule are tried before the next rule, so an
    // earlier match by name beats a later match by bundle identifier. Empty rule fields are
    // skipped, as they would otherwise equal a missing frontmost value.
    for (const AppDisplayRule& rule : settings.appRules) {
        if (!rule.isEnabled)
            continue;
        const std::string ruleBundleID = zelk::unicode::lowercased(rule.bundleIdentifier);
        if (!ruleBundleID.empty() && ruleBundleID == bundleID)
            return rule;
        const std::string ruleName = zelk::unicode::lowercased(rule.appName);
        if (!ruleName.empty() && ruleName == appName)
            return rule;
    }
    return std::nullopt;
}

} // namespace GammaColorEngine
