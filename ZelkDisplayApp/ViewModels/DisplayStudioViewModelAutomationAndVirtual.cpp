// The view model's automation and its virtual-display side: binding the child services, hot keys,
// application rules, the night schedule, topology auto-profiles, virtual displays and
// picture-in-picture.
#include <algorithm>
#include <cmath>

#include "ZelkDisplayApp/ViewModels/DisplayStudioViewModel.hpp"
#include "ZelkDisplayApp/ViewModels/DisplayStudioViewModelPrivate.hpp"
#include "ZelkDisplayCore/Engine/GammaColorEngine.hpp"
#include "ZelkKit/System/ZelkGlobalHotkey.hpp"
#include "ZelkKit/System/ZelkKeyNotation.hpp"
#include "ZelkKit/System/ZelkSystemPermissions.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "ZelkKit/Utilities/ZelkUnicode.hpp"
#include "platform/Services.hpp"

using namespace std::chrono_literals;
using zelk::studio::boolText;
using zelk::studio::decimal;

namespace {

// The interval of the timer made in startNightScheduleTimer. A change of hour is therefore acted
// on up to about five minutes late, unless something else, such as the end of an application rule,
// calls evaluateNightSchedule sooner.
constexpr auto kNightScheduleInterval = 300s;

namespace KeyCode {
// These codes are used in three places: the combination given to the hot key manager, the cases of
// runHotkeyAction and the entries of refusedHotkeyCodes. They must stay distinct, or two actions
// would share one case and one refusal mark.
constexpr std::uint32_t upArrow = 126;
constexpr std::uint32_t downArrow = 125;
constexpr std::uint32_t digit0 = 29;
constexpr std::uint32_t letterB = 11;
constexpr std::uint32_t letterI = 34;
} // namespace KeyCode

} // namespace

// Keeps the hot key manager and the frontmost-application subscription together, so that dropping
// this one object ends the subscription as well.
struct DisplayStudioViewModel::Private::Automation {
    std::shared_ptr<ZelkGlobalHotkeyManager> hotkeyManager;
    std::shared_ptr<platform::Workspace> workspace;
    // Has a value while an observer is registered. observeFrontmostAppRules reads it to avoid
    // registering a second one, and the destructor needs it to name the observer to remove.
    std::optional<std::uint64_t> appActivateObserver;

    // The workspace is shared and can outlive this object, so the observer has to be taken off
    // explicitly. Where there was no workspace or nothing was registered, there is nothing to
    // undo.
    ~Automation() {
        if (appActivateObserver && workspace)
            workspace->removeFrontmostObserver(*appActivateObserver);
    }
};

// Defaulted here, below the definition of Automation, because code that may destroy a
// std::unique_ptr needs the complete type it points to.
DisplayStudioViewModel::Private::Private() = default;
DisplayStudioViewModel::Private::~Private() = default;

// Has to run before registerGlobalHotkeys, observeFrontmostAppRules and runningDesktopApps, which
// go through d_->automation without testing it. A platform without hot keys leaves the manager
// null, and registerGlobalHotkeys then returns at once.
void DisplayStudioViewModel::createAutomation() {
    d_->automation = std::make_unique<Private::Automation>();
    const auto& services = platform::services();
    d_->automation->workspace = services.workspace;
    if (services.hotkeys)
        d_->automation->hotkeyManager = ZelkGlobalHotkeyManager::create(services.hotkeys, d_->executor);
}

// The service is tested first, so ZelkLaunchAtLogin is not asked at all where the platform has no
// login items; the answer there is simply off.
bool DisplayStudioViewModel::readLaunchAtLogin() const {
    return platform::services().loginItems && ZelkLaunchAtLogin::isEnabled();
}

// Reads both mirrored values afresh. writeLaunchAtLogin does not set them itself, so a caller that
// wants the real state after a write has to come through here.
void DisplayStudioViewModel::refreshLaunchAtLogin() {
    launchAtLogin = readLaunchAtLogin();
    launchAtLoginCannotStart = platform::services().loginItems && ZelkLaunchAtLogin::cannotStart();
}

// False covers two cases the caller cannot tell apart: the platform has no login items, or the
// change was not accepted.
bool DisplayStudioViewModel::writeLaunchAtLogin(bool enabled) {
    return platform::services().loginItems && ZelkLaunchAtLogin::setEnabled(enabled);
}

// ---------------------------------------------------------------------------------------------
// Child services

