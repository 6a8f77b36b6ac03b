/*
 * Builds display records from what the display server and the hardware bridge report, thins out
 * and orders mode lists, and switches modes. discoverDisplays walks the active list once; for a
 * display it takes the properties and current mode, gets the mode list from enumerateModes, which
 * flags the current mode and passes the list through rankModes, and then settles back end and
 * brightness. applyMode looks the platform mode up again, because an option is built from sizes, a
 * rate and flags only. Apart from the logger reference nothing is kept between calls.
 */
#include "ZelkDisplayCore/Services/DisplayInventoryService.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <string>

#include "ZelkDisplayCore/Services/DisplayHardwareBridge.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "platform/Services.hpp"

namespace DisplayInventoryService {
namespace {

ZelkAppLogger& logger() {
    static ZelkAppLogger& shared = ZelkAppLogger::shared("ZelkDisplay");
    return shared;
}

// The widest 64-bit value takes 20 characters with its sign, so 24 are enough and the error code
// of to_chars needs no check. The buffer has no terminator, hence the string is built from the
// pointer pair.
std::string decimal(long long value) {
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return {buffer, end};
}

// The result of llround is unspecified for NaN, infinity and values beyond long long, so these
// become 0 first; 9e18 lies just under the limit of about 9.22e18. Rates round to the nearest
// whole number: 59.94 gives 60.
long long wholeRate(double hz) {
    if (!std::isfinite(hz) || std::abs(hz) > 9e18)
        return 0;
    return std::llround(hz);
}

// One axis with more pixels than logical units is enough: 1920 × 1080 drawn on 3840 × 2160 pixels
// counts as HiDPI, 1920 × 1080 on 1920 × 1080 does not.
bool isHiDPI(const platform::DisplayMode& mode) {
    return mode.width < mode.pixelWidth || mode.height < mode.pixelHeight;
}

DisplayModeOption optionFor(const platform::DisplayMode& mode, bool isCurrent) {
    return DisplayModeOption(mode.width, mode.height, mode.pixelWidth, mode.pixelHeight, mode.refreshRate,
                             isHiDPI(mode), isCurrent);
}

std::string modeSummary(const std::optional<DisplayModeOption>& mode) {
    if (!mode)
        return "unknown";
    return decimal(mode->logicalWidth) + "x" + decimal(mode->logicalHeight) + (mode->isHiDPI ? "@2x" : "");
}

} // namespace

std::vector<DisplayDescriptor> discoverDisplays(DisplayHardwareBridge& hardwareBridge,
                                                bool preferHardwareDDC) {
    const auto& services = platform::services();
    auto& server = *services.displayServer;
    // A call from another thread is only logged and then carries on. Without a main executor there
    // is nothing to compare with and the check is skipped.
    if (services.mainExecutor && !services.mainExecutor->isMainThread())
        logger().log(ZelkLogLevel::error, "discovery", "discoverDisplays called off the main thread");

    const auto count = server.activeDisplayCount();
    if (!count || *count == 0) {
        logger().log(ZelkLogLevel::warn, "discovery", "RandR listed 0 active displays");
        return {};
    }
    auto ids = server.activeDisplayList(*count);
    if (!ids) {
        logger().log(ZelkLogLevel::error, "discovery",
                     "RandR could not list the active displays");
        return {};
    }
    // Count and list come from two separate calls, so their sizes may differ: a longer list is cut
    // to the count, a shorter one is used as it is.
    if (ids->size() > *count)
        ids->resize(*count);

    std::vector<DisplayDescriptor> records;
    int externalIndex = 0;
    for (const auto displayID : *ids) {
        const auto properties = server.properties(displayID);
        DisplayDescriptor record;
        record.displayID = displayID;
        record.isBuiltIn = properties.isBuiltin;
        record.isMain = properties.isMain;
        // The fallback number is the position among the external displays, counted whether or not
        // the others have names: an unnamed second monitor is "External Display 2" even when the
        // first reported its own name.
        if (properties.name)
            record.name = *properties.name;
        else if (properties.isBuiltin)
            record.name = "Built-in Display";
        else
            record.name = "External Display " + decimal(externalIndex + 1);
        record.frame = {properties.bounds.x, properties.bounds.y, properties.bounds.width,
                        properties.bounds.height};
        if (auto mode = server.currentMode(displayID))
            record.currentMode = optionFor(*mode, true);
        // The current mode has to be set before this call, since enumerateModes compares the
        // listed modes with it and falls back to it when there is no list.
        record.availableModes = enumerateModes(displayID, record.currentMode);

        if (properties.isBuiltin) {
            record.backend = DisplayControlBackend::appleInternal;
            record.brightness = hardwareBridge.readInternalBrightness(displayID).value_or(0.85);
        } else {
            // The index advances for every external display, before the preference or the channel
            // is looked at, to stay in step with the bridge's slots. With a built-in panel,
            // monitor A without a bus and monitor B, A takes 0 and B takes 1; skipping A would
            // send B's transfers to slot 0.
            const int index = externalIndex++;
            // An empty channel slot (a display without a DDC/CI bus) is driven by software gamma.
            if (preferHardwareDDC && hardwareBridge.hasDDCChannel(index)) {
                record.backend = DisplayControlBackend::ddcHardware;
                // This read blocks, so discovery takes longer with each monitor driven over
                // DDC/CI. The channel alone decides the back end: when the read fails the display
                // stays on ddcHardware and starts at 0.8.
                if (auto value = hardwareBridge.readDDC(index, VCPCode::brightness)) {
                    // The cast comes before the division to keep the fraction: 60 of 80 gives
                    // 0.75, not 0. A maximum of 0 is caught first, and the clamp holds a current
                    // value above the maximum to 1.
                    record.brightness =
                        value->maxValue == 0
                            ? 0.0
                            : std::clamp(static_cast<double>(value->currentValue) / value->maxValue, 0.0,
                                         1.0);
                } else {
                    record.brightness = 0.8;
                }
            } else {
                record.backend = DisplayControlBackend::softwareGamma;
                record.brightness = 1;
            }
        }
        record.vendorNumber = properties.vendorNumber;
        record.modelNumber = properties.modelNumber;
        record.serialNumber = properties.serialNumber;
        // From here to the curtain opacity the values are fixed starting points, the same for
        // every display and not read from the hardware; a caller that remembers other values has
        // to put them on the returned records.
        record.contrast = 0.75;
        record.volume = 0.5;
        record.isMuted = false;
        record.colorTemperatureKelvin = 6500;
        record.rgbCalibration = RGBCalibration::neutral;
        record.activeInput.reset();
        record.isPrivacyBlackout = false;
        record.curtainDimOpacity = 0;
        records.push_back(std::move(record));
    }

    std::string summary = "Discovered " + decimal(static_cast<long long>(records.size())) + " display(s): ";
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        if (i > 0)
            summary += "; ";
        summary += "#" + decimal(r.displayID) + " '" + r.name + "' (" + (r.isBuiltIn ? "built-in" : "ext") +
                   ", " + std::string(toRaw(r.backend)) + ", " + modeSummary(r.currentMode) + ")";
    }
    logger().log(ZelkLogLevel::info, "discovery", summary);
    return records;
}

