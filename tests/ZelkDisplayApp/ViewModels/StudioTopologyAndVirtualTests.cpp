// Topology auto-profiles, virtual displays and picture-in-picture operations of the studio view
// model: real reconfiguration events from the simulated desk through the 0.8 s debounce, and the
// delayed refreshes in virtual time.
#include "StudioViewModelFixture.hpp"
#include "ZelkDisplayCore/Services/DisplayProfileStore.hpp"

using namespace zelk::test;
using platform::sim::SimScenario;

namespace {

// Tests for rules that tie a set of connected displays to a preset. They check applications
// through the log and rules through the settings, while the executor's virtual clock decides when
// the debounced display events are handled.
class StudioTopology : public StudioViewModelTest {
protected:
    // Binds the four-display desk to `preset` and starts a second view model, as at the next launch.
    void bindAndRelaunch(const DisplayPreset& preset) {
        // The first view model only stores the rule. It is gone before the second starts, so the
        // second can know the rule only from the profile folder. Clearing the log in between keeps
        // lines of the first run out of appliedCount().
        startViewModel();
        vm->bindCurrentTopology(preset.id);
        vm.reset();
        logger().clear();
        startViewModel();
    }
    int appliedCount() const {
        // The log category "presets" stands in for the number of applied presets, so a test that
        // needs a fresh count must clear the log or compare with an earlier value.
        return static_cast<int>(linesOf("presets").size());
    }
    DisplayPreset preset() const { return DisplayPreset::defaultPresets()[1]; }
};

TEST_F(StudioTopology, ABoundTopologyIsAppliedOnceAtLaunch) {
    bindAndRelaunch(preset());
    EXPECT_EQ(appliedCount(), 1);
    const auto label = vm->currentTopologySignature->label;
    const auto key = vm->currentTopologySignature->key;
    EXPECT_TRUE(hasLine("INFO topology Auto-applied topology profile '" + preset().name + "' for '" + label + "' [" +
                        key + "] (reason=launch)"));
    const auto rules = vm->settings->topologyRules;
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].topologyLabel, label);
    // Exact equality works because virtual time does not move between the launch and this check.
    EXPECT_EQ(rules[0].lastAppliedAt, executor->clock()->wallNow());
    // Read through a store of its own, so this sees what is on disk and not the view model's
    // memory.
    const auto saved = DisplayProfileStore(profileFolder).load().settings.topologyRules;
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0].lastAppliedAt.has_value()) << "the stamp is saved";
    EXPECT_EQ(vm->lastAutoAppliedTopologyRuleID.get(), rules[0].id);
    EXPECT_EQ(vm->matchingCurrentTopologyRule()->id, rules[0].id);
    ASSERT_EQ(osd->messages.size(), 1u);
    EXPECT_EQ(osd->messages[0], (DisplayOSDMessage{1, preset().name, "rectangle.3.group.fill", "Auto Topology Profile",
                                                   preset().brightness, "4-Ekran"}));
    EXPECT_EQ(toast(), "Auto-applied '" + preset().name + "' for " + label + ".");

    // The same displays again: nothing is evaluated.
    desk->fireReconfiguration(2, platform::DisplayChangeFlags::setMode);
    // One second is longer than the 0.8 s debounce, so the event has been handled by now and an
    // unchanged count means the rule was skipped, not still waiting.
    executor->advance(1s);
    EXPECT_EQ(appliedCount(), 1);
    EXPECT_EQ(linesOf("topology").back(), "INFO topology Handling debounced display reconfiguration display=#2 "
                                          "flags=[setMode] topologyMutation=false");
}