void DisplayStudioViewModel::bindChildServices() {
    // weak_from_this yields an empty pointer until a shared_ptr owns the object. Called from the
    // constructor, these bindings would be made but every later lock would fail, so this belongs
    // after construction.
    std::weak_ptr<DisplayStudioViewModel> weak = weak_from_this();
    auto executor = d_->executor;
    // Each value reaches the mirror on a later turn of the main thread, as the services' own
    // observers may be running in the middle of an operation.
    d_->cancellables.push_back(virtualDisplayService_->activeDisplays.subscribe(
        [weak, executor](const std::vector<ActiveVirtualDisplay>& value) {
            // The value is captured by copy, because the reference handed to the subscriber need
            // not last until the posted task runs. The weak pointer lets a task that outlives the
            // view model do nothing.
            executor->post([weak, value] {
                if (auto self = weak.lock())
                    self->activeVirtualDisplays = value;
            });
        }));
    d_->cancellables.push_back(
        virtualDisplayService_->capability.subscribe([weak, executor](const VirtualDisplayCapability& value) {
            executor->post([weak, value] {
                if (auto self = weak.lock())
                    self->virtualDisplayCapability = value;
            });
        }));
    d_->cancellables.push_back(
        pipController_->activeDisplayIDs.subscribe([weak, executor](const std::set<std::uint32_t>& value) {
            executor->post([weak, value] {
                if (auto self = weak.lock())
                    self->activePIPDisplayIDs = value;
            });
        }));
    // Switching application rules off ends the rule in force: otherwise its name would stay and the
    // night schedule would stay paused with no way to resume it.
    d_->cancellables.push_back(settings.subscribe([this](const DisplaySettings& value) {
        // std::exchange stores the new setting and hands back the old one, so only the step from
        // true to false gets through. With a rule in force, true then false ends it; a second
        // false, or an edit to some other setting, changes nothing.
        const bool wasEnabled = std::exchange(d_->appRulesWereEnabled, value.appAwareRulesEnabled);
        if (wasEnabled && !value.appAwareRulesEnabled && activeAppRuleName->has_value())
            endActiveAppRule();
    }));
}

// ---------------------------------------------------------------------------------------------
// Hot keys

ZelkHotkeyDescriptor DisplayStudioViewModel::hotkeyCombination(GlobalHotkey hotkey) {
    // In the order of GlobalHotkey.
    static constexpr std::uint32_t keyCodes[] = {KeyCode::upArrow, KeyCode::downArrow, KeyCode::digit0,
                                                 KeyCode::letterB, KeyCode::letterI};
    // The enumerator is used as a plain index with no range check. A new hot key needs an entry in
    // this table, one in the list in registerGlobalHotkeys and a case in runHotkeyAction.
    return {keyCodes[static_cast<std::size_t>(hotkey)], ZelkHotkeyDescriptor::cmdOptionFlag};
}

// Comparing key codes alone is enough because every combination carries the same modifier flags.
bool DisplayStudioViewModel::isHotkeyRefused(GlobalHotkey hotkey) const {
    return refusedHotkeyCodes->count(hotkeyCombination(hotkey).keyCode) > 0;
}

// Registers each combination on its own, so one failure does not stop the rest, and collects the
// ones already taken for isHotkeyRefused. Without a manager the earlier set of refusals is left as
// it was.
void DisplayStudioViewModel::registerGlobalHotkeys() {
    auto manager = d_->automation->hotkeyManager;
    if (!manager)
        return;
    std::weak_ptr<DisplayStudioViewModel> weak = weak_from_this();
    std::set<std::uint32_t> refused;
    for (auto hotkey : {GlobalHotkey::brightnessUp, GlobalHotkey::brightnessDown, GlobalHotkey::resetColor,
                        GlobalHotkey::cinemaFocus, GlobalHotkey::identify}) {
        const auto combination = hotkeyCombination(hotkey);
        const auto keyCode = combination.keyCode;
        // The handler carries the key code rather than the enumerator, since runHotkeyAction
        // switches on codes. It holds the view model weakly, so a registered hot key does not keep
        // it alive.
        const auto id = manager->registerHotkey(combination, [weak, keyCode] {
            if (auto self = weak.lock())
                self->runHotkeyAction(keyCode);
        });
        // A refused combination is missing; the others still work. Window managers commonly bind
        // Ctrl+Alt with the arrows to workspaces, so the user is told rather than left guessing.
        if (!id && manager->lastStatus() == platform::kHotkeyExists) {
            // lastStatus speaks of the latest registration, so it has to be read before the loop
            // asks for the next one. A failure for some other reason leaves the key out of this
            // set, and isHotkeyRefused then returns false for it.
            refused.insert(keyCode);
            logger_->warn("Global hot key " + zelkKeyNotation(combination) + " is in use by another program",
                          "lifecycle");
        }
    }
    // The whole set is replaced once, after the loop. A key refused on an earlier call but
    // accepted now drops out, and subscribers do not see a half-filled set.
    refusedHotkeyCodes = std::move(refused);
}

