/*
 * Builds and describes virtual display templates, turning whatever arrives into a mode within
 * fixed limits. Every preset, whether curated, read from JSON or built directly by a caller,
 * passes through the one constructor that clamps sizes and rate, so the summary, physical size and
 * hash code can rely on those bounds without checking again. The JSON pair carries presets to and
 * from storage, and the hash covers the fields that equality compares. The capability text at the
 * end stands apart from the presets.
 */
#include "ZelkDisplayCore/Models/VirtualDisplayModels.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

std::string decimal(std::int64_t value) {
    char buffer[24];
    // A 64-bit value needs at most 20 characters with its sign, so 24 always fit. to_chars writes
    // no terminator, which is why the string is cut at result.ptr.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

double clampedRate(double rate) {
    // NaN needs its own test: std::max(NaN, 24) compares false and would hand the NaN back.
    if (std::isnan(rate))
        return VirtualDisplayPreset::minimumRefreshRateHz;
    return std::max(rate, VirtualDisplayPreset::minimumRefreshRateHz);
}

// Shifting the running seed makes the result depend on order, so two equal field hashes don't
// cancel out as they would under plain XOR.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

// Out-of-range sizes are moved to the nearest limit, not rejected: 100 × 20000 becomes 640 ×
// 16384. Width and height are clamped separately, so the aspect ratio can change while aspectLabel
// is kept as given.
VirtualDisplayPreset::VirtualDisplayPreset(std::string id, std::string name, std::int64_t widthPx,
                                           std::int64_t heightPx, bool hiDPI, double refreshRateHz,
                                           std::string aspectLabel)
    : id_(std::move(id)), name_(std::move(name)), widthPx_(std::clamp(widthPx, minimumWidth, maximumSide)),
      heightPx_(std::clamp(heightPx, minimumHeight, maximumSide)), hiDPI_(hiDPI),
      refreshRateHz_(clampedRate(refreshRateHz)), aspectLabel_(std::move(aspectLabel)) {}

const std::vector<VirtualDisplayPreset>& VirtualDisplayPreset::curatedPresets() {
    static const std::vector<VirtualDisplayPreset> presets{
        {"virtual-1080p-hidpi", "1080p HiDPI", 1920, 1080, true, 60, "16:9"},
        {"virtual-1440p-qhd-hidpi", "1440p QHD HiDPI", 2560, 1440, true, 60, "16:9"},
        {"virtual-4k-uhd-hidpi", "4K UHD HiDPI", 3840, 2160, true, 60, "16:9"},
        {"virtual-macbook-16-10-hidpi", "16:10 Laptop Match", 1728, 1117, true, 60, "16:10"},
        {"virtual-ultrawide-1x", "Ultrawide", 2560, 1080, false, 60, "21:9"},
    };
    return presets;
}

VirtualDisplayPhysicalSize VirtualDisplayPreset::physicalSizeMillimeters() const {
    constexpr double pointsPerInch = 110;
    constexpr double millimetresPerInch = 25.4;
    // Works from logical points, so hiDPI doesn't change the panel. 1920 × 1080 gives 443.3 ×
    // 249.4, rounded to 443 × 249 mm; 640 × 480 would give 148 × 111 and is raised to 220 × 140.
    const double width = std::max(static_cast<double>(widthPx_) / pointsPerInch * millimetresPerInch, 220.0);
    const double height =
        std::max(static_cast<double>(heightPx_) / pointsPerInch * millimetresPerInch, 140.0);
    return {std::round(width), std::round(height)};
}

std::string VirtualDisplayPreset::resolutionSummary() const {
    const std::string times = "\u00D7";
    std::string text = decimal(widthPx_) + times + decimal(heightPx_) + scaleBadge();
    // At 1x the backing size equals the logical size, so it is left out.
    if (hiDPI_)
        text += " (" + decimal(backingPixelWidth()) + times + decimal(backingPixelHeight()) + " px)";
    return text;
}

zelk::json::Json VirtualDisplayPreset::toJSON() const {
    return zelk::json::Json{{"id", id_},
                            {"name", name_},
                            {"widthPx", widthPx_},
                            {"heightPx", heightPx_},
                            {"hiDPI", hiDPI_},
                            {"refreshRateHz", refreshRateHz_},
                            {"aspectLabel", aspectLabel_}};
}

VirtualDisplayPreset VirtualDisplayPreset::fromJSON(const zelk::json::Json& object) {
    namespace json = zelk::json;
    json::toObject(object);
    // Each default is only made when its key is absent, so a stored id never costs a random UUID.
    const json::Json* storedID = json::member(object, "id");
    // Without a stored id, reading the same object twice gives two presets that compare unequal,
    // since equality includes the id.
    std::string id = storedID ? json::toString(*storedID) : zelk::Uuid::random().string();
    return VirtualDisplayPreset(
        std::move(id), json::optional(object, "name", std::string("Virtual Display"), json::toString),
        json::optional(object, "widthPx", std::int64_t{1920}, json::toInt64),
        json::optional(object, "heightPx", std::int64_t{1080}, json::toInt64),
        json::optional(object, "hiDPI", true, json::toBool),
        json::optional(object, "refreshRateHz", 60.0, json::toDouble),
        json::optional(object, "aspectLabel", std::string("16:9"), json::toString));
}

// Equal presets must hash equally, so only fields that operator== compares may be mixed in here.
std::size_t std::hash<VirtualDisplayPreset>::operator()(const VirtualDisplayPreset& preset) const noexcept {
    std::size_t seed = std::hash<std::string>{}(preset.id());
    combine(seed, std::hash<std::string>{}(preset.name()));
    combine(seed, std::hash<std::int64_t>{}(preset.widthPx()));
    combine(seed, std::hash<std::int64_t>{}(preset.heightPx()));
    combine(seed, std::hash<bool>{}(preset.hiDPI()));
    // +0 and -0 never occur (the rate is at least 24), so hashing the double directly is consistent with ==.
    combine(seed, std::hash<double>{}(preset.refreshRateHz()));
    combine(seed, std::hash<std::string>{}(preset.aspectLabel()));
    return seed;
}

std::string VirtualDisplayCapability::summaryText() const {
    // missingClasses is ignored when the flag is set. With the flag clear and an empty list, the
    // text ends in "(missing: )".
    if (isAvailable)
        return "RandR virtual outputs ready";
    std::string joined;
    for (std::size_t index = 0; index < missingClasses.size(); ++index) {
        if (index > 0)
            joined += ", ";
        joined += missingClasses[index];
    }
    return "Unavailable (missing: " + joined + ")";
}
