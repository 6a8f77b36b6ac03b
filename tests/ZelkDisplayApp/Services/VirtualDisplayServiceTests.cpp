// Virtual displays on the simulated desk: identity, failures, removal and termination.
#include <gtest/gtest.h>

#include "Support/SimDeskFixture.hpp"
#include "ZelkDisplayApp/Services/VirtualDisplayService.hpp"
#include "ZelkDisplayCore/Services/DisplayHardwareBridge.hpp"
#include "ZelkDisplayCore/Services/DisplayInventoryService.hpp"

using platform::sim::SimDesk;
using Component = platform::VirtualDisplayComponent;

namespace {

// The tests pick presets by position. Entry 0 is the HiDPI one, 1920×1080 points over 3840×2160
// pixels, and its place in the list also decides the product number 0x1001 expected below.
// Reordering the curated list breaks these expectations.
const VirtualDisplayPreset& hiDPI1080() {
    return VirtualDisplayPreset::curatedPresets()[0];
}
// Entry 4 is the plain case: 2560×1080 without HiDPI, so one mode is applied instead of two.
const VirtualDisplayPreset& ultrawide() {
    return VirtualDisplayPreset::curatedPresets()[4];
}

class VirtualDisplayTest : public zelk::test::SimDeskTest {
protected:
    // Clears the log after the service has written its start-up line, so that tests can compare
    // lines() as a whole against what their own calls produce.
    std::shared_ptr<VirtualDisplayService> makeService() {
        auto service = VirtualDisplayService::create();
        logger().clear();
        return service;
    }
};

TEST_F(VirtualDisplayTest, InitialisationProbesAndLogsTheCapability) {
    // The returned service is dropped at once; here the log line written during creation is all
    // that counts.
    VirtualDisplayService::create();
    EXPECT_EQ(lines().back(),
              "INFO virtual-display VirtualDisplayService initialized: RandR virtual outputs ready");

    // The script changes after the first service was made, so the second one must probe the
    // platform again to notice the two missing parts. They are named together in one warning, and
    // creation still yields a usable object that reports itself unavailable.
    desk->setVirtualScript({.missing = {Component::settings, Component::display}});
    auto degraded = VirtualDisplayService::create();
    EXPECT_EQ(lines().back(), "WARN virtual-display VirtualDisplayService degraded: Unavailable (missing: "
                              "RandR output settings, spare RandR output)");
    EXPECT_FALSE(degraded->capability->isAvailable);

    // With a null argument there is nothing to ask, so the probe answers with all four parts as
    // missing instead of failing.
    EXPECT_EQ(VirtualDisplayService::probeRuntimeCapability(nullptr).missingClasses,
              (std::vector<std::string>{"RandR output description", "RandR output settings", "RandR mode",
                                        "spare RandR output"}));
}

// Follows one display through its whole life: the record returned to the caller, the descriptor
// and settings handed to the platform, the entry found by discovery, and the state after removal.
TEST_F(VirtualDisplayTest, CreatedDisplayIsListedByDiscoveryAndGoneAfterDestroy) {
    auto service = makeService();
    auto created = service->createDisplay(hiDPI1080());
    ASSERT_TRUE(created.ok());
    const auto record = created.value();
    EXPECT_EQ(record.name, "ZelkVirtual 1080p HiDPI");
    // Serial numbers start at 0x10001 for a new service and go up by one with later creations,
    // which lets two displays of the same preset be told apart.
    EXPECT_EQ(record.serialNumber, 0x10001u);
    EXPECT_EQ(service->activeDisplays.get(), std::vector<ActiveVirtualDisplay>{record});
    EXPECT_TRUE(service->isVirtualDisplay(record.displayID));
    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "INFO virtual-display Created virtual display 'ZelkVirtual 1080p HiDPI' displayID=#" +
                  std::to_string(record.displayID) +
                  " preset=virtual-1080p-hidpi mode=1920×1080@2x (3840×2160 px) activeCount=1"}));

    const auto descriptor = desk->createdDescriptors().at(0);
    EXPECT_EQ(descriptor.name, "ZelkVirtual 1080p HiDPI");
    EXPECT_EQ(descriptor.vendorID, 0x5A45u);
    EXPECT_EQ(descriptor.productID, 0x1001u);
    EXPECT_EQ(descriptor.serialNumber, 0x10001u);
    // The descriptor is measured in backing pixels, not points: 1920 × 2 = 3840 and 1080 × 2 =
    // 2160.
    EXPECT_EQ(descriptor.maxPixelsWide, 3840u);
    EXPECT_EQ(descriptor.maxPixelsHigh, 2160u);
    // The physical size gives the panel a believable density: 3840 pixels over 443 mm is about 220
    // pixels an inch, or 110 points an inch at 2x. 249 mm keeps the 16:9 shape.
    EXPECT_EQ(descriptor.widthMillimeters, 443);
    EXPECT_EQ(descriptor.heightMillimeters, 249);
    EXPECT_EQ(descriptor.whitePoint, (platform::Chromaticity{0.3127, 0.329}));
    EXPECT_EQ(descriptor.bluePrimary, (platform::Chromaticity{0.15, 0.06}));
    const auto settings = desk->appliedSettings().at(0);
    // A HiDPI preset offers two modes at the same refresh rate, the size in points first and the
    // doubled size second.
    EXPECT_TRUE(settings.hiDPI);
    EXPECT_EQ(settings.modes,
              (std::vector<platform::VirtualDisplayMode>{{1920, 1080, 60}, {3840, 2160, 60}}));

    DisplayHardwareBridge bridge;
    auto displays = DisplayInventoryService::discoverDisplays(bridge, true);
    // The simulated desk has four displays of its own; the virtual one is appended, hence five
    // entries and index 4.
    ASSERT_EQ(displays.size(), 5u);
    EXPECT_EQ(displays[4].displayID, record.displayID);
    EXPECT_EQ(displays[4].vendorNumber, 0x5A45u);
    EXPECT_EQ(displays[4].name, "ZelkVirtual 1080p HiDPI");
    EXPECT_EQ(displays[4].backend, DisplayControlBackend::softwareGamma); // no DDC/CI on a virtual display

    logger().clear();
    // Removal goes by the record's own id, not by the displayID that the platform assigned.
    service->destroyDisplay(record.id);
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"INFO virtual-display Destroyed virtual display 'ZelkVirtual 1080p "
                                        "HiDPI' displayID=#" +
                                        std::to_string(record.displayID) + " remaining=0"}));
    EXPECT_FALSE(service->isVirtualDisplay(record.displayID));
    EXPECT_EQ(desk->liveVirtualDisplayCount(), 0u);
    // The bridge was built while the virtual display was still there, so its channels are read
    // again before the second discovery.
    bridge.refreshDDCChannels();
    displays = DisplayInventoryService::discoverDisplays(bridge, true);
    EXPECT_EQ(displays.size(), 4u);

    logger().clear();
    service->destroyDisplay(record.id); // unknown now: nothing happens
    EXPECT_TRUE(lines().empty());
}

