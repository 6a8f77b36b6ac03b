/*
 * Tests panel brightness against a temporary folder laid out like the sysfs backlight tree. The
 * fixture writes fake devices there and builds a SysfsBacklight whose session call is replaced by
 * a recorder. Tests then read or set a level and check the returned status, the brightness file
 * and the recorded calls, which together show whether the file or the session was used.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Platform/Linux/SysfsBacklight.hpp"
#include "Support/TestEnvironment.hpp"

using namespace platform::native;
namespace fs = std::filesystem;

namespace {

constexpr platform::DisplayID kPanel = 7;
constexpr platform::DisplayID kMonitor = 8;

class Backlight : public testing::Test {
protected:
    // Calling this with withBrightnessFile false leaves out the file that levels are written to,
    // which drives setBrightness to the session.
    void device(const std::string& name, const std::string& type, int actual, int maximum,
                bool withBrightnessFile = true) {
        const auto folder = root / name;
        fs::create_directories(folder);
        std::ofstream(folder / "type") << type << "\n";
        std::ofstream(folder / "actual_brightness") << actual << "\n";
        std::ofstream(folder / "max_brightness") << maximum << "\n";
        if (withBrightnessFile)
            std::ofstream(folder / "brightness") << actual << "\n";
    }
    std::string brightnessFile(const std::string& name) {
        std::ifstream in(root / name / "brightness");
        std::string text;
        std::getline(in, text);
        return text;
    }
    SysfsBacklight make() {
        SysfsBacklight::Config config;
        config.backlightRoot = root;
        config.isBuiltin = [](platform::DisplayID display) { return display == kPanel; };
        // The lambda holds the fixture itself, so a test can change sessionStatus after make() and
        // the next call returns the new value.
        config.setThroughSession = [this](const std::string& name, std::uint32_t level) {
            sessionCalls.emplace_back(name, level);
            return sessionStatus;
        };
        return SysfsBacklight(std::move(config));
    }

    fs::path root = zelk::test::makeTempFolder("backlight");
    std::vector<std::pair<std::string, std::uint32_t>> sessionCalls;
    platform::DisplayStatus sessionStatus = platform::kDisplaySuccess;
};

TEST_F(Backlight, PrefersFirmwareThenPlatformThenRaw) {
    // Devices are added from the least to the most preferred type, so each new one must displace
    // the earlier choice. Two firmware devices tie, and acpi_video0 has to win in whatever order
    // the folder lists them.
    device("intel_backlight", "raw", 1, 10);
    EXPECT_EQ(choosePanelBacklight(root), "intel_backlight");
    device("laptop_backlight", "platform", 1, 10);
    EXPECT_EQ(choosePanelBacklight(root), "laptop_backlight");
    device("acpi_video0", "firmware", 1, 10);
    device("acpi_video1", "firmware", 1, 10);
    EXPECT_EQ(choosePanelBacklight(root), "acpi_video0");
    EXPECT_EQ(choosePanelBacklight(root / "missing"), std::nullopt);
}

TEST_F(Backlight, ReadsTheActualLevelAsAFraction) {
    device("intel_backlight", "raw", 3000, 12000);
    auto backlight = make();
    const auto reading = backlight.brightness(kPanel);
    EXPECT_EQ(reading.status, platform::kDisplaySuccess);
    // 3000 / 12000 = 0.25.
    EXPECT_FLOAT_EQ(reading.value, 0.25f);
    EXPECT_NE(backlight.brightness(kMonitor).status, platform::kDisplaySuccess);
}

TEST_F(Backlight, FailsWithoutADeviceOrWithAZeroMaximum) {
    auto backlight = make();
    EXPECT_NE(backlight.brightness(kPanel).status, platform::kDisplaySuccess);
    EXPECT_NE(backlight.setBrightness(kPanel, 0.5f), platform::kDisplaySuccess);
    // A maximum of zero leaves no scale to divide by, so the reading must fail instead of giving a
    // fraction.
    device("intel_backlight", "raw", 0, 0);
    EXPECT_NE(backlight.brightness(kPanel).status, platform::kDisplaySuccess);
    // The failed set above ended before the session was asked, since there was no device to name.
    EXPECT_TRUE(sessionCalls.empty());
}

TEST_F(Backlight, WritesTheFileWhenItMayElseAsksTheSession) {
    device("intel_backlight", "raw", 100, 937);
    auto backlight = make();
    EXPECT_EQ(backlight.setBrightness(kPanel, 0.5f), platform::kDisplaySuccess);
    EXPECT_EQ(brightnessFile("intel_backlight"), "469"); // 468.5 rounds up
    EXPECT_TRUE(sessionCalls.empty());
    // A display that is not built in is refused even though a usable panel device exists.
    EXPECT_NE(backlight.setBrightness(kMonitor, 0.5f), platform::kDisplaySuccess);

    // Without a writable brightness file the login manager sets it for the user.
    fs::remove_all(root / "intel_backlight");
    // The same backlight object must now find this device, so the one used for the first call
    // cannot be kept.
    device("acpi_video0", "firmware", 10, 100, false);
    // 1.4 is limited to 1, so the session is asked for the full 100.
    EXPECT_EQ(backlight.setBrightness(kPanel, 1.4f), platform::kDisplaySuccess);
    sessionStatus = platform::kDisplayFailure;
    // The session's own failure is handed back to the caller. The request was still made, so 0.2 *
    // 100 = 20 appears in the recorded calls.
    EXPECT_EQ(backlight.setBrightness(kPanel, 0.2f), platform::kDisplayFailure);
    EXPECT_EQ(sessionCalls, (std::vector<std::pair<std::string, std::uint32_t>>{{"acpi_video0", 100},
                                                                                {"acpi_video0", 20}}));
}

} // namespace
