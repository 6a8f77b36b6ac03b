// Hot keys, application rules, the night schedule, the running-application list, cinema focus and
// privacy curtains of the studio view model, in virtual time on the simulated desk.
#include "StudioViewModelFixture.hpp"
#include "ZelkDisplayCore/Services/DisplayProfileStore.hpp"

using namespace zelk::test;
using platform::ActivationPolicy;
using platform::RunningApplication;

namespace {

// The modifier mask that goes with each key code here. A combination is the key code together with
// this mask, so occupying a key and pressing it must use the same value.
constexpr std::uint32_t kCmdOption = 0x900;

// Starts the view model on the fixture's desk before each test. The view model answers events
// through the executor, so the helpers that imitate a key or an application switch also drain it.
// A test that wants the state in between must call the workspace directly.
class StudioAutomation : public StudioViewModelTest {
protected:
    void SetUp() override {
        StudioViewModelTest::SetUp();
        startViewModel();
    }
    // Returns once the queued work has run, so a test can check the effects on its next line. A
    // combination nobody registered ends only this helper, not the calling test, but still marks
    // the test as failed.
    void press(std::uint32_t keyCode) {
        ASSERT_TRUE(hotkeys().press(keyCode, kCmdOption));
        executor->runPending();
    }
    void bringToFront(std::optional<std::string> bundleID, std::optional<std::string> name) {
        workspace().setFrontmost(RunningApplication{bundleID, name, 0, ActivationPolicy::regular});
        executor->runPending();
    }
    // Changes a copy of the settings, puts it back whole and saves it. The executor is not drained
    // and no time passes, so whatever a test sees right afterwards happened within these calls.
    // The night schedule still needs its tick or an explicit evaluation.
    void setSettings(const std::function<void(DisplaySettings&)>& change) {
        auto s = vm->settings.get();
        change(s);
        vm->settings = s;
        vm->persist();
    }
    // Builds a rule without a target brightness. Each call draws a new random identifier, so a
    // test that later removes a rule must keep the object it added instead of building an
    // equal-looking one.
    AppDisplayRule rule(std::string name, std::string bundle, bool enforce, bool dim) {
        return AppDisplayRule{zelk::Uuid::random(), std::move(name), std::move(bundle), enforce, std::nullopt, dim, true};
    }
};

TEST_F(StudioAutomation, BrightnessHotKeysStepFromTheMeanWithinTheSafeRange) {
    auto list = vm->displays.get();
    // With every display at the same level, the mean is that level too. 0.97 lies less than a step
    // below the top, so one press up has to stop at 1.0.
    for (auto& d : list)
        d.brightness = 0.97;
    vm->displays = list;
    press(126);
    for (const auto& d : vm->displays.get())
        EXPECT_DOUBLE_EQ(d.brightness, 1.0) << d.name;
    // One key press changes all four displays but shows a single on-screen message, on display 1.
    ASSERT_EQ(osd->messages.size(), 1u);
    EXPECT_EQ(osd->messages[0].displayID, 1u);

    // Reuses the copy taken at the start, so the second half begins from 0.15 and not from the 1.0
    // the first key left. A step down would pass the lower limit, and 0.12 is where it has to
    // stop.
    for (auto& d : list)
        d.brightness = 0.15;
    vm->displays = list;
    // Lets a second of virtual time pass before the records are cleared, so that nothing left over
    // from the first key is counted among the requests checked below.
    executor->advance(1s);
    clearMonitorRecords();
    press(125);
    for (const auto& d : vm->displays.get())
        EXPECT_DOUBLE_EQ(d.brightness, 0.12) << d.name;
    // Display 2 gets exactly one request: 0x10 is the DDC/CI brightness control, and 0.12 is sent
    // as 12 on a scale of 100.
    EXPECT_EQ(setRequests(2), (std::vector<std::pair<int, int>>{{0x10, 12}}));
}

TEST_F(StudioAutomation, CommandOptionBWakesBlackoutsBeforeItTogglesCinemaFocus) {
    press(11);
    EXPECT_TRUE(vm->isCinemaFocusActive.get());
    press(11);
    EXPECT_FALSE(vm->isCinemaFocusActive.get());

    // With a blackout up, the same key only wakes. It must not switch cinema focus on in the same
    // press, which is why the flag is checked as well as the curtains.
    vm->togglePrivacyBlackout(3);
    press(11);
    EXPECT_EQ(toast(), "Woke all displays.");
    EXPECT_TRUE(curtains->curtains.empty());
    EXPECT_FALSE(vm->isCinemaFocusActive.get());

    // A refresh clears the record's flag while the black panel stays: the key still wakes.
    vm->togglePrivacyBlackout(3);
    vm->refreshDisplays(false, "manual");
    press(11);
    EXPECT_TRUE(curtains->curtains.empty());
    EXPECT_FALSE(vm->isCinemaFocusActive.get());
    // No black panel is left, so the key is back to toggling cinema focus.
    press(11);
    EXPECT_TRUE(vm->isCinemaFocusActive.get());

    press(34);
    ASSERT_EQ(identify->requests.size(), 1u);
    // The identify request carries the whole current list of displays, not just the main one.
    EXPECT_EQ(identify->requests[0], vm->displays.get());
    press(29);
    EXPECT_EQ(toast(), "Restored neutral colour calibration.");
}

TEST_F(StudioAutomation, ARuleAppliesOnTheFrontmostApplicationAndEndsWhenAnotherComesToTheFront) {
    setSettings([&](DisplaySettings& s) {
        s.appRules = {rule("Darkroom", "com.example.darkroom", true, false)};
    });
    // Gives display 4 a warmth of its own, so that the rule has something to override and later to
    // restore.
    vm->setWarmth(4000, 4);
    const auto gammaBefore = desk->gammaCalls().size();

    // Sets the application without the helper, because the next check needs the moment before the
    // executor has run.
    workspace().setFrontmost(RunningApplication{"com.example.darkroom", "Darkroom", 0, ActivationPolicy::regular});
    EXPECT_EQ(vm->activeAppRuleName.get(), std::nullopt) << "judged on a later turn";
    executor->runPending();
    EXPECT_EQ(vm->activeAppRuleName.get(), "Darkroom");
    EXPECT_EQ(linesOf("app-rules"),
              std::vector<std::string>{"INFO app-rules Activated App-Aware display rule 'Darkroom' (6500K=true, dimSecondary=false)"});
    const auto calls = desk->gammaCalls();
    // One gamma call for each of the four displays. The last belongs to display 4, so calls.back()
    // is compared with that display's values here and again after the rule ends.
    ASSERT_EQ(calls.size() - gammaBefore, 4u);
    EXPECT_TRUE(carries(calls.back(), 1.0, 0.75, 6500)) << "neutral 6500 K";
    // A rule changes what is sent to the ramps and leaves the record alone. That is how 4000 K can
    // come back afterwards without having been saved anywhere else.
    EXPECT_EQ(record(4).colorTemperatureKelvin, 4000) << "the card keeps the user's warmth";

    bringToFront("com.example.darkroom", "Darkroom");
    EXPECT_EQ(linesOf("app-rules").size(), 1u) << "same rule again: no second line";

    bringToFront("org.example.editor", "Editor");
    EXPECT_EQ(vm->activeAppRuleName.get(), std::nullopt);
    EXPECT_EQ(linesOf("app-rules").back(),
              "INFO app-rules Deactivated App-Aware display rule 'Darkroom'; restoring user warmth");
    EXPECT_TRUE(carries(desk->gammaCalls().back(), 1.0, 0.75, 4000)) << "display 4's own warmth again";
    // A front application with neither bundle identifier nor name matches no rule. As none was in
    // force, nothing ends and the log stays at two lines.
    bringToFront(std::nullopt, std::nullopt);
    EXPECT_EQ(linesOf("app-rules").size(), 2u);
}

TEST_F(StudioAutomation, DimmingRulesTurnCinemaFocusOnButNeverOff) {
    // The rule has a name but no bundle identifier. It must match "player" in spite of the
    // different case, and the empty identifier must not make it match every application.
    setSettings([&](DisplaySettings& s) { s.appRules = {rule("Player", "", false, true)}; });
    bringToFront("x.player", "player");
    EXPECT_TRUE(vm->isCinemaFocusActive.get());
    EXPECT_EQ(toast(), "Cinema Focus active — secondary monitors dimmed.");
    bringToFront("x.other", "Other");
    // The rule has ended, but cinema focus stays on, since the user may have wanted it anyway.
    // Only a toggle or waking everything turns it off.
    EXPECT_TRUE(vm->isCinemaFocusActive.get());
}

TEST_F(StudioAutomation, SwitchingRulesOffOrRemovingTheRuleInForceEndsItSoTheNightScheduleResumes) {
    // Kept in a variable because the removal below needs this very rule, with its random
    // identifier.
    const auto darkroom = rule("Darkroom", "com.example.darkroom", true, false);
    setSettings([&](DisplaySettings& s) {
        s.appRules = {darkroom};
        s.nightScheduleEnabled = true;
    });
    bringToFront("com.example.darkroom", "Darkroom");
    vm->evaluateNightSchedule();
    EXPECT_EQ(record(2).colorTemperatureKelvin, 6500) << "paused while a rule is in force";

    // No application switch follows, so the rule in force has to end through the settings change
    // itself.
    setSettings([](DisplaySettings& s) { s.appAwareRulesEnabled = false; });
    EXPECT_EQ(vm->activeAppRuleName.get(), std::nullopt);
    EXPECT_EQ(linesOf("app-rules").back(),
              "INFO app-rules Deactivated App-Aware display rule 'Darkroom'; restoring user warmth");
    bringToFront("com.example.darkroom", "Darkroom");
    EXPECT_EQ(vm->activeAppRuleName.get(), std::nullopt) << "rules are off";

    setSettings([](DisplaySettings& s) { s.appAwareRulesEnabled = true; });
    // Brings the application forward once more so that it is judged with the rules switched on,
    // giving the removal below a rule in force to end.
    bringToFront("com.example.darkroom", "Darkroom");
    ASSERT_EQ(vm->activeAppRuleName.get(), "Darkroom");
    vm->removeAppRule(darkroom);
    EXPECT_EQ(vm->activeAppRuleName.get(), std::nullopt);
    EXPECT_TRUE(vm->settings->appRules.empty());
    // A second store reads the folder afresh, which proves that removing the rule also saved the
    // settings without a separate persist call.
    EXPECT_TRUE(DisplayProfileStore(profileFolder).load().settings.appRules.empty());

    // Hour 23 lies in the default night of 21 to 7. With no rule left to pause it, the evaluation
    // now sets 3800 K.
    executor->clock()->setLocalHour(23);
    vm->evaluateNightSchedule();
    EXPECT_EQ(record(2).colorTemperatureKelvin, 3800);
}

// On the desktop the studio window is itself a frontmost application: with a rule that matches it,
// switching the schedule on in the studio finds it paused, and it must act once the rule ends, not
// at its next tick.
TEST_F(StudioAutomation, TheNightScheduleActsAsSoonAsTheRuleThatPausedItEnds) {
    // The rule neither enforces neutral colour nor dims, so its only effect is to pause the night
    // schedule. Any rule in force does that, whatever its flags.
    setSettings([&](DisplaySettings& s) { s.appRules = {rule("ZelkDisplay", "zelkdisplay", false, false)}; });
    executor->clock()->setLocalHour(23);
    bringToFront("zelkdisplay", "ZelkDisplay");
    ASSERT_EQ(vm->activeAppRuleName.get(), "ZelkDisplay");
    setSettings([](DisplaySettings& s) { s.nightScheduleEnabled = true; });
    vm->evaluateNightSchedule();
    EXPECT_EQ(record(2).colorTemperatureKelvin, 6500) << "paused while the rule is in force";
    EXPECT_TRUE(linesOf("night-schedule").empty());

    // No time is advanced here and the schedule is not evaluated by hand: the change to 3800 K can
    // only come from the rule ending.
    bringToFront("org.example.terminal", "Terminal");
    for (const auto& d : vm->displays.get())
        EXPECT_EQ(d.colorTemperatureKelvin, 3800) << d.name;
    EXPECT_TRUE(carries(desk->gammaCalls().back(), 1.0, 0.75, 3800));
    EXPECT_EQ(linesOf("night-schedule"),
              std::vector<std::string>{
                  "INFO night-schedule Night schedule set 3800K on 4 display(s) (hour 23, night 21-7)"});

    // Nothing changes at the tick: no second line.
    executor->advance(300s);
    EXPECT_EQ(linesOf("night-schedule").size(), 1u);
}

// The night includes its start hour and excludes its end hour. From 21 to 7 it wraps past
// midnight, so 23 and 6 are night while 7 and 20 are day. From 8 to 18 it does not wrap, and 12 is
// night. Equal hours, 22 to 22, mean no night at all.
TEST_F(StudioAutomation, NightScheduleTable) {
    struct Case {
        int start, end, hour;
        double kelvin;
    };
    setSettings([](DisplaySettings& s) { s.nightScheduleEnabled = true; });
    for (const auto& c : {Case{21, 7, 23, 3800}, Case{21, 7, 6, 3800}, Case{21, 7, 7, 6500}, Case{21, 7, 20, 6500},
                          Case{22, 22, 22, 6500}, Case{8, 18, 12, 3800}}) {
        setSettings([&](DisplaySettings& s) {
            s.nightStartHour = c.start;
            s.nightEndHour = c.end;
        });
        executor->clock()->setLocalHour(c.hour);
        // Moves display 2 to a warmth that neither outcome uses, so that each case needs the
        // evaluation to change something and cannot pass on the result of the case before.
        vm->setWarmth(5000, 2);
        vm->evaluateNightSchedule();
        for (const auto& d : vm->displays.get())
            EXPECT_EQ(d.colorTemperatureKelvin, c.kelvin) << c.start << "-" << c.end << " at " << c.hour;
    }
    // The last case ends at 3800 K, and warmth set by the schedule is saved under the display's
    // key just as the user's own would be.
    EXPECT_EQ(DisplayProfileStore(profileFolder).load().displayWarmthByKey.at("4660-39-7001-ext"), 3800);
}

TEST_F(StudioAutomation, TheFirstNightTickComesThreeHundredSecondsAfterStartUp) {
    setSettings([](DisplaySettings& s) { s.nightScheduleEnabled = true; });
    executor->clock()->setLocalHour(23);
    // Ticks are counted from the start in SetUp. Switching the schedule on does not evaluate it,
    // so nothing changes until the 300th second.
    executor->advance(299s);
    EXPECT_EQ(record(2).colorTemperatureKelvin, 6500);
    executor->advance(1s);
    EXPECT_EQ(record(2).colorTemperatureKelvin, 3800);
    // Hour 8 is past the end of the default night, so the second tick, at 600 seconds, goes back
    // to 6500 K.
    executor->clock()->setLocalHour(8);
    executor->advance(300s);
    EXPECT_EQ(record(2).colorTemperatureKelvin, 6500);

    setSettings([](DisplaySettings& s) { s.nightScheduleEnabled = false; });
    executor->clock()->setLocalHour(23);
    executor->advance(300s);
    EXPECT_EQ(record(2).colorTemperatureKelvin, 6500) << "off: nothing changes";
}

TEST_F(StudioAutomation, AddingRulesAndListingRunningApplications) {
    const auto before = vm->settings->appRules.size();
    // Both texts are trimmed before use. The name is blank, so the identifier stands in for it, in
    // the list and in the message.
    vm->addAppRule("  ", " com.example.viewer \n", true, false);
    ASSERT_EQ(vm->settings->appRules.size(), before + 1);
    // New rules go to the front of the list, ahead of those already there.
    const auto added = vm->settings->appRules.front();
    EXPECT_EQ(added.appName, "com.example.viewer");
    EXPECT_EQ(added.bundleIdentifier, "com.example.viewer");
    EXPECT_FALSE(added.targetBrightness.has_value());
    EXPECT_EQ(toast(), "Added color accuracy rule for com.example.viewer.");
    vm->addAppRule("Paint", "", false, true);
    EXPECT_EQ(vm->settings->appRules.front().appName, "Paint");
    EXPECT_EQ(DisplayProfileStore(profileFolder).load().settings.appRules.size(), before + 2);
    // With both texts blank after trimming there is nothing to match on, so no rule is added.
    vm->addAppRule(" ", "\n", true, true);
    EXPECT_EQ(vm->settings->appRules.size(), before + 2);

    // The accessory application and the one without a bundle identifier must drop out of the list.
    // The rest are sorted by name without regard to case or accents: "Émile" belongs between
    // "Beta" and "gamma", where a plain byte comparison would put it last.
    workspace().setRunningApplications({
        {"org.beta", "beta", 1, ActivationPolicy::regular},
        {"org.alpha", "Alpha", 2, ActivationPolicy::regular},
        {"org.tray", "Tray", 3, ActivationPolicy::accessory},
        {std::nullopt, "Nameless", 4, ActivationPolicy::regular},
        {"org.gamma", "gamma", 5, ActivationPolicy::regular},
        {"org.emile", "Émile", 6, ActivationPolicy::regular},
        {"org.beta.second", "Beta", 7, ActivationPolicy::regular},
    });
    EXPECT_EQ(vm->runningDesktopApps(),
              (std::vector<RunningDesktopApp>{{"Alpha", "org.alpha"},
                                              {"beta", "org.beta"},
                                              {"Beta", "org.beta.second"}, // equal names keep the workspace's order
                                              {"Émile", "org.emile"},
                                              {"gamma", "org.gamma"}}));
}

// ---------------------------------------------------------------------------------------------

class StudioCurtains : public StudioViewModelTest {
protected:
    void SetUp() override {
        auto scenario = platform::sim::SimScenario::builtInDefault();
        scenario.displays.resize(3);
        scenario.displays[0].main = false;
        scenario.displays[1].main = true;
        installDesk(scenario);
        startViewModel();
    }
};

TEST_F(StudioCurtains, CinemaFocusDimsEveryDisplayButTheMainOne) {
    vm->toggleCinemaFocus();
    // Stops the test if a curtain is missing, because the lookups by [] below would otherwise
    // insert an empty one and compare that.
    ASSERT_EQ(curtains->curtainDisplayIDs(), (std::vector<std::uint32_t>{1, 3}));
    EXPECT_DOUBLE_EQ(curtains->curtains[1].opacity, 0.65);
    EXPECT_FALSE(curtains->curtains[1].blackout);
    EXPECT_EQ(toast(), "Cinema Focus active — secondary monitors dimmed.");
    vm->toggleCinemaFocus();
    EXPECT_TRUE(curtains->curtains.empty());
    EXPECT_EQ(toast(), "Cinema Focus turned off.");

    // The setting is limited when the curtains are shown: 0.95 is cut to 0.9, while 0.005 and 0
    // are too faint to be worth a window and give none.
    struct Case {
        double setting;
        std::optional<double> shown;
    };
    for (const auto& c : {Case{0.95, 0.9}, Case{0.005, std::nullopt}, Case{0, std::nullopt}}) {
        auto s = vm->settings.get();
        s.cinemaDimSecondaryOpacity = c.setting;
        vm->settings = s;
        vm->toggleCinemaFocus();
        if (c.shown)
            EXPECT_DOUBLE_EQ(curtains->curtains.at(3).opacity, *c.shown);
        else
            EXPECT_TRUE(curtains->curtains.empty()) << c.setting;
        // Switches cinema focus off again so that the next case reads its own setting on a fresh
        // start. This matters even when no curtain was shown, since the focus is on all the same.
        vm->toggleCinemaFocus();
    }
}

TEST_F(StudioCurtains, BlackoutReplacesDimmingAndItsWakeEndsOnlyThatDisplaysBlackout) {
    vm->toggleCinemaFocus();
    // A display has one curtain at a time. The blackout takes the place of the dimming on display
    // 3, and display 2, which had none, gets its first.
    vm->togglePrivacyBlackout(3);
    vm->togglePrivacyBlackout(2); // the main display works like any other
    EXPECT_TRUE(curtains->curtains.at(3).blackout);
    EXPECT_DOUBLE_EQ(curtains->curtains.at(3).opacity, 0.995);
    EXPECT_EQ(curtains->curtains.at(3).displayName, "Office Monitor 24");
    EXPECT_TRUE(curtains->curtains.at(2).blackout);

    ASSERT_TRUE(curtains->wake(3));
    EXPECT_FALSE(record(3).isPrivacyBlackout);
    EXPECT_FALSE(curtains->curtains.at(3).blackout) << "dimming comes back";
    EXPECT_DOUBLE_EQ(curtains->curtains.at(3).opacity, 0.65);
    EXPECT_TRUE(curtains->curtains.at(2).blackout) << "the other blackout stays";

    // A wake after a refresh has cleared the record's flag still removes the black panel, and a
    // second press never turns it into a new blackout.
    vm->refreshDisplays(false, "manual");
    ASSERT_TRUE(curtains->wake(2));
    // Unlike display 3, the main display has no dimming to fall back to, so its curtain goes
    // completely.
    EXPECT_EQ(curtains->curtains.count(2), 0u);
    EXPECT_FALSE(record(2).isPrivacyBlackout);
    vm->wakeDisplay(2);
    EXPECT_EQ(curtains->curtains.count(2), 0u);
    EXPECT_FALSE(record(2).isPrivacyBlackout);
}

TEST_F(StudioCurtains, DisplaysWithoutAScreenAndWakingEverything) {
    curtains->screenless.insert(3);
    // The blackout is noted in the record even when there is no screen to put a panel on, so the
    // flag and the curtains have to be checked separately.
    vm->togglePrivacyBlackout(3);
    EXPECT_TRUE(curtains->curtains.empty());
    EXPECT_TRUE(record(3).isPrivacyBlackout);
    // No display has this number. The call must do nothing, and the list of curtains below
    // confirms that it added none.
    vm->togglePrivacyBlackout(77);

    vm->togglePrivacyBlackout(1);
    vm->refreshDisplays(false, "manual");
    EXPECT_FALSE(record(1).isPrivacyBlackout);
    EXPECT_EQ(curtains->curtainDisplayIDs(), (std::vector<std::uint32_t>{1}));
    // The refresh has cleared the flag of display 1, so waking has to go by the curtains that are
    // up. Going by the flags would leave the black panel standing.
    vm->wakeAllBlackouts();
    EXPECT_TRUE(curtains->curtains.empty());
    EXPECT_FALSE(vm->isCinemaFocusActive.get());
    EXPECT_EQ(toast(), "Woke all displays.");
    // The message follows the language in force at the time of the call, and appears even when
    // there was nothing left to wake.
    vm->language = ZelkLanguage::tr;
    vm->wakeAllBlackouts();
    EXPECT_EQ(toast(), "Tüm ekran perdeleri kaldırıldı.");
}

// Without a compositor a translucent veil window shows solid black: cinema focus dims the
// secondary displays through their gamma. The built-in desk: the panel (1) is main, 2 and 3 speak
// DDC/CI, 4 is dimmed by software gamma.
class StudioCinemaWithoutCompositor : public StudioViewModelTest {
protected:
    void SetUp() override {
        StudioViewModelTest::SetUp();
        startViewModel();
        vm->setOverlaysTranslucent(false);
    }
    platform::sim::SimDesk::GammaCall lastGamma(platform::DisplayID display) const {
        const auto calls = gammaCallsFor(display);
        // An expectation does not end the function, so the empty case still needs a return value
        // of its own: back() on an empty vector is undefined.
        EXPECT_FALSE(calls.empty()) << "no gamma for display #" << display;
        return calls.empty() ? platform::sim::SimDesk::GammaCall{} : calls.back();
    }
    // The last call on the display's own ramps (those this application never set) was a dimming
    // to `kept`, or (without it) giving them back.
    bool ownRampsLastCall(platform::DisplayID display, std::optional<double> kept) const {
        std::optional<platform::sim::SimDesk::OwnColorCall> last;
        for (const auto& call : desk->ownColorCalls())
            if (call.display == display)
                last = call;
        // A display whose own ramps were never touched satisfies neither question, so a missing
        // call cannot pass for ramps given back.
        if (!last)
            return false;
        // A dimming carries a scale, compared with a small tolerance; giving the ramps back
        // carries none.
        return kept ? last->scale && std::abs(*last->scale - *kept) < 1e-6 : !last->scale;
    }
    // The share of light left under the dimming: 0.35. A display at 0.6 therefore comes out at 0.6
    // x 0.35 = 0.21.
    static constexpr double kKept = 1 - 0.65; // the default dimming opacity
};

TEST_F(StudioCinemaWithoutCompositor, TheSecondaryDisplaysAreDimmedThroughTheirGammaAndGivenBackExactly) {
    // Makes the application set tables for display 4, while displays 2 and 3 keep their own ramps.
    // The test thus covers both ways of dimming.
    vm->setBrightness(0.6, 4, false);
    const auto before = lastGamma(4);
    const auto panelCalls = gammaCallsFor(1).size();

    vm->toggleCinemaFocus();
    EXPECT_TRUE(curtains->curtains.empty()) << "a veil window would show black";
    EXPECT_EQ(toast(), "Cinema Focus active — secondary monitors dimmed.");
    // Displays whose ramps the application never set keep their own colours (perhaps another
    // program's calibration), dimmed; one it set gets its own tables dimmed.
    EXPECT_TRUE(ownRampsLastCall(2, kKept));
    EXPECT_TRUE(ownRampsLastCall(3, kKept));
    EXPECT_TRUE(gammaCallsFor(2).empty()) << "no tables of the application replace their own";
    EXPECT_TRUE(carries(lastGamma(4), 0.6 * kKept, 0.75, 6500));
    EXPECT_EQ(gammaCallsFor(1).size(), panelCalls) << "the main display is never touched";

    // Off again at once: the ramps from before, to the bit.
    vm->toggleCinemaFocus();
    EXPECT_EQ(lastGamma(4).red, before.red);
    EXPECT_EQ(lastGamma(4).blue, before.blue);
    EXPECT_TRUE(ownRampsLastCall(2, std::nullopt));
    EXPECT_TRUE(ownRampsLastCall(3, std::nullopt));
    EXPECT_TRUE(gammaCallsFor(2).empty());

    // Brightness and warmth changed while dimmed stay dimmed, and are what comes back.
    vm->toggleCinemaFocus();
    vm->setBrightness(0.8, 4, false);
    // Setting a warmth gives display 3 tables of the application for the first time, so from here
    // on it is checked through its gamma calls and no longer through its own ramps.
    vm->setWarmth(4000, 3);
    EXPECT_TRUE(carries(lastGamma(4), 0.8 * kKept, 0.75, 6500));
    // Display 3 has its brightness set over DDC/CI, so its tables hold only the dimming, 1 x 0.35.
    // Display 4 holds both factors, 0.8 x 0.35 = 0.28.
    EXPECT_TRUE(carries(lastGamma(3), kKept, 0.75, 4000));
    vm->toggleCinemaFocus();
    EXPECT_TRUE(carries(lastGamma(4), 0.8, 0.75, 6500));
    EXPECT_TRUE(carries(lastGamma(3), 1, 0.75, 4000));
    EXPECT_TRUE(curtains->curtains.empty());
}

TEST_F(StudioCinemaWithoutCompositor, BlackoutsStaySolidWindowsAndWakingEverythingGivesTheGammaBack) {
    vm->setBrightness(0.6, 4, false);
    vm->toggleCinemaFocus();
    // A blackout is meant to be solid, so it gets a window even without a compositor. Displays 3
    // and 4 stay dimmed through their gamma and have none.
    vm->togglePrivacyBlackout(2);
    ASSERT_EQ(curtains->curtainDisplayIDs(), (std::vector<std::uint32_t>{2}));
    EXPECT_TRUE(curtains->curtains.at(2).blackout);
    EXPECT_DOUBLE_EQ(curtains->curtains.at(2).opacity, 0.995);
    ASSERT_TRUE(curtains->wake(2));
    EXPECT_TRUE(curtains->curtains.empty()) << "the dimming comes back through the gamma";
    EXPECT_TRUE(ownRampsLastCall(2, kKept));

    // No blackout is left at this point, yet the call still ends cinema focus and undoes the
    // dimming on every secondary display.
    vm->wakeAllBlackouts();
    EXPECT_TRUE(ownRampsLastCall(2, std::nullopt));
    EXPECT_TRUE(ownRampsLastCall(3, std::nullopt));
    EXPECT_TRUE(carries(lastGamma(4), 0.6, 0.75, 6500));
}

TEST_F(StudioCinemaWithoutCompositor, TheDimmingMovesWithTheCompositorAndFollowsADisplayThatComesBack) {
    // Undoes the setting from SetUp, so that the test starts with veil windows and no gamma
    // dimming.
    vm->setOverlaysTranslucent(true);
    vm->toggleCinemaFocus();
    EXPECT_EQ(curtains->curtainDisplayIDs(), (std::vector<std::uint32_t>{2, 3, 4}));
    EXPECT_TRUE(desk->ownColorCalls().empty());

    // The compositor goes: the veil windows go, the gamma dims; a refresh keeps it so.
    vm->setOverlaysTranslucent(false);
    EXPECT_TRUE(curtains->curtains.empty());
    EXPECT_TRUE(ownRampsLastCall(2, kKept));
    vm->refreshDisplays(false, "manual");
    EXPECT_TRUE(ownRampsLastCall(2, kKept));

    // A dimmed display that goes while cinema focus ends gets its ramps back when it is there again.
    const auto office = platform::sim::SimScenario::builtInDefault().displays[2];
    desk->disconnect(3);
    vm->refreshDisplays(false, "manual");
    vm->toggleCinemaFocus();
    // The display was away when cinema focus ended, so nothing could be sent to it and the last
    // call is still the dimming.
    EXPECT_TRUE(ownRampsLastCall(3, kKept));
    desk->connect(office);
    vm->refreshDisplays(false, "manual");
    EXPECT_TRUE(ownRampsLastCall(3, std::nullopt));

    // The compositor comes back while cinema focus is on: veil windows again, the gamma given back.
    vm->toggleCinemaFocus();
    // This test never sets brightness or warmth on display 4, so it too is dimmed on its own
    // ramps, unlike in the tests above.
    EXPECT_TRUE(ownRampsLastCall(4, kKept));
    vm->setOverlaysTranslucent(true);
    EXPECT_EQ(curtains->curtainDisplayIDs(), (std::vector<std::uint32_t>{2, 3, 4}));
    EXPECT_DOUBLE_EQ(curtains->curtains.at(4).opacity, 0.65);
    EXPECT_TRUE(ownRampsLastCall(4, std::nullopt));
}

} // namespace

namespace {

// Leaves the view model unstarted, because the test must occupy a combination before the hot keys
// are registered.
class StudioHotkeysTaken : public StudioViewModelTest {};

TEST_F(StudioHotkeysTaken, ACombinationHeldElsewhereIsSilentlyMissingAndTheOthersWork) {
    hotkeys().occupy(11, kCmdOption);
    startViewModel();
    // Five combinations are wanted and one is taken. The failed registration must not stop those
    // that follow it.
    EXPECT_EQ(hotkeys().registrations().size(), 4u);
    EXPECT_FALSE(hotkeys().press(11, kCmdOption));
    EXPECT_TRUE(hotkeys().press(34, kCmdOption));
    executor->runPending();
    EXPECT_EQ(identify->requests.size(), 1u);
    // Destroying the view model must also release its hot keys; otherwise a later press would call
    // into an object that no longer exists.
    vm.reset();
    EXPECT_FALSE(hotkeys().press(34, kCmdOption)) << "a view model that is gone does nothing";
}

} // namespace
