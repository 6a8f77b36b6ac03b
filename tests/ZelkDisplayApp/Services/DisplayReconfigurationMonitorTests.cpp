// The reconfiguration monitor on the simulated desk, in virtual time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Support/SimDeskFixture.hpp"
#include "ZelkDisplayApp/Services/DisplayReconfigurationMonitor.hpp"
#include "ZelkDisplayCore/Services/DisplayInventoryService.hpp"

using namespace std::chrono_literals;
using platform::sim::SimDesk;

namespace {

// Each test starts a monitor, fires raw notices at the simulated desk and moves virtual time by
// hand. What the monitor delivers gathers in events, while lines() shows what it logged, so both
// the timing and the log can be checked exactly.
class MonitorTest : public zelk::test::SimDeskTest {
protected:
    // The handler captures the fixture, so the monitor must not outlive it; tests keep it in a
    // local variable, which is destroyed first. The monitor comes back even if registration
    // failed.
    std::shared_ptr<DisplayReconfigurationMonitor> startedMonitor(double debounce = 0.8) {
        auto monitor = DisplayReconfigurationMonitor::create(debounce);
        monitor->start([this](const DisplayReconfigurationEvent& event) { events.push_back(event); });
        return monitor;
    }

    std::vector<DisplayReconfigurationEvent> events;
};

// The first notice carries the begin flag 0x1 and is dropped without a log line. The others come
// at 100 ms and 200 ms, and each restarts the 0.8 s wait, so delivery falls at 200 + 800 = 1000
// ms.
TEST_F(MonitorTest, BurstIsDeliveredOnceAfterTheQuietInterval) {
    auto monitor = startedMonitor();
    desk->fireReconfiguration(5, 0x1);
    executor->advance(100ms);
    desk->fireReconfiguration(5, 0x10);
    executor->advance(100ms);
    desk->fireReconfiguration(6, 0x8);
    executor->advance(799ms);
    EXPECT_TRUE(events.empty());
    executor->advance(1ms);
    ASSERT_EQ(events.size(), 1u);
    // Display and flags come from the last notice, but the topology mark is kept from any notice
    // in the burst: setMode alone would give false, and the earlier add makes it true.
    EXPECT_EQ(events[0], (DisplayReconfigurationEvent{6, 0x8, true, "setMode"}));
    executor->advance(5s);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(
        lines(),
        (std::vector<std::string>{
            "INFO topology Registered for RandR screen changes (debounce=0.8s)",
            "DEBUG topology RandR screen change display=#5 flags=[add] topologyMutation=true",
            "DEBUG topology RandR screen change display=#6 flags=[setMode] topologyMutation=false"}));
}

// Names are joined by commas in a fixed order that is not bit order: 0x20C is 0x200 + 0x8 + 0x4,
// yet setMain comes before setMode. A value with no known bit is shown as a raw decimal, so 0x40
// gives raw(64).
TEST_F(MonitorTest, FlagDescriptions) {
    const std::pair<std::uint32_t, std::string> cases[] = {
        {0x30, "add,remove"}, {0x1410, "add,mirror,desktopShape"}, {0x40, "raw(64)"},
        {0x2, "moved"},       {0x20C, "disabled,setMain,setMode"}, {0x804, "setMain,unMirror"},
    };
    for (const auto& [flags, text] : cases)
        EXPECT_EQ(DisplayReconfigurationMonitor::describeFlags(flags), text);
}

TEST_F(MonitorTest, MovedOnlyIsNoTopologyChangeAndBeginNoticesAreIgnored) {
    auto monitor = startedMonitor();
    // Drops the registration line, so that the empty log below speaks for the begin notice alone.
    logger().clear();
    desk->fireReconfiguration(2, 0x11); // carries the begin flag: ignored entirely
    executor->advance(1s);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(lines().empty());

    desk->fireReconfiguration(2, 0x2);
    executor->advance(800ms);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (DisplayReconfigurationEvent{2, 0x2, false, "moved"}));
}

TEST_F(MonitorTest, SeparateBurstsAreDeliveredSeparately) {
    auto monitor = startedMonitor();
    desk->fireReconfiguration(3, 0x20);
    // 900 ms outlasts the 800 ms wait, so the removal is delivered before the next notice.
    // Delivery also clears the topology mark, or the second event would inherit true.
    executor->advance(900ms);
    desk->fireReconfiguration(3, 0x8);
    executor->advance(900ms);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].isTopologyMutation);
    EXPECT_FALSE(events[1].isTopologyMutation);
}

TEST_F(MonitorTest, StartTwiceRegistersOnceAndKeepsTheSecondHandler) {
    auto monitor = startedMonitor(2);
    int second = 0;
    // A second start while registered only swaps the handler: the first one, which fills events,
    // is never called again.
    monitor->start([&](const DisplayReconfigurationEvent&) { ++second; });
    EXPECT_EQ(desk->registeredCallbackCount(), 1u);
    desk->fireReconfiguration(2, 0x8);
    executor->advance(2s);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(second, 1);
    EXPECT_EQ(lines().front(),
              "INFO topology Registered for RandR screen changes (debounce=2.0s)");
}