TEST_F(VirtualDisplayTest, NamesModesAndProductNumbers) {
    auto service = makeService();
    // A name made up of white space counts as no name, and the preset's default is used. The next
    // call shows that a real name is trimmed at both ends, and that one preset can be used twice.
    EXPECT_EQ(service->createDisplay(ultrawide(), std::string("  \n ")).value().name,
              "ZelkVirtual Ultrawide");
    EXPECT_EQ(service->createDisplay(ultrawide(), std::string(" Desk ")).value().name, "Desk");
    EXPECT_EQ(desk->appliedSettings().at(0).modes,
              (std::vector<platform::VirtualDisplayMode>{{2560, 1080, 60}}));
    EXPECT_FALSE(desk->appliedSettings().at(0).hiDPI);

    // Product numbers follow the preset's position in the curated list, from 0x1001 for index 0 to
    // 0x1005 for index 4, and do not depend on how many displays were created before.
    std::vector<std::uint32_t> products;
    for (const auto& preset : VirtualDisplayPreset::curatedPresets()) {
        ASSERT_TRUE(service->createDisplay(preset).ok());
        products.push_back(desk->createdDescriptors().back().productID);
    }
    EXPECT_EQ(products, (std::vector<std::uint32_t>{0x1001, 0x1002, 0x1003, 0x1004, 0x1005}));
    // A preset that is not in the curated list has no position, so it gets the fixed product
    // number 0x10FF.
    ASSERT_TRUE(
        service->createDisplay(VirtualDisplayPreset("mine", "Mine", 1280, 800, false, 60, "16:10")).ok());
    EXPECT_EQ(desk->createdDescriptors().back().productID, 0x10FFu);
    // This is the eighth creation of the service: two ultrawide displays, five from the loop and
    // the custom one, so 0x10000 + 8.
    EXPECT_EQ(desk->createdDescriptors().back().serialNumber, 0x10008u);
}