TEST_F(StudioTopology, UnplugAndReplugAcrossAndWithinOneDebounceWindow) {
    bindAndRelaunch(preset());
    // Index 2 holds display 3. The description is taken from the scenario so that the same display
    // can be plugged in again after the desk has dropped it.
    const auto office = SimScenario::builtInDefault().displays[2];

    desk->disconnect(3);
    executor->advance(1s);
    EXPECT_EQ(vm->displays->size(), 3u);
    // rfind with position 0 tests for a prefix: the line must begin with this text, and what
    // follows the label is left open. Debug level is asked for because the line is logged there.
    EXPECT_EQ(linesOf("topology", ZelkLogLevel::debug).back().rfind("DEBUG topology No enabled topology auto-profile rule matched '3-Ekran", 0), 0u);
    desk->connect(office);
    executor->advance(1s);
    EXPECT_EQ(appliedCount(), 2) << "the restored topology is applied again";
    EXPECT_NE(linesOf("topology").back().find("(reason=reconfig:add,enabled)"), std::string::npos)
        << linesOf("topology").back();

    // The unplugging is undone after 300 ms, before the 0.8 s are over. When the event is handled,
    // four displays are connected again and the key equals the last one, so the count stays at 2.
    // Above, the three-display state was handled in between, which is why the rule applied again
    // there.
    desk->disconnect(3);
    executor->advance(300ms);
    desk->connect(office);
    executor->advance(1s);
    EXPECT_EQ(appliedCount(), 2) << "within one debounce the event finds the old key";
}

TEST_F(StudioTopology, BindToggleRemoveAndApplyNow) {
    startViewModel();
    auto presets = DisplayPreset::defaultPresets();
    vm->bindCurrentTopology(presets[0].id);
    ASSERT_EQ(vm->settings->topologyRules.size(), 1u);
    // A copy, so that it keeps the rule's id for comparison after the settings change.
    const auto first = vm->settings->topologyRules[0];
    const auto& s = vm->currentTopologySignature.get();
    EXPECT_EQ(linesOf("topology").back(), "INFO topology Bound topology '" + s.label + "' [" + s.key + "] -> preset '" +
                                              presets[0].name + "' (ruleID=" + first.id.string() + ")");
    EXPECT_EQ(toast(), "Bound '" + presets[0].name + "' to " + s.label + ".");
    EXPECT_EQ(appliedCount(), 0) << "binding applies nothing";

    // Gives the stored rule a lastAppliedAt stamp, without which the check after rebinding could
    // not show that the stamp is kept.
    vm->applyTopologyRuleNow(first);
    // Binding the same topology again changes the preset of the existing rule: its id stays and no
    // second rule appears.
    vm->bindCurrentTopology(presets[2].id);
    ASSERT_EQ(vm->settings->topologyRules.size(), 1u);
    const auto rebound = vm->settings->topologyRules[0];
    EXPECT_EQ(rebound.id, first.id);
    EXPECT_EQ(rebound.presetID, presets[2].id);
    EXPECT_TRUE(rebound.lastAppliedAt.has_value()) << "its old stamp stays";

    vm->toggleTopologyRule(rebound, false);
    EXPECT_FALSE(vm->settings->topologyRules[0].isEnabled);
    EXPECT_EQ(linesOf("topology").back(), "INFO topology Topology rule '" + rebound.topologyLabel + "' [" +
                                              rebound.topologyKey + "] isEnabled=false");
    // A disabled rule does not count as a match, even though its key still fits the connected
    // displays.
    EXPECT_FALSE(vm->matchingCurrentTopologyRule().has_value());

    // The settings are copied, changed and assigned back as a whole. With the floating OSD off,
    // applying must still toast but show no OSD message, hence the clearing just before.
    auto settings = vm->settings.get();
    settings.showFloatingOSD = false;
    vm->settings = settings;
    osd->messages.clear();
    // Applying by hand works although the stored rule was disabled above, and it sets
    // lastAutoAppliedTopologyRuleID just as an automatic application does.
    vm->applyTopologyRuleNow(rebound);
    EXPECT_EQ(toast(), "Applied topology profile: " + presets[2].name);
    EXPECT_TRUE(osd->messages.empty());
    EXPECT_EQ(vm->lastAutoAppliedTopologyRuleID.get(), rebound.id);

    vm->removeTopologyRule(rebound);
    EXPECT_TRUE(vm->settings->topologyRules.empty());
    EXPECT_EQ(vm->lastAutoAppliedTopologyRuleID.get(), std::nullopt);
    EXPECT_EQ(linesOf("topology").back(),
              "INFO topology Removed topology rule '" + rebound.topologyLabel + "' [" + rebound.topologyKey + "]");
    EXPECT_TRUE(DisplayProfileStore(profileFolder).load().settings.topologyRules.empty());

    // The count so far is the baseline: a rule whose preset id matches no preset must end in an
    // error toast without adding to it.
    const auto applied = appliedCount();
    TopologyAutoProfileRule orphan = rebound;
    orphan.presetID = zelk::Uuid::random();
    vm->applyTopologyRuleNow(orphan);
    EXPECT_EQ(toast(), "Linked preset no longer exists.");
    EXPECT_TRUE(vm->toastIsError.get());
    EXPECT_EQ(appliedCount(), applied);
    EXPECT_EQ(vm->presetName(orphan.presetID), "Unknown Preset");

    for (auto id : desk->displayIDs())
        desk->disconnect(id);
    // Refreshes directly instead of waiting for the debounce, so the view model already knows that
    // no display is left when the binding is tried.
    vm->refreshDisplays(false, "manual");
    vm->bindCurrentTopology(presets[0].id);
    EXPECT_TRUE(vm->settings->topologyRules.empty()) << "no displays: nothing bound";
}