void DisplayStudioViewModel::runHotkeyAction(std::uint32_t keyCode) {
    switch (keyCode) {
    case KeyCode::upArrow:
    case KeyCode::downArrow: {
        // Both arrows start from the one linked value and differ only in sign. With a linked value
        // of 0.5 and a step of 0.1, up asks for 0.6 and down for 0.4; the clamp deals with sums
        // that leave the allowed range.
        const double step = keyCode == KeyCode::upArrow ? settings->brightnessStep : -settings->brightnessStep;
        setAllBrightness(clampBrightness(linkedBrightnessValue() + step));
        break;
    }
    case KeyCode::digit0:
        resetAllGamma();
        break;
    case KeyCode::letterB: {
        // A refresh clears the records' blackout flags while the panels stay, so the panels count too:
        // the key must wake a screen that is still black rather than dim the others.
        const auto& list = displays.get();
        const bool anyBlackout = std::any_of(list.begin(), list.end(), [](const auto& d) { return d.isPrivacyBlackout; });
        if (anyBlackout || d_->curtainController->hasBlackoutCurtain())
            wakeAllBlackouts();
        else
            toggleCinemaFocus();
        break;
    }
    case KeyCode::letterI:
        identifyDisplays();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Display reconfiguration and the frontmost application

void DisplayStudioViewModel::observeDisplayTopologyChanges() {
    std::weak_ptr<DisplayStudioViewModel> weak = weak_from_this();
    // The event is handled inside the monitor's callback, not on a posted turn as in
    // observeFrontmostAppRules.
    d_->reconfigurationMonitor->start([weak](const DisplayReconfigurationEvent& event) {
        if (auto self = weak.lock())
            self->handleDisplayReconfiguration(event);
    });
}

void DisplayStudioViewModel::observeFrontmostAppRules() {
    auto workspace = d_->automation->workspace;
    // Makes repeated calls harmless: a second observer would judge each application switch twice,
    // and its token would overwrite the first, which could then no longer be removed.
    if (!workspace || d_->automation->appActivateObserver)
        return;
    std::weak_ptr<DisplayStudioViewModel> weak = weak_from_this();
    auto executor = d_->executor;
    d_->automation->appActivateObserver =
        workspace->addFrontmostObserver([weak, executor](const std::optional<platform::RunningApplication>& app) {
            // The strings are copied out because the application reference is only good during the
            // notification. When no application is in front both stay empty, and that is passed on
            // like any other change.
            std::optional<std::string> bundleID;
            std::optional<std::string> appName;
            if (app) {
                bundleID = app->bundleIdentifier;
                appName = app->localizedName;
            }
            // The rule is judged on a later turn than the notification.
            executor->post([weak, bundleID, appName] {
                if (auto self = weak.lock())
                    self->handleFrontmostAppChanged(bundleID, appName);
            });
        });
}

// Moves between three states: no rule, a new rule, or the same rule again. The name in
// activeAppRuleName is the record of which rule is in force, and while it is set
// evaluateNightSchedule does nothing.
void DisplayStudioViewModel::handleFrontmostAppChanged(std::optional<std::string> bundleID,
                                                       std::optional<std::string> appName) {
    if (!settings->appAwareRulesEnabled)
        return;
    // The views point into the by-value parameters, which live until the method returns. An absent
    // name stays nullopt and is not turned into an empty string, so the matcher can tell the two
    // apart.
    std::optional<std::string_view> bundleView;
    std::optional<std::string_view> nameView;
    if (bundleID)
        bundleView = *bundleID;
    if (appName)
        nameView = *appName;
    const auto rule = GammaColorEngine::matchingAppRule(bundleView, nameView, settings.get());
    // The active rule is ended only if there is one. Without that test, every switch between
    // applications that have no rule would reapply gamma to all displays and log a deactivation.
    if (!rule) {
        if (activeAppRuleName->has_value())
            endActiveAppRule();
        return;
    }
    // The has_value test must come first, as the second dereference reads the string inside the
    // optional. Only the log depends on this comparison; the colour below is applied again each
    // time a matching application comes to the front.
    if (!activeAppRuleName->has_value() || **activeAppRuleName != rule->appName)
        logger_->info("Activated App-Aware display rule '" + rule->appName +
                          "' (6500K=" + boolText(rule->enforceColorAccurate6500K) +
                          ", dimSecondary=" + boolText(rule->dimSecondaryDisplays) + ")",
                      "app-rules");
    activeAppRuleName = rule->appName;
    if (rule->enforceColorAccurate6500K)
        for (const auto& display : displays.get()) {
            // Brightness goes into the gamma call only where gamma is what dims the screen. A
            // display at 0.6 passes 0.6 with the softwareGamma backend and 1.0 with another one,
            // so that it is not darkened a second time.
            const double software =
                display.backend == DisplayControlBackend::softwareGamma ? display.brightness : 1.0;
            // The neutral values are passed as arguments and not written to the record here.
            // endActiveAppRule later hands each record to reapplyGamma to bring the user's colour
            // back.
            applyGamma(display.displayID, software, display.contrast, 6500, RGBCalibration::neutral);
        }
    // toggleCinemaFocus flips the state, so it may be called only while the focus is off;
    // otherwise activating the rule would undo a focus the user had already set.
    if (rule->dimSecondaryDisplays && !isCinemaFocusActive.get())
        toggleCinemaFocus();
}

void DisplayStudioViewModel::endActiveAppRule() {
    // Copied before the next line clears it, as the log still needs the name.
    const auto name = activeAppRuleName->value_or("");
    // Must be cleared before evaluateNightSchedule is called below, which returns early for as
    // long as a rule name is set.
    activeAppRuleName = std::nullopt;
    logger_->info("Deactivated App-Aware display rule '" + name + "'; restoring user warmth", "app-rules");
    for (const auto& display : displays.get())
        reapplyGamma(display);
    // The rule paused the night schedule: it acts now rather than at its next tick (up to five
    // minutes on). Where the studio itself matches a rule, switching the schedule on takes effect
    // as soon as another application comes to the front.
    evaluateNightSchedule();
}

// ---------------------------------------------------------------------------------------------
// Night schedule and rule edits

void DisplayStudioViewModel::startNightScheduleTimer() {
    // A running timer is kept, so calling this again does not add a second one. A timer that has
    // not been set yet has to count as cancelled for the first call to get through.
    if (!d_->scheduleTimer.isCancelled())
        return;
    std::weak_ptr<DisplayStudioViewModel> weak = weak_from_this();
    // The executor keeps this task: holding the executor strongly from it would keep both alive.
    std::weak_ptr<platform::MainExecutor> weakExecutor = d_->executor;
    d_->scheduleTimer = d_->executor->every(kNightScheduleInterval, [weak, weakExecutor] {
        // The tick only posts the evaluation, which then runs on a later turn. If the executor or
        // the view model is gone by then, the tick has no effect.
        if (auto executor = weakExecutor.lock())
            executor->post([weak] {
                if (auto self = weak.lock())
                    self->evaluateNightSchedule();
            });
    });
}

void DisplayStudioViewModel::evaluateNightSchedule() {
    // An application rule outranks the schedule: while one is in force, the warmth is left alone.
    if (!settings->nightScheduleEnabled || activeAppRuleName->has_value())
        return;
    const int hour = d_->clock->localHour();
    // Outside the night window the schedule sets 6500 K rather than leaving the displays as they
    // are, which is how the warmth of the night is taken back in the morning.
    const double kelvin =
        GammaColorEngine::isNightWindow(hour, settings->nightStartHour, settings->nightEndHour)
            ? settings->nightWarmthKelvin
            : 6500.0;
    // The identifiers and old temperatures are copied first, so the loop below does not walk the
    // display list while setWarmth works on it, and the old value is still there to compare with.
    std::vector<std::pair<std::uint32_t, double>> before;
    for (const auto& display : displays.get())
        before.emplace_back(display.displayID, display.colorTemperatureKelvin);
    long long changed = 0;
    double applied = kelvin;
    for (const auto& [id, previous] : before) {
        setWarmth(kelvin, id);
        // The display is looked up again after the change, and one that is no longer listed is
        // skipped. The value read back is what the record really holds, which may differ from what
        // was asked; the log shows that of the last display found.
        if (auto index = indexOf(id)) {
            applied = displays.get()[*index].colorTemperatureKelvin;
            // The comparison adds 1 or 0. A display going from 6500 to 3400 counts; one already at
            // 3400 does not, so repeated ticks during the same night stay silent.
            changed += applied != previous;
        }
    }
    // Said only when a display changed: the timer evaluates every five minutes.
    if (changed > 0)
        logger_->info("Night schedule set " + decimal(std::llround(applied)) + "K on " + decimal(changed) +
                          " display(s) (hour " + decimal(hour) + ", night " +
                          decimal(settings->nightStartHour) + "-" + decimal(settings->nightEndHour) + ")",
                      "night-schedule");
}

void DisplayStudioViewModel::addAppRule(std::string_view appName, std::string_view bundleID, bool enforce6500K,
                                        bool dimSecondary) {
    // Both inputs are trimmed before they are tested, so a field of blanks counts as empty. A
    // blank name with the bundle "org.sample.app" gives a rule named "org.sample.app"; two blank
    // fields add nothing.
    auto name = zelk::unicode::trimmed(appName);
    const auto bundle = zelk::unicode::trimmed(bundleID);
    if (name.empty()) {
        if (bundle.empty())
            return;
        name = bundle;
    }
    auto updated = settings.get();
    // New rules go to the front, so the list runs from newest to oldest.
    updated.appRules.insert(updated.appRules.begin(),
                            AppDisplayRule{zelk::Uuid::random(), name, bundle, enforce6500K, std::nullopt,
                                           dimSecondary, true});
    // The edit is made on a copy and assigned in one go, so subscribers see only the finished
    // settings. It has to happen before the save, and the toast appears only if that save
    // succeeded.
    settings = std::move(updated);
    if (persistForSuccessToast())
        showToast(text("Added color accuracy rule for " + name + ".",
                       name + " için renk doğruluğu kuralı eklendi."),
                  false);
}

void DisplayStudioViewModel::removeAppRule(const AppDisplayRule& rule) {
    auto updated = settings.get();
    // The name is taken from the stored rule before it is erased, because the rule in force is
    // remembered by name and the caller's copy may be out of date. If the id is not found this
    // stays empty and no active rule is ended.
    std::optional<std::string> removedName;
    for (const auto& existing : updated.appRules)
        if (existing.id == rule.id)
            removedName = existing.appName;
    std::erase_if(updated.appRules, [&](const AppDisplayRule& r) { return r.id == rule.id; });
    settings = std::move(updated);
    persist();
    // The rule in force is gone: end it now, or the night schedule would stay paused until some
    // other application comes to the front.
    if (removedName && activeAppRuleName->has_value() && **activeAppRuleName == *removedName)
        endActiveAppRule();
}

std::vector<RunningDesktopApp> DisplayStudioViewModel::runningDesktopApps() const {
    std::vector<RunningDesktopApp> apps;
    auto workspace = d_->automation->workspace;
    if (!workspace)
        return apps;
    for (const auto& app : workspace->runningApplications()) {
        // Keeps applications with the regular activation policy. Those without a bundle identifier
        // or a name are dropped next, as both fields are dereferenced for the result.
        if (app.activationPolicy != platform::ActivationPolicy::regular)
            continue;
        if (!app.bundleIdentifier || !app.localizedName)
            continue;
        apps.push_back({*app.localizedName, *app.bundleIdentifier});
    }
    // Each sort key is computed once and kept beside its entry, instead of being worked out again
    // at every comparison.
    std::vector<std::pair<std::string, RunningDesktopApp>> keyed;
    // Reading app.name next to std::move(app) is fine here: std::move is only a cast, and the
    // entry is moved from inside emplace_back, after both arguments have been evaluated.
    for (auto& app : apps)
        keyed.emplace_back(zelk::unicode::localizedCaseInsensitiveSortKey(app.name), std::move(app));
    // The stable sort leaves applications with equal keys, such as two of the same name, in the
    // order the workspace gave them.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    apps.clear();
    for (auto& entry : keyed)
        apps.push_back(std::move(entry.second));
    return apps;
}

// ---------------------------------------------------------------------------------------------
// Topology auto-profiles

std::optional<TopologyAutoProfileRule> DisplayStudioViewModel::matchingCurrentTopologyRule() const {
    // Only a query: it applies no preset and leaves lastEvaluatedTopologyKey untouched.
    return TopologyAutoProfileEngine::matchingRule(currentTopologySignature.get(), settings->topologyRules,
                                                   settings->topologyAutoSwitchEnabled);
}

void DisplayStudioViewModel::handleDisplayReconfiguration(const DisplayReconfigurationEvent& event) {
    logger_->info("Handling debounced display reconfiguration display=#" + decimal(event.displayID) + " flags=[" +
                      event.flagDescription + "] topologyMutation=" + boolText(event.isTopologyMutation),
                  "topology");
    // True for a change of topology, when nothing has been evaluated yet, or when the current key
    // differs from the last one evaluated. If both keys are equal and the event only changes a
    // mode, this is false. evaluateTopologyAutoProfile still makes its own check of the key.
    const bool evaluate = event.isTopologyMutation || !d_->lastEvaluatedTopologyKey ||
                          *d_->lastEvaluatedTopologyKey != currentTopologySignature->key;
    refreshDisplays(evaluate, "reconfig:" + event.flagDescription);
}

void DisplayStudioViewModel::showTopologyIndicator(const DisplayPreset& preset, bool automatic) {
    const auto& list = displays.get();
    if (list.empty())
        return;
    // The indicator goes to the main display, or to the first one if none is marked as main. The
    // empty list was ruled out above, so the fallback always has an element to point to.
    auto target = std::find_if(list.begin(), list.end(), [](const auto& d) { return d.isMain; });
    if (target == list.end())
        target = list.begin();
    osdController_->present({target->displayID, preset.name, "rectangle.3.group.fill",
                             automatic ? text("Auto Topology Profile", "Otomatik Kurulum Profili")
                                       : text("Topology Profile", "Kurulum Profili"),
                             preset.brightness, decimal(static_cast<long long>(list.size())) + "-Ekran"});
}

// Applies the matching preset once per arrival at a topology, then records the use in the rule and
// tells the user. The signature is copied at the start, so the key and label stay the same through
// all of it.
void DisplayStudioViewModel::evaluateTopologyAutoProfile(std::string_view triggerReason) {
    const auto signature = currentTopologySignature.get();
    if (signature.key.empty())
        return;
    // Going from A to A stops here, while A to B to A evaluates each time, because only the latest
    // key is remembered. This keeps a refresh from overwriting adjustments made since the preset
    // was applied.
    if (d_->lastEvaluatedTopologyKey && *d_->lastEvaluatedTopologyKey == signature.key)
        return;
    // Recorded before the preset is applied, so an evaluation set off by that very change returns
    // above. It is also recorded when no rule matches, so the same arrangement is not searched
    // again until the key changes.
    d_->lastEvaluatedTopologyKey = signature.key;
    const auto match = TopologyAutoProfileEngine::resolvePreset(displays.get(), settings->topologyRules, presets.get(),
                                                                settings->topologyAutoSwitchEnabled);
    if (!match) {
        logger_->debug("No enabled topology auto-profile rule matched '" + signature.label + "' [" + signature.key + "]",
                       "topology");
        return;
    }
    applyPreset(match->preset, false, false);
    // The settings are copied after applyPreset, so anything it changed in them is not overwritten
    // by an older copy.
    auto updated = settings.get();
    auto stored = std::find_if(updated.topologyRules.begin(), updated.topologyRules.end(),
                               [&](const auto& r) { return r.id == match->rule.id; });
    // Starts as true because there is nothing to save if the rule is missing from the settings;
    // the success toast is held back only by a save that failed.
    bool saved = true;
    if (stored != updated.topologyRules.end()) {
        stored->topologyLabel = signature.label;
        stored->lastAppliedAt = d_->clock->wallNow();
        settings = std::move(updated);
        saved = persistForSuccessToast();
    }
    lastAutoAppliedTopologyRuleID = match->rule.id;
    logger_->info("Auto-applied topology profile '" + match->preset.name + "' for '" + signature.label + "' [" +
                      signature.key + "] (reason=" + std::string(triggerReason) + ")",
                  "topology");
    if (settings->showFloatingOSD)
        showTopologyIndicator(match->preset, true);
    if (saved)
        showToast(text("Auto-applied '" + match->preset.name + "' for " + signature.label + ".",
                       signature.label + " için '" + match->preset.name + "' otomatik uygulandı."),
                  false);
}

void DisplayStudioViewModel::bindCurrentTopology(const zelk::Uuid& presetID) {
    if (displays->empty())
        return;
    // Built from the present display list rather than taken from the mirror, so the rule is bound
    // to what is connected now. The mirror is then brought into line with it.
    const auto signature = TopologySignatureBuilder::build(displays.get());
    currentTopologySignature = signature;
    auto updated = settings.get();
    // upsertRule works on the list inside the copy, so the rule takes effect only with the
    // assignment that follows. The preset itself is not applied here.
    const auto rule = TopologyAutoProfileEngine::upsertRule(signature, presetID, updated.topologyRules);
    settings = std::move(updated);
    const bool saved = persistForSuccessToast();
    const auto name = presetName(presetID);
    logger_->info("Bound topology '" + signature.label + "' [" + signature.key + "] -> preset '" + name +
                      "' (ruleID=" + rule.id.string() + ")",
                  "topology");
    if (saved)
        showToast(text("Bound '" + name + "' to " + signature.label + ".",
                       "'" + name + "' profili mevcut kuruluma bağlandı."),
                  false);
}

std::string DisplayStudioViewModel::presetName(const zelk::Uuid& presetID) const {
    for (const auto& preset : presets.get())
        if (preset.id == presetID)
            return preset.name;
    return text("Unknown Preset", "Bilinmeyen Profil");
}

void DisplayStudioViewModel::toggleTopologyRule(const TopologyAutoProfileRule& rule, bool enabled) {
    auto updated = settings.get();
    auto stored = std::find_if(updated.topologyRules.begin(), updated.topologyRules.end(),
                               [&](const auto& r) { return r.id == rule.id; });
    // A rule that has been removed in the meantime is ignored, with no save and no log entry.
    if (stored == updated.topologyRules.end())
        return;
    stored->isEnabled = enabled;
    settings = std::move(updated);
    persist();
    logger_->info("Topology rule '" + rule.topologyLabel + "' [" + rule.topologyKey + "] isEnabled=" + boolText(enabled),
                  "topology");
}

void DisplayStudioViewModel::removeTopologyRule(const TopologyAutoProfileRule& rule) {
    auto updated = settings.get();
    std::erase_if(updated.topologyRules, [&](const auto& r) { return r.id == rule.id; });
    settings = std::move(updated);
    // Clears the mark of the last applied rule so that it does not refer to one that is gone. An
    // empty optional compares unequal to any id, so no separate test is needed.
    if (lastAutoAppliedTopologyRuleID.get() == rule.id)
        lastAutoAppliedTopologyRuleID = std::nullopt;
    persist();
    logger_->info("Removed topology rule '" + rule.topologyLabel + "' [" + rule.topologyKey + "]", "topology");
}

// Applies the rule on request. Neither the rule's isEnabled nor the setting for automatic
// switching is consulted, and lastEvaluatedTopologyKey stays as it was.
void DisplayStudioViewModel::applyTopologyRuleNow(const TopologyAutoProfileRule& rule) {
    const auto& list = presets.get();
    const auto preset = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.id == rule.presetID; });
    if (preset == list.end()) {
        showToast(text("Linked preset no longer exists.", "Bağlı profil artık mevcut değil."), true);
        return;
    }
    // Copied because the iterator points into the presets property, and the preset is still needed
    // for the indicator and the toast after applyPreset has run.
    const DisplayPreset chosen = *preset;
    applyPreset(chosen, false, false);
    auto updated = settings.get();
    auto stored = std::find_if(updated.topologyRules.begin(), updated.topologyRules.end(),
                               [&](const auto& r) { return r.id == rule.id; });
    bool saved = true;
    if (stored != updated.topologyRules.end()) {
        stored->lastAppliedAt = d_->clock->wallNow();
        settings = std::move(updated);
        saved = persistForSuccessToast();
    }
    lastAutoAppliedTopologyRuleID = rule.id;
    if (settings->showFloatingOSD)
        showTopologyIndicator(chosen, false);
    if (saved)
        showToast(
            text("Applied topology profile: " + chosen.name, "Kurulum profili uygulandı: " + chosen.name),
            false);
}