std::vector<DisplayModeOption> enumerateModes(std::uint32_t displayID,
                                              const std::optional<DisplayModeOption>& currentMode) {
    auto modes = platform::services().displayServer->allModes(displayID);
    if (!modes) {
        // This path does not go through rankModes, so a current mode smaller than 800 × 600 is
        // still returned here.
        if (currentMode)
            return {*currentMode};
        return {};
    }
    std::vector<DisplayModeOption> options;
    options.reserve(modes->size());
    for (const auto& mode : *modes) {
        // The tolerance lets more than one mode carry the flag: with a current rate of 60, modes
        // at 59.94 and 60 both match. rankModes then folds those two into one, as both round to
        // 60.
        const bool isCurrent = currentMode && mode.width == currentMode->logicalWidth &&
                               mode.height == currentMode->logicalHeight &&
                               mode.pixelWidth == currentMode->pixelWidth &&
                               std::abs(mode.refreshRate - currentMode->refreshRateHz) < 1;
        options.push_back(optionFor(mode, isCurrent));
    }
    return rankModes(options);
}

std::vector<DisplayModeOption> rankModes(const std::vector<DisplayModeOption>& modes) {
    std::vector<DisplayModeOption> kept;
    std::map<std::string, std::size_t> slotByKey;
    for (const auto& mode : modes) {
        // The current mode is dropped by this limit like any other, so a ranked list may hold no
        // entry flagged as current.
        if (mode.logicalWidth < 800 || mode.logicalHeight < 600)
            continue;
        // A HiDPI mode of 1920 × 1080 at 59.94 Hz gets the key "1920x1080-true-60". Pixel sizes
        // are left out on purpose of the comparison below, which chooses between modes that differ
        // only there.
        const std::string key = decimal(mode.logicalWidth) + "x" + decimal(mode.logicalHeight) + "-" +
                                (mode.isHiDPI ? "true" : "false") + "-" +
                                decimal(wholeRate(mode.refreshRateHz));
        const auto found = slotByKey.find(key);
        if (found == slotByKey.end()) {
            // The map holds positions rather than pointers because kept may reallocate as it
            // grows. They stay right as long as kept is sorted only after this loop.
            slotByKey.emplace(key, kept.size());
            kept.push_back(mode);
            continue;
        }
        auto& stored = kept[found->second];
        // With equal keys the later mode takes the slot when it is current and the stored one is
        // not, or when it has more pixels across; otherwise the earlier one stays.
        if ((mode.isCurrent && !stored.isCurrent) || mode.pixelWidth > stored.pixelWidth)
            stored = mode;
    }
    // The HiDPI flag outranks size: 1280 × 720 HiDPI comes before 3840 × 2160 without it.
    std::stable_sort(kept.begin(), kept.end(), [](const DisplayModeOption& a, const DisplayModeOption& b) {
        if (a.isHiDPI != b.isHiDPI)
            return a.isHiDPI;
        if (a.logicalWidth != b.logicalWidth)
            return a.logicalWidth > b.logicalWidth;
        if (a.logicalHeight != b.logicalHeight)
            return a.logicalHeight > b.logicalHeight;
        return a.refreshRateHz > b.refreshRateHz;
    });
    return kept;
}