TEST_F(MonitorTest, StopUnregistersAndANeverStartedMonitorStopsSilently) {
    auto idle = DisplayReconfigurationMonitor::create(0.8);
    // Without a registration there is nothing to undo, so neither stop() nor the destructor logs
    // anything.
    idle->stop();
    idle.reset();
    EXPECT_TRUE(lines().empty());

    auto monitor = startedMonitor();
    desk->fireReconfiguration(2, 0x10);
    monitor->stop();
    executor->advance(2s);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(desk->registeredCallbackCount(), 0u);
    EXPECT_EQ(lines().back(), "DEBUG topology Unregistered from RandR screen changes");

    // The waiting event and its topology flag stay for the next burst after a restart.
    monitor->start([this](const DisplayReconfigurationEvent& event) { events.push_back(event); });
    // A move alone is no topology change, so the true expected below can come only from the add
    // fired before stop().
    desk->fireReconfiguration(2, 0x2);
    executor->advance(800ms);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (DisplayReconfigurationEvent{2, 0x2, true, "moved"}));
}

TEST_F(MonitorTest, FailedRegistrationIsLoggedAndALaterStartRetries) {
    SimDesk::Failures failures;
    failures.registerStatus = 1000;
    desk->setFailures(failures);
    auto monitor = startedMonitor();
    EXPECT_EQ(
        lines(),
        (std::vector<std::string>{
            "ERROR topology Failed to register for RandR screen changes (error=1000)"}));
    EXPECT_EQ(desk->registeredCallbackCount(), 0u);

    desk->setFailures({});
    // A failed start must not leave the monitor marked as started, or this call would only swap
    // the handler and register nothing.
    monitor->start([this](const DisplayReconfigurationEvent& event) { events.push_back(event); });
    EXPECT_EQ(desk->registeredCallbackCount(), 1u);
}

TEST_F(MonitorTest, DestroyedMonitorIgnoresLateCallbacksAndTimers) {
    // Queued delivery holds notices back until deliverPendingEvents(), which lets the test choose
    // what arrives before and after the monitor's end.
    desk->setEventDelivery(SimDesk::EventDelivery::queued);
    auto monitor = startedMonitor();
    desk->fireReconfiguration(2, 0x10);
    desk->deliverPendingEvents();
    monitor.reset(); // stops first: the callback is gone, the pending delivery cancelled
    EXPECT_EQ(desk->registeredCallbackCount(), 0u);
    desk->fireReconfiguration(2, 0x20);
    desk->deliverPendingEvents();
    executor->advance(2s);
    EXPECT_TRUE(events.empty());
}

TEST_F(MonitorTest, DeskChangesArriveAsEvents) {
    auto monitor = startedMonitor();
    const auto target = DisplayModeOption(1920, 1080, 1920, 1080, 60, false, false);
    ASSERT_TRUE(DisplayInventoryService::applyMode(target, 2));
    executor->advance(800ms);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (DisplayReconfigurationEvent{2, 0x8, false, "setMode"}));

    // The setup is copied first so the same display can be plugged back in. No time passes between
    // disconnect and connect, so they merge into one event with the flags of the last notice:
    // 0x110 = 0x10 add + 0x100 enabled.
    auto setup = platform::sim::SimScenario::builtInDefault().displays[3];
    desk->disconnect(4);
    desk->connect(setup);
    executor->advance(800ms);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], (DisplayReconfigurationEvent{4, 0x110, true, "add,enabled"}));
}

// The main executor as the application's is: post() from any thread, everything else on the main
// thread only. Calls that break the rule are counted.
class StrictExecutor : public platform::MainExecutor {
public:
    explicit StrictExecutor(std::shared_ptr<platform::sim::ManualExecutor> inner)
        : inner_(std::move(inner)) {}
    // Not counted, since posting is allowed from any thread.
    void post(std::function<void()> task) override { inner_->post(std::move(task)); }
    // A call from the wrong thread is counted but still passed on, so the test fails on the count
    // at its end.
    platform::TaskHandle after(platform::Duration delay, std::function<void()> task) override {
        if (!inner_->isMainThread())
            ++offThreadCalls;
        return inner_->after(delay, std::move(task));
    }
    platform::TaskHandle every(platform::Duration interval, std::function<void()> task) override {
        if (!inner_->isMainThread())
            ++offThreadCalls;
        return inner_->every(interval, std::move(task));
    }
    bool isMainThread() const override { return inner_->isMainThread(); }
    // Atomic because a faulty call would raise it on the platform thread.
    std::atomic<int> offThreadCalls{0};

private:
    std::shared_ptr<platform::sim::ManualExecutor> inner_;
};

TEST_F(MonitorTest, CallbacksOnThePlatformThreadOnlyPostToTheMainThread) {
    // Wraps the fixture's own executor, so executor->advance() still drives the monitor's timers.
    auto strict = std::make_shared<StrictExecutor>(executor);
    auto monitor =
        DisplayReconfigurationMonitor::create(0.8, platform::services().displayReconfiguration, strict);
    monitor->start([this](const DisplayReconfigurationEvent& event) { events.push_back(event); });
    std::thread platformThread([this] {
        desk->fireReconfiguration(4, 0x10);
        desk->fireReconfiguration(4, 0x8);
    });
    // Joining first means both notices are posted before time moves. The posted tasks run inside
    // the next advance, so the wait counts from its start and ends at exactly 800 ms.
    platformThread.join();
    executor->advance(799ms);
    EXPECT_TRUE(events.empty());
    executor->advance(1ms);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (DisplayReconfigurationEvent{4, 0x8, true, "setMode"}));
    EXPECT_EQ(strict->offThreadCalls, 0);
}

} // namespace
