// Discovery, mode ranking and mode switching against the simulated desk.
#include <gtest/gtest.h>

#include "Support/SimDeskFixture.hpp"
#include "ZelkDisplayCore/Services/DisplayHardwareBridge.hpp"
#include "ZelkDisplayCore/Services/DisplayInventoryService.hpp"

using platform::sim::SimDesk;
using platform::sim::SimDisplaySetup;
using platform::sim::simMode;
using platform::sim::SimScenario;

namespace {

// Builds an external display with a single mode. The ddc flag decides whether it gets a channel,
// and x is its left edge: callers use 1512, the panel's width, and then 1512 + 1920 = 3432, so the
// frames touch without overlapping.
SimDisplaySetup external(platform::DisplayID id, std::optional<std::string> name, bool ddc, double x) {
    SimDisplaySetup setup;
    setup.id = id;
    setup.name = std::move(name);
    setup.ddc = ddc;
    setup.frame = {x, 0, 1920, 1080};
    setup.modes = {simMode(1920, 1080, 60)};
    return setup;
}

SimDisplaySetup panel() {
    auto scenario = SimScenario::builtInDefault();
    return scenario.displays[0];
}

// Each test starts on the default desk and may call install again to replace both the desk and the
// bridge.
class InventoryTest : public zelk::test::SimDeskTest {
protected:
    void SetUp() override { install(SimScenario::builtInDefault()); }

    // The desk has to be in place before the bridge is created, because the bridge looks up its
    // channels during construction. The log is cleared last to drop the lines that this writes.
    void install(SimScenario scenario) {
        installDesk(std::move(scenario));
        bridge = std::make_unique<DisplayHardwareBridge>();
        logger().clear();
    }
    // Discovery's DDC/CI reads write debug lines that these tests are not about.
    static std::vector<std::string> lines() { return SimDeskTest::lines(ZelkLogLevel::info); }
    // The channels are refreshed first so that the slots match the present desk, and the log is
    // cleared in between, so lines() then shows discovery alone.
    std::vector<DisplayDescriptor> discover(bool preferHardwareDDC = true) {
        bridge->refreshDDCChannels();
        logger().clear();
        return DisplayInventoryService::discoverDisplays(*bridge, preferHardwareDDC);
    }

    std::unique_ptr<DisplayHardwareBridge> bridge;
};

TEST_F(InventoryTest, DiscoversTheDefaultDesk) {
    const auto displays = discover();
    ASSERT_EQ(displays.size(), 4u);
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"INFO discovery Discovered 4 display(s): "
                                        "#1 'Built-in Panel' (built-in, appleInternal, 1512x982@2x); "
                                        "#2 'Studio Monitor 27' (ext, ddcHardware, 2560x1440); "
                                        "#3 'Office Monitor 24' (ext, ddcHardware, 1920x1200); "
                                        "#4 'Meeting Room Projector' (ext, softwareGamma, 1920x1080)"}));

    const auto& builtIn = displays[0];
    EXPECT_TRUE(builtIn.isBuiltIn);
    EXPECT_TRUE(builtIn.isMain);
    // The backlight level is a float, so 0.7 is compared with a tolerance.
    EXPECT_NEAR(builtIn.brightness, 0.7, 1e-6);
    ASSERT_TRUE(builtIn.currentMode);
    // A mode id joins the logical size, the pixel size and the rate; here the pixels are twice the
    // logical size, which makes the mode HiDPI.
    EXPECT_EQ(builtIn.currentMode->id, "1512x982@3024x1964@120Hz");
    EXPECT_TRUE(builtIn.currentMode->isHiDPI);
    EXPECT_TRUE(builtIn.currentMode->isCurrent);

    const auto& studio = displays[1];
    EXPECT_FALSE(studio.isMain);
    EXPECT_EQ(studio.backend, DisplayControlBackend::ddcHardware);
    // Read from the monitor as 60 of 100.
    EXPECT_DOUBLE_EQ(studio.brightness, 0.6);
    EXPECT_EQ(studio.vendorNumber, 0x1234u);
    EXPECT_EQ(studio.serialNumber, 7001u);
    EXPECT_EQ(studio.frame, (DisplayRect{1512, 0, 2560, 1440}));
    EXPECT_FALSE(studio.currentMode->isHiDPI);
    EXPECT_EQ(studio.contrast, 0.75);
    // A default and not a reading: the simulated monitor's own volume control stands at 30 of 100.
    EXPECT_EQ(studio.volume, 0.5);
    EXPECT_EQ(studio.colorTemperatureKelvin, 6500);
    // HiDPI first, 59.94 Hz collapses into 60 Hz, 800 x 600 stays, 640 x 480 goes.
    std::vector<std::string> ids;
    for (const auto& mode : studio.availableModes)
        ids.push_back(mode.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"1280x720@2560x1440@60Hz", "2560x1440@2560x1440@60Hz",
                                             "1920x1080@1920x1080@60Hz", "1280x720@1280x720@60Hz",
                                             "800x600@800x600@60Hz"}));
    // The current mode is only marked, not moved to the front; the HiDPI mode still ranks before
    // it.
    EXPECT_TRUE(studio.availableModes[1].isCurrent);
}

