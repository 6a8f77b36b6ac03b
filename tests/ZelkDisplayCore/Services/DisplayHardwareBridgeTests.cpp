// The hardware bridge against the simulated desk: the bytes that reach the monitors, retries and
// waits, the log lines, built-in brightness and gamma tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "Support/SimDeskFixture.hpp"
#include "ZelkDisplayCore/Services/DisplayHardwareBridge.hpp"

using namespace std::chrono_literals;
using platform::sim::SimDDCMonitor;
using platform::sim::SimDesk;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The default desk: built-in panel #1, DDC/CI monitors #2 and #3, projector #4 without DDC/CI.
// External indices: 0 -> #2, 1 -> #3, 2 -> #4 (empty slot).
class BridgeTest : public zelk::test::SimDeskTest {
protected:
    // Construction itself logs two lines, so the log and the recorded sleeps are cleared before
    // the bridge is handed over. Tests can then compare the whole log with only what their own
    // calls caused.
    std::unique_ptr<DisplayHardwareBridge> makeBridge() {
        auto bridge = std::make_unique<DisplayHardwareBridge>();
        logger().clear();
        sleeper().clear();
        return bridge;
    }
};

// No refresh is requested here: the constructor looks up the channels itself. The logged 2 counts
// usable channels, not slots, since the projector also holds an external index.
TEST_F(BridgeTest, CreationLogsSymbolsAndChannelCount) {
    DisplayHardwareBridge bridge;
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "DEBUG ddc Loaded display bridge services: backlight=true, i2c-dev=true",
                           "INFO ddc Refreshed DDC/CI channels: 2 external i2c-dev channel(s)"}));
    EXPECT_TRUE(bridge.hasDDCChannel(0));
    EXPECT_TRUE(bridge.hasDDCChannel(1));
    EXPECT_FALSE(bridge.hasDDCChannel(2)); // the projector's empty slot
    EXPECT_FALSE(bridge.hasDDCChannel(-1));
}

TEST_F(BridgeTest, WithoutPlatformFunctionsEverythingIsInert) {
    auto services = platform::services();
    // The first two services are absent while gamma and the sleeper stay, so only the DDC/CI and
    // backlight paths are switched off.
    DisplayHardwareBridge bridge({nullptr, nullptr, services.gamma, services.sleeper});
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "DEBUG ddc Loaded display bridge services: backlight=false, i2c-dev=false",
                           "INFO ddc Refreshed DDC/CI channels: 0 external i2c-dev channel(s)"}));
    logger().clear();
    EXPECT_FALSE(bridge.writeDDC(0, VCPCode::brightness, 50));
    EXPECT_FALSE(bridge.readDDC(0, VCPCode::brightness));
    EXPECT_FALSE(bridge.readInternalBrightness(1));
    EXPECT_FALSE(bridge.writeInternalBrightness(1, 0.5));
    // With no i2c service at all the calls fail silently, unlike a write to an empty slot of a
    // working bridge, which logs a warning.
    EXPECT_TRUE(lines().empty());
    EXPECT_FALSE(bridge.probeDDC(0).hasChannel);
    EXPECT_TRUE(desk->monitor(2)->transfers().empty());
}

// If the panel's bus were counted, it would take external index 0 and shift the monitors, so
// writes meant for monitor #2 would go to the panel. The location is therefore matched without
// regard to case, and a monitor that reports no location is still treated as external.
TEST_F(BridgeTest, LocationEmbeddedInAnyCaseIsSkippedAndMissingLocationCounts) {
    auto scenario = platform::sim::SimScenario::builtInDefault();
    scenario.displays[0].ddc = true; // the panel has a bus, but it is marked embedded
    scenario.displays[0].ddcLocation = "EMBEDDED";
    scenario.displays[1].ddcLocation.reset();
    installDesk(scenario);
    auto bridge = makeBridge();
    // makeBridge cleared the lines from construction, so a second refresh is needed to get the
    // channel count logged again.
    bridge->refreshDDCChannels();
    EXPECT_EQ(lines().back(), "INFO ddc Refreshed DDC/CI channels: 2 external i2c-dev channel(s)");
    ASSERT_TRUE(bridge->writeDDC(0, VCPCode::brightness, 50));
    EXPECT_EQ(desk->monitor(2)->acceptedRequests().size(), 1u);
    EXPECT_TRUE(desk->monitor(1)->transfers().empty());
}