// ---------------------------------------------------------------------------------------------

class StudioVirtual : public StudioViewModelTest {
protected:
    void SetUp() override {
        StudioViewModelTest::SetUp();
        startViewModel();
    }
    const VirtualDisplayPreset& hd() const { return VirtualDisplayPreset::curatedPresets()[0]; }
};

TEST_F(StudioVirtual, CreationToastsAndRefreshesExactlyFiftyFiveHundredthsLater) {
    vm->createVirtualDisplay(hd());
    EXPECT_EQ(toast(), "Created virtual display 'ZelkVirtual 1080p HiDPI' (1920×1080@2x (3840×2160 px)).");
    // Runs what is due without moving the clock. The virtual display is now in
    // activeVirtualDisplays but not yet in displays, which still holds the four physical ones.
    executor->runPending();
    ASSERT_EQ(vm->activeVirtualDisplays->size(), 1u);
    const auto created = vm->activeVirtualDisplays->front();
    EXPECT_EQ(vm->displays->size(), 4u);

    // Opened before the refresh lists it: the descriptor is built from the virtual display's record.
    vm->openPIP(created.displayID);
    ASSERT_EQ(pip->openings.size(), 1u);
    const auto& built = pip->openings[0].descriptor;
    EXPECT_EQ(built.vendorNumber, 0x5A45u);
    EXPECT_EQ(built.modelNumber, 0u);
    EXPECT_EQ(built.serialNumber, created.serialNumber);
    // The frame is in scaled units, not pixels: 3840×2160 px at 2x gives 1920×1080.
    EXPECT_EQ(built.frame, (DisplayRect{0, 0, 1920, 1080}));
    EXPECT_EQ(built.backend, DisplayControlBackend::softwareGamma);
    EXPECT_EQ(built.brightness, 0.85);
    EXPECT_EQ(built.volume, 0.5);
    EXPECT_FALSE(built.currentMode.has_value());

    // 549 ms plus 1 ms pins the delay at 550 ms. That is before the 0.8 s debounce, and the logged
    // reason below confirms which refresh listed the display.
    executor->advance(549ms);
    EXPECT_EQ(vm->displays->size(), 4u);
    executor->advance(1ms);
    EXPECT_EQ(vm->displays->size(), 5u);
    EXPECT_TRUE(hasLine("Monitor topology updated (virtual-display-created)", true));
    EXPECT_TRUE(pip->open.count(created.displayID)) << "its window survives the refresh";

    vm->openPIP(created.displayID);
    EXPECT_EQ(pip->openings.back().descriptor, record(created.displayID)) << "now the listed record";
    // An id that belongs to neither a listed nor a virtual display opens nothing, so the count
    // stays at 2.
    vm->openPIP(4242);
    EXPECT_EQ(pip->openings.size(), 2u);
}