TEST_F(InventoryTest, NoDisplaysOrAFailedList) {
    // An empty desk and a failed query both return an empty list, so only the log tells them
    // apart: a warning for the first and an error for the second.
    install(SimScenario{});
    EXPECT_TRUE(discover().empty());
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"WARN discovery RandR listed 0 active displays"}));

    install(SimScenario::builtInDefault());
    SimDesk::Failures failures;
    failures.activeList = true;
    desk->setFailures(failures);
    EXPECT_TRUE(discover().empty());
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "ERROR discovery RandR could not list the active displays"}));
}

// Which backend a monitor gets depends on its own slot. Monitors without DDC/CI keep their place
// in the external index, so a lone channel on the second monitor sits at index 1, not 0.
TEST_F(InventoryTest, BackendsFollowTheChannelSlotsAndThePreference) {
    struct Case {
        const char* name;
        bool firstHasDDC, secondHasDDC, prefer;
        DisplayControlBackend first, second;
    };
    using B = DisplayControlBackend;
    const Case cases[] = {
        {"one channel, first monitor", true, false, true, B::ddcHardware, B::softwareGamma},
        // The channel belongs to the second monitor; the first must not be driven through it.
        {"one channel, second monitor", false, true, true, B::softwareGamma, B::ddcHardware},
        {"preference off", true, true, false, B::softwareGamma, B::softwareGamma},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimScenario scenario;
        scenario.displays = {panel(), external(7, "A", c.firstHasDDC, 1512),
                             external(8, "B", c.secondHasDDC, 3432)};
        install(scenario);
        // With the preference off, both monitors must use software gamma even though their
        // channels work.
        const auto displays = discover(c.prefer);
        ASSERT_EQ(displays.size(), 3u);
        EXPECT_EQ(displays[0].backend, B::appleInternal);
        EXPECT_EQ(displays[1].backend, c.first);
        EXPECT_EQ(displays[2].backend, c.second);
        for (const auto& d : {displays[1], displays[2]}) {
            if (d.backend == B::softwareGamma) {
                // Software gamma has no hardware level to read back, so such a display starts at
                // full brightness.
                EXPECT_EQ(d.brightness, 1);
            }
        }
    }
}

TEST_F(InventoryTest, UnreadableBrightnessFallsBack) {
    // Three kinds of bad reading are set up at once: no valid reply from #2, a maximum of 0 from
    // #3, and a failing backlight on the panel.
    desk->monitor(2)->setSilent(true);
    desk->monitor(3)->setControl(0x10, {30, 0});
    SimDesk::Failures failures;
    failures.backlightReadStatus = 5;
    desk->setFailures(failures);
    const auto displays = discover();
    EXPECT_EQ(displays[0].brightness, 0.85);
    // A failed reading does not cost the monitor its backend; the channel alone decides that, and
    // the brightness falls back to 0.8.
    EXPECT_EQ(displays[1].backend, DisplayControlBackend::ddcHardware);
    EXPECT_EQ(displays[1].brightness, 0.8);
    // A maximum of 0 counts as a reading of zero, so the 0.8 fallback is not used here.
    EXPECT_EQ(displays[2].brightness, 0);

    // With a usable maximum the same current value gives 30 / 100 = 0.3.
    desk->monitor(3)->setControl(0x10, {30, 100});
    EXPECT_DOUBLE_EQ(discover()[2].brightness, 0.3);
}

