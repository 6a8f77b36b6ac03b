// Global hot keys on the private X server, pressed with xdotool (real key events through XTEST).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Platform/Linux/X11Hotkeys.hpp"
#include "Platform/Sim/ManualExecutor.hpp"
#include "ZelkKit/System/ZelkGlobalHotkey.hpp"
#include "ZelkKit/System/ZelkProcessRunner.hpp"

namespace {
using platform::native::X11HotkeyService;
constexpr auto kCmdOpt = ZelkHotkeyDescriptor::cmdOptionFlag;

class X11HotkeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* value = std::getenv("ZELK_TEST_X_DISPLAY");
        if (!value || !*value) GTEST_SKIP() << "ZELK_TEST_X_DISPLAY is not set";
        display = value;
        service = X11HotkeyService::open(display);
        ASSERT_TRUE(service);
        manager = ZelkGlobalHotkeyManager::create(service, executor);
    }
    void xdotool(std::vector<std::string> arguments) {
        ZelkProcessRunner::Options options;
        options.arguments = std::move(arguments);
        options.environment = std::map<std::string, std::string>{{"DISPLAY", display}};
        auto result = ZelkProcessRunner::run("/usr/bin/xdotool", options);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exitCode, 0) << result->stderrString();
    }
    // Runs posted work until `count` reaches `expected` (the key events arrive asynchronously).
    void settle(const int& count, int expected) {
        for (int i = 0; i < 300 && count < expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            executor->runPending();
        }
    }
    std::string display;
    std::shared_ptr<platform::sim::ManualExecutor> executor = std::make_shared<platform::sim::ManualExecutor>();
    std::shared_ptr<X11HotkeyService> service;
    std::shared_ptr<ZelkGlobalHotkeyManager> manager;
};

TEST_F(X11HotkeysTest, KeyNamesOfTheStudioKeys) {
    EXPECT_EQ(X11HotkeyService::xkbKeyName(126), "UP");
    EXPECT_EQ(X11HotkeyService::xkbKeyName(125), "DOWN");
    EXPECT_EQ(X11HotkeyService::xkbKeyName(29), "AE10");
    EXPECT_EQ(X11HotkeyService::xkbKeyName(11), "AB05");
    EXPECT_EQ(X11HotkeyService::xkbKeyName(34), "AD08");
    EXPECT_EQ(X11HotkeyService::xkbKeyName(0x34), std::nullopt);
}

TEST_F(X11HotkeysTest, OnePressOneActionAndAHeldKeyDoesNotRepeat) {
    int ups = 0, downs = 0, bees = 0;
    ASSERT_EQ(manager->registerHotkey({126, kCmdOpt}, [&] { ++ups; }), 1u);
    ASSERT_EQ(manager->registerHotkey({125, kCmdOpt}, [&] { ++downs; }), 2u);
    ASSERT_EQ(manager->registerHotkey({11, kCmdOpt}, [&] { ++bees; }), 3u);

    // Key events arrive in order, so once a later marker press has run, any unwanted run of an
    // earlier press would have shown.
    xdotool({"key", "ctrl+alt+Up"});
    settle(ups, 1);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(downs, 0);

    // Held for well past the repeat delay.
    xdotool({"keydown", "ctrl+alt+Down", "sleep", "1", "keyup", "ctrl+alt+Down", "key", "ctrl+alt+Up"});
    settle(ups, 2);
    EXPECT_EQ(downs, 1);

    // Without both modifiers it is not the combination; with Num Lock or Caps Lock on it still is.
    xdotool({"key", "ctrl+b", "ctrl+alt+Up"});
    settle(ups, 3);
    EXPECT_EQ(bees, 0);
    xdotool({"key", "Num_Lock", "ctrl+alt+b", "Num_Lock", "Caps_Lock", "ctrl+alt+b", "Caps_Lock"});
    settle(bees, 2);
    EXPECT_EQ(bees, 2);

    manager->unregister(1);
    xdotool({"key", "ctrl+alt+Up", "ctrl+alt+b"});
    settle(bees, 3);
    EXPECT_EQ(ups, 3);
}

TEST_F(X11HotkeysTest, ACombinationAnotherClientHoldsIsRefused) {
    auto other = X11HotkeyService::open(display);
    ASSERT_TRUE(other);
    ASSERT_EQ(other->registerHotkey(29, kCmdOpt, {0x41424344, 1}).status, platform::kHotkeyNoErr);
    EXPECT_EQ(manager->registerHotkey({29, kCmdOpt}, [] {}), std::nullopt);
    EXPECT_EQ(manager->registerHotkey({34, kCmdOpt}, [] {}), 2u) << "the refused identifier stays spent";
    // Once the other client lets go, the combination can be had. The server frees a closed
    // connection's grabs only when it notices the closed socket, so ask again until then.
    other.reset();
    int zeros = 0;
    std::optional<std::uint32_t> zero;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!zero && std::chrono::steady_clock::now() < deadline) {
        zero = manager->registerHotkey({29, kCmdOpt}, [&] { ++zeros; });
        if (!zero)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(zero) << "the other client's grab outlived its connection";
    xdotool({"key", "ctrl+alt+0"});
    settle(zeros, 1);
    EXPECT_EQ(zeros, 1);
}
} // namespace