// ---------------------------------------------------------------------------------------------
// Virtual displays and picture-in-picture

void DisplayStudioViewModel::scheduleDelayedRefresh(platform::Duration delay, std::string reason) {
    std::weak_ptr<DisplayStudioViewModel> weak = weak_from_this();
    // Never cancelled: each change gets its own refresh at its own delay.
    (void)d_->executor->after(delay, [weak, reason] {
        if (auto self = weak.lock())
            self->refreshDisplays(true, reason);
    });
}

// Used for the text shown to the user; the same preset is what createVirtualDisplay passes to the
// service.
std::string DisplayStudioViewModel::virtualDisplaySummary(const VirtualDisplayPreset& preset) {
    return VirtualDisplayService::modeSummary(preset, platform::services().virtualDisplays.get());
}

void DisplayStudioViewModel::createVirtualDisplay(const VirtualDisplayPreset& preset) {
    auto result = virtualDisplayService_->createDisplay(preset, std::nullopt);
    // On failure the method stops after the error toast, so no refresh is scheduled.
    if (!result) {
        const auto description = result.error().description();
        showToast(text("Could not create virtual display: " + description, "Sanal ekran oluşturulamadı: " + description),
                  true);
        return;
    }
    const auto& created = result.value();
    const auto summary = virtualDisplaySummary(preset);
    showToast(text("Created virtual display '" + created.name + "' (" + summary + ").",
                   "Sanal ekran oluşturuldu: '" + created.name + "' (" + summary + ")."),
              false);
    // The display list is not touched here; it catches up through the refresh 550 ms later, which
    // also passes true for the topology evaluation.
    scheduleDelayedRefresh(550ms, "virtual-display-created");
}

