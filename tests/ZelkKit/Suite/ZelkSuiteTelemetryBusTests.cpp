/*
 * Drives the telemetry bus against a temporary folder: records and tiles are published as files,
 * read back if fresh, and cleared again. Some publishing calls also post a notification, which the
 * tests count through `notifications()`. Watchers hear of posts only once the main executor runs
 * its pending work. The last test needs no bus object, as it checks the geometry that picks a dock
 * target for a dragged window.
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
using Tone = ZelkLiveActivityTile::Tone;

// Each test gets reinstalled services, its own `base` and a fixed `now`. Ages are measured from
// that `now`, not from the real clock, so results do not depend on when the tests run.
class SuiteTelemetryBusTest : public testing::Test {
protected:
    void SetUp() override {
        zelk::test::reinstallServices();
        base = zelk::test::makeTempFolder("telemetry") / "shared";
        bus.emplace(base);
        now = at("2026-03-01T09:30:00Z");
    }
    // The sender is the running test process, so a tile from here can go stale only through
    // `when`.
    ZelkLiveActivityTile tile(ZelkSuiteApp app, std::int64_t priority, zelk::SystemTime when) {
        return ZelkLiveActivityTile::make(app, when, ::getpid(), "t", "t", "m", {}, {}, {}, Tone::neutral,
                                          priority);
    }
    std::filesystem::path base;
    // Optional because the bus takes `base`, which is not known until `SetUp` has run.
    std::optional<ZelkSuiteTelemetryBus> bus;
    zelk::SystemTime now;
};

TEST_F(SuiteTelemetryBusTest, FoldersAndFileNames) {
    EXPECT_EQ(ZelkSuiteTelemetryBus().baseDirectory(),
              platform::services().folders->applicationSupport() / "Vantelo" / "SuiteTelemetry");
    EXPECT_EQ(bus->statusPath(ZelkSuiteApp::zelkRAM), base / "zelkram-live.json");
    EXPECT_EQ(bus->statusPath(ZelkSuiteApp::zelkTask), base / "zelktask-live.json");
    // Not every app has a status file; for those without one the path is empty, and callers have
    // to check it.
    EXPECT_EQ(bus->statusPath(ZelkSuiteApp::zelkNet), std::nullopt);
    EXPECT_EQ(bus->liveTilePath(ZelkSuiteApp::zelkMusic), base / "LiveTiles" / "zelkmusic.json");
}

TEST_F(SuiteTelemetryBusTest, ATileListingThatFailsPartWayKeepsWhatWasRead) {
    for (auto app : {ZelkSuiteApp::zelkMusic, ZelkSuiteApp::zelkTask, ZelkSuiteApp::zelkKill})
        bus->publishLiveTile(tile(app, 1, now), false);
    // Shows that all three tiles are readable, so a lower count later is due to the failing
    // listing.
    ASSERT_EQ(bus->readLiveTiles(now, 60).size(), 3u);
    // Two entries (tiles, or "." and ".."), then the error.
    failing_listing::Armed failing(2);
    std::vector<ZelkLiveActivityTile> tiles;
    EXPECT_NO_THROW(tiles = bus->readLiveTiles(now, 60));
    // Only an upper limit is certain, because the order in which a folder lists its entries is not
    // fixed.
    EXPECT_LT(tiles.size(), 3u);
}

TEST_F(SuiteTelemetryBusTest, PublishAndReadOnlyFreshRecords) {
    // Nothing has been published yet: missing files read as no record and an empty list, not as an
    // error.
    EXPECT_FALSE(bus->readKillStatus(now, 30));
    EXPECT_TRUE(bus->readLiveTiles(now, 30).empty());

    ZelkKillLiveStatus kill{now, ::getpid(), 10, 0, 1, {}, 0, {}, std::nullopt, 0, 3};
    bus->publishKillStatus(kill);
    ZelkMusicLiveStatus music =
        ZelkMusicLiveStatus::make(now, ::getpid(), "a", "b", "c", "d", true, 1, 2, 0.5);
    bus->publishMusicStatus(music, false);
    EXPECT_TRUE(notifications()->posts().empty()) << "Kill never rings; Music was told not to";
    // The same file is fresh 5 s after its timestamp and stale at 11 s with a limit of 10 s.
    // Reading does not depend on when the file was written.
    EXPECT_EQ(bus->readKillStatus(now + 5s, 10), kill);
    EXPECT_FALSE(bus->readKillStatus(now + 11s, 10));
    EXPECT_EQ(bus->readMusicStatus(now, 10), music);

    // The pulse record is dated `now`, so only its vanished sender can make the read fail.
    processes()->set(777, platform::ProcessTable::Presence::gone);
    ZelkPulseLiveStatus pulse;
    pulse.timestamp = now;
    pulse.senderPID = 777;
    bus->publishPulseStatus(pulse);
    EXPECT_FALSE(bus->readPulseStatus(now, 10)) << "its sender is gone";

    bus->publishFocusStatus(ZelkFocusLiveStatus::make(now, ::getpid(), true, false, "pomodoro25", 10, 1500,
                                                      "", {}, {}, {}, false, 0, 0, false, false, 0, 0, 0, 0,
                                                      false));
    // Exactly one post in total: Focus rings without being asked, while the Kill, Music and Pulse
    // publishes before it added none.
    EXPECT_EQ(notifications()->posts(), std::vector<std::string>{"com.vantelo.suite.telemetryUpdated"});
    EXPECT_TRUE(bus->readFocusStatus(now, 10));

    bus->clearStatus(ZelkSuiteApp::zelkKill);
    EXPECT_FALSE(std::filesystem::exists(base / "zelkkill-live.json"));
    // Clearing an app without a status file, or one already cleared, must do nothing, and the
    // files of other apps must stay.
    bus->clearStatus(ZelkSuiteApp::zelkNet);
    bus->clearStatus(ZelkSuiteApp::zelkKill);
    EXPECT_TRUE(std::filesystem::exists(base / "zelkmusic-live.json"));
}

TEST_F(SuiteTelemetryBusTest, ARecordThatCannotBeEncodedKeepsTheOldFileButStillRings) {
    auto mixer = ZelkMixerLiveStatus::make(now, ::getpid(), 0.5, "Out", {});
    bus->publishMixerStatus(mixer);
    // Infinity has no JSON form, so encoding fails before the file is replaced and the read below
    // still finds the first record. The status publish rings even so, which makes two posts.
    auto broken = mixer;
    broken.masterVolume = std::numeric_limits<double>::infinity();
    bus->publishMixerStatus(broken);
    EXPECT_EQ(bus->readMixerStatus(now, 5), mixer);
    EXPECT_EQ(notifications()->posts().size(), 2u);

    auto badTile = tile(ZelkSuiteApp::zelkMixer, 1, now);
    // Tiles follow a different rule from statuses: if encoding fails, there is neither a file nor
    // a post, even with the ring requested.
    badTile.progress = std::nan("");
    bus->publishLiveTile(badTile, true);
    EXPECT_EQ(notifications()->posts().size(), 2u) << "a tile that cannot be encoded is not announced";
    EXPECT_FALSE(std::filesystem::exists(bus->liveTilePath(ZelkSuiteApp::zelkMixer)));
}

TEST_F(SuiteTelemetryBusTest, TilesComeHighestPriorityThenNewestAndSkipWhatIsNotATile) {
    bus->publishLiveTile(tile(ZelkSuiteApp::zelkRAM, 2, now), false);
    bus->publishLiveTile(tile(ZelkSuiteApp::zelkMusic, 5, now - 3s), false);
    // Same priority as Music but two seconds newer, so it must come first. It is also the only
    // tile here that asks to ring.
    bus->publishLiveTile(tile(ZelkSuiteApp::zelkFocus, 5, now - 1s), true);
    EXPECT_EQ(notifications()->posts().size(), 1u);
    const auto tiles = base / "LiveTiles";
    // The decoys below carry priority 9, above every real tile. If the hidden file or the text
    // file were read, it would head the list and the order check would fail.
    std::ofstream(tiles / ".hidden.json") << *tile(ZelkSuiteApp::zelkWall, 9, now).toJSON();
    std::ofstream(tiles / "notes.txt") << *tile(ZelkSuiteApp::zelkWall, 9, now).toJSON();
    std::ofstream(tiles / "broken.json") << "{";
    // A folder can have a matching extension too, so the name alone does not make an entry a tile.
    std::filesystem::create_directory(tiles / "folder.json");
    // Any case of the extension counts, and the content names the member, not the file.
    std::ofstream(tiles / "OTHER.JSON") << *tile(ZelkSuiteApp::zelkRAM, 1, now).toJSON();
    // Stale.
    std::ofstream(tiles / "old.json") << *tile(ZelkSuiteApp::zelkGit, 9, now - 60s).toJSON();

    std::vector<std::pair<std::string, std::int64_t>> order;
    for (const auto& t : bus->readLiveTiles(now, 30))
        order.emplace_back(t.id(), t.priority);
    // ZelkRAM appears twice, with priorities 2 and 1, because two files hold a tile for it; tiles
    // are not merged by app. The priority is compared as well, to tell them apart.
    EXPECT_EQ(order, (std::vector<std::pair<std::string, std::int64_t>>{
                         {"ZelkFocus", 5}, {"ZelkMusic", 5}, {"ZelkRAM", 2}, {"ZelkRAM", 1}}));

    bus->clearLiveTile(ZelkSuiteApp::zelkFocus);
    EXPECT_EQ(bus->readLiveTiles(now, 30).front().app, ZelkSuiteApp::zelkMusic);
}

// Posting only queues the callbacks: `updates` is still 0 until `runPending()`, and then the hover
// targets arrive in the order they were posted.
TEST_F(SuiteTelemetryBusTest, WatchersRunOnTheMainExecutor) {
    int updates = 0;
    std::vector<std::optional<std::string>> hovers;
    const auto a = ZelkSuiteTelemetryBus::observeTelemetryUpdates([&] { ++updates; });
    const auto b =
        ZelkSuiteTelemetryBus::observeFocusDockHover([&](const auto& target) { hovers.push_back(target); });
    bus->publishRAMStatus(ZelkRAMLiveStatus{}, true);
    ZelkSuiteTelemetryBus::postFocusDockHoverTarget(std::nullopt);
    ZelkSuiteTelemetryBus::postFocusDockHoverTarget("mini");
    // Targets match by exact case, so "Mini" is unknown and reaches the watcher as no target, the
    // same as the `std::nullopt` post above.
    ZelkSuiteTelemetryBus::postFocusDockHoverTarget("Mini");
    ZelkSuiteTelemetryBus::postFocusDockHoverTarget("studio");
    EXPECT_EQ(updates, 0);
    executor()->runPending();
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(hovers,
              (std::vector<std::optional<std::string>>{std::nullopt, "mini", std::nullopt, "studio"}));
    // Index 0 is the telemetry post from the RAM status; the first hover post follows it and
    // spells a missing target as "none".
    EXPECT_EQ(notifications()->posts()[1], "com.vantelo.suite.focusDockHover none");
    // The callbacks hold references to `updates` and `hovers`, so they must be removed before
    // those locals go out of scope.
    platform::services().distributedNotifications->removeObserver(a);
    platform::services().distributedNotifications->removeObserver(b);
}

TEST(SuiteDockDropTest, MiniFirstThenStudioByCentreOrOverlap) {
    const auto detect = ZelkSuiteTelemetryBus::detectDockDropTarget;
    const ZelkRect mini{0, 0, 200, 200};
    const ZelkRect studio{1000, 0, 500, 500};
    // The centre (100, 100) lies inside both targets, so the answer shows that mini is tried
    // first.
    EXPECT_EQ(detect({50, 50, 100, 100}, mini, ZelkRect{0, 0, 400, 400}), "mini");
    // 100 x 100, overlapping the studio target by 22 x 100 (centre outside it).
    EXPECT_EQ(detect({922, 0, 100, 100}, mini, studio), "studio");
    // One unit further left the overlap is 21 x 100 = 2100 of 10000, or 21 percent, and no longer
    // enough; 22 percent was.
    EXPECT_EQ(detect({921, 0, 100, 100}, mini, studio), std::nullopt);
    // A dragged rectangle one unit wide matches nothing, although its centre (1100.5, 50) lies
    // inside the studio target.
    EXPECT_EQ(detect({1100, 0, 1, 100}, mini, studio), std::nullopt);
    // An absent target is passed over, and the other one can still match.
    EXPECT_EQ(detect({1100, 0, 100, 100}, std::nullopt, studio), "studio");
    EXPECT_EQ(detect({1100, 0, 100, 100}, mini, std::nullopt), std::nullopt);
    // A negative size is measured on the standardised rectangle.
    EXPECT_EQ(detect({150, 0, -100, 100}, mini, std::nullopt), "mini");
    EXPECT_EQ(detect({50, 50, 100, 100}, ZelkRect{200, 0, -1, 400}, std::nullopt), std::nullopt);
}
} // namespace
