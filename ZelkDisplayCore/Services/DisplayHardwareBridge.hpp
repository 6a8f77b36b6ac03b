#pragma once
// The one object that touches display hardware: DDC/CI frames to external monitors over I2C, the
// built-in panel's backlight, and gamma transfer tables.
//
// External monitors are addressed by external index: the position of a display among the
// displays of the inventory's list that are not built in. The platform lists its DDC/CI buses in
// that same order, with an empty slot for a display that has no bus, so an index never reaches
// another monitor; a display whose slot is empty (or past the end) has no channel.
//
// Every call blocks its caller for its transfers: nothing for a successful write, 12 ms after each
// failed write attempt, 40 ms for every read. No transfer runs under the bridge's lock.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ZelkDisplayCore/Models/DisplayModels.hpp"
#include "platform/DDCTransport.hpp"
#include "platform/Displays.hpp"
#include "platform/Executor.hpp"

class ZelkAppLogger;

class DisplayHardwareBridge {
public:
    // The platform services the bridge drives. A missing transport or backlight leaves the
    // matching operations inert.
    struct Platform {
        std::shared_ptr<platform::DDCTransport> ddc;
        std::shared_ptr<platform::BuiltinBacklight> backlight;
        std::shared_ptr<platform::GammaTables> gamma;
        std::shared_ptr<platform::Sleeper> sleeper;
    };

    // With the installed platform services; the channels are discovered at once.
    DisplayHardwareBridge();
    explicit DisplayHardwareBridge(Platform platform);

    DisplayHardwareBridge(const DisplayHardwareBridge&) = delete;
    DisplayHardwareBridge& operator=(const DisplayHardwareBridge&) = delete;

    // Lists the DDC/CI channels again; a monitor attached since the last refresh has no channel
    // until this runs.
    void refreshDDCChannels();

    // The panel's brightness clamped to 0.05...1, or nullopt when it cannot be read.
    std::optional<double> readInternalBrightness(std::uint32_t displayID);
    bool writeInternalBrightness(std::uint32_t displayID, double value);

    bool hasDDCChannel(int externalIndex) const;
    bool writeDDC(int externalIndex, VCPCode code, std::uint16_t rawValue);
    std::optional<DDCVCPValue> readDDC(int externalIndex, VCPCode code);
    // Brightness as a fraction 0...1; 0 when the monitor reports a maximum of 0.
    std::optional<double> readDDCBrightness(int externalIndex);
    DDCProbeReport probeDDC(int externalIndex);
    bool writeDDCMute(int externalIndex, bool muted);
    bool writeDDCPowerStandby(int externalIndex, bool standby);
    // Writes the red, green and blue gains; true when at least one write succeeded.
    bool writeDDCRGBGains(int externalIndex, const RGBCalibration& calibration);

    bool applyGamma(std::uint32_t displayID, double softwareBrightness, double contrast, double kelvin,
                    const RGBCalibration& rgbCalibration);
    bool resetGammaForDisplay(std::uint32_t displayID);
    // Whether applyGamma takes these inputs for neutral colour (and sets the identity tables).
    static bool isNeutralGamma(double softwareBrightness, double contrast, double kelvin,
                               const RGBCalibration& rgbCalibration);
    void restoreAllSystemColorSync();
    // The display's own tables (from before this application changed them) scaled by `factor`,
    // and given back: a dimming that keeps another program's calibration.
    bool dimSystemColor(std::uint32_t displayID, double factor);
    void restoreSystemColor(std::uint32_t displayID);

private:
    std::shared_ptr<platform::DDCChannel> channel(int externalIndex) const;
    void sleep(platform::Duration duration);

    const Platform platform_;
    ZelkAppLogger& logger_;
    mutable std::mutex lock_; // guards channels_
    // One slot per display that is not built in, in list order; empty when it has no bus.
    std::vector<std::shared_ptr<platform::DDCChannel>> channels_;
};
