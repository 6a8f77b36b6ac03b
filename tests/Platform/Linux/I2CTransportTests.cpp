/*
 * Checks I2CDDCTransport, and the DisplayHardwareBridge on top of it, without hardware. A Desk
 * supplies a temporary folder laid out like /sys/class/drm, a device folder and a FakeI2C that
 * records system calls. matchServices pairs outputs with the connectors' buses and returns a
 * record per external output, whose channel is null where no bus could be claimed. Tests set up
 * the desk, match, then compare the recorded calls with the expected ones; the bridge tests go one
 * layer up, through readDDC and writeDDC.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <linux/i2c-dev.h>
#include <map>
#include <set>
#include <tuple>

#include "Platform/Linux/I2CTransport.hpp"
#include "Platform/Linux/SysfsBacklight.hpp"
#include "Platform/Sim/ManualExecutor.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkDisplayCore/Services/DisplayHardwareBridge.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"

using namespace platform::native;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stands in for the kernel: records every call on device nodes and answers as scripted.
class FakeI2C : public I2CSystemCalls {
public:
    // The path is recorded before the scripted error is looked at, so refused opens show up in
    // opened too. Descriptors count up from 100.
    int open(const std::string& path, int) override {
        opened.push_back(path);
        if (openErrno)
            return fail(openErrno);
        paths[nextFd] = path;
        return nextFd++;
    }
    // paths turns the descriptor back into a device path, because tests mark buses as busy by
    // path. EBUSY is what the kernel answers to I2C_SLAVE when a driver holds the address.
    int ioctl(int fd, unsigned long request, unsigned long argument) override {
        ioctls.push_back({paths[fd], request, argument});
        if (busyPaths.contains(paths[fd]))
            return fail(EBUSY);
        return 0;
    }
    long read(int, void* buffer, std::size_t count) override {
        readSizes.push_back(count);
        if (readErrno)
            return fail(readErrno);
        // The whole buffer is filled, with zeros after the reply; replyLength shortens just the
        // returned count. An 11-byte reply read into 12 bytes thus ends in one zero and still
        // returns 12.
        std::memset(buffer, 0, count);
        if (!reply.empty())
            std::memcpy(buffer, reply.data(), std::min(count, reply.size()));
        return static_cast<long>(std::min(count, replyLength.value_or(count)));
    }
    long write(int, const void* buffer, std::size_t count) override {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        writes.emplace_back(bytes, bytes + count);
        // One entry is taken per write, from the front; 0 lets that write succeed, and so does an
        // empty queue. {ETIMEDOUT, ETIMEDOUT} fails two writes and lets a third through.
        if (!writeErrnos.empty()) {
            const int error = writeErrnos.front();
            writeErrnos.erase(writeErrnos.begin());
            if (error)
                return fail(error);
        }
        return static_cast<long>(count);
    }
    int close(int fd) override {
        closed.insert(fd);
        return 0;
    }

    struct Ioctl {
        std::string path;
        unsigned long request;
        unsigned long argument;
    };
    std::vector<std::string> opened;
    std::vector<Ioctl> ioctls;
    std::vector<Bytes> writes;
    std::vector<std::size_t> readSizes;
    std::set<int> closed;
    std::map<int, std::string> paths;
    std::set<std::string> busyPaths;
    int openErrno = 0, readErrno = 0;
    std::vector<int> writeErrnos;
    Bytes reply;
    std::optional<std::size_t> replyLength;
    int nextFd = 100;

private:
    static int fail(int error) {
        errno = error;
        return -1;
    }
};

// Blocks from different product values differ in byte 10 alone, and equal values give identical
// blocks, which is how a test makes two monitors that cannot be told apart.
Bytes edid(std::uint8_t product) {
    Bytes bytes(128, 0);
    const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), bytes.begin());
    bytes[8] = 0x69;
    bytes[9] = 0x8B;
    bytes[10] = product;
    return bytes;
}

// A /sys/class/drm look-alike: connectors with status, edid and a "ddc" link.
class DrmTree {
public:
    DrmTree() : root_(zelk::test::makeTempFolder("drm")) {
        fs::create_directories(root_ / "card0");
        fs::create_directories(root_ / "renderD128");
        std::ofstream(root_ / "version") << "drm 1.1.0\n";
    }
    // Empty ddcTarget leaves out the link and empty data the edid file, so a test can leave either
    // unknown. The link may point nowhere, as create_symlink does not check its target; the tests
    // expect the bus named by the target's last part, such as i2c-5.
    void connector(const std::string& entry, bool connected, const std::string& ddcTarget,
                   const Bytes& data = {}) {
        const auto folder = root_ / entry;
        fs::create_directories(folder);
        std::ofstream(folder / "status") << (connected ? "connected" : "disconnected") << "\n";
        if (!ddcTarget.empty())
            fs::create_symlink(ddcTarget, folder / "ddc");
        if (!data.empty())
            std::ofstream(folder / "edid", std::ios::binary)
                .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

// Must outlive the transports it makes, since their activeOutputs callback holds this. The
// callback copies outputs when it is called, so a test may still change the list after
// transport(). Several transports share one FakeI2C, so their records add up.
struct Desk {
    DrmTree drm;
    fs::path dev = zelk::test::makeTempFolder("dev");
    std::shared_ptr<FakeI2C> calls = std::make_shared<FakeI2C>();
    std::vector<ActiveOutput> outputs;

    std::shared_ptr<I2CDDCTransport> transport() {
        I2CDDCTransport::Config config;
        config.drmRoot = drm.root();
        config.devRoot = dev;
        config.calls = calls;
        config.activeOutputs = [this] { return std::optional(outputs); };
        return std::make_shared<I2CDDCTransport>(std::move(config));
    }
    std::string devPath(const std::string& name) const { return (dev / name).string(); }
};

// A laptop with an external monitor on DP-1, a monitor on DP-2 that the X driver calls
// "DisplayPort-1" (found by EDID), an output with no connector, and connectors that must not be
// opened: the panel's, a disconnected one and one whose bus link is not an i2c adapter.
void buildLaptopDesk(Desk& desk) {
    desk.drm.connector("card0-eDP-1", true, "../../i2c-1", edid(1));
    desk.drm.connector("card0-DP-1", true, "/sys/devices/pci0000:00/0000:00:02.0/i2c-5", edid(2));
    desk.drm.connector("card0-DP-2", true, "../../i2c-7", edid(3));
    desk.drm.connector("card0-HDMI-A-1", false, "../../i2c-6", edid(4));
    // Output DP-3 is active and has the same EDID, so the bus link alone rules it out: its target
    // ends in "etc", not in an i2c name.
    desk.drm.connector("card0-DP-3", true, "../../../../etc", edid(5));
    desk.outputs = {{10, "eDP-1", true, edid(1)},
                    {11, "DP-1", false, edid(2)},
                    {12, "VIRTUAL1", false, {}},
                    {13, "DisplayPort-1", false, edid(3)},
                    {14, "DP-3", false, edid(5)}};
}

TEST(I2CTransport, ListsExternalDisplaysInOrderAndOpensOnlyTheirDDCBuses) {
    Desk desk;
    buildLaptopDesk(desk);
    const auto records = desk.transport()->matchServices();
    ASSERT_TRUE(records);

    ASSERT_EQ(records->size(), 4u); // the panel is not listed
    EXPECT_EQ((*records)[0].display, 11u);
    EXPECT_TRUE((*records)[0].channel);
    EXPECT_EQ((*records)[1].display, 12u);
    EXPECT_FALSE((*records)[1].channel);
    EXPECT_EQ((*records)[2].display, 13u);
    EXPECT_TRUE((*records)[2].channel);
    EXPECT_EQ((*records)[3].display, 14u);
    EXPECT_FALSE((*records)[3].channel);
    for (const auto& record : *records)
        EXPECT_NE(record.location.value_or(""), "embedded");

    EXPECT_EQ(desk.calls->opened, (std::vector<std::string>{desk.devPath("i2c-5"), desk.devPath("i2c-7")}));
    ASSERT_EQ(desk.calls->ioctls.size(), 2u);
    for (const auto& call : desk.calls->ioctls) {
        // Plain I2C_SLAVE, not I2C_SLAVE_FORCE: it fails if a kernel driver has the address, so
        // the transport cannot talk over that driver.
        EXPECT_EQ(call.request, static_cast<unsigned long>(I2C_SLAVE));
        EXPECT_EQ(call.argument, 0x37u);
    }
}

TEST(I2CTransport, BusesThatCannotBeClaimedOrMatchedGiveEmptySlots) {
    Desk desk;
    desk.drm.connector("card0-DP-1", true, "../../i2c-5", edid(7));
    desk.drm.connector("card0-DP-2", true, "../../i2c-6", edid(7));
    desk.drm.connector("card1-HDMI-A-1", true, "../../i2c-9", edid(8));
    // Two identical monitors under names the kernel does not use: EDID cannot tell them apart.
    desk.outputs = {{21, "DisplayPort-0", false, edid(7)},
                    {22, "DisplayPort-1", false, edid(7)},
                    {23, "HDMI-1", false, edid(8)}};
    desk.calls->busyPaths.insert(desk.devPath("i2c-9")); // a kernel driver holds 0x37
    const auto records = desk.transport()->matchServices();
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 3u);
    // Display 21 could be on i2c-5 or i2c-6, and so could 22. A guess might send one monitor's
    // commands to the other, so both slots stay empty and neither bus is opened.
    EXPECT_FALSE((*records)[0].channel);
    EXPECT_FALSE((*records)[1].channel);
    EXPECT_FALSE((*records)[2].channel);
    // HDMI-1 is the kernel's HDMI-A-1; its bus was opened, refused and closed again.
    EXPECT_EQ(desk.calls->opened, std::vector<std::string>{desk.devPath("i2c-9")});
    EXPECT_EQ(desk.calls->closed, std::set<int>{100});
}

// Connector names repeat across GPUs ("card0-DP-1", "card1-DP-1") and the X driver names the
// second card's outputs its own way ("DP-1-1"): the EDID decides, a name shared by two cards
// never does, and a bus whose EDID disagrees with the output's is never taken.
TEST(I2CTransport, OnTwoGPUsTheEDIDDecidesAndNothingAmbiguousIsPaired) {
    // In the first case output 41 "DP-1" has EDID 0xB and gets card1's i2c-8, although card0 has a
    // DP-1 too. In the last, just one side of each pair lacks an EDID: HDMI-1 has 0xD and its
    // connector none, DP-2 has none and its connector 0xC. Nothing contradicts the name, so it
    // decides.
    struct Case {
        const char* what;
        std::vector<std::tuple<std::string, std::string, Bytes>> connectors; // entry, bus, EDID
        std::vector<ActiveOutput> outputs;
        std::vector<std::optional<std::string>> buses; // per output; nullopt: empty slot
    };
    const Case cases[] = {
        {"EDIDs name the buses although the names point the other way",
         {{"card0-DP-1", "i2c-3", edid(0xA)}, {"card1-DP-1", "i2c-8", edid(0xB)}},
         {{41, "DP-1", false, edid(0xB)}, {42, "DP-1-1", false, edid(0xA)}},
         {"i2c-8", "i2c-3"}},
        {"a name two cards share, with no EDID to decide",
         {{"card0-DP-1", "i2c-3", {}}, {"card1-DP-1", "i2c-8", {}}},
         {{41, "DP-1", false, {}}},
         {std::nullopt}},
        {"the only bus of that name has another monitor's EDID",
         {{"card0-DP-1", "i2c-3", edid(0xA)}},
         {{41, "DP-1", false, edid(0xB)}},
         {std::nullopt}},
        {"a name alone pairs when neither side can show an EDID",
         {{"card0-HDMI-A-1", "i2c-4", {}}, {"card1-DP-2", "i2c-9", edid(0xC)}},
         {{41, "HDMI-1", false, edid(0xD)}, {42, "DP-2", false, {}}},
         {"i2c-4", "i2c-9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Desk desk;
        for (const auto& [entry, bus, data] : c.connectors)
            desk.drm.connector(entry, true, "../../" + bus, data);
        desk.outputs = c.outputs;
        const auto records = desk.transport()->matchServices();
        ASSERT_TRUE(records);
        ASSERT_EQ(records->size(), c.buses.size());
        // Opens follow the order of the outputs, not of the connectors: the first case expects
        // i2c-8 before i2c-3. A bus opened for a rejected pair would fail the comparison.
        std::vector<std::string> expectedOpens;
        for (std::size_t i = 0; i < c.buses.size(); ++i) {
            EXPECT_EQ((*records)[i].channel != nullptr, c.buses[i].has_value()) << i;
            if (c.buses[i])
                expectedOpens.push_back(desk.devPath(*c.buses[i]));
        }
        EXPECT_EQ(desk.calls->opened, expectedOpens);
    }
}

TEST(I2CTransport, NoOutputListMeansNoEnumeration) {
    // The config is filled by position: drmRoot, devRoot, calls, activeOutputs. A callback without
    // a value means the outputs are unknown, and the result then has no value either, instead of
    // an empty list.
    I2CDDCTransport transport({zelk::test::makeTempFolder("drm"), zelk::test::makeTempFolder("dev"),
                               std::make_shared<FakeI2C>(),
                               [] { return std::optional<std::vector<ActiveOutput>>(); }});
    EXPECT_FALSE(transport.matchServices());
}

TEST(I2CTransport, TheBridgeLogsWhichHardwareItFound) {
    Desk desk;
    const auto backlightRoot = zelk::test::makeTempFolder("backlight");
    // Returns the line a new bridge logs on construction, or an empty string if there is none. The
    // logger is shared by the process, so it is cleared first; otherwise the second call could
    // find the first call's line.
    auto symbolsLine = [&] {
        auto& logger = ZelkAppLogger::shared("ZelkDisplay");
        logger.clear();
        DisplayHardwareBridge::Platform platform;
        platform.ddc = desk.transport();
        platform.backlight = std::make_shared<SysfsBacklight>(SysfsBacklight::Config{backlightRoot});
        DisplayHardwareBridge bridge(platform);
        for (const auto& entry : logger.recentEntries(100, ZelkLogLevel::debug))
            if (entry.message.rfind("Loaded display bridge services", 0) == 0)
                return entry.message;
        return std::string();
    };
    // No backlight device and no i2c-dev node: nothing to drive, whatever the objects are.
    EXPECT_EQ(symbolsLine(), "Loaded display bridge services: backlight=false, i2c-dev=false");

    // An empty ordinary file named like a bus is enough for i2c-dev=true. The desk has no outputs
    // in either call, so the line does not depend on matched displays.
    std::ofstream(desk.dev / "i2c-3") << "";
    fs::create_directories(backlightRoot / "intel_backlight");
    std::ofstream(backlightRoot / "intel_backlight" / "type") << "raw\n";
    EXPECT_EQ(symbolsLine(), "Loaded display bridge services: backlight=true, i2c-dev=true");
}

class I2CBridge : public testing::Test {
protected:
    // The panel is left out of the matched records, so index 0 in the tests below is DP-1 on
    // i2c-4, although eDP-1 comes first in outputs.
    void SetUp() override {
        desk.drm.connector("card0-DP-1", true, "../../i2c-4", edid(2));
        desk.outputs = {{31, "eDP-1", true, edid(1)}, {32, "DP-1", false, edid(2)}};
        DisplayHardwareBridge::Platform platform;
        platform.ddc = desk.transport();
        platform.sleeper = sleeper;
        bridge = std::make_unique<DisplayHardwareBridge>(platform);
    }
    Desk desk;
    std::shared_ptr<platform::sim::RecordingSleeper> sleeper =
        std::make_shared<platform::sim::RecordingSleeper>();
    // Declared last so that it is destroyed first, while the desk its transport points back to
    // still exists.
    std::unique_ptr<DisplayHardwareBridge> bridge;
};

TEST_F(I2CBridge, SetVCPPutsTheSubAddressFirstOnTheWire) {
    ASSERT_TRUE(bridge->writeDDC(0, VCPCode::brightness, 50));
    ASSERT_EQ(desk.calls->writes.size(), 1u);
    // 0x51 is the sub-address, 0x84 is 0x80 plus a length of four, then come set (0x03),
    // brightness (0x10) and 50 as 0x00 0x32. The last byte is the XOR of the others and the write
    // address 0x6E, which is 0x37 shifted left: 6E^51^84^03^10^00^32 = 9A.
    EXPECT_EQ(desk.calls->writes[0], (Bytes{0x51, 0x84, 0x03, 0x10, 0x00, 0x32, 0x9A}));
    EXPECT_EQ(desk.calls->ioctls.at(0).argument, 0x37u);
}

TEST_F(I2CBridge, GetVCPReadsTwelveBytesAndDecodesTheReply) {
    // Maximum 0x0064 = 100 and current 0x0032 = 50, high byte first. The closing 0xF2 is the XOR
    // of 0x50 and the bytes before it. These are 11 bytes; FakeI2C fills the twelfth with zero.
    desk.calls->reply = {0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32, 0xF2};
    const auto value = bridge->readDDC(0, VCPCode::brightness);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->currentValue, 50);
    EXPECT_EQ(value->maxValue, 100);
    EXPECT_EQ(desk.calls->writes, std::vector<Bytes>{(Bytes{0x51, 0x82, 0x01, 0x10, 0xAC})});
    EXPECT_EQ(desk.calls->readSizes, std::vector<std::size_t>{12});
}

TEST_F(I2CBridge, ErrnoBecomesTheStatus) {
    auto records = desk.transport()->matchServices();
    auto channel = records->at(0).channel;
    ASSERT_TRUE(channel);
    const std::uint8_t frame[] = {0x84, 0x03, 0x10, 0x00, 0x32, 0x9A};
    std::uint8_t reply[12];

    desk.calls->writeErrnos = {EREMOTEIO};
    EXPECT_EQ(channel->writeI2C(0x37, 0x51, frame), EREMOTEIO);
    desk.calls->readErrno = ENXIO;
    EXPECT_EQ(channel->readI2C(0x37, 0, reply), ENXIO);
    desk.calls->readErrno = 0;
    desk.calls->replyLength = 5; // a short read is an I/O error, not success
    EXPECT_EQ(channel->readI2C(0x37, 0, reply), EIO);

    // The bridge sees the failure as a status and retries once.
    desk.calls->writes.clear();
    // One timeout per attempt. A third attempt would find the queue empty and succeed, so the
    // false result and the two writes together pin the limit.
    desk.calls->writeErrnos = {ETIMEDOUT, ETIMEDOUT};
    EXPECT_FALSE(bridge->writeDDC(0, VCPCode::brightness, 50));
    EXPECT_EQ(desk.calls->writes.size(), 2u);
}

TEST_F(I2CBridge, OnlyTheDDCChipIsEverAddressed) {
    auto channel = desk.transport()->matchServices()->at(0).channel;
    desk.calls->writes.clear();
    const std::uint8_t frame[] = {0x00};
    std::uint8_t buffer[4];
    EXPECT_EQ(channel->writeI2C(0x50, 0x00, frame), EINVAL); // the EDID EEPROM
    EXPECT_EQ(channel->readI2C(0x50, 0, buffer), EINVAL);
    EXPECT_EQ(channel->readI2C(0x37, 0x51, buffer), EINVAL);
    // The refusals must come from the channel itself, before a system call is made. readSizes was
    // not cleared above, so its check also shows that matching read nothing from a bus.
    EXPECT_TRUE(desk.calls->writes.empty());
    EXPECT_TRUE(desk.calls->readSizes.empty());
}

} // namespace