// Creation survives the loss of one of the two HiDPI modes: the size in points is refused, and the
// settings are applied with the doubled size alone.
TEST_F(VirtualDisplayTest, OnlyTheSecondModeIsEnough) {
    auto service = makeService();
    desk->setVirtualScript({.refusedModeSizes = {{1920, 1080}}});
    ASSERT_TRUE(service->createDisplay(hiDPI1080()).ok());
    EXPECT_EQ(desk->appliedSettings().at(0).modes,
              (std::vector<platform::VirtualDisplayMode>{{3840, 2160, 60}}));
}

TEST_F(VirtualDisplayTest, EachFailureLogsItsLineAndLeavesNothingBehind) {
    // One row for each way a creation can fail: the script that provokes it, the single log line,
    // the text for the user and the serial number the next attempt receives.
    struct Case {
        const char* name;
        SimDesk::VirtualScript script;
        std::string line;
        std::string description;
        std::uint32_t nextSerial; // of the next successful creation
    };
    const std::string summary = "1920×1080@2x (3840×2160 px)";
    // Rows A and B fail before a serial number is used up, so the next display still gets 0x10001.
    // From C on the failed attempt has consumed it, and the next one gets 0x10002. C and G share
    // their user text but differ in the log; E refuses both HiDPI modes, where refusing one would
    // not be enough to fail.
    const Case cases[] = {
        {"A",
         {.missing = {Component::mode}},
         "WARN virtual-display Blocked virtual display creation for '1080p HiDPI': Unavailable (missing: "
         "RandR mode)",
         "The X server offers no virtual display output (missing: RandR mode).",
         0x10001},
        {"B",
         {.refuseDescriptor = true},
         "ERROR virtual-display Failed to allocate RandR output description",
         "Could not prepare the RandR output description on the X server.",
         0x10001},
        {"C",
         {.refuseDisplay = true},
         "ERROR virtual-display No spare RandR output could be enabled for preset '1080p HiDPI' (" + summary +
             ")",
         "The virtual display output failed to initialize (the X server may have no spare output left).",
         0x10002},
        {"D",
         {.refuseSettings = true},
         "ERROR virtual-display Failed to allocate RandR output settings",
         "Could not prepare the RandR output settings on the X server.",
         0x10002},
        {"E",
         {.refusedModeSizes = {{1920, 1080}, {3840, 2160}}},
         "ERROR virtual-display Failed to construct RandR mode for preset '1080p HiDPI'",
         "Could not construct a RandR mode for the requested resolution.",
         0x10002},
        {"F",
         {.rejectSettings = true},
         "ERROR virtual-display RandR rejected the mode settings for '1080p HiDPI' (" + summary + ")",
         "The X server rejected virtual display mode settings for 1080p HiDPI.",
         0x10002},
        {"G",
         {.zeroDisplayID = true},
         "ERROR virtual-display Virtual display output returned displayID=0 for '1080p HiDPI'",
         "The virtual display output failed to initialize (the X server may have no spare output left).",
         0x10002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest has run SetUp once for the whole test. Running it again here keeps a case from
        // inheriting the desk state of the one before.
        SetUp();
        auto service = makeService();
        int published = 0;
        auto subscription =
            service->capability.subscribe([&](const VirtualDisplayCapability&) { ++published; });
        // The script is set after the service has probed a healthy platform. Case A therefore
        // passes only if createDisplay checks the capability afresh instead of trusting the result
        // from construction.
        desk->setVirtualScript(c.script);
        auto result = service->createDisplay(hiDPI1080());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().description(), c.description);
        EXPECT_EQ(lines(), std::vector<std::string>{c.line});
        // A failed attempt publishes the capability once, whichever step it failed at, so
        // observers hear of it without asking.
        EXPECT_EQ(published, 1);
        EXPECT_TRUE(service->activeDisplays->empty());
        // In the later cases an output had already been enabled when the failure came, so it has
        // to be released again and the desk must be back to its four displays.
        EXPECT_EQ(desk->liveVirtualDisplayCount(), 0u);
        EXPECT_EQ(desk->displayIDs().size(), 4u);

        // An empty script heals the platform. The same service must recover by itself: the next
        // creation succeeds and the capability reads as available again.
        desk->setVirtualScript({});
        auto next = service->createDisplay(hiDPI1080());
        ASSERT_TRUE(next.ok());
        EXPECT_EQ(next.value().serialNumber, c.nextSerial);
        EXPECT_TRUE(service->capability->isAvailable);
    }
}

