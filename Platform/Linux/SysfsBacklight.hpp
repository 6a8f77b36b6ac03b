#pragma once
// The built-in panel's backlight: a device of /sys/class/backlight (firmware interfaces first,
// then platform drivers, then raw GPU registers), read from actual_brightness/max_brightness and
// written to its brightness file when this process may write it, else through the login
// manager's SetBrightness, which lets the user of an active session change it without root.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/Displays.hpp"

namespace platform::native {

class SysfsBacklight : public BuiltinBacklight {
public:
    struct Config {
        std::filesystem::path backlightRoot = "/sys/class/backlight";
        // Whether a display is the built-in panel the backlight belongs to.
        std::function<bool(DisplayID)> isBuiltin;
        // Sets the device's raw level on behalf of the user; 0 on success.
        std::function<DisplayStatus(const std::string& device, std::uint32_t level)> setThroughSession;
    };
    explicit SysfsBacklight(Config config);

    bool hasHardware() const override;

    BacklightReading brightness(DisplayID display) override;
    DisplayStatus setBrightness(DisplayID display, float value) override;

private:
    Config config_;
};

// The panel's backlight device under `root`: the first by name of type "firmware", else
// "platform", else "raw". Names that are not plain device names are ignored.
std::optional<std::string> choosePanelBacklight(const std::filesystem::path& root);

// logind's Session.SetBrightness("backlight", device, level) for the caller's session, on the
// system bus; 0 on success, kDisplayFailure when the call fails.
DisplayStatus setBrightnessThroughLogind(const std::string& device, std::uint32_t level);

} // namespace platform::native
