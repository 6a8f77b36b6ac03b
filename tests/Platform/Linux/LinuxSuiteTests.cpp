/*
 * Checks the Linux readers of memory figures, mount points, process presence and desktop entries.
 * ProcKernelMemory and ProcMountTable take a root folder, so tests hand them a fixture or a
 * temporary tree with its own proc files; the sparse-disk test installs such a mount table into
 * the process-wide services. ProcProcessTable is tried on real processes and
 * XdgDesktopApplications on folders named in environment variables, so those tests have to wait
 * for processes or put state back.
 */
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Linux/LinuxSuite.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Suite/ZelkSuiteTelemetryBus.hpp"

namespace {
using platform::KernelMemoryFigures;
using platform::ProcessTable;
using platform::native::ProcKernelMemory;
using platform::native::ProcMountTable;

std::filesystem::path procFixture(const char* name) {
    return zelk::test::fixturesFolder() / "proc" / name;
}

// The stream is a temporary and closes the file before the function returns, so a reader created
// on the next line sees the full text. An existing file is replaced.
void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

TEST(ProcKernelMemoryTest, ReadsALaptopWithEncryptedSwapZswapAndZram) {
    const auto figures = ProcKernelMemory(procFixture("laptop")).read();
    // Compressed: the zswap pool (100000 kB) and the zram device's compressed data.
    EXPECT_EQ(figures.compressedBytes, 100000LL * 1024 + 262144000);
    // Used: anonymous 6000000 + kernel stacks 20000 + page tables 80000 + unreclaimable slab 200000
    // (kB), then the compressed bytes.
    EXPECT_EQ(figures.physicalUsedBytes, 6300000LL * 1024 + 364544000);
    EXPECT_EQ(figures.physicalTotalBytes, 16303412LL * 1024);
    EXPECT_EQ(figures.swapTotalBytes, 8388604LL * 1024);
    EXPECT_EQ(figures.swapUsedBytes, 1048576LL * 1024);
    EXPECT_TRUE(figures.swapEncrypted);
    EXPECT_EQ(figures.pressureLevel, "warning");
}

TEST(ProcKernelMemoryTest, ReadsAServerWithASwapFileAndNoPressureFile) {
    const auto figures = ProcKernelMemory(procFixture("server")).read();
    EXPECT_EQ(figures.physicalTotalBytes, 8000000LL * 1024);
    EXPECT_EQ(figures.physicalUsedBytes, 8000000LL * 1024) << "never more than installed";
    EXPECT_EQ(figures.compressedBytes, 0);
    EXPECT_EQ(figures.swapTotalBytes, 2097148LL * 1024);
    EXPECT_EQ(figures.swapUsedBytes, 524288LL * 1024);
    EXPECT_FALSE(figures.swapEncrypted) << "a swap file is not on a dm-crypt device";
    EXPECT_EQ(figures.pressureLevel, "normal");
}

TEST(ProcKernelMemoryTest, NothingReadableGivesZerosAndNormal) {
    // Compares the whole struct, so its default values, pressureLevel included, must be what a
    // reader with no sources reports.
    EXPECT_EQ(ProcKernelMemory(zelk::test::makeTempFolder("empty-root")).read(), KernelMemoryFigures{});
}

TEST(ProcKernelMemoryTest, PressureThresholds) {
    const auto root = zelk::test::makeTempFolder("psi");
    // The cases sit on the limits of avg10, which belong to the higher level: "some" at 9.99 is
    // normal, at 10.00 warning and at 40.00 critical. "full" at 10.00 is critical by itself, since
    // "some" at 20.00 would give just a warning. Text that cannot be parsed counts as normal.
    const std::pair<const char*, const char*> cases[] = {
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
         "normal"},
        {"some avg10=9.99 avg60=0.00 avg300=0.00 total=0\nfull avg10=9.99 avg60=0.00 avg300=0.00 total=0\n",
         "normal"},
        {"some avg10=10.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.50 avg60=0.00 avg300=0.00 total=0\n",
         "warning"},
        {"some avg10=40.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.50 avg60=0.00 avg300=0.00 total=0\n",
         "critical"},
        {"some avg10=20.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=10.00 avg60=0.00 avg300=0.00 total=0\n",
         "critical"},
        {"garbage\n", "normal"},
    };
    for (const auto& [text, level] : cases) {
        write(root / "proc/pressure/memory", text);
        EXPECT_EQ(ProcKernelMemory(root).read().pressureLevel, level) << text;
    }
}