// A frame holds 0x80 plus the data length, the set command 0x03, the control code, the value with
// its high byte first, and a checksum. The checksum is the XOR of 0x6E (address 0x37 shifted
// left), 0x51 and the bytes before it: for brightness 50, 0x6E ^ 0x51 ^ 0x84 ^ 0x03 ^ 0x10 ^ 0x00
// ^ 0x32 = 0x9A.
TEST_F(BridgeTest, WritesReachTheMonitorAsCodecFrames) {
    auto bridge = makeBridge();
    ASSERT_TRUE(bridge->writeDDC(0, VCPCode::brightness, 50));
    ASSERT_TRUE(bridge->writeDDC(1, VCPCode::inputSource, 17));
    ASSERT_TRUE(bridge->writeDDCPowerStandby(1, true));

    const auto studio = desk->monitor(2)->transfers();
    ASSERT_EQ(studio.size(), 1u);
    EXPECT_EQ(studio[0],
              (SimDDCMonitor::Transfer{true, 0x37, 0x51, Bytes{0x84, 0x03, 0x10, 0x00, 0x32, 0x9A}, 0}));
    EXPECT_EQ(
        desk->monitor(3)->acceptedRequests(),
        (std::vector<Bytes>{{0x84, 0x03, 0x60, 0x00, 0x11, 0xC9}, {0x84, 0x03, 0xD6, 0x00, 0x04, 0x6A}}));
    EXPECT_EQ(desk->monitor(2)->control(0x10)->current, 50);
    // A write that succeeds at the first attempt does not wait at all.
    EXPECT_TRUE(sleeper().sleeps().empty());
}

TEST_F(BridgeTest, FailedWriteRetriesOnceAfterTwelveMilliseconds) {
    auto bridge = makeBridge();
    desk->monitor(2)->failNextWrites(1);
    EXPECT_TRUE(bridge->writeDDC(0, VCPCode::brightness, 50));
    // One failure costs one wait, and the recovered write leaves no trace in the log.
    EXPECT_EQ(sleeper().sleeps(), (std::vector<platform::Duration>{12ms}));
    EXPECT_TRUE(lines().empty());

    sleeper().clear();
    // The two attempts fail with different statuses to show which one is reported: the warning
    // carries the last. The cast is needed because the status is a signed 32-bit value, although
    // the log prints it as unsigned hex.
    desk->monitor(2)->failNextWrites({0x11, static_cast<std::int32_t>(0xE00002BC)});
    EXPECT_FALSE(bridge->writeDDC(0, VCPCode::brightness, 50));
    // The wait follows each failed attempt, the last one included, so a write that fails for good
    // takes 24 ms of waiting.
    EXPECT_EQ(sleeper().sleeps(), (std::vector<platform::Duration>{12ms, 12ms}));
    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "WARN ddc DDC write failed on externalIndex=0 VCP=0x10 raw=50 status=0xE00002BC"}));
}

TEST_F(BridgeTest, MissingChannelSkipsTheWriteAndReachesNoOtherMonitor) {
    auto bridge = makeBridge();
    // One index below the range, one empty slot inside it and one past its end; all three must be
    // refused in the same way instead of falling back to a neighbouring channel.
    for (int index : {-1, 2, 3})
        EXPECT_FALSE(bridge->writeDDC(index, VCPCode::contrast, 10)) << index;
    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "WARN ddc DDC write skipped: no i2c-dev channel at externalIndex=-1 for VCP 0x12",
                  "WARN ddc DDC write skipped: no i2c-dev channel at externalIndex=2 for VCP 0x12",
                  "WARN ddc DDC write skipped: no i2c-dev channel at externalIndex=3 for VCP 0x12"}));
    EXPECT_TRUE(desk->monitor(2)->transfers().empty());
    EXPECT_TRUE(desk->monitor(3)->transfers().empty());
}

