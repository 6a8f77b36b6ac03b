/*
 * Checks the memory summary from two sides. The plain tests fill a ZelkVirtualMemorySummary by
 * hand and compare its badge text, short token, sums and percentages with worked figures. The
 * fixture tests let ZelkSuiteTelemetryBus build the summary from simulated kernel figures, a
 * published RAM status, or disk images matched against mounted volumes. Each fixture test arranges
 * its status, folders and mounts first and then reads with an explicit time, so the age of a
 * status does not depend on the real clock.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Suite/ZelkSuiteTelemetryBus.hpp"
#include "tests/ZelkKit/Suite/FailingListing.hpp"
#include "tests/ZelkKit/Suite/SuiteTestSupport.hpp"

namespace {
using namespace suite_test;
using namespace std::chrono_literals;

// One summary is filled step by step, so each expectation also shows which earlier part disappears
// or stays. Units are decimal: 750'000 reads 750.0 KB and 999 stays in bytes.
TEST(VirtualMemorySummaryTest, CompactBadgeText) {
    ZelkVirtualMemorySummary s;
    EXPECT_EQ(s.compactBadgeText(), "");
    s.swapTotalBytes = 2'000'000'000;
    // Idle swap is shown as used / total only while it is the sole thing to report.
    EXPECT_EQ(s.compactBadgeText(), "Swap 0 B / 2.00 GB");
    s.activeDiskPoolCount = 1;
    s.diskPoolVirtualBytes = 8'000'000'000;
    // Once a pool is active, swap with 0 bytes used drops out of the badge; it returns below as a
    // plain used amount when it reaches 1.5 GB.
    EXPECT_EQ(s.compactBadgeText(), "Pool 8.00 GB");
    s.swapUsedBytes = 1'500'000'000;
    EXPECT_EQ(s.compactBadgeText(), "Pool 8.00 GB + Swap 1.50 GB");
    s.mountedSparseDiskCount = 2;
    s.sparseDiskVirtualBytes = 750'000;
    s.mountedRAMDiskCount = 1;
    s.ramDiskTotalBytes = 999;
    // The parts come in a fixed order, pool, vDisk, RAMDisk, swap, even though swap was filled in
    // before the two disk kinds.
    EXPECT_EQ(s.compactBadgeText(), "Pool 8.00 GB + vDisk 750.0 KB + RAMDisk 999 B + Swap 1.50 GB");
}

TEST(VirtualMemorySummaryTest, UsageTextAndToken) {
    ZelkVirtualMemorySummary s;
    EXPECT_EQ(s.virtualSpaceUsageText(), "0 B");
    EXPECT_EQ(s.compactVirtualUsedToken(), "0G");
    s.swapTotalBytes = 2'000'000'000;
    s.swapUsedBytes = 500'000'000;
    EXPECT_EQ(s.virtualSpaceUsageText(), "500.0 MB / 2.00 GB");

    // Builds a summary with nothing but swap, so the used and allocated totals are exactly the two
    // arguments.
    const auto token = [](std::int64_t used, std::int64_t allocated) {
        ZelkVirtualMemorySummary t;
        t.swapUsedBytes = used;
        t.swapTotalBytes = allocated;
        return t.compactVirtualUsedToken();
    };
    EXPECT_EQ(token(150'000'000'000, 0), "150G");
    EXPECT_EQ(token(12'340'000'000, 0), "12.3G");
    EXPECT_EQ(token(500'000'000, 0), "500M");
    // With nothing used the token falls back to the allocated amount, so 0 of 2 GB reads 2.0G.
    // When both are 0 it reads 0G, as checked at the top of this test.
    EXPECT_EQ(token(0, 2'000'000'000), "2.0G");
    EXPECT_EQ(token(0, 16'000'000'000), "16G");
}

// The figures are tiny and distinct so that each sum can be checked by hand. Two are out of range
// on purpose: physical use above its total, and negative swap use.
TEST(VirtualMemorySummaryTest, TotalsAndPercentages) {
    ZelkVirtualMemorySummary s;
    s.physicalTotalBytes = 1000;
    s.physicalUsedBytes = 1500;
    s.swapTotalBytes = 100;
    s.swapUsedBytes = -5;
    s.diskPoolVirtualBytes = 10;
    s.diskPoolActualDiskBytes = 4;
    s.sparseDiskVirtualBytes = 20;
    s.sparseDiskActualBytes = 6;
    s.ramDiskTotalBytes = 30;
    // 1500 of 1000 would be 150 percent and is capped at 100; -5 of 100 is raised to 0 on the next
    // line.
    EXPECT_EQ(s.physicalUsedPercent(), 100);
    EXPECT_EQ(s.swapUsedPercent(), 0);
    // 10 + 20 + 30 from pool, sparse disk and RAM disk; adding the swap total of 100 gives the 160
    // below.
    EXPECT_EQ(s.totalZelkRAMVirtualCapacityBytes(), 60);
    EXPECT_EQ(s.totalVirtualAllocatedBytes(), 160);
    // 4 + 6 + 30 - 5: the RAM disk counts with its full size, and the negative swap figure enters
    // the sum as it is. Only the percentages are clamped.
    EXPECT_EQ(s.totalVirtualUsedBytes(), 35);
    EXPECT_EQ(s.totalEffectiveMemoryCapacityBytes(), 1160);
    // 1500 + 35, so the physical use is not cut to its total of 1000 here either.
    EXPECT_EQ(s.totalEffectiveUsedBytes(), 1535);
    EXPECT_DOUBLE_EQ(s.virtualUsedPercent(), 35.0 / 160.0 * 100.0);
    // Byte sizes without any active or mounted count do not make the expansion active, and active
    // swap does not make isAnyVirtualMemoryActive true.
    EXPECT_FALSE(s.isZelkRAMVirtualExpansionActive());
    EXPECT_FALSE(s.isAnyVirtualMemoryActive());
    EXPECT_TRUE(s.isSwapActive());
    // A zero total must give 0 percent instead of a division by zero.
    s.physicalTotalBytes = 0;
    EXPECT_EQ(s.physicalUsedPercent(), 0);
}

// Gives each test a bus on its own temporary folder, a fixed time and known kernel figures.
class MemorySummaryReadTest : public testing::Test {
protected:
    void SetUp() override {
        zelk::test::reinstallServices();
        bus.emplace(zelk::test::makeTempFolder("memory"));
        now = at("2026-03-01T09:30:00Z");
        // In order: physical total and used, compressed, swap total and used, swap encryption,
        // pressure level. Most values differ from those in status(), so a test can tell which
        // source won.
        kernel()->set(
            {16'000'000'000, 9'000'000'000, 500'000'000, 4'000'000'000, 2'000'000'000, false, "warning"});
    }
    ZelkRAMLiveStatus status(zelk::SystemTime when) {
        ZelkRAMLiveStatus s;
        s.timestamp = when;
        // The sender is this test process, which is certainly running, so the status is not taken
        // for an orphan.
        s.senderPID = ::getpid();
        s.physicalTotalBytes = 0;
        s.physicalUsedBytes = 10'000'000'000;
        s.swapTotalBytes = 3'000'000'000;
        s.swapUsedBytes = 1'000'000'000;
        s.swapFileCount = 3;
        s.swapEncrypted = true;
        s.pressureLevel = "elevated";
        s.activeDiskPoolCount = 1;
        s.diskPoolVirtualBytes = 8'000'000'000;
        s.diskPoolNames = {"Main"};
        s.frozenAppCount = 1;
        s.frozenPIDs = {4242};
        return s;
    }
    // Optional so that the bus is built in SetUp, after the services have been reinstalled, and
    // not while the fixture is being constructed.
    std::optional<ZelkSuiteTelemetryBus> bus;
    zelk::SystemTime now;
};

TEST_F(MemorySummaryReadTest, AFreshRAMStatusIsMergedWithTheKernelFigures) {
    // 18 seconds is still fresh; the next test shows that 19 seconds is not.
    bus->publishRAMStatus(status(now - 18s), false);
    const auto s = bus->readVirtualMemorySummary(now);
    EXPECT_TRUE(s.isZelkRAMRunning);
    EXPECT_EQ(s.physicalTotalBytes, 16'000'000'000) << "a status total of 0 keeps the kernel's";
    EXPECT_EQ(s.physicalUsedBytes, 10'000'000'000);
    EXPECT_EQ(s.compressedBytes, 500'000'000);
    // The kernel's 4 GB stands against the 3 GB in the status.
    EXPECT_EQ(s.swapTotalBytes, 4'000'000'000);
    EXPECT_EQ(s.swapUsedBytes, 2'000'000'000) << "the larger of 1 GB and the kernel's 2 GB";
    EXPECT_EQ(s.swapFileCount, 3);
    EXPECT_TRUE(s.swapEncrypted);
    EXPECT_EQ(s.pressureLevel, "elevated");
    EXPECT_EQ(s.diskPoolNames, std::vector<std::string>{"Main"});
    EXPECT_EQ(s.frozenPIDs, std::vector<std::int32_t>{4242});
    EXPECT_EQ(kernel()->readCount(), 1) << "the kernel is asked every time";
}

TEST_F(MemorySummaryReadTest, AStaleOrOrphanedStatusIsIgnored) {
    // One second older than the status accepted above. The summary must then equal the kernel
    // figures alone, with a swap file count of 0 and no pool or frozen entries.
    bus->publishRAMStatus(status(now - 19s), false);
    auto s = bus->readVirtualMemorySummary(now);
    EXPECT_FALSE(s.isZelkRAMRunning);
    EXPECT_EQ(s, (ZelkVirtualMemorySummary{16'000'000'000, 9'000'000'000, 500'000'000, 4'000'000'000,
                                           2'000'000'000, 0, false, "warning"}));

    // The timestamp is current, so only the sender's PID can cause the rejection.
    auto orphan = status(now);
    orphan.senderPID = 999'999;
    bus->publishRAMStatus(orphan, false);
    EXPECT_FALSE(bus->readVirtualMemorySummary(now).isZelkRAMRunning);
}

TEST_F(MemorySummaryReadTest, WithoutTheRAMMemberMountedPoolDisksAreProbed) {
    const auto& folders = *platform::services().folders;
    const auto pools = folders.caches() / "ZelkRAM" / "Pools";
    const auto custom = zelk::test::makeTempFolder("custom pools");
    std::filesystem::create_directories(pools);
    std::filesystem::create_directories(folders.applicationSupport() / "ZelkRAM");
    // The configured path is wrapped in spaces and a JSON newline escape. Omega exists only in
    // that folder, so it is found only if the path is trimmed.
    std::ofstream(folders.applicationSupport() / "ZelkRAM" / "config.json")
        << R"({"customPoolDirectory":"  )" << custom.string() << R"(\n","other":1})";
    // Alpha and Beta should count, the latter showing that the extension is matched regardless of
    // case. Gamma has no mounted volume, Empty has a volume of zero size, Delta has another
    // extension and the last one is hidden.
    for (const char* name : {"Alpha.sparsebundle", "Beta.SPARSEBUNDLE", "Gamma.sparsebundle",
                             "Empty.sparsebundle", "Delta.dmg", ".Hidden.sparsebundle"})
        std::filesystem::create_directories(pools / name);
    // Alpha appears in both folders but must be counted once.
    for (const char* name : {"Alpha.sparsebundle", "Omega.sparsebundle"})
        std::filesystem::create_directories(custom / name);

    // Capacities are total and available bytes. A volume belongs to an image when its last path
    // component is the image name without extension, wherever it is mounted.
    mounts()->mount("/", platform::VolumeCapacity{500, 100});
    mounts()->mount("/media/user/Alpha", platform::VolumeCapacity{1'000'000, 400'000});
    mounts()->mount("/media/user/Beta", platform::VolumeCapacity{2'000'000, 2'500'000});
    mounts()->mount("/media/user/Empty", platform::VolumeCapacity{0, 0});
    mounts()->mount("/media/user/Delta", platform::VolumeCapacity{9, 0});
    mounts()->mount("/run/Omega", platform::VolumeCapacity{3'000'000, 1'000'000});
    mounts()->mount("/run/Hidden", platform::VolumeCapacity{7, 0});

    const auto s = bus->readVirtualMemorySummary(now);
    EXPECT_EQ(s.mountedSparseDiskCount, 3);
    EXPECT_EQ(s.sparseDiskVirtualBytes, 6'000'000);
    // Used is total minus available: 1'000'000 - 400'000 for Alpha and 3'000'000 - 1'000'000 for
    // Omega. Beta reports more available than total and counts as 0, not as -500'000.
    EXPECT_EQ(s.sparseDiskActualBytes, 600'000 + 0 + 2'000'000);
    auto names = s.sparseDiskNames;
    std::sort(names.begin(), names.begin() + 2); // the listing order within one folder is the system's
    // Omega stays outside the sort, so this also checks that the default pool folder is read
    // before the custom one.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "Omega"}));
}

TEST_F(MemorySummaryReadTest, APoolListingThatFailsPartWayKeepsWhatWasFound) {
    const auto pools = platform::services().folders->caches() / "ZelkRAM" / "Pools";
    for (const char* name : {"Alpha.sparsebundle", "Beta.sparsebundle", "Gamma.sparsebundle"})
        std::filesystem::create_directories(pools / name);
    for (const char* name : {"Alpha", "Beta", "Gamma"})
        mounts()->mount(std::string("/media/user/") + name, platform::VolumeCapacity{1'000'000, 400'000});
    // Two entries (images, or "." and ".."), then the error.
    failing_listing::Armed failing(2);
    ZelkVirtualMemorySummary s;
    EXPECT_NO_THROW(s = bus->readVirtualMemorySummary(now));
    // Only an upper bound can be checked, because the two entries delivered before the error may
    // be images or the dot entries.
    EXPECT_LT(s.mountedSparseDiskCount, 3);
    EXPECT_EQ(s.physicalTotalBytes, 16'000'000'000) << "the kernel's figures are still read";
}
} // namespace