TEST(ProcMountTableTest, MountPointsComeFromMountinfoWithEscapes) {
    const auto root = zelk::test::makeTempFolder("mounts");
    // The mount point is the fifth field. The kernel writes a space in it as \040, octal for 32,
    // so that the line can be split at spaces; the escape must be decoded after the split. The
    // line with too few fields is skipped.
    write(root / "proc/self/mountinfo",
          "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
          "41 22 0:38 / /media/user/My\\040Disk rw,nosuid shared:20 - hfsplus /dev/sdb1 rw\n"
          "short line\n");
    EXPECT_EQ(ProcMountTable(root).mountPoints(),
              (std::vector<std::filesystem::path>{"/", "/media/user/My Disk"}));
    // The fake table does not list root, so the sizes come from the real file system under the
    // temporary folder. A path that does not exist has no capacity.
    const auto capacity = ProcMountTable(root).capacity(root);
    ASSERT_TRUE(capacity);
    EXPECT_GT(capacity->totalBytes, 0);
    EXPECT_EQ(ProcMountTable(root).capacity(root / "missing"), std::nullopt);
}

// The memory summary's sparse-disk probe against a mount table read from a fake mountinfo: only
// a real mount point counts, never a folder that merely carries the name.
TEST(ProcMountTableTest, SparseDiskProbeCountsOnlyMountedImages) {
    // The services are shared by the process, so they are reset here and again at the end to keep
    // the fake mount table from other tests. A failed EXPECT does not stop the test before that
    // last line.
    zelk::test::reinstallServices();
    const auto root = zelk::test::makeTempFolder("sparse");
    const auto volumes = root / "Volumes";
    std::filesystem::create_directories(volumes / "Work");
    std::filesystem::create_directories(volumes / "Ghost");
    write(root / "proc/self/mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                        "60 22 7:3 / " +
                                            (volumes / "Work").string() +
                                            " rw,nosuid - hfsplus /dev/loop3 rw\n");
    auto services = platform::services();
    services.mounts = std::make_shared<ProcMountTable>(root);
    platform::installServices(services);

    // Work and Ghost both have an image here and a folder in Volumes; they differ in that Work
    // alone has a line in mountinfo. Work.sparsebundle is expected to match the mount point whose
    // last part is Work.
    const auto pools = services.folders->caches() / "ZelkRAM" / "Pools";
    std::filesystem::create_directories(pools / "Work.sparsebundle");
    std::filesystem::create_directories(pools / "Ghost.sparsebundle");

    ZelkSuiteTelemetryBus bus(zelk::test::makeTempFolder("sparse-telemetry"));
    const auto summary = bus.readVirtualMemorySummary(std::chrono::system_clock::now());
    EXPECT_EQ(summary.mountedSparseDiskCount, 1);
    EXPECT_EQ(summary.sparseDiskNames, std::vector<std::string>{"Work"});
    EXPECT_GT(summary.sparseDiskVirtualBytes, 0);
    EXPECT_LE(summary.sparseDiskActualBytes, summary.sparseDiskVirtualBytes);
    zelk::test::reinstallServices();
}