TEST_F(StudioVirtual, AFailedCreationIsAnErrorAndSchedulesNothing) {
    platform::sim::SimDesk::VirtualScript script;
    script.missing = {platform::VirtualDisplayComponent::display};
    desk->setVirtualScript(script);
    vm->createVirtualDisplay(hd());
    EXPECT_EQ(toast(), "Could not create virtual display: The X server offers no virtual display output "
                       "(missing: spare RandR output).");
    EXPECT_TRUE(vm->toastIsError.get());
    // A refresh prunes the picture-in-picture windows, so an unchanged number of prunes over two
    // seconds, well past the 550 ms delay, shows that none was scheduled.
    const auto prunes = pip->prunes.size();
    executor->advance(2s);
    EXPECT_EQ(pip->prunes.size(), prunes) << "no refresh";
    EXPECT_TRUE(vm->activeVirtualDisplays->empty());
}

TEST_F(StudioVirtual, DestroyingClosesTheWindowFirstAndRefreshesLater) {
    vm->createVirtualDisplay(hd());
    vm->createVirtualDisplay(VirtualDisplayPreset::curatedPresets()[4]);
    // Lets the creation refreshes and the debounce pass, so that the list holds 4 + 2 = 6 displays
    // and nothing left over disturbs the timing below.
    executor->advance(1s);
    const auto first = vm->activeVirtualDisplays->at(0);
    vm->openPIP(first.displayID);
    vm->openPIP(1); // a physical display
    pip->calls.clear();

    // An unknown id is ignored: no window is closed and both virtual displays live on.
    vm->destroyVirtualDisplay(zelk::Uuid::random());
    EXPECT_TRUE(pip->calls.empty());
    EXPECT_EQ(desk->liveVirtualDisplayCount(), 2u);

    vm->destroyVirtualDisplay(first.id);
    EXPECT_EQ(pip->calls, std::vector<std::string>{"close " + std::to_string(first.displayID)});
    EXPECT_EQ(desk->liveVirtualDisplayCount(), 1u);
    EXPECT_EQ(toast(), "Disconnected virtual display 'ZelkVirtual 1080p HiDPI'.");
    // The delay after a removal is 450 ms, shorter than the 550 ms after a creation. Until then
    // the list still shows the destroyed display: 6, then 5.
    executor->advance(449ms);
    EXPECT_EQ(vm->displays->size(), 6u);
    executor->advance(1ms);
    EXPECT_EQ(vm->displays->size(), 5u);

    vm->language = ZelkLanguage::tr;
    vm->destroyAllVirtualDisplays();
    EXPECT_EQ(desk->liveVirtualDisplayCount(), 0u);
    EXPECT_EQ(toast(), "Tüm sanal ekranlar kapatıldı.");
    EXPECT_TRUE(pip->open.count(1)) << "the physical display's window stays";
    executor->advance(450ms);
    EXPECT_EQ(vm->displays->size(), 4u);
    executor->advance(1s); // the debounced reconfiguration of the disconnection

    // Taken only after the debounced event has run, as its refresh would otherwise be counted with
    // the one expected below.
    const auto prunes = pip->prunes.size();
    vm->destroyAllVirtualDisplays();
    EXPECT_EQ(toast(), "Tüm sanal ekranlar kapatıldı.");
    executor->advance(450ms);
    EXPECT_EQ(pip->prunes.size(), prunes + 1) << "a refresh follows also with none";
    executor->runPending();
    EXPECT_EQ(vm->activePIPDisplayIDs.get(), (std::set<std::uint32_t>{1}));
}

} // namespace

namespace {

TEST_F(StudioVirtual, PruningKeepsTheWindowsOfVirtualDisplaysTheListDoesNotShow) {
    vm->createVirtualDisplay(VirtualDisplayPreset::curatedPresets()[0]);
    executor->advance(1s);
    const auto virtualID = vm->activeVirtualDisplays->front().displayID;
    vm->openPIP(virtualID);
    // Display 2 is physical and serves as the contrast: its window must go once the list is empty.
    vm->openPIP(2);

    platform::sim::SimDesk::Failures failures;
    failures.activeList = true; // the display server cannot list its displays for a moment
    desk->setFailures(failures);
    vm->refreshDisplays(false, "manual");
    EXPECT_TRUE(vm->displays->empty());
    // Pruning by the display list alone would close both windows. The virtual display's survives
    // because the view model's own virtual displays count as existing too.
    EXPECT_EQ(pip->open, (std::set<std::uint32_t>{virtualID})) << "the virtual display still exists";
}

} // namespace