TEST_F(InventoryTest, FallbackNamesCountExternalDisplays) {
    auto unnamedPanel = panel();
    unnamedPanel.name.reset();
    SimScenario scenario;
    scenario.displays = {unnamedPanel, external(7, "Named", false, 1512),
                         external(8, std::nullopt, false, 3432)};
    install(scenario);
    const auto displays = discover();
    EXPECT_EQ(displays[0].name, "Built-in Display");
    // The number counts external displays, named ones included: this is the second, although its
    // id is 8 and it is third in the list.
    EXPECT_EQ(displays[2].name, "External Display 2");
}

TEST_F(InventoryTest, UnreadableModesLeaveTheCurrentModeOnly) {
    auto scenario = SimScenario::builtInDefault();
    // Display #3 loses its mode list but keeps its current mode, while #4 below keeps its list but
    // has no current mode.
    scenario.displays[2].modesReadable = false;
    scenario.displays[3].currentMode.reset();
    install(scenario);
    const auto displays = discover();
    ASSERT_EQ(displays[2].availableModes.size(), 1u);
    EXPECT_EQ(displays[2].availableModes[0].id, "1920x1200@1920x1200@60Hz");
    EXPECT_FALSE(displays[3].currentMode);
    // Without a current mode the log line still lists the display, with "unknown" in place of the
    // size.
    EXPECT_NE(lines().back().find("#4 'Meeting Room Projector' (ext, softwareGamma, unknown)"),
              std::string::npos);
}

DisplayModeOption mode(std::int64_t w, std::int64_t h, std::int64_t pw, double hz, bool current = false) {
    // The pixel height keeps the logical aspect ratio in whole numbers: 1440 x 900 with 3000
    // pixels across gives 900 * 3000 / 1440 = 1875. Multiplying first avoids losing the ratio to
    // integer division.
    const std::int64_t ph = h * pw / w;
    return DisplayModeOption(w, h, pw, ph, hz, w < pw, current);
}

// Nine modes go in and six come out: 1024 x 576 and 640 x 480 are dropped and 59.94 Hz merges into
// 60 Hz. 800 x 600 stays although it is narrower than 1024, so width alone does not decide. HiDPI
// comes first, then larger sizes, then higher rates. The two 1920 x 1080 modes at 60 Hz with
// different pixel sizes both survive, because HiDPI keeps them apart.
TEST(RankModes, FiltersCollapsesAndSorts) {
    const auto ranked = DisplayInventoryService::rankModes({
        mode(1024, 576, 1024, 60),
        mode(640, 480, 640, 60),
        mode(800, 600, 800, 60),
        mode(1920, 1080, 1920, 60),
        mode(2560, 1440, 2560, 60),
        mode(1920, 1080, 1920, 59.94),
        mode(1920, 1200, 1920, 60),
        mode(1920, 1080, 1920, 120),
        mode(1920, 1080, 3840, 60),
    });
    std::vector<std::string> ids;
    for (const auto& m : ranked)
        ids.push_back(m.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"1920x1080@3840x2160@60Hz", "2560x1440@2560x1440@60Hz",
                                             "1920x1200@1920x1200@60Hz", "1920x1080@1920x1080@120Hz",
                                             "1920x1080@1920x1080@60Hz", "800x600@800x600@60Hz"}));
    EXPECT_EQ(ranked[4].refreshRateHz, 60); // of two equal pixel widths the earlier stays
}

// Two modes are duplicates when logical size, HiDPI and rounded rate agree, so 60.2 Hz meets 60
// Hz. More pixels across win first, 3000 over 2880 even against the current mode; at equal widths
// the current mode wins.
TEST(RankModes, DuplicateReplacementRules) {
    struct Case {
        const char* name;
        DisplayModeOption first, second;
        bool secondWins;
    };
    const Case cases[] = {
        {"current replaces non-current", mode(1440, 900, 2880, 60), mode(1440, 900, 2880, 60.2, true), true},
        {"non-current does not replace current", mode(1440, 900, 2880, 60, true), mode(1440, 900, 2880, 60.2),
         false},
        {"wider pixels replace even a current one", mode(1440, 900, 2880, 60, true),
         mode(1440, 900, 3000, 60), true},
    };
    for (const auto& c : cases) {
        const auto ranked = DisplayInventoryService::rankModes({c.first, c.second});
        // Stops here if the pair was not merged, since the comparison below looks only at the
        // first result.
        ASSERT_EQ(ranked.size(), 1u) << c.name;
        EXPECT_EQ(ranked[0], c.secondWins ? c.second : c.first) << c.name;
    }
}