bool applyMode(const DisplayModeOption& mode, std::uint32_t displayID) {
    auto& server = *platform::services().displayServer;
    const auto modes = server.allModes(displayID);
    if (!modes)
        return false;

    const auto exact = std::find_if(modes->begin(), modes->end(), [&](const platform::DisplayMode& m) {
        return m.width == mode.logicalWidth && m.height == mode.logicalHeight &&
               m.pixelWidth == mode.pixelWidth && m.pixelHeight == mode.pixelHeight &&
               std::abs(m.refreshRate - mode.refreshRateHz) < 1;
    });
    // The exact result is kept apart from the chosen one, so that the log line at the end can tell
    // a fallback from a full match.
    auto chosen = exact;
    if (chosen == modes->end())
        chosen = std::find_if(modes->begin(), modes->end(), [&](const platform::DisplayMode& m) {
            // Pixel size and rate are ignored here, so a request for a HiDPI mode at 120 Hz may
            // end in a plain one at 60 Hz.
            return m.width == mode.logicalWidth && m.height == mode.logicalHeight;
        });
    const std::string display = "display #" + decimal(displayID);
    if (chosen == modes->end()) {
        logger().log(ZelkLogLevel::warn, "modes",
                     "No matching RandR mode found for " + display + " target=" + mode.id);
        return false;
    }

    auto configuration = server.beginConfiguration();
    if (!configuration) {
        logger().log(ZelkLogLevel::error, "modes", "RandR configuration could not start for " + display);
        return false;
    }
    // A refused mode is a failure: completing the transaction would report success for nothing.
    if (const auto status = configuration->configureMode(displayID, *chosen); status != 0) {
        logger().log(ZelkLogLevel::error, "modes",
                     "Display mode change refused for " + display + " target=" + mode.id +
                         " (status=" + decimal(status) + ")");
        return false;
    }
    if (const auto status = configuration->complete(platform::DisplayConfigureOption::permanently);
        status != 0) {
        logger().log(ZelkLogLevel::error, "modes",
                     "RandR configuration failed for " + display + " target=" + mode.id +
                         " (error=" + decimal(status) + ")");
        return false;
    }
    // On a fallback the line names the mode that was actually applied, not the one asked for.
    const auto applied = exact != modes->end() ? mode : optionFor(*chosen, true);
    logger().log(ZelkLogLevel::info, "modes",
                 "Applied display mode " + decimal(applied.logicalWidth) + " \u00D7 " +
                     decimal(applied.logicalHeight) + " (" + applied.detailLabel() + ") to " + display);
    // Records from an earlier discoverDisplays are not touched; their current mode and flags show
    // the old state until the next discovery.
    return true;
}

} // namespace DisplayInventoryService