TEST(ProcProcessTableTest, AnEndedProcessIsGoneEvenBeforeItIsReaped) {
    platform::native::ProcProcessTable table;
    EXPECT_EQ(table.presence(::getpid()), ProcessTable::Presence::running);
    // kill() takes 0 and negative numbers as process groups, so passing them on to the kernel
    // could report a group as a running process.
    EXPECT_EQ(table.presence(0), ProcessTable::Presence::gone);
    EXPECT_EQ(table.presence(-4), ProcessTable::Presence::gone);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit skips the exit handlers and stream buffers that the child copied from the test
    // program.
    if (child == 0)
        ::_exit(0);
    // Wait until it has ended but leave it unreaped (a zombie answers signal 0).
    for (int i = 0; i < 200; ++i) {
        // WNOWAIT reports the end without collecting it, so the zombie stays. waitid blocks by
        // itself; the loop just repeats a failed call, up to 200 times, 5 ms apart.
        siginfo_t info{};
        if (::waitid(P_PID, child, &info, WEXITED | WNOWAIT) == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(::kill(child, 0), 0);
    EXPECT_EQ(table.presence(child), ProcessTable::Presence::gone);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(table.presence(child), ProcessTable::Presence::gone);
}

class XdgDesktopApplicationsTest : public testing::Test {
protected:
    void SetUp() override {
        home = zelk::test::makeTempFolder("xdg-home");
        system1 = zelk::test::makeTempFolder("xdg-system1");
        system2 = zelk::test::makeTempFolder("xdg-system2");
        // getenv may return null, which a string cannot be built from, and its text may change
        // with the next setenv, so it is copied first.
        savedHome = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (system1.string() + ":relative/dir:" + system2.string()).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("XDG_DATA_HOME", savedHome.c_str(), 1);
        ::unsetenv("XDG_DATA_DIRS");
    }
    std::filesystem::path home, system1, system2;
    std::string savedHome;
    // Built with the fixture, before SetUp sets the variables, so it has to read them when it is
    // called and not in its constructor.
    platform::native::XdgDesktopApplications apps;
};

TEST_F(XdgDesktopApplicationsTest, TheUserEntryComesBeforeTheSystemOnes) {
    const std::string name = "com.vantelo.zelkram.desktop";
    EXPECT_EQ(apps.installedEntry(name), std::nullopt);
    // Entries are added from the least preferred folder to the most, so each new one must win over
    // those before it.
    write(system2 / "applications" / name, "[Desktop Entry]\n");
    EXPECT_EQ(apps.installedEntry(name), system2 / "applications" / name);
    std::filesystem::create_directories(system1 / "applications");
    // The link's target does not exist, so a check that follows links would miss the entry and
    // fall through to system2.
    std::filesystem::create_symlink("/nonexistent", system1 / "applications" / name);
    EXPECT_EQ(apps.installedEntry(name), system1 / "applications" / name) << "any entry counts";
    write(home / "applications" / name, "[Desktop Entry]\n");
    EXPECT_EQ(apps.installedEntry(name), home / "applications" / name);
    EXPECT_EQ(apps.installedEntry("../" + name), std::nullopt);
}

TEST_F(XdgDesktopApplicationsTest, LaunchStartsTheEntryAndReportsFailures) {
    const auto marker = home / "started";
    const auto entry = home / "applications" / "com.vantelo.zelkkill.desktop";
    write(entry, "[Desktop Entry]\nType=Application\nName=ZelkKill\nExec=touch " + marker.string() + "\n");
    EXPECT_TRUE(apps.launch(entry, true));
    // launch may return before touch has run, so the marker is waited for, up to 500 times 10 ms
    // or about five seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(marker));

    EXPECT_FALSE(apps.launch(home / "applications" / "missing.desktop", true));
    const auto broken = home / "applications" / "broken.desktop";
    // The entry itself is complete, but its program does not exist, and launch has to report that
    // too.
    write(broken, "[Desktop Entry]\nType=Application\nName=Broken\nExec=/nonexistent/program\n");
    EXPECT_FALSE(apps.launch(broken, false));
}
} // namespace