void DisplayStudioViewModel::destroyVirtualDisplay(const zelk::Uuid& id) {
    const auto& list = activeVirtualDisplays.get();
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& v) { return v.id == id; });
    if (found == list.end())
        return;
    // The identifier and name are copied out before the display is destroyed, as the record found
    // belongs to a list that follows the service. An id missing from that list has already ended
    // the method.
    const auto displayID = found->displayID;
    const auto name = found->name;
    // The picture is closed while its display still exists, so no window is left showing a source
    // that is gone.
    pipController_->closePIP(displayID);
    virtualDisplayService_->destroyDisplay(id);
    showToast(text("Disconnected virtual display '" + name + "'.", "Sanal ekran kapatıldı: '" + name + "'."), false);
    scheduleDelayedRefresh(450ms, "virtual-display-destroyed");
}

void DisplayStudioViewModel::destroyAllVirtualDisplays() {
    // Walks a copy, so the loop does not depend on the mirrored list staying unchanged while
    // pictures are closed. All of them are closed before the displays are destroyed below.
    for (const auto& record : std::vector<ActiveVirtualDisplay>(activeVirtualDisplays.get()))
        pipController_->closePIP(record.displayID);
    virtualDisplayService_->destroyAllDisplays("user-destroy-all");
    showToast(text("Disconnected all virtual displays.", "Tüm sanal ekranlar kapatıldı."), false);
    scheduleDelayedRefresh(450ms, "virtual-display-destroy-all");
}