TEST_F(VirtualDisplayTest, DestroyAllWithItsReason) {
    auto service = makeService();
    // With no display to remove the call stays silent, so the log does not claim a removal that
    // did not take place.
    service->destroyAllDisplays("user-destroy-all");
    EXPECT_TRUE(lines().empty());

    ASSERT_TRUE(service->createDisplay(hiDPI1080()).ok());
    ASSERT_TRUE(service->createDisplay(ultrawide()).ok());
    logger().clear();
    // Removing everything writes one summary with the count and the caller's reason, not a line
    // for each display.
    service->destroyAllDisplays("user-destroy-all");
    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "INFO virtual-display Destroyed all 2 virtual display(s) (reason=user-destroy-all)"}));
    EXPECT_TRUE(service->activeDisplays->empty());
    EXPECT_EQ(desk->liveVirtualDisplayCount(), 0u);
    EXPECT_EQ(desk->displayIDs().size(), 4u);
}

TEST_F(VirtualDisplayTest, ApplicationEndDestroysDisplaysAtOnce) {
    auto service = makeService();
    ASSERT_TRUE(service->createDisplay(hiDPI1080()).ok());
    logger().clear();
    // The test calls nothing on the service: it listens for this notification itself and passes
    // its own reason, app-terminate.
    zelk::NotificationCenter::shared().post(zelk::applicationWillTerminateNotification);
    // No executor turn needed: the displays are gone before the post returns.
    EXPECT_EQ(desk->liveVirtualDisplayCount(), 0u);
    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "INFO virtual-display Destroyed all 1 virtual display(s) (reason=app-terminate)"}));
}

TEST_F(VirtualDisplayTest, PlatformTerminationRemovesOnlyThatDisplay) {
    auto service = makeService();
    const auto first = service->createDisplay(hiDPI1080()).value();
    const auto second = service->createDisplay(ultrawide()).value();
    logger().clear();

    // Here the platform ends the display, not the application. Its callback merely queues work, so
    // the record is still listed until the executor runs.
    ASSERT_TRUE(desk->terminateVirtualDisplay(first.displayID));
    EXPECT_EQ(service->activeDisplays->size(), 2u); // handled on the main thread, not in the callback
    // Runs the queued work, which drops the record of the ended display and leaves the second one
    // untouched.
    executor->runPending();
    EXPECT_EQ(service->activeDisplays.get(), std::vector<ActiveVirtualDisplay>{second});
    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "WARN virtual-display The X server switched off virtual display 'ZelkVirtual 1080p "
                  "HiDPI' displayID=#" +
                  std::to_string(first.displayID)}));
    EXPECT_EQ(desk->liveVirtualDisplayCount(), 1u);

    // Destroying the service releases the rest.
    service.reset();
    EXPECT_EQ(desk->liveVirtualDisplayCount(), 0u);
}

TEST_F(VirtualDisplayTest, LateTerminationIsHarmless) {
    auto service = makeService();
    // The platform's handler runs after the application removed the display: no record, no line.
    const auto removed = service->createDisplay(ultrawide()).value();
    service->destroyDisplay(removed.id);
    logger().clear();
    // Calls the handler kept in the first descriptor by hand, long after its display was removed.
    // The handler has to look for the record, find none and stay silent.
    desk->createdDescriptors().at(0).terminationHandler();
    executor->runPending();
    EXPECT_TRUE(lines().empty());

    const auto record = service->createDisplay(hiDPI1080()).value();
    // The platform ends the display, and the service is gone before the main thread turns.
    ASSERT_TRUE(desk->terminateVirtualDisplay(record.displayID));
    // The termination is already queued when its service goes away, so the queued work must notice
    // that the service is gone instead of using it. The log is cleared afterwards to leave out
    // lines from the teardown itself.
    service.reset();
    logger().clear();
    executor->runPending();
    EXPECT_TRUE(lines().empty());
}

} // namespace
