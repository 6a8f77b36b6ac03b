/*
 * Checks hot key descriptors and the manager that turns key presses into actions. A press goes
 * from SimHotkeys to the manager's handler, which matches signature and identifier and queues a
 * task on the ManualExecutor; the action runs only when the test calls runPending. This gap lets
 * the tests unregister a key or release the manager between press and action. The last test builds
 * a manager with no hot key platform at all.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "Platform/Sim/ManualExecutor.hpp"
#include "Platform/Sim/SimHotkeys.hpp"
#include "ZelkKit/System/ZelkGlobalHotkey.hpp"

namespace {
using platform::sim::ManualExecutor;
using platform::sim::SimHotkeys;

// Key codes; the key notation tests render the same numbers as ↑, ↓ and 0.
constexpr std::uint32_t kUp = 126, kDown = 125, kZero = 29;
constexpr auto kCmdOpt = ZelkHotkeyDescriptor::cmdOptionFlag;

class GlobalHotkeyTest : public ::testing::Test {
protected:
    std::shared_ptr<SimHotkeys> keys = std::make_shared<SimHotkeys>();
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    // Members are initialized in declaration order, so keys and executor must stay above the
    // manager that receives them.
    std::shared_ptr<ZelkGlobalHotkeyManager> manager = ZelkGlobalHotkeyManager::create(keys, executor);
};

TEST(HotkeyDescriptorTest, ConstantsEqualityHashAndJSON) {
    // 768 is 0x300 and 2304 is 0x900, the hexadecimal forms used below. The signature is
    // 0x5A454C4B, which the delivery tests write out.
    EXPECT_EQ(ZelkHotkeyDescriptor::cmdShiftFlag, 768u);
    EXPECT_EQ(ZelkHotkeyDescriptor::cmdOptionFlag, 2304u);
    EXPECT_EQ(ZelkGlobalHotkeyManager::signature, 1514490955u);

    const ZelkHotkeyDescriptor up{126, 0x900};
    EXPECT_EQ(up, (ZelkHotkeyDescriptor{126, 0x900}));
    EXPECT_NE(up, (ZelkHotkeyDescriptor{126, 0x300}));
    // The same two numbers with their roles swapped must not compare equal.
    EXPECT_NE(up, (ZelkHotkeyDescriptor{0x900, 126}));
    // Three descriptors go in, but two are equal and must also hash alike, so two remain.
    std::unordered_set<ZelkHotkeyDescriptor> set{up, {126, 0x900}, {11, 0x900}};
    EXPECT_EQ(set.size(), 2u);

    EXPECT_EQ(ZelkHotkeyDescriptor::fromJSON(up.toJSON()), up);
    EXPECT_EQ(up.toJSON(), nlohmann::json::parse(R"({"keyCode":126,"carbonModifiers":2304})"));
    // Refused are a missing field, a negative number, 2^32, which is one past the 32-bit range, a
    // fraction, a string and an array. The largest value that fits, 4294967295, is accepted below.
    for (const char* text : {R"({"keyCode":126})", R"({"carbonModifiers":2304})", R"({"keyCode":-1,"carbonModifiers":0})",
                             R"({"keyCode":4294967296,"carbonModifiers":0})", R"({"keyCode":1.5,"carbonModifiers":0})",
                             R"({"keyCode":"126","carbonModifiers":0})", R"([126,2304])"})
        EXPECT_FALSE(ZelkHotkeyDescriptor::fromJSON(nlohmann::json::parse(text))) << text;
    EXPECT_EQ(ZelkHotkeyDescriptor::fromJSON(nlohmann::json::parse(R"({"keyCode":4294967295,"carbonModifiers":0})")),
              (ZelkHotkeyDescriptor{4294967295u, 0}));
}

TEST_F(GlobalHotkeyTest, IdentifiersRiseAndRefusalsSpendOne) {
    EXPECT_EQ(manager->registerHotkey({kUp, kCmdOpt}, [] {}), 1u);
    EXPECT_EQ(manager->registerHotkey({kDown, kCmdOpt}, [] {}), 2u);
    // Makes the combination taken before the manager asks for it, so the refusal comes from the
    // platform.
    keys->occupy(kZero, kCmdOpt);
    EXPECT_EQ(manager->registerHotkey({kZero, kCmdOpt}, [] {}), std::nullopt);
    // The same combination twice is refused too.
    EXPECT_EQ(manager->registerHotkey({kUp, kCmdOpt}, [] {}), std::nullopt);
    // The two refusals used up identifiers 3 and 4. An identifier is never handed out twice, even
    // when its registration failed.
    EXPECT_EQ(manager->registerHotkey({11, kCmdOpt}, [] {}), 5u);
    // The live ones are 1, 2 and 5.
    EXPECT_EQ(manager->registeredCount(), 3u);

    manager->unregisterAll();
    EXPECT_EQ(keys->registrations().size(), 0u);
    // Removing everything does not restart the numbering.
    EXPECT_EQ(manager->registerHotkey({kUp, kCmdOpt}, [] {}), 6u);
    // The registration carries the signature and the identifier.
    ASSERT_EQ(keys->registrations().size(), 1u);
    EXPECT_EQ(keys->registrations()[0].id, (platform::HotkeyID{0x5A454C4B, 6}));
    EXPECT_EQ(keys->registrations()[0].modifiers, 0x900u);
}

TEST_F(GlobalHotkeyTest, PressRunsActionOnceOnTheMainExecutor) {
    int ups = 0, downs = 0;
    manager->registerHotkey({kUp, kCmdOpt}, [&] { ++ups; });
    manager->registerHotkey({kDown, kCmdOpt}, [&] { ++downs; });
    // True means that a handler took the event, not that the action has already run.
    EXPECT_TRUE(keys->press(kUp, kCmdOpt));
    EXPECT_EQ(ups, 0) << "the action waits for the main executor";
    executor->runPending();
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(downs, 0);
    EXPECT_FALSE(keys->press(kUp, 0x300)) << "other modifiers are another combination";
    executor->runPending();
    EXPECT_EQ(ups, 1);
}

TEST_F(GlobalHotkeyTest, ForeignSignaturesAndMissingIDsAreNotTaken) {
    int runs = 0;
    manager->registerHotkey({kUp, kCmdOpt}, [&] { ++runs; });
    // Identifier 1 is in use by the manager, so only the foreign signature can make it decline.
    // Delivered with the manager's own signature further down, the same identifier is taken.
    EXPECT_EQ(keys->deliver(platform::HotkeyID{0x41424344, 1}), platform::kHotkeyEventNotHandled);
    // An event from which no identifier could be read must be declined as well.
    EXPECT_EQ(keys->deliver(std::nullopt), platform::kHotkeyEventNotHandled);
    executor->runPending();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(keys->deliver(platform::HotkeyID{0x5A454C4B, 1}), platform::kHotkeyNoErr);
    executor->runPending();
    EXPECT_EQ(runs, 1);
}

TEST_F(GlobalHotkeyTest, UnregisterBeforeTheTaskRunsRunsNothing) {
    int runs = 0;
    auto id = manager->registerHotkey({kUp, kCmdOpt}, [&] { ++runs; });
    ASSERT_TRUE(id);
    EXPECT_TRUE(keys->press(kUp, kCmdOpt));
    // The press is already queued here. The task must look the action up when it runs, not carry
    // it along from the press.
    manager->unregister(*id);
    executor->runPending();
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(keys->press(kUp, kCmdOpt));

    // Unknown or already removed identifiers change nothing.
    auto other = manager->registerHotkey({kDown, kCmdOpt}, [] {});
    // Identifier 1 is gone, and removing it again must not touch the new registration, which got 2
    // and not the freed number.
    manager->unregister(*id);
    manager->unregister(999);
    EXPECT_EQ(manager->registeredCount(), 1u);
    EXPECT_EQ(keys->registrations().size(), 1u);
    EXPECT_EQ(other, 2u);
}

TEST_F(GlobalHotkeyTest, AnActionMayUnregisterItself) {
    int runs = 0;
    // Declared ahead of the registration because the action captures it by reference and needs the
    // value that registerHotkey returns. The press comes after the assignment, so it is set when
    // the action reads it.
    std::optional<std::uint32_t> id;
    id = manager->registerHotkey({kUp, kCmdOpt}, [&] {
        ++runs;
        // This removes the entry whose action is running at that moment, so the manager has to
        // keep the callable alive until the call returns.
        manager->unregister(*id);
    });
    keys->press(kUp, kCmdOpt);
    executor->runPending();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(manager->registeredCount(), 0u);
}

TEST_F(GlobalHotkeyTest, OtherComponentsKeepTheirOwnHotkeys) {
    // Another component of the process registers under its own signature with its own handler.
    int foreign = 0;
    keys->installPressedHandler([&](const std::optional<platform::HotkeyID>& pressed) {
        // Declining everything that is not its own lets the event go on to the next handler; the
        // manager does the same for this component's events.
        if (!pressed || pressed->signature != 0x41424344) return platform::kHotkeyEventNotHandled;
        ++foreign;
        return platform::kHotkeyNoErr;
    });
    ASSERT_EQ(keys->registerHotkey(kDown, kCmdOpt, {0x41424344, 1}).status, platform::kHotkeyNoErr);
    int ours = 0;
    manager->registerHotkey({kUp, kCmdOpt}, [&] { ++ours; });
    // Each press must reach its owner although two handlers are installed, so the counters end at
    // one each.
    EXPECT_TRUE(keys->press(kDown, kCmdOpt));
    EXPECT_TRUE(keys->press(kUp, kCmdOpt));
    executor->runPending();
    EXPECT_EQ(foreign, 1);
    EXPECT_EQ(ours, 1);
}

TEST_F(GlobalHotkeyTest, APendingPressKeepsTheManagerAliveAndReleasingCleansUp) {
    int runs = 0;
    manager->registerHotkey({kUp, kCmdOpt}, [&] { ++runs; });
    keys->press(kUp, kCmdOpt);
    // Drops the fixture's reference. The queued task holds the manager until it has run, and with
    // the task gone the manager is destroyed and gives back its handler and registrations.
    manager.reset();
    executor->runPending();
    EXPECT_EQ(runs, 1);
    // Gone now: its handler and its hot keys are released.
    EXPECT_EQ(keys->handlerCount(), 0u);
    EXPECT_TRUE(keys->registrations().empty());
}

TEST(GlobalHotkeyWithoutPlatformTest, EveryRegistrationIsRefused) {
    auto manager = ZelkGlobalHotkeyManager::create(nullptr, std::make_shared<ManualExecutor>());
    EXPECT_EQ(manager->registerHotkey({kUp, kCmdOpt}, [] {}), std::nullopt);
    // The refused attempt spent identifier 1 here too.
    EXPECT_EQ(manager->nextID(), 2u);
}
} // namespace