// Looks among the known displays first and then among the virtual ones. An identifier found in
// neither list does nothing.
void DisplayStudioViewModel::openPIP(std::uint32_t displayID) {
    if (auto index = indexOf(displayID)) {
        const DisplayDescriptor copy = displays.get()[*index];
        pipController_->openPIP(copy, language.get());
        return;
    }
    // Covers a virtual display that is not in the display list yet, for instance one just created
    // whose delayed refresh has not run.
    for (const auto& record : activeVirtualDisplays.get()) {
        if (record.displayID != displayID)
            continue;
        // Stands in for the record a refresh would supply. Identity, name, serial number and size
        // come from the virtual display; brightness, contrast, volume and colour are fixed values,
        // not readings. It is only passed to the controller and not added to displays.
        DisplayDescriptor descriptor;
        descriptor.displayID = record.displayID;
        descriptor.name = record.name;
        descriptor.isBuiltIn = false;
        descriptor.isMain = false;
        descriptor.vendorNumber = 0x5A45;
        descriptor.modelNumber = 0;
        descriptor.serialNumber = record.serialNumber;
        // The frame starts at the origin and takes the preset's pixel size, so a preset of 1920 by
        // 1080 gives {0, 0, 1920, 1080}. It does not tell where the display sits on the desktop.
        descriptor.frame = {0, 0, static_cast<double>(record.preset.widthPx()),
                            static_cast<double>(record.preset.heightPx())};
        descriptor.currentMode = std::nullopt;
        descriptor.availableModes = {};
        descriptor.backend = DisplayControlBackend::softwareGamma;
        descriptor.brightness = 0.85;
        descriptor.contrast = 0.75;
        descriptor.volume = 0.5;
        descriptor.isMuted = false;
        descriptor.colorTemperatureKelvin = 6500;
        descriptor.rgbCalibration = RGBCalibration::neutral;
        descriptor.activeInput = std::nullopt;
        descriptor.isPrivacyBlackout = false;
        descriptor.curtainDimOpacity = 0;
        pipController_->openPIP(descriptor, language.get());
        return;
    }
}