TEST_F(BridgeTest, ReadSendsGetRequestWaitsFortyMillisecondsAndDecodes) {
    auto bridge = makeBridge();
    const auto value = bridge->readDDC(0, VCPCode::brightness);
    ASSERT_TRUE(value);
    // The value holds the control code, the current setting and the maximum, here 60 of 100.
    EXPECT_EQ(*value, (DDCVCPValue{0x10, 60, 100}));
    // The wait lies between the request and the reply read, giving the monitor time to prepare its
    // answer.
    EXPECT_EQ(sleeper().sleeps(), (std::vector<platform::Duration>{40ms}));
    const auto transfers = desk->monitor(2)->transfers();
    ASSERT_EQ(transfers.size(), 2u);
    // A request has two data bytes, hence 0x82, and the same checksum rule as a write: 0x6E ^ 0x51
    // ^ 0x82 ^ 0x01 ^ 0x10 = 0xAC.
    EXPECT_EQ(transfers[0], (SimDDCMonitor::Transfer{true, 0x37, 0x51, Bytes{0x82, 0x01, 0x10, 0xAC}, 0}));
    EXPECT_FALSE(transfers[1].isWrite);
    EXPECT_EQ(transfers[1].chipAddress, 0x37u);
    EXPECT_EQ(transfers[1].bytes.size(), 12u);
    EXPECT_TRUE(lines().empty());
}

TEST_F(BridgeTest, ReadFailuresGiveOneDebugLineAndNoRetry) {
    auto bridge = makeBridge();
    auto monitor = desk->monitor(2);

    // Here the transfer itself succeeds and only the decoding refuses the reply, so the line
    // speaks of the format and has no status.
    monitor->corruptNextReplies(1);
    EXPECT_FALSE(bridge->readDDC(0, VCPCode::brightness));
    EXPECT_EQ(monitor->acceptedRequests().size(), 1u); // no second request

    // The same single failure that writeDDC recovers from ends a read at once.
    monitor->failNextWrites(1);
    EXPECT_FALSE(bridge->readDDC(0, VCPCode::contrast));
    monitor->failNextReads(1, 6);
    EXPECT_FALSE(bridge->readDDC(0, VCPCode::contrast));
    // A silent monitor is noticed only when its reply is decoded, so it gives the same message as
    // a corrupted reply and not a failed transfer.
    monitor->setSilent(true);
    EXPECT_FALSE(bridge->readDDC(0, VCPCode::audioVolume));

    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "DEBUG ddc DDC reply checksum/format invalid on externalIndex=0 VCP=0x10",
                  "DEBUG ddc DDC read request write failed on externalIndex=0 VCP=0x12 status=0x00000005",
                  "DEBUG ddc DDC read reply failed on externalIndex=0 VCP=0x12 status=0x00000006",
                  "DEBUG ddc DDC reply checksum/format invalid on externalIndex=0 VCP=0x62"}));
    // The failed request write returned before its wait.
    EXPECT_EQ(sleeper().sleeps(), (std::vector<platform::Duration>{40ms, 40ms, 40ms}));
    // A read of an empty slot is silent.
    logger().clear();
    EXPECT_FALSE(bridge->readDDC(2, VCPCode::brightness));
    EXPECT_TRUE(lines().empty());
}

