#pragma once
// Colour arithmetic of the display engine: the channel gains of a colour temperature, the gamma
// transfer tables that carry software brightness, contrast, temperature and calibration, the
// night-window test and the choice of the application rule for the frontmost application.
// Pure functions: no state, no input or output.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ZelkDisplayCore/Models/DisplayModels.hpp"

// Gains of the three channels for a colour temperature, as fractions of full output.
struct RGBChannelGains {
    double red = 1;
    double green = 1;
    double blue = 1;

    static const RGBChannelGains neutral;

    friend bool operator==(const RGBChannelGains&, const RGBChannelGains&) = default;
};
inline constexpr RGBChannelGains RGBChannelGains::neutral{1, 1, 1};

namespace GammaColorEngine {

inline constexpr double minKelvin = 2700;
inline constexpr double neutralKelvin = 6500;
inline constexpr double safeMinBrightness = 0.12;

// One transfer table per channel, all of the same length.
struct GammaTables {
    std::vector<float> red;
    std::vector<float> green;
    std::vector<float> blue;

    friend bool operator==(const GammaTables&, const GammaTables&) = default;
};

// (1, 1, 1) at 6500 K (and above, and for NaN); warmer temperatures lower green and blue.
RGBChannelGains rgbGains(double kelvin);

// max(tableSize, 16) entries per channel. Brightness 1, contrast 0.75, 6500 K and neutral
// calibration give the identity ramp. A NaN input counts as that input's neutral value.
GammaTables buildGammaTables(double softwareBrightness, double contrast, double kelvin,
                             const RGBCalibration& rgbCalibration, int tableSize);

// Whether `currentHour` lies in [startHour, endHour), hours taken modulo 24; the window may cross
// midnight; start == end is an empty window.
bool isNightWindow(std::int64_t currentHour, std::int64_t startHour, std::int64_t endHour);

// The first enabled rule whose bundle identifier, else whose application name, equals the
// frontmost application's, ignoring letter case; nullopt when rules are off or none matches.
std::optional<AppDisplayRule> matchingAppRule(std::optional<std::string_view> frontmostBundleID,
                                              std::optional<std::string_view> frontmostAppName,
                                              const DisplaySettings& settings);

} // namespace GammaColorEngine
