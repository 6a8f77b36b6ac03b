/*
 * Checks when a suite record counts as fresh and how dates and numbers are coded. Freshness needs
 * two things at once: a timestamp within the allowed age of `now`, in either direction, and a
 * sender process that still exists. The fixture tests vary one condition while holding the other
 * true, so a false result has one cause. The coding tests need no services and therefore use plain
 * `TEST`.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Suite/ZelkSuiteCoding.hpp"
#include "ZelkKit/Suite/ZelkSuiteTelemetryBus.hpp"
#include "tests/ZelkKit/Suite/SuiteTestSupport.hpp"

namespace {
using namespace suite_test;
using namespace std::chrono_literals;
using Presence = platform::ProcessTable::Presence;

class SuiteFreshnessTest : public testing::Test {
protected:
    void SetUp() override { zelk::test::reinstallServices(); }
};

TEST_F(SuiteFreshnessTest, AgeCountsBothWaysInclusively) {
    const auto now = at("2026-03-01T09:30:00Z");
    // The test's own process is certainly running, so only the age can decide the results below.
    const std::int32_t self = ::getpid();
    ZelkKillLiveStatus status;
    status.senderPID = self;
    struct Case {
        std::chrono::milliseconds offset;
        double maxAge;
        bool fresh;
    } cases[] = {
        {-10s, 10, true}, {10s, 10, true}, {-10001ms, 10, false}, {10001ms, 10, false},
        {0s, 0, true},    {1ms, 0, false}, {0s, -1, false},
    };
    // The limit itself still passes: 10 s against 10 is fresh, 10001 ms is not. A negative limit
    // accepts nothing, not even an age of zero.
    for (const auto& c : cases) {
        status.timestamp = now + c.offset;
        EXPECT_EQ(status.isFresh(now, c.maxAge), c.fresh) << c.offset.count() << " ms, max " << c.maxAge;
    }
}

TEST_F(SuiteFreshnessTest, DatesCenturiesApartAreStaleNotAnOverflow) {
    // Each date decodes, but their distance in nanoseconds does not fit 64 bits; the largest ages
    // are below the true distance and above what a wrapped subtraction gives.
    struct Case {
        const char* timestamp;
        const char* now;
        double maxAge;
    } cases[] = {
        {"1700-01-01T00:00:00Z", "2026-03-01T09:30:00Z", 9e9},
        {"2262-04-11T00:00:00Z", "1700-01-01T00:00:00Z", 1e9},
    };
    for (const auto& c : cases) {
        // 1700 to 2026 is about 1.029e10 s. Wrapped at 2^64 ns (about 1.845e10 s) it would look
        // like 8.15e9 s, which is under the 9e9 limit and would wrongly pass.
        ASSERT_TRUE(zelk::suite::decodeDate(c.timestamp)) << c.timestamp;
        EXPECT_FALSE(zelk::suite::isWithinAge(at(c.timestamp), at(c.now), c.maxAge)) << c.timestamp;
        EXPECT_FALSE(zelk::suite::isFresh(at(c.timestamp), ::getpid(), at(c.now), c.maxAge)) << c.timestamp;
    }
}

TEST_F(SuiteFreshnessTest, TheSenderMustStillExist) {
    const auto now = at("2026-03-01T09:30:00Z");
    processes()->set(4000, Presence::otherUser);
    processes()->set(4001, Presence::gone);
    processes()->set(4002, Presence::running);
    EXPECT_TRUE(ZelkSuiteTelemetryBus::isPIDAlive(4000)) << "another user's process exists";
    EXPECT_FALSE(ZelkSuiteTelemetryBus::isPIDAlive(4001));
    EXPECT_TRUE(ZelkSuiteTelemetryBus::isPIDAlive(4002));
    // Zero and negative ids never name a single process; POSIX `kill` reads them as process
    // groups.
    EXPECT_FALSE(ZelkSuiteTelemetryBus::isPIDAlive(0));
    EXPECT_FALSE(ZelkSuiteTelemetryBus::isPIDAlive(-5));

    auto tile = ZelkLiveActivityTile::make(ZelkSuiteApp::zelkMusic, now, 4001, "", "", "", {}, {}, {},
                                           ZelkLiveActivityTile::Tone::neutral, 0);
    // The tile's age is zero, so the missing sender alone makes it stale; changing only
    // `senderPID` then turns the result.
    EXPECT_FALSE(tile.isFresh(now, 60));
    tile.senderPID = 4000;
    EXPECT_TRUE(tile.isFresh(now, 60));
}

TEST(SuiteCodingTest, DatesAreWholeSecondsInUTCOnly) {
    // The fraction is cut off, not rounded: 999 ms past the second still encodes as that second.
    EXPECT_EQ(zelk::suite::encodeDate(at("2026-03-01T09:30:00Z") + 999ms), "2026-03-01T09:30:00Z");
    EXPECT_EQ(zelk::suite::decodeDate("2026-03-01T09:30:00Z"), at("2026-03-01T09:30:00Z"));
    for (const char* bad : {"2026-03-01T09:30:00.000Z", "2026-03-01T09:30:00+00:00", "2026-03-01 09:30:00Z",
                            "2026-03-01T09:30:00", "2026-13-01T09:30:00Z", ""})
        EXPECT_EQ(zelk::suite::decodeDate(bad), std::nullopt) << bad;
}

TEST(SuiteCodingTest, ANonFiniteNumberCannotBeEncoded) {
    ZelkPulseLiveStatus status;
    status.cpuTotalPercent = std::numeric_limits<double>::infinity();
    EXPECT_EQ(status.toJSON(), std::nullopt);
    // Back to a finite value, so that the next failure can come only from `systemWatts`.
    status.cpuTotalPercent = 1;
    status.systemWatts = std::nan("");
    EXPECT_EQ(status.toJSON(), std::nullopt);
}
} // namespace