TEST_F(BridgeTest, BrightnessReadBackAndProbe) {
    auto bridge = makeBridge();
    EXPECT_DOUBLE_EQ(*bridge->readDDCBrightness(0), 0.6);
    // A maximum of 0 must not be divided by; the result is a real 0.0, not an empty optional,
    // which would not compare equal.
    desk->monitor(3)->setControl(0x10, {30, 0});
    EXPECT_EQ(bridge->readDDCBrightness(1), 0.0);

    sleeper().clear();
    logger().clear();
    const auto report = bridge->probeDDC(0);
    EXPECT_TRUE(report.hasChannel);
    EXPECT_EQ(report.brightnessValue, (DDCVCPValue{0x10, 60, 100}));
    EXPECT_EQ(report.contrastValue, (DDCVCPValue{0x12, 75, 100}));
    EXPECT_EQ(report.volumeValue, (DDCVCPValue{0x62, 30, 100}));
    EXPECT_EQ(report.inputValue, (DDCVCPValue{0x60, 15, 18}));
    // Four controls are read one after another, each with its own 40 ms wait, so a probe blocks
    // for at least 160 ms.
    EXPECT_EQ(sleeper().sleeps().size(), 4u);
    ASSERT_EQ(lines().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the line open.
    EXPECT_EQ(lines()[0].rfind("INFO ddc DDC probe externalIndex=0: ", 0), 0u);

    const auto none = bridge->probeDDC(2);
    EXPECT_EQ(none, DDCProbeReport{});
}

TEST_F(BridgeTest, MuteAndStandbyValues) {
    struct Case {
        bool isMute;
        bool on;
        std::uint8_t code;
        std::uint8_t value;
        std::string line;
    };
    // Off is not sent as 0: unmuting sends 2 and leaving standby sends 1.
    const Case cases[] = {
        {true, true, 0x8D, 1, "INFO ddc DDC mute externalIndex=0 muted=true ok=true"},
        {true, false, 0x8D, 2, "INFO ddc DDC mute externalIndex=0 muted=false ok=true"},
        {false, true, 0xD6, 4, "INFO ddc DDC powerStandby externalIndex=0 standby=true ok=true"},
        {false, false, 0xD6, 1, "INFO ddc DDC powerStandby externalIndex=0 standby=false ok=true"},
    };
    auto bridge = makeBridge();
    for (const auto& c : cases) {
        logger().clear();
        // The monitor keeps its records between cases, so without this the request count would
        // grow past 1.
        desk->monitor(2)->clearRecords();
        EXPECT_TRUE(c.isMute ? bridge->writeDDCMute(0, c.on) : bridge->writeDDCPowerStandby(0, c.on));
        const auto sent = desk->monitor(2)->acceptedRequests();
        ASSERT_EQ(sent.size(), 1u);
        // Byte 2 of the frame is the control code and byte 4 the low byte of the value; byte 3,
        // the high byte, is zero for such small values.
        EXPECT_EQ(sent[0][2], c.code);
        EXPECT_EQ(sent[0][4], c.value);
        EXPECT_EQ(lines(), std::vector<std::string>{c.line});
    }
    // The line is written whatever the result.
    logger().clear();
    EXPECT_FALSE(bridge->writeDDCMute(2, true));
    // Only the last line is compared, because the skipped write logs its own warning before the
    // result.
    EXPECT_EQ(lines().back(), "INFO ddc DDC mute externalIndex=2 muted=true ok=false");
}

TEST_F(BridgeTest, RGBGainsAreClampedAndAnySuccessCounts) {
    auto bridge = makeBridge();
    // The gains are limited to 0 to 1 and sent as percentages in the order red, green, blue: 1.2
    // gives 100, 0.5 gives 50 and -0.1 gives 0.
    EXPECT_TRUE(bridge->writeDDCRGBGains(0, {1.2, 0.5, -0.1}));
    const auto sent = desk->monitor(2)->acceptedRequests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], (Bytes{0x84, 0x03, 0x16, 0x00, 100, static_cast<std::uint8_t>(0xB8 ^ 0x16 ^ 100)}));
    EXPECT_EQ(sent[1][2], 0x18);
    EXPECT_EQ(sent[1][4], 50);
    EXPECT_EQ(sent[2][2], 0x1A);
    EXPECT_EQ(sent[2][4], 0);

    desk->monitor(2)->failNextWrites(4); // red and green fail both attempts, blue goes through
    EXPECT_TRUE(bridge->writeDDCRGBGains(0, {0.9, 0.9, 0.9}));
    // Three gains with two attempts each use up all six failures, so no gain gets through and the
    // result is false.
    desk->monitor(2)->failNextWrites(6);
    EXPECT_FALSE(bridge->writeDDCRGBGains(0, {0.9, 0.9, 0.9}));
}

