/*
 * Tests the launch and reopen behaviour of ZelkAppActivationDelegate against simulated platform
 * services. The fixture installs fresh services before each test and keeps borrowed pointers to
 * the bundle, executor and system info, through which a test sets the inputs and moves time.
 * Results are read back from the application's log, from the state of real Qt widgets, and from a
 * count of reopen notifications.
 */
#include <chrono>

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include "Platform/Sim/ManualExecutor.hpp"
#include "Platform/Sim/SimSystem.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Design/ZelkWindowActivation.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "ZelkKit/Utilities/ZelkNotificationCenter.hpp"

namespace {

class ActivationTest : public testing::Test {
protected:
    void SetUp() override {
        // Must come before the lookups below, which take raw pointers into the services installed
        // here.
        zelk::test::reinstallServices();
        bundle = dynamic_cast<platform::sim::SimBundle*>(platform::services().bundle.get());
        executor = dynamic_cast<platform::sim::ManualExecutor*>(platform::services().mainExecutor.get());
        system = dynamic_cast<platform::sim::SimSystemInfo*>(platform::services().systemInfo.get());
        // A cast gives null when the installed service is not the simulated type; the fatal
        // assertion then keeps the test body from running on null pointers.
        ASSERT_TRUE(bundle && executor && system);
        reopenSubscription = zelk::NotificationCenter::shared().observe(
            zelkReopenStudioWindow, [this](const zelk::Notification&) { ++reopenPosts; });
    }
    // The category filter runs after the fetch, so lifecycle lines are picked only from the
    // entries that the request for 10 returns.
    std::vector<ZelkLogEntry> lifecycle(const std::string& appName) {
        auto entries = ZelkAppLogger::shared(appName).recentEntries(10, ZelkLogLevel::debug);
        std::erase_if(entries, [](const ZelkLogEntry& e) { return e.category != "lifecycle"; });
        return entries;
    }

    platform::sim::SimBundle* bundle = nullptr;
    platform::sim::ManualExecutor* executor = nullptr;
    platform::sim::SimSystemInfo* system = nullptr;
    int reopenPosts = 0;
    // Declared last so that it is destroyed first, before the counter its callback increments
    // through `this`.
    zelk::Subscription reopenSubscription;
};

TEST_F(ActivationTest, LaunchLineNamesTheApplicationFromTheFirstNonEmptySource) {
    struct Row {
        nlohmann::json info;
        std::string expectedName;
        std::string expectedLine;
    };
    system->set("Linux 6.1.0 (x86_64)", "Linux 6.1.0-18-amd64 #1 SMP Debian", "zelk-process");
    // Row one has every key, so the display name wins. Row two's empty display name falls through
    // to CFBundleName. Row three's is a number, not a string, and there is no bundle name, so the
    // process name set above is used. Missing version keys give 1.0.0 and 100.
    const Row rows[] = {
        {{{"CFBundleDisplayName", "Launch Display"},
          {"CFBundleName", "Launch Bundle"},
          {"CFBundleShortVersionString", "1.4.2"},
          {"CFBundleVersion", "212"}},
         "Launch Display",
         "Launch Display v1.4.2 (212) launched (Linux 6.1.0 (x86_64))"},
        {{{"CFBundleDisplayName", ""}, {"CFBundleName", "Launch Bundle"}},
         "Launch Bundle",
         "Launch Bundle v1.0.0 (100) launched (Linux 6.1.0 (x86_64))"},
        {{{"CFBundleDisplayName", 7}},
         "zelk-process",
         "zelk-process v1.0.0 (100) launched (Linux 6.1.0 (x86_64))"},
    };
    for (const auto& row : rows) {
        bundle->setInfo(row.info);
        EXPECT_EQ(ZelkAppActivationDelegate::launchAppName(), row.expectedName);
        ZelkAppActivationDelegate delegate;
        delegate.applicationDidFinishLaunching();
        // The log is looked up by application name, and each row expects a different one, so a
        // single entry is found each time.
        const auto entries = lifecycle(row.expectedName);
        ASSERT_EQ(entries.size(), 1u) << row.expectedName;
        EXPECT_EQ(entries[0].level, ZelkLogLevel::info);
        EXPECT_EQ(entries[0].message, row.expectedLine);
    }
}

TEST_F(ActivationTest, StudioWindowComesForwardAfterTheLaunchDelay) {
    // A tool window opened first shows that studioWindow() passes over panels.
    QWidget panel(nullptr, Qt::Tool);
    panel.show();
    QWidget studio;
    studio.resize(300, 200);
    studio.show();
    studio.showMinimized();
    QApplication::processEvents();
    ASSERT_TRUE(studio.isMinimized());
    EXPECT_EQ(ZelkAppActivationDelegate::studioWindow(), &studio);

    ZelkAppActivationDelegate delegate;
    delegate.applicationDidFinishLaunching();
    // Simulated time stops at 99 ms with the window still minimized; one more millisecond reaches
    // the 100 ms delay.
    executor->advance(std::chrono::milliseconds(99));
    EXPECT_TRUE(studio.isMinimized());
    executor->advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(studio.isMinimized());
    EXPECT_TRUE(studio.isVisible());
}

TEST_F(ActivationTest, ReopenBringsTheOneWindowOrAsksForANewOne) {
    QWidget panel(nullptr, Qt::Tool);
    panel.show();
    ZelkAppActivationDelegate delegate;
    // Only a panel is open: nothing to bring forward, so the application is asked to reopen.
    EXPECT_FALSE(ZelkAppActivationDelegate::hasVisibleStudioWindow());
    EXPECT_TRUE(delegate.handleReopen());
    // No events are processed and no time is advanced in between, so the notification must arrive
    // before handleReopen() returns.
    EXPECT_EQ(reopenPosts, 1);
    ZelkAppActivationDelegate::bringStudioWindowToFront(); // does nothing with only panels
    EXPECT_FALSE(panel.isMinimized());

    // The application answers the notification by opening its window once; a second reopen
    // restores that window instead of asking again.
    QWidget studio;
    studio.show();
    studio.showMinimized();
    QApplication::processEvents();
    // Counted once the studio window exists, so an equal count afterwards shows that reopening
    // created no further top-level widget.
    const auto windowsBefore = QApplication::topLevelWidgets().size();
    EXPECT_TRUE(delegate.handleReopen());
    EXPECT_EQ(reopenPosts, 1);
    EXPECT_FALSE(studio.isMinimized());
    EXPECT_TRUE(studio.isVisible());
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
    EXPECT_EQ(zelkReopenStudioWindow, "com.vantelo.reopenStudioWindow");
}

} // namespace