TEST_F(InventoryTest, ApplyModeSwitchesAndLogs) {
    const auto target = mode(1920, 1080, 1920, 60);
    EXPECT_TRUE(DisplayInventoryService::applyMode(target, 2));
    ASSERT_EQ(desk->modeChanges().size(), 1u);
    EXPECT_EQ(desk->modeChanges()[0].mode.width, 1920);
    // The change is asked for as a permanent one, so it is not tied to the life of the program.
    EXPECT_EQ(desk->modeChanges()[0].option, platform::DisplayConfigureOption::permanently);
    EXPECT_EQ(desk->currentMode(2)->height, 1080);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "INFO modes Applied display mode 1920 × 1080 (60 Hz) to display #2"}));
}

TEST_F(InventoryTest, ApplyModeFallsBackToTheLogicalSizeAndLogsWhatWasApplied) {
    // No 1280 x 720 HiDPI mode at 50 Hz: the first mode of that logical size is used.
    const auto target = DisplayModeOption(1280, 720, 2560, 1440, 50, true, false);
    // The size matches but the rate does not, so the exact search fails and the fallback still
    // reports success. Callers cannot tell from the result that they got 60 Hz instead of 50 Hz.
    EXPECT_TRUE(DisplayInventoryService::applyMode(target, 2));
    const auto applied = desk->currentMode(2);
    EXPECT_EQ(applied->pixelWidth, 2560);
    EXPECT_EQ(applied->refreshRate, 60);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "INFO modes Applied display mode 1280 × 720 (60 Hz · HiDPI) to display #2"}));
}

// Goes through the stages of a switch in order: finding the mode, starting the configuration,
// setting the mode and completing it. Each failure must return false and log its own line.
TEST_F(InventoryTest, ApplyModeFailures) {
    const auto target = mode(1920, 1080, 1920, 60);
    // No mode of this logical size exists on the desk, so even the fallback finds nothing.
    EXPECT_FALSE(DisplayInventoryService::applyMode(mode(1024, 768, 1024, 60), 2));

    SimDesk::Failures failures;
    failures.beginConfiguration = true;
    desk->setFailures(failures);
    EXPECT_FALSE(DisplayInventoryService::applyMode(target, 2));

    // Clears the previous failure first; otherwise the earlier stage would fail again and this one
    // would never be reached.
    failures = {};
    failures.configureStatus = 1001;
    desk->setFailures(failures);
    EXPECT_FALSE(DisplayInventoryService::applyMode(target, 2));

    failures = {};
    // The mode was accepted and only the final step fails, which must still count as a failed
    // switch.
    failures.completeStatus = 1004;
    desk->setFailures(failures);
    EXPECT_FALSE(DisplayInventoryService::applyMode(target, 2));

    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "WARN modes No matching RandR mode found for display #2 target=1024x768@1024x768@60Hz",
                  "ERROR modes RandR configuration could not start for display #2",
                  "ERROR modes Display mode change refused for display #2 "
                  "target=1920x1080@1920x1080@60Hz (status=1001)",
                  "ERROR modes RandR configuration failed for display #2 "
                  "target=1920x1080@1920x1080@60Hz (error=1004)"}));
    // After four failures no change is recorded and the display still runs at its original width
    // of 2560.
    EXPECT_TRUE(desk->modeChanges().empty());
    EXPECT_EQ(desk->currentMode(2)->width, 2560);

    // A display whose modes cannot be listed fails silently.
    auto scenario = SimScenario::builtInDefault();
    // Unlike a target that matches no mode, an unreadable list gives no warning, so the caller has
    // only the false result to go by.
    scenario.displays[1].modesReadable = false;
    install(scenario);
    EXPECT_FALSE(DisplayInventoryService::applyMode(target, 2));
    EXPECT_TRUE(lines().empty());
}

} // namespace
