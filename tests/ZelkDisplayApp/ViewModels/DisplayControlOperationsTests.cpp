// Display controls of the studio view model: the brightness roads per back end, clamps, colour,
// audio, inputs, the monitor commands, reset and presets, checked by what reaches the simulated
// monitors, backlight and gamma tables.
#include "StudioViewModelFixture.hpp"
#include "ZelkDisplayCore/Services/DisplayProfileStore.hpp"

using namespace zelk::test;
using platform::sim::SimDisplaySetup;
using platform::sim::SimScenario;

namespace {

// VCP codes from the MCCS standard. They are the first number of the pairs that setRequests
// returns; the second is the value sent.
constexpr int kBrightness = 0x10, kContrast = 0x12, kRed = 0x16, kGreen = 0x18, kBlue = 0x1A, kInput = 0x60,
              kVolume = 0x62;

// Starts the view model on the default desk: display 1 is the built-in panel, 2 and 3 are DDC/CI
// monitors, and 4 has no DDC/CI. The monitors' records are cleared last, so that traffic from the
// start does not count in the tests.
class StudioControls : public StudioViewModelTest {
protected:
    void SetUp() override {
        StudioViewModelTest::SetUp();
        startViewModel();
        clearMonitorRecords();
    }
};

TEST_F(StudioControls, BrightnessRoadsPerBackEnd) {
    // Built-in panel: the backlight, and a gamma table only when the colour is not neutral.
    struct Case {
        double kelvin;
        RGBCalibration gains;
        bool gamma;
    };
    // These rows pin down what passes for neutral: 6510 K is close enough to 6500 K to need no
    // table, 6520 K is not, and a single gain of 0.99 is already a colour.
    for (const auto& c : {Case{6500, RGBCalibration::neutral, false}, Case{6510, RGBCalibration::neutral, false},
                          Case{6520, RGBCalibration::neutral, true}, Case{6500, {0.99, 1, 1}, true}}) {
        // A refresh rebuilds the records, so one round's colour does not leak into the next.
        vm->refreshDisplays(false, "manual");
        auto list = vm->displays.get();
        // The colour is put straight into the published list, bypassing the setters. That way
        // nothing is written or stored before setBrightness runs, and the calls counted below are
        // its own.
        list[0].colorTemperatureKelvin = c.kelvin;
        list[0].rgbCalibration = c.gains;
        vm->displays = list;
        // The desk keeps its gamma calls for the whole test, so each round compares against the
        // count it started from.
        const auto before = gammaCallsFor(1).size();
        vm->setBrightness(0.4, 1, false);
        ASSERT_FALSE(desk->backlightWrites().empty());
        EXPECT_FLOAT_EQ(desk->backlightWrites().back().second, 0.4f);
        const auto calls = gammaCallsFor(1);
        EXPECT_EQ(calls.size() - before, c.gamma ? 1u : 0u) << c.kelvin;
        if (c.gamma) {
            // The backlight already does the dimming. If the table carried 0.4 as well, the panel
            // would be darkened twice, so the table gets full brightness and just the colour; 0.75
            // is the default contrast.
            EXPECT_TRUE(carries(calls.back(), 1.0, 0.75, c.kelvin, c.gains)) << "software brightness 1.0";
        }
    }

    // DDC/CI monitor: one Set VCP brightness frame with the value out of 100, no gamma.
    vm->setBrightness(0.734, 2, false);
    // 0.734 of 100 is 73.4, sent as the whole number 73.
    EXPECT_EQ(setRequests(2), (std::vector<std::pair<int, int>>{{kBrightness, 73}}));
    EXPECT_TRUE(gammaCallsFor(2).empty());
    EXPECT_TRUE(setRequests(3).empty());

    // A monitor without DDC/CI is dimmed by its gamma table.
    vm->setBrightness(0.5, 4, false);
    ASSERT_EQ(gammaCallsFor(4).size(), 1u);
    EXPECT_TRUE(carries(gammaCallsFor(4).back(), 0.5, 0.75, 6500));
}

TEST_F(StudioControls, ARejectedDDCWriteFallsBackToSoftwareGamma) {
    // Two writes in a row are set to fail, so a second attempt at the same command would not
    // rescue it.
    desk->monitor(3)->failNextWrites(2);
    vm->setBrightness(0.3, 3, false);
    // The fallback changes the record's back end, not just this one call.
    EXPECT_EQ(record(3).backend, DisplayControlBackend::softwareGamma);
    const auto ddc = linesOf("ddc", ZelkLogLevel::warn);
    ASSERT_GE(ddc.size(), 2u);
    EXPECT_EQ(ddc.back(),
              "WARN ddc DDC/CI brightness write failed for 'Office Monitor 24' (#3); falling back to Software Gamma");
    // The bridge counts external displays from 0 and leaves out the built-in panel, so display 3
    // has index 1. Its warning comes before the view model's, which names the display.
    EXPECT_EQ(ddc[ddc.size() - 2].rfind("WARN ddc DDC write failed on externalIndex=1", 0), 0u) << "the bridge first";
    ASSERT_EQ(gammaCallsFor(3).size(), 1u);
    EXPECT_TRUE(carries(gammaCallsFor(3).back(), 0.3, 0.75, 6500));
}

TEST_F(StudioControls, ClampsAndTheIndicatorOnlyWhereAsked) {
    // Brightness has a floor of 0.12, so a slider at the bottom cannot leave a screen black. The
    // request for 0.01 is raised to it on all four displays.
    vm->setAllBrightness(0.01);
    for (const auto& d : vm->displays.get())
        EXPECT_DOUBLE_EQ(d.brightness, 0.12) << d.name;
    // A change to all displays shows one indicator, on the first display, with the clamped value
    // and not the one asked for.
    ASSERT_EQ(osd->messages.size(), 1u);
    EXPECT_EQ(osd->messages[0], (DisplayOSDMessage{1, "Built-in Panel", "sun.max.fill", "Brightness", 0.12, "12%"}));
    executor->advance(1s); // the monitors are ready for the next write
    vm->setAllBrightness(1.4);
    for (const auto& d : vm->displays.get())
        EXPECT_DOUBLE_EQ(d.brightness, 1.0) << d.name;
    EXPECT_EQ(setRequests(2).back(), std::make_pair(kBrightness, 100));

    auto s = vm->settings.get();
    // With linking on, a change aimed at display 3 reaches the others too, yet the indicator
    // appears once and on display 3.
    s.linkBrightnessAcrossDisplays = true;
    vm->settings = s;
    osd->messages.clear();
    executor->advance(1s);
    vm->setBrightness(0.5, 3, true);
    for (const auto& d : vm->displays.get())
        EXPECT_DOUBLE_EQ(d.brightness, 0.5) << d.name;
    ASSERT_EQ(osd->messages.size(), 1u);
    EXPECT_EQ(osd->messages[0].displayID, 3u);
    executor->advance(1s);
    // The last argument decides on the indicator: false changes the brightness without a message,
    // so the count stays at one.
    vm->setBrightness(0.6, 3, false); // the popover
    EXPECT_EQ(osd->messages.size(), 1u);

    // The setting overrides the callers: a volume change, which otherwise shows an indicator, is
    // silent as well.
    s.showFloatingOSD = false;
    vm->settings = s;
    vm->setVolume(0.4, 2);
    EXPECT_EQ(osd->messages.size(), 1u);
}

TEST_F(StudioControls, ContrastWarmthAndGainsReachMonitorsTablesAndTheProfileFile) {
    // Contrast has its own floor of 0.2, and the clamped value is what goes to the monitor: 0.2 ×
    // 100 = 20.
    vm->setContrast(0.1, 2);
    EXPECT_DOUBLE_EQ(record(2).contrast, 0.2);
    EXPECT_EQ(setRequests(2), (std::vector<std::pair<int, int>>{{kContrast, 20}}));
    EXPECT_TRUE(gammaCallsFor(2).empty()) << "contrast goes over DDC/CI only";

    // Warmth is capped at the neutral 6500 K. The table is written even though the result is
    // neutral, since an earlier warm one may have to be replaced.
    vm->setWarmth(9000, 2);
    EXPECT_EQ(record(2).colorTemperatureKelvin, 6500);
    ASSERT_EQ(gammaCallsFor(2).size(), 1u) << "warmth is always a gamma effect";
    vm->setWarmth(4000, 4);
    EXPECT_TRUE(carries(gammaCallsFor(4).back(), 1.0, 0.75, 4000));

    // A second store on the same folder reads what really reached the disk. Values are filed under
    // a key text instead of the display ID, and in their clamped form.
    const auto saved = DisplayProfileStore(profileFolder).load();
    EXPECT_EQ(saved.displayContrastByKey.at("4660-39-7001-ext"), 0.2);
    EXPECT_EQ(saved.displayWarmthByKey.at("4660-39-7001-ext"), 6500);

    executor->advance(1s);
    // Waits until the monitor is ready, then clears the records, so that the three colour commands
    // stand alone.
    clearMonitorRecords();
    vm->setRGBCalibration({1.0, 0.9, 0.5}, 2);
    executor->advance(200ms); // the monitor takes one command per 50 ms
    EXPECT_EQ(setRequests(2), (std::vector<std::pair<int, int>>{{kRed, 100}, {kGreen, 90}, {kBlue, 50}}));
    // A table carries the whole colour state of the record: the contrast of 0.2 and the 6500 K
    // from the calls above come along with the new gains.
    EXPECT_TRUE(carries(gammaCallsFor(2).back(), 1.0, 0.2, 6500, {1.0, 0.9, 0.5})) << "and in the gamma table";

    // Contrast and warmth return from the profile after a refresh. Gains are not stored, so they
    // fall back to neutral.
    vm->refreshDisplays(false, "manual");
    EXPECT_DOUBLE_EQ(record(2).contrast, 0.2);
    EXPECT_EQ(record(4).colorTemperatureKelvin, 4000);
    EXPECT_EQ(record(2).rgbCalibration, RGBCalibration::neutral);
}

TEST_F(StudioControls, VolumeAndMute) {
    // A volume this close to zero counts as muted, but the monitor gets a plain volume of 0.
    vm->setVolume(0.0005, 2);
    EXPECT_TRUE(record(2).isMuted);
    EXPECT_EQ(setRequests(2), (std::vector<std::pair<int, int>>{{kVolume, 0}})) << "no mute command";
    EXPECT_EQ(osd->messages.back().symbolName, "speaker.slash.fill");
    EXPECT_EQ(osd->messages.back().title, "Monitor Audio");
    executor->advance(1s);
    // At 1% the record is no longer muted, although the symbol is still the crossed-out speaker;
    // the symbol changes by 2%.
    vm->setVolume(0.01, 2);
    EXPECT_FALSE(record(2).isMuted);
    EXPECT_EQ(osd->messages.back().symbolName, "speaker.slash.fill");
    EXPECT_EQ(osd->messages.back().badge, "1%");
    executor->advance(1s);
    vm->setVolume(0.02, 2);
    EXPECT_EQ(osd->messages.back().symbolName, "speaker.wave.2.fill");

    clearMonitorRecords();
    vm->toggleMute(2);
    EXPECT_TRUE(record(2).isMuted);
    // Toggling, unlike a volume of zero, sends the separate mute command 0x8D, with value 1 for
    // muted.
    EXPECT_EQ(setRequests(2), (std::vector<std::pair<int, int>>{{0x8D, 1}}));
    EXPECT_EQ(toast(), "Muted monitor audio.");
    vm->toggleMute(2);
    EXPECT_EQ(toast(), "Unmuted monitor audio.");

    // A failed mute is an error, and the record keeps the monitor's real state.
    desk->monitor(2)->failNextWrites(2);
    vm->toggleMute(2);
    EXPECT_FALSE(record(2).isMuted);
    EXPECT_TRUE(vm->toastIsError.get());
    EXPECT_EQ(toast(), "Monitor did not accept the DDC/CI mute command.");

    // The built-in panel's mute never reaches the first external monitor.
    clearMonitorRecords();
    vm->toggleMute(1);
    EXPECT_TRUE(setRequests(2).empty());
    EXPECT_TRUE(vm->toastIsError.get());
}

TEST_F(StudioControls, StandbyAndProbeOfBuiltInOrUnknownDisplaysReachNoMonitor) {
    vm->sendPowerStandby(2);
    EXPECT_EQ(setRequests(2), (std::vector<std::pair<int, int>>{{0xD6, 4}}));
    EXPECT_EQ(toast(), "Sent DDC/CI Standby command to monitor.");
    EXPECT_EQ(linesOf("ddc").back(), "INFO ddc Standby command sent to 'Studio Monitor 27' (#2): ok=true");

    clearMonitorRecords();
    // The built-in panel and an unknown ID have no external position. Neither may be taken for
    // index 0, which would put display 2 to sleep.
    vm->sendPowerStandby(1);
    vm->sendPowerStandby(77);
    vm->probeDDC(77);
    EXPECT_TRUE(desk->monitor(2)->transfers().empty());
    // An unknown display has no name, so the line uses its number for both. The result is still
    // filed under that ID and shown as an error.
    EXPECT_EQ(linesOf("ddc", ZelkLogLevel::info).back(),
              "INFO ddc DDC probe for '#77' (#77): No DDC/CI I2C channel detected (Software Gamma active)");
    EXPECT_EQ(toast(), "No DDC/CI I2C channel detected (Software Gamma active)");
    EXPECT_TRUE(vm->toastIsError.get());
    EXPECT_EQ(vm->ddcProbeTextByDisplayID->at(77), "No DDC/CI I2C channel detected (Software Gamma active)");

    // The counterpart: a real monitor is asked over its channel, and the same text serves as toast
    // and as stored result.
    vm->probeDDC(3);
    EXPECT_FALSE(desk->monitor(3)->transfers().empty());
    EXPECT_FALSE(vm->toastIsError.get());
    EXPECT_EQ(vm->ddcProbeTextByDisplayID->at(3), toast());
}

// A desk on which a display's number, its external position and its place among the DDC/CI
// monitors all differ, so that an index mix-up cannot go unnoticed.
class StudioExternalIndex : public StudioViewModelTest {
protected:
    void SetUp() override {
        // The scenario is altered before it is installed. After the swap the externals are
        // displays 2, 4 and 3, so display 3 has index 2; counting DDC/CI monitors alone would give
        // 1.
        auto scenario = SimScenario::builtInDefault();
        // Built-in panel, a DDC/CI monitor, the monitor without DDC/CI, another DDC/CI monitor.
        std::swap(scenario.displays[2], scenario.displays[3]);
        installDesk(scenario);
        startViewModel();
        // Adds a further display without DDC/CI, at the end of the list.
        vm->createVirtualDisplay(VirtualDisplayPreset::curatedPresets()[0]);
        executor->advance(1s);
        clearMonitorRecords();
    }
};

TEST_F(StudioExternalIndex, InputsReachTheMonitorAtTheDisplaysPositionAmongExternalDisplays) {
    ASSERT_EQ(vm->displays->size(), 5u);
    const auto virtualID = vm->displays->back().displayID;

    vm->switchInput(DisplayInputSource::hdmi2, 3); // the projector (external index 2)
    EXPECT_EQ(setRequests(3), (std::vector<std::pair<int, int>>{{kInput, 0x12}}));
    EXPECT_TRUE(setRequests(2).empty());
    EXPECT_EQ(toast(), "Switched Office Monitor 24 to HDMI 2.");
    EXPECT_EQ(linesOf("ddc").back(), "INFO ddc Switched KVM input on 'Office Monitor 24' (#3) to HDMI 2 (0x12)");
    EXPECT_EQ(osd->messages.back(), (DisplayOSDMessage{3, "Office Monitor 24", "cable.connector.horizontal",
                                                       "Input Source", std::nullopt, "HDMI 2"}));

    // None of these three can switch inputs by DDC/CI. The record takes the chosen input all the
    // same, while the toast reports the failure.
    for (std::uint32_t id : {1u, 4u, virtualID}) {
        vm->switchInput(DisplayInputSource::usbC1, id);
        EXPECT_EQ(record(id).activeInput, DisplayInputSource::usbC1);
        EXPECT_TRUE(vm->toastIsError.get()) << id;
    }
    EXPECT_TRUE(setRequests(2).empty()) << "the built-in panel never addresses the first monitor";
    // Still the one request from the successful switch above, so none of the three failures was
    // delivered to display 3.
    EXPECT_EQ(setRequests(3).size(), 1u);
    EXPECT_EQ(toast(), "DDC/CI input switch unavailable on ZelkVirtual 1080p HiDPI.");
    EXPECT_EQ(linesOf("ddc", ZelkLogLevel::warn).back(),
              "WARN ddc KVM input switch to USB-C 1 failed on 'ZelkVirtual 1080p HiDPI' (#" + std::to_string(virtualID) +
                  ")");
}

TEST_F(StudioControls, ResetRestoresNeutralColourAndEmptiesTheStoredMaps) {
    // Prepares one of each thing a reset has to undo: dimming by table, warmth, contrast and a
    // blackout curtain.
    vm->setBrightness(0.4, 4, false);
    vm->setWarmth(3000, 4);
    vm->setContrast(0.5, 2);
    vm->togglePrivacyBlackout(3);
    const int restores = desk->restoreCount();
    const auto gammaBefore = desk->gammaCalls().size();
    clearMonitorRecords();

    vm->resetAllGamma();
    // The reset asks the platform once to restore its tables, instead of writing a neutral table
    // for each display.
    EXPECT_EQ(desk->restoreCount(), restores + 1);
    EXPECT_EQ(desk->gammaCalls().size(), gammaBefore) << "no further table";
    EXPECT_TRUE(setRequests(2).empty()) << "no DDC/CI value";
    // Display 4 is dimmed by its table alone, so with the table gone its real brightness is 1.0
    // and the record must say so.
    EXPECT_EQ(record(4).brightness, 1.0);
    EXPECT_EQ(record(4).colorTemperatureKelvin, 6500);
    EXPECT_EQ(record(2).contrast, 0.75);
    EXPECT_FALSE(record(3).isPrivacyBlackout);
    EXPECT_TRUE(curtains->curtains.empty());
    EXPECT_EQ(toast(), "Restored neutral colour calibration.");
    const auto saved = DisplayProfileStore(profileFolder).load();
    EXPECT_TRUE(saved.displayWarmthByKey.empty());
    EXPECT_TRUE(saved.displayContrastByKey.empty());
}

TEST_F(StudioControls, PresetsApplyAddAndRemove) {
    // The fraction in 4200.9 shows two uses of one value: the log cuts it to 4200K, while the
    // gamma tables receive it in full.
    DisplayPreset preset{zelk::Uuid::random(), "Evening", "moon", 0.5, 0.6, 4200.9, false};
    vm->applyPreset(preset, true, true);
    EXPECT_EQ(linesOf("presets"), std::vector<std::string>{"INFO presets Applied preset 'Evening' across 4 display(s) "
                                                           "(brightness=50%, contrast=60%, kelvin=4200K)"});
    ASSERT_EQ(osd->messages.size(), 1u);
    EXPECT_EQ(osd->messages[0].displayID, 1u);
    EXPECT_EQ(toast(), "Applied preset: Evening");
    EXPECT_EQ(setRequests(2), (std::vector<std::pair<int, int>>{{kBrightness, 50}})) << "no contrast over DDC/CI";
    EXPECT_TRUE(carries(gammaCallsFor(4).back(), 0.5, 0.6, 4200.9));
    // Monitor 2 is dimmed over DDC/CI, so its table carries brightness 1.0, whereas display 4 gets
    // the 0.5 in the table. The preset's contrast reaches both through the table.
    EXPECT_TRUE(carries(gammaCallsFor(2).back(), 1.0, 0.6, 4200.9));
    EXPECT_TRUE(DisplayProfileStore(profileFolder).load().displayWarmthByKey.empty()) << "nothing stored";

    vm->language = ZelkLanguage::tr;
    vm->selectedDisplayID = 2u;
    // The name is trimmed, and the new preset takes its brightness from the selected display, at
    // 0.5 since the preset above. The toast follows the language set before.
    vm->addCustomPreset("  \n Desk \t");
    ASSERT_EQ(vm->presets->size(), 5u);
    const auto added = vm->presets->back();
    EXPECT_EQ(added.name, "Desk");
    EXPECT_EQ(added.symbolName, "sparkles");
    EXPECT_DOUBLE_EQ(added.brightness, 0.5);
    EXPECT_FALSE(added.isBuiltInPreset);
    EXPECT_EQ(toast(), "'Desk' profili kaydedildi.");
    // Nothing remains of this name after trimming, so no preset is added.
    vm->addCustomPreset(" \n ");
    EXPECT_EQ(vm->presets->size(), 5u);

    const auto before = DisplayProfileStore(profileFolder).load();
    // The first entry is built in and cannot be removed; the whole stored payload is compared to
    // show that no part of it changed.
    vm->removePreset(vm->presets->front());
    EXPECT_EQ(vm->presets->size(), 5u);
    EXPECT_EQ(DisplayProfileStore(profileFolder).load(), before) << "a built-in preset: nothing saved";
    vm->removePreset(added);
    EXPECT_EQ(vm->presets->size(), 4u);
    EXPECT_EQ(DisplayProfileStore(profileFolder).load().presets.size(), 4u);
}

TEST_F(StudioControls, ASliderDragAtSixtyPerSecondNeverQueuesMoreThanTheMonitorTakes) {
    // 60 slider steps a second for one second: 0.40, 0.41, ... 0.99.
    for (int step = 0; step < 60; ++step) {
        vm->setBrightness(0.40 + step * 0.01, 2, true);
        // One sixtieth of a second in virtual time, so the 60 steps cover one second exactly
        // enough for the limits below.
        executor->advance(std::chrono::microseconds(16667));
    }
    // Gives the write held back last the time to go out.
    executor->advance(100ms);
    const auto requests = setRequests(2);
    // One write per 50 ms at most: 20 in the second, plus the trailing one with the last value.
    EXPECT_LE(requests.size(), 21u);
    // The lower bound guards the other side: holding back too much would make the monitor jump
    // instead of following the slider.
    EXPECT_GE(requests.size(), 19u);
    EXPECT_EQ(requests.front(), std::make_pair(kBrightness, 40));
    EXPECT_EQ(requests.back(), std::make_pair(kBrightness, 99)) << "the last value always arrives";
    EXPECT_DOUBLE_EQ(record(2).brightness, 0.99);
    EXPECT_EQ(osd->messages.size(), 60u) << "the indicator follows every step";
}

} // namespace

namespace {

// The first write makes the monitor busy and the second waits. When display 2 leaves, display 3
// moves up from index 1 to 0, so a waiting write addressed by index would now land on the wrong
// monitor. The 200 ms are long enough for such a write to show itself.
TEST_F(StudioControls, AHeldBackWriteOfADisplayThatLeftReachesNoOtherMonitor) {
    vm->setBrightness(0.5, 2, false);
    vm->setBrightness(0.6, 2, false); // held back: the monitor is not ready yet
    desk->disconnect(2);
    vm->refreshDisplays(false, "manual");
    executor->advance(200ms);
    EXPECT_TRUE(setRequests(3).empty()) << "display 3 now sits at external index 0";
}

} // namespace
