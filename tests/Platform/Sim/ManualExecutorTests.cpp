/*
 * Checks that queued work waits for a test to pump it and that simulated time moves when the test
 * advances it, so delays of seconds need no real waiting. Work that is due now runs on runPending,
 * while advance moves the clock and runs what falls due on the way. The sleeper test uses the same
 * idea: a sleep is recorded and moves a shared clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Sim/ManualExecutor.hpp"

using namespace std::chrono_literals;
using platform::sim::ManualExecutor;

TEST(ManualExecutor, RunsDueWorkInTimeOrderAndPostingOrder) {
    ManualExecutor executor;
    std::vector<std::string> ran;
    executor.after(2s, [&] { ran.push_back("2s"); });
    executor.after(1s, [&] { ran.push_back("1s-a"); });
    executor.after(1s, [&] { ran.push_back("1s-b"); });
    executor.post([&] { ran.push_back("now"); });

    executor.runPending();
    EXPECT_EQ(ran, (std::vector<std::string>{"now"}));
    executor.advance(1500ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "1s-a", "1s-b"}));
    // 1500 ms plus 500 ms lands exactly on 2 s, so work due at the very end of an advance must run
    // too.
    executor.advance(500ms);
    EXPECT_EQ(ran.back(), "2s");
    EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST(ManualExecutor, TaskSeesItsOwnDueTimeAndWorkPostedDuringAdvanceRuns) {
    ManualExecutor executor;
    const auto start = executor.now();
    platform::Duration seenAt{};
    bool followUp = false;
    executor.after(800ms, [&] {
        seenAt = executor.now() - start;
        // Queued at 800 ms, this falls due at 900 ms, still inside the one-second advance.
        executor.after(100ms, [&] { followUp = true; });
    });
    executor.advance(1s);
    EXPECT_EQ(seenAt, 800ms);
    EXPECT_TRUE(followUp);
    EXPECT_EQ(executor.now() - start, 1s);
}

TEST(ManualExecutor, CancellationBeforeAndFromInsideARepeatingTask) {
    ManualExecutor executor;
    int once = 0;
    auto cancelled = executor.after(1s, [&] { ++once; });
    cancelled.cancel();

    int ticks = 0;
    // Declared before it is assigned so that the lambda can capture it by reference and cancel its
    // own task.
    platform::TaskHandle repeating;
    repeating = executor.every(1s, [&] {
        if (++ticks == 3) repeating.cancel();
    });
    executor.advance(10s);
    EXPECT_EQ(once, 0);
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(repeating.isCancelled());
    EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST(ManualExecutor, IsMainThreadOnlyOnTheMakingThread) {
    ManualExecutor executor;
    EXPECT_TRUE(executor.isMainThread());
    // Starts as true so that the false below must have come from the thread.
    bool other = true;
    std::thread([&] { other = executor.isMainThread(); }).join();
    EXPECT_FALSE(other);
}

TEST(RecordingSleeper, RecordsAndAdvancesTheClock) {
    auto clock = std::make_shared<platform::sim::ManualClock>();
    platform::sim::RecordingSleeper sleeper(clock);
    const auto start = clock->monotonicNow();
    sleeper.sleep(12ms);
    sleeper.sleep(40ms);
    EXPECT_EQ(sleeper.sleeps(), (std::vector<platform::Duration>{12ms, 40ms}));
    EXPECT_EQ(clock->monotonicNow() - start, 52ms);
}