// The range is 0.05 to 1: 0.01 is raised to the floor, so the panel cannot be turned fully dark
// from here, and 1.4 is lowered to 1.
TEST_F(BridgeTest, BuiltInBrightnessIsClamped) {
    auto bridge = makeBridge();
    EXPECT_TRUE(bridge->writeInternalBrightness(1, 0.01));
    EXPECT_TRUE(bridge->writeInternalBrightness(1, 1.4));
    EXPECT_TRUE(bridge->writeInternalBrightness(1, 0.6));
    EXPECT_EQ(desk->backlightWrites(),
              (std::vector<std::pair<platform::DisplayID, float>>{{1, 0.05f}, {1, 1.0f}, {1, 0.6f}}));
    desk->setBacklightLevel(1, 0.01f);
    // The floor holds for reading too, and it is applied in double precision: 0.05f widened to a
    // double would be too far off for this comparison.
    EXPECT_DOUBLE_EQ(*bridge->readInternalBrightness(1), 0.05);
    EXPECT_FALSE(bridge->readInternalBrightness(2)); // no backlight there

    SimDesk::Failures failures;
    failures.backlightWriteStatus = -7;
    desk->setFailures(failures);
    logger().clear();
    EXPECT_FALSE(bridge->writeInternalBrightness(1, 0.5));
    // This status is logged as a signed decimal, unlike the hex statuses of the DDC/CI lines.
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "WARN ddc Backlight brightness write failed for display 1 (status=-7)"}));
}

TEST_F(BridgeTest, NearNeutralGammaSetsIdentityWithoutLogging) {
    auto bridge = makeBridge();
    // The neutral point is 1, 0.75, 6500 and neutral gains. Each argument here is slightly off it,
    // and such small differences must still give the plain ramp.
    EXPECT_TRUE(bridge->applyGamma(2, 0.996, 0.755, 6510, {1, 1, 0.997}));
    ASSERT_EQ(desk->gammaCalls().size(), 1u);
    const auto identity = desk->gammaCalls()[0];
    ASSERT_EQ(identity.red.size(), 256u);
    // Steps of 51 sample six entries including both ends, 0 and 255, where the ramp must be
    // exactly 0 and 1 within rounding.
    for (std::size_t i = 0; i < 256; i += 51) {
        EXPECT_NEAR(identity.red[i], i / 255.0, 1e-6) << i;
        EXPECT_NEAR(identity.blue[i], i / 255.0, 1e-6) << i;
    }

    // Only the third argument leaves the neutral point, 1.0 instead of 0.75, and that alone must
    // produce a different ramp.
    EXPECT_TRUE(bridge->applyGamma(2, 1, 1.0, 6500, RGBCalibration::neutral));
    ASSERT_EQ(desk->gammaCalls().size(), 2u);
    EXPECT_NE(desk->gammaCalls()[1].red, identity.red);

    // A reset sends the same ramp as near-neutral settings do.
    EXPECT_TRUE(bridge->resetGammaForDisplay(3));
    EXPECT_EQ(desk->gammaCalls()[2].green, identity.green);

    SimDesk::Failures failures;
    failures.gammaStatus = 1001;
    desk->setFailures(failures);
    EXPECT_FALSE(bridge->applyGamma(2, 1, 0.75, 6500, RGBCalibration::neutral)); // silent
    EXPECT_TRUE(lines().empty());
    // The same failure is logged once the settings are away from neutral; the caller gets false in
    // both cases.
    EXPECT_FALSE(bridge->applyGamma(2, 0.5, 0.75, 6500, RGBCalibration::neutral));
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "WARN gamma Setting the gamma ramps failed for display 2 (error=1001)"}));
}

TEST_F(BridgeTest, RestoreAllSystemColor) {
    auto bridge = makeBridge();
    bridge->restoreAllSystemColorSync();
    // One restore call serves the whole desk; it is not repeated for each display.
    EXPECT_EQ(desk->restoreCount(), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"INFO gamma Restored all system gamma tables"}));
}

} // namespace
