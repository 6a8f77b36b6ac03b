// The simulated desk itself: monitors that speak DDC/CI byte by byte, scenarios, the mode
// transaction, events and virtual displays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Platform/Sim/SimDesk.hpp"
#include "Support/TestEnvironment.hpp"

using namespace platform;
using namespace platform::sim;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The buffer is prefilled with 0xEE, so bytes the monitor leaves unwritten would show up in a
// comparison.
Bytes readReply(SimDDCMonitor& monitor) {
    Bytes buffer(12, 0xEE);
    EXPECT_EQ(monitor.readI2C(0x37, 0, buffer), 0);
    return buffer;
}

TEST(SimDDCMonitor, AnswersGetVCPWithAChecksummedReply) {
    SimDDCMonitor monitor({{0x10, {50, 100}}});
    // The first byte is 0x80 plus the two payload bytes that follow. The checksum XORs the write
    // address 0x6E, the sub-address 0x51 and the frame: 0x6E ^ 0x51 ^ 0x82 ^ 0x01 ^ 0x10 = 0xAC.
    ASSERT_EQ(monitor.writeI2C(0x37, 0x51, Bytes{0x82, 0x01, 0x10, 0xAC}), 0);
    // The reply carries the maximum before the current value, the reverse of the table entry:
    // 0x0064 is 100 and 0x0032 is 50. Its checksum 0xF2 is the XOR of 0x50 and the ten bytes
    // before it; the twelfth byte is padding.
    EXPECT_EQ(readReply(monitor),
              (Bytes{0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32, 0xF2, 0x00}));
    // The reply is handed out once; then the bus gives the null message.
    EXPECT_EQ(readReply(monitor), (Bytes{0x6E, 0x80, 0xBE, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // An unsupported code is answered with a non-zero result code.
    ASSERT_EQ(monitor.writeI2C(0x37, 0x51, Bytes{0x82, 0x01, 0x62, static_cast<std::uint8_t>(0xBC ^ 0x62)}),
              0);
    // Byte 3 is the result code, which was 0x00 in the reply for the supported code above.
    EXPECT_EQ(readReply(monitor)[3], 0x01);
}

TEST(SimDDCMonitor, SetVCPChangesTheTableAndBadFramesAreIgnored) {
    SimDDCMonitor monitor;
    // Sets control 0x10 to 0x0032, which is 50. The checksum is 0x6E ^ 0x51 ^ 0x84 ^ 0x03 ^ 0x10 ^
    // 0x00 ^ 0x32 = 0x9A.
    EXPECT_EQ(monitor.writeI2C(0x37, 0x51, Bytes{0x84, 0x03, 0x10, 0x00, 0x32, 0x9A}), 0);
    EXPECT_EQ(monitor.control(0x10)->current, 50);

    struct Case {
        const char* name;
        std::uint32_t chip, address;
        Bytes frame;
        std::int32_t status;
    };
    // Each frame asks for 0x14, which is 20, so a control still at 50 shows that none took effect.
    // Each has one thing wrong: the length case carries a checksum that matches its bad length
    // byte (0xBD), so the checksum can't be what rejects it. The bus still reports success for a
    // malformed frame; only the wrong chip address gives an error status.
    const Case bad[] = {
        {"checksum", 0x37, 0x51, {0x84, 0x03, 0x10, 0x00, 0x14, 0x9B}, 0},
        {"length byte", 0x37, 0x51, {0x85, 0x03, 0x10, 0x00, 0x14, 0xBD}, 0},
        {"sub-address", 0x37, 0x50, {0x84, 0x03, 0x10, 0x00, 0x14, 0xBC}, 0},
        {"chip address", 0x50, 0x51, {0x84, 0x03, 0x10, 0x00, 0x14, 0xBC}, SimDDCMonitor::kStatusNoDevice},
    };
    for (const auto& c : bad)
        EXPECT_EQ(monitor.writeI2C(c.chip, c.address, c.frame), c.status) << c.name;
    EXPECT_EQ(monitor.control(0x10)->current, 50);
    // The wrong chip address is not counted as a rejected frame, since it never reached this
    // monitor's protocol. The transfer log does hold it: one good write plus four bad ones makes
    // five.
    EXPECT_EQ(monitor.rejectedFrameCount(), 3);
    EXPECT_EQ(monitor.acceptedRequests().size(), 1u);
    EXPECT_EQ(monitor.transfers().size(), 5u);
}

TEST(SimDDCMonitor, ScriptedFaults) {
    SimDDCMonitor monitor({{0x10, {50, 100}}});
    const Bytes request{0x82, 0x01, 0x10, 0xAC};

    // The statuses are used up one per write, in order. The two failed writes produce no reply, so
    // the corruption is still waiting for the third one.
    monitor.failNextWrites({7, 9});
    monitor.corruptNextReplies(1);
    EXPECT_EQ(monitor.writeI2C(0x37, 0x51, request), 7);
    EXPECT_EQ(monitor.writeI2C(0x37, 0x51, request), 9);
    EXPECT_EQ(monitor.writeI2C(0x37, 0x51, request), 0);
    const auto corrupted = readReply(monitor);
    // Byte 10 is the checksum, which would be 0xF2 for a current value of 50 and a maximum of 100.
    EXPECT_EQ(corrupted[10], 0xF2 ^ 0xFF);

    monitor.writeI2C(0x37, 0x51, request);
    monitor.failNextReads(1);
    Bytes buffer(12);
    EXPECT_EQ(monitor.readI2C(0x37, 0, buffer), SimDDCMonitor::kStatusIOError);

    monitor.setSilent(true);
    monitor.writeI2C(0x37, 0x51, request);
    // A silent monitor does not fail the read: readReply still expects status 0, and the length
    // byte 0x80 marks the null message with no payload.
    EXPECT_EQ(readReply(monitor)[1], 0x80);
}

TEST(SimScenario, BuiltInDeskAndChannelAlignment) {
    auto desk = SimDesk::create();
    EXPECT_EQ(desk->displayIDs(), (std::vector<DisplayID>{1, 2, 3, 4}));
    EXPECT_TRUE(desk->properties(1).isBuiltin);
    EXPECT_TRUE(desk->properties(1).isMain);
    EXPECT_FALSE(desk->properties(2).isMain);
    EXPECT_EQ(desk->brightness(1).status, 0);

    // The records follow the order of the displays. Comparing channel pointers proves that each
    // record leads to that display's own monitor object and not to an equal one.
    const auto records = desk->matchServices();
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 4u);
    EXPECT_EQ((*records)[0].location, "Embedded");
    EXPECT_EQ((*records)[1].channel, desk->monitor(2));
    EXPECT_EQ((*records)[2].channel, desk->monitor(3));
    EXPECT_EQ((*records)[3].channel, nullptr); // the projector keeps its place without a bus
    EXPECT_EQ((*records)[3].display, DisplayID{4});

    // A panel made without a location still marks its bus, so it takes no external slot.
    auto scenario = SimScenario::builtInDefault();
    // The lower-case result tells the fallback apart from the "Embedded" that the scenario itself
    // supplies.
    scenario.displays[0].ddcLocation.reset();
    EXPECT_EQ(SimDesk::create(scenario)->matchServices()->front().location, "embedded");
}

TEST(SimScenario, ReadsJSONFilesAndRefusesBrokenOnes) {
    std::string error;
    auto scenario = SimScenario::fromFile(
        std::string(ZELK_SOURCE_DIR) + "/resources/scenarios/dual-monitor-desk.json", &error);
    ASSERT_TRUE(scenario) << error;
    ASSERT_EQ(scenario->displays.size(), 3u);
    const auto& left = scenario->displays[1];
    EXPECT_EQ(left.name, "Left Monitor");
    EXPECT_TRUE(left.ddc);
    EXPECT_EQ(left.vcp.at(0x10), (SimDDCMonitor::Control{35, 100}));
    EXPECT_EQ(left.modes[0].pixelWidth, 2560);
    EXPECT_EQ(scenario->displays[0].ddcLocation, "embedded");
    // A name missing from the file stays unset and is not filled with a default.
    EXPECT_FALSE(scenario->displays[2].name);

    auto desk = SimDesk::create(*scenario);
    EXPECT_TRUE(desk->properties(1).isMain); // at the origin
    EXPECT_FALSE(desk->properties(20).isMain);
    EXPECT_EQ(desk->monitor(20)->control(0x10)->current, 35);

    // Apart from the first, these texts are valid JSON with wrong content. The last lists one
    // mode, so index 0 is the only one in range and 3 must be refused.
    const std::pair<const char*, const char*> broken[] = {
        {"not JSON", "{"},
        {"no id", R"({"displays":[{"name":"A"}]})"},
        {"id twice", R"({"displays":[{"id":1},{"id":1}]})"},
        {"wrong type", R"({"displays":[{"id":1,"builtin":"yes"}]})"},
        {"current mode out of range",
         R"({"displays":[{"id":1,"modes":[{"width":800,"height":600}],"currentMode":3}]})"},
    };
    for (const auto& [name, text] : broken)
        EXPECT_FALSE(SimScenario::fromJSONText(text)) << name;
}

TEST(SimScenario, EnvironmentNamesTheFile) {
    const auto folder = zelk::test::makeTempFolder("scenario");
    const auto file = folder / "one.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read below.
    std::ofstream(file) << R"({"displays":[{"id":9,"modes":[{"width":1024,"height":768}]}]})";
    ::setenv("ZELK_SIM_SCENARIO", file.c_str(), 1);
    EXPECT_EQ(SimScenario::fromEnvironment().displays.at(0).id, 9u);
    ::setenv("ZELK_SIM_SCENARIO", (folder / "missing.json").c_str(), 1);
    // A path that cannot be read falls back to a usable desk instead of failing.
    EXPECT_EQ(SimScenario::fromEnvironment().displays.size(), 4u); // the built-in desk
    ::unsetenv("ZELK_SIM_SCENARIO");
}

TEST(SimDesk, ConfigurationTransaction) {
    auto desk = SimDesk::create();
    // Queued delivery holds events back until they are asked for, so the test can inspect them
    // before a callback sees them.
    desk->setEventDelivery(SimDesk::EventDelivery::queued);
    const auto modes = *desk->allModes(3);

    auto abandoned = desk->beginConfiguration();
    EXPECT_EQ(abandoned->configureMode(3, modes[1]), 0);
    // Destroying a transaction that was never completed discards the mode it had staged.
    abandoned.reset();
    EXPECT_EQ(desk->currentMode(3), modes[0]);

    auto transaction = desk->beginConfiguration();
    // A refused mode does not spoil the transaction: the next call can still stage a valid one and
    // complete it.
    EXPECT_EQ(transaction->configureMode(3, simMode(999, 999, 60)), kDisplayIllegalArgument);
    EXPECT_EQ(transaction->configureMode(3, modes[1]), 0);
    EXPECT_EQ(transaction->complete(DisplayConfigureOption::permanently), 0);
    // A transaction can be completed once; a second attempt fails and leaves the applied mode
    // alone.
    EXPECT_EQ(transaction->complete(DisplayConfigureOption::permanently), kDisplayFailure);
    EXPECT_EQ(desk->currentMode(3), modes[1]);
    EXPECT_EQ(desk->properties(3).bounds.height, 1080);
    // Both events belong to the completed transaction, so the abandoned one queued none.
    EXPECT_EQ(desk->pendingEvents(), (std::vector<std::pair<DisplayID, std::uint32_t>>{{3, 0x1}, {3, 0x8}}));

    std::vector<std::pair<DisplayID, std::uint32_t>> seen;
    auto registration =
        desk->registerCallback([&](DisplayID d, std::uint32_t f) { seen.emplace_back(d, f); });
    // Callbacks are looked up at delivery, so one registered after the change still receives both
    // queued events.
    EXPECT_EQ(desk->deliverPendingEvents(), 2u);
    EXPECT_EQ(seen.size(), 2u);
    desk->removeCallback(registration.token);
    desk->fireReconfiguration(3, 0x2);
    desk->deliverPendingEvents();
    EXPECT_EQ(seen.size(), 2u);
}

TEST(SimDesk, VirtualDisplayJoinsTheListOnlyWhileItLives) {
    auto desk = SimDesk::create();
    desk->setEventDelivery(SimDesk::EventDelivery::queued);
    auto descriptor = *desk->makeDescriptor();
    descriptor.name = "Virtual";
    descriptor.vendorID = 0x5A45;
    auto display = desk->makeDisplay(descriptor);
    ASSERT_TRUE(display);
    EXPECT_EQ(desk->displayIDs().size(), 4u); // not before its settings are applied

    VirtualDisplaySettings settings{true, {{1920, 1080, 60}, {3840, 2160, 60}}};
    ASSERT_TRUE(display->applySettings(settings));
    const auto id = display->displayID();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(desk->displayIDs().back(), id);
    EXPECT_EQ(desk->properties(id).vendorNumber, 0x5A45u);
    EXPECT_EQ(desk->properties(id).bounds.x, 5992 + 1920);
    const auto current = desk->currentMode(id);
    EXPECT_EQ(current->width, 1920);
    EXPECT_EQ(current->pixelWidth, 3840); // starts at scale 2
    const auto records = *desk->matchServices();
    // The virtual display gets a record like the others, but with no channel because it has no DDC
    // bus.
    EXPECT_EQ(records.back().channel, nullptr);

    // The display object owns its place in the list, so destroying it is what takes the display
    // away.
    display.reset();
    EXPECT_EQ(desk->displayIDs().size(), 4u);
    // Joining and leaving each queue a pair that starts with 0x1. Creating the display without
    // settings queued nothing.
    EXPECT_EQ(desk->pendingEvents(), (std::vector<std::pair<DisplayID, std::uint32_t>>{
                                         {id, 0x1}, {id, 0x110}, {id, 0x1}, {id, 0x220}}));
    EXPECT_EQ(desk->liveVirtualDisplayCount(), 0u);
}

} // namespace
