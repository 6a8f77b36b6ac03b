/*
 * Keeps the state the studio window shows and turns user actions into display hardware calls,
 * saved settings and toasts. The display list is replaced as a whole: a method finds a record by
 * ID, changes a copy of the list, assigns it, and then writes through DDC, the internal panel or
 * the gamma ramps, as the record's backend says. Gamma values pass through one function that
 * remembers them and mixes in the dimming veil, so colour changes, refreshes and curtains can
 * overlap. The object must come from create(), and start() has to run before the rest, because it
 * loads the profile, discovers the displays and sets up the timers. Timer callbacks hold the view
 * model weakly.
 */
#include "ZelkDisplayApp/ViewModels/DisplayStudioViewModel.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>

#include "ZelkDisplayApp/ViewModels/DisplayStudioViewModelPrivate.hpp"
#include "ZelkDisplayCore/Engine/DDCPacketCodec.hpp"
#include "ZelkDisplayCore/Services/DisplayInventoryService.hpp"
#include "ZelkKit/Cloud/ZelkFeedbackService.hpp"
#include "ZelkKit/Localization/ZelkLocalization.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "ZelkKit/Utilities/ZelkNotificationCenter.hpp"
#include "ZelkKit/Utilities/ZelkUnicode.hpp"
#include "platform/Services.hpp"

using namespace std::chrono_literals;
using zelk::studio::boolText;
using zelk::studio::decimal;
using zelk::studio::percent;

namespace {

// displayStudioTabFromRaw searches this list alone, so a new tab must be added here as well as in
// toRaw, or its stored name is not recognised. The order is the one allDisplayStudioTabs hands
// out.
constexpr std::array<DisplayStudioTab, 5> kTabs = {DisplayStudioTab::monitors, DisplayStudioTab::topology,
                                                   DisplayStudioTab::modes, DisplayStudioTab::presets,
                                                   DisplayStudioTab::settings};

// Counted from the latest toast, because showToast cancels the timer of the one before.
constexpr auto kToastLifetime = 2800ms;
// The log messages of the mode change and its timeout spell out the 12 themselves; change them
// together with this value.
constexpr int kModeRevertSeconds = 12;
// How soon a change that another process of the user saved shows here.
constexpr auto kProfileCheckInterval = 2s;

// Nothing is drawn: used where the interface layer supplies no controller (headless use).
struct SilentOSD : OnScreenIndicatorController {
    void present(const DisplayOSDMessage&) override {}
};
struct SilentIdentify : DisplayIdentificationController {
    void identify(const std::vector<DisplayDescriptor>&) override {}
    void dismissAll() override {}
};
struct SilentCurtains : PrivacyCurtainController {
    // False is also the answer for a display without a screen, so callers take the same path here
    // as they do for a missing screen.
    bool showCurtain(const PrivacyCurtainRequest&) override { return false; }
    void removeCurtain(std::uint32_t) override {}
    void removeAll() override {}
    std::vector<std::uint32_t> curtainDisplayIDs() const override { return {}; }
    bool hasBlackoutCurtain() const override { return false; }
};
struct SilentPIP : PictureInPictureController {
    void openPIP(const DisplayDescriptor&, ZelkLanguage) override {}
    void closePIP(std::uint32_t) override {}
    void pruneDisconnectedDisplays(const std::set<std::uint32_t>&) override {}
    void togglePIP(const DisplayDescriptor&, ZelkLanguage) override {}
    void closeAllPIPs() override {}
};

// Why the profile file could not be used, to follow "the file" and "dosya"; `brief` for a toast.
std::pair<std::string, std::string> problemCause(DisplayProfileStore::LoadProblem::Reason reason,
                                                 bool brief) {
    using Reason = DisplayProfileStore::LoadProblem::Reason;
    // Without a default label a compiler can warn when a new reason has no text. Each pair is
    // English first, then Turkish, worded to continue a sentence whose subject is the file.
    switch (reason) {
    case Reason::unreadable:
        return {"cannot be read", "okunamıyor"};
    case Reason::notAProfile:
        return {"is not a valid profile", "geçerli bir profil değil"};
    case Reason::anotherUsersFile:
        return {"belongs to another user", "başka bir kullanıcıya ait"};
    case Reason::untrustedLink:
        if (brief)
            return {"is reached through a folder or link that another user could change",
                    "başka bir kullanıcının değiştirebileceği bir yoldan açılıyor"};
        return {"is reached through a folder or link that another user can change, or is a link to another "
                "user's file",
                "başka bir kullanıcının değiştirebileceği bir klasör ya da bağlantı üzerinden açılıyor veya "
                "başka bir kullanıcının dosyasına giden bir bağlantı"};
    case Reason::brokenLink:
        return {"is a link that leads to no file", "hiçbir dosyaya varmayan bir bağlantı"};
    case Reason::numbersNotCopied:
        return {"holds numbers out of range and no copy of it could be kept",
                "aralık dışında sayılar içeriyor ve bir kopyası saklanamadı"};
    }
    // Reached only with a value outside the enumerators; both texts are then empty.
    return {};
}

// The ID keeps two monitors of the same name apart in the log: a display "Desk" with ID 3 becomes
// 'Desk' (#3).
std::string quotedName(const std::string& name, std::uint32_t displayID) {
    return "'" + name + "' (#" + decimal(displayID) + ")";
}

// The maximum passed is 100 for every control that uses this, whatever range a monitor reports.
// Input sources are codes and not fractions, so they must not pass through here.
std::uint16_t rawLevel(double fraction) {
    return DDCPacketCodec::normalizedToRaw(fraction, 100);
}

} // namespace

namespace zelk::studio {

// std::to_chars ignores the locale, so no grouping marks get into IDs or log lines. The longest
// long long takes 20 characters with its sign, so the buffer cannot be too small and the error
// code needs no check. No terminator is written, hence the string is built from the end pointer.
std::string decimal(long long value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Gives the number without a percent sign: 0.856 becomes 85.6 and then "86". Halves round away
// from zero.
std::string percent(double fraction) {
    const double scaled = fraction * 100;
    // llround has no defined result for NaN or infinity. The product is tested, not the input, so
    // a fraction that overflows when multiplied is caught too.
    if (!std::isfinite(scaled))
        return "0";
    return decimal(std::llround(scaled));
}

std::string boolText(bool value) {
    return value ? "true" : "false";
}

} // namespace zelk::studio

// These names are the stored form of a tab and are read back by displayStudioTabFromRaw; renaming
// one makes earlier stored values unknown.
std::string_view toRaw(DisplayStudioTab tab) {
    switch (tab) {
    case DisplayStudioTab::monitors: return "monitors";
    case DisplayStudioTab::topology: return "topology";
    case DisplayStudioTab::modes: return "modes";
    case DisplayStudioTab::presets: return "presets";
    case DisplayStudioTab::settings: return "settings";
    }
    // Only a value outside the enumerators gets here; it is treated as the first tab.
    return "monitors";
}

// The comparison is exact, including case. An unknown name gives nullopt, so that the caller picks
// the fallback.
std::optional<DisplayStudioTab> displayStudioTabFromRaw(std::string_view raw) {
    for (auto tab : kTabs)
        if (toRaw(tab) == raw)
            return tab;
    return std::nullopt;
}

std::span<const DisplayStudioTab> allDisplayStudioTabs() {
    // The array has static storage, so the span stays valid for the whole run.
    return kTabs;
}

// ---------------------------------------------------------------------------------------------
// Construction and start-up

std::shared_ptr<DisplayStudioViewModel> DisplayStudioViewModel::create(Dependencies dependencies) {
    // Shared ownership is what makes weak_from_this() work in start() and in the timers. An object
    // held in another way would give them empty weak pointers, and their callbacks would do
    // nothing.
    return std::shared_ptr<DisplayStudioViewModel>(new DisplayStudioViewModel(std::move(dependencies)));
}

// Only builds the parts. weak_from_this() is still empty while a constructor runs, so the
// subscriptions and timers that need it wait for start().
DisplayStudioViewModel::DisplayStudioViewModel(Dependencies dependencies) : d_(std::make_unique<Private>()) {
    const auto& services = platform::services();
    d_->executor = services.mainExecutor;
    d_->clock = services.clock;

    language = ZelkLanguage::current();
    currentTopologySignature = TopologySignature::empty();
    virtualDisplayCapability = VirtualDisplayService::probeRuntimeCapability();

    logger_ = &ZelkAppLogger::shared("ZelkDisplay");

    d_->hardwareBridge = std::make_unique<DisplayHardwareBridge>();
    d_->profileStore = std::make_unique<DisplayProfileStore>(dependencies.profileDirectory);
    createAutomation();
    osdController_ = dependencies.osdController ? std::move(dependencies.osdController)
                                                : std::make_shared<SilentOSD>();
    d_->curtainController = dependencies.curtainController ? std::move(dependencies.curtainController)
                                                           : std::make_shared<SilentCurtains>();
    d_->identifyController = dependencies.identifyController ? std::move(dependencies.identifyController)
                                                             : std::make_shared<SilentIdentify>();
    d_->reconfigurationMonitor = DisplayReconfigurationMonitor::create(0.8);
    virtualDisplayService_ = VirtualDisplayService::create();
    pipController_ = dependencies.pipController ? std::move(dependencies.pipController)
                                                : std::make_shared<SilentPIP>();
    refreshLaunchAtLogin();
    // Has to come after the executor, the clock and the hardware bridge are set: the pacer is
    // given the first two, and its writer callback uses the third.
    createDDCPacer();
}

// The toast, mode and profile callbacks would find their weak pointer empty from now on;
// cancelling also stops the repeating ones from firing for nothing. A pending mode change is not
// put back and nothing is saved here: revertPendingModeBeforeQuit and saveBeforeQuit do that, and
// must be called earlier.
DisplayStudioViewModel::~DisplayStudioViewModel() {
    d_->toastDismissTask.cancel();
    d_->modeRevertTask.cancel();
    d_->scheduleTimer.cancel();
    d_->profileCheck.cancel();
}

void DisplayStudioViewModel::start() {
    // A second call must do nothing, or every subscription and timer below would exist twice.
    if (d_->started)
        return;
    d_->started = true;

    // The profile comes before the first refresh, which reads the DDC preference from the settings
    // and merges the stored warmth and contrast into the new records.
    d_->storedPayload = d_->profileStore->loadTracked();
    // Kept apart from the current problem, so that the texts can later tell a problem that led to
    // defaults from one found while settings were already in use.
    d_->startProblem = d_->profileStore->loadProblem();
    showLoadProblem();
    // Recording heldBack as already shown keeps persist() from raising a second toast for the same
    // state at the first change. A save that succeeds clears the mark.
    if (d_->profileStore->keepsFileUnchanged()) {
        isSavingHeldBack = true;
        // Said by the toast at the end of the start-up.
        d_->shownSaveFailure = DisplayProfileStore::SaveOutcome::heldBack;
    }
    showStoredPayload();
    d_->appRulesWereEnabled = settings->appAwareRulesEnabled;

    bindChildServices();

    logger_->info("ZelkDisplay ViewModel booting (presets=" + decimal(static_cast<long long>(presets->size())) +
                      ", topologyRules=" + decimal(static_cast<long long>(settings->topologyRules.size())) +
                      ", appRules=" + decimal(static_cast<long long>(settings->appRules.size())) + ")",
                  "lifecycle");

    // Runs after the settings are shown and the child services are bound, since it may apply a
    // topology profile straight away.
    refreshDisplays(true, "launch");
    registerGlobalHotkeys();
    observeDisplayTopologyChanges();
    observeFrontmostAppRules();
    startNightScheduleTimer();
    watchProfileFile();
    // The kit's feedback buttons open the page themselves; when nothing can, the user hears it here.
    std::weak_ptr<DisplayStudioViewModel> weak = weak_from_this();
    d_->cancellables.push_back(zelk::NotificationCenter::shared().observe(
        ZelkFeedbackService::feedbackPageUnavailableNotification, [weak](const zelk::Notification&) {
            if (auto self = weak.lock())
                self->showToast(
                    self->text("Could not open the feedback page.", "Geri bildirim sayfası açılamadı."),
                    true);
        }));
    // A log that cannot be written is said once, also when it was failing before anyone listened.
    // The logger posts from the thread that logged.
    auto tellLogUnwritable = [weak, executor = d_->executor,
                              told = std::make_shared<std::atomic<bool>>(false)] {
        // exchange returns the old value, so of several threads that fail to log at the same
        // moment only one posts. The weak pointer is locked inside the posted task and not here:
        // otherwise the logging thread could briefly hold the last owner and destroy the view
        // model off the main thread.
        if (!told->exchange(true))
            executor->post([weak] {
                if (auto self = weak.lock())
                    self->showToast(self->text("Could not write the log file.", "Log dosyası yazılamadı."),
                                    true);
            });
    };
    d_->cancellables.push_back(zelk::NotificationCenter::shared().observe(
        ZelkAppLogger::writeFailedNotification,
        [tellLogUnwritable](const zelk::Notification&) { tellLogUnwritable(); }));
    // Asked after subscribing, so that a failure between the two steps is not missed. If both
    // report it, the flag lets only the first through.
    if (logger_->isFailingToWrite())
        tellLogUnwritable();
    // Last, so that no message of the launch (an applied topology profile) hides it.
    if (profileLoadProblem.get())
        showToast(profileLoadProblemSummary(), true);
}

// ---------------------------------------------------------------------------------------------
// Refresh, saving, toast, selection

void DisplayStudioViewModel::refreshDisplays(bool evaluateAutoTopologyProfile, std::string_view triggerReason) {
    // Replaces every display record with a freshly discovered one. Channels are refreshed first
    // because discovery works through the same bridge. This method carries over only the stored
    // warmth and contrast; blackout flags and dimming in the old records are not copied.
    d_->hardwareBridge->refreshDDCChannels();
    auto fresh = DisplayInventoryService::discoverDisplays(*d_->hardwareBridge, settings->preferHardwareDDC);
    for (auto& record : fresh) {
        const auto key = record.persistenceKey();
        // Looked up by persistence key and not by display ID, matching how setWarmth and
        // setContrast store them. A display without an entry keeps the value that discovery gave
        // it.
        if (auto it = d_->storedPayload.displayWarmthByKey.find(key); it != d_->storedPayload.displayWarmthByKey.end())
            record.colorTemperatureKelvin = it->second;
        if (auto it = d_->storedPayload.displayContrastByKey.find(key);
            it != d_->storedPayload.displayContrastByKey.end())
            record.contrast = it->second;
    }
    displays = std::move(fresh);
    // Must follow the assignment, because it finds its displays in the new list. This is also
    // where a display that comes back gets its veil again, or gets its ramps back if the veil
    // ended while it was away.
    reapplyGammaVeils();

    const auto& list = displays.get();
    const bool selectionPresent =
        selectedDisplayID->has_value() &&
        std::any_of(list.begin(), list.end(), [&](const auto& d) { return d.displayID == **selectedDisplayID; });
    // A selection that still exists is left alone. If the selected display is gone the first one
    // takes its place, and with no displays the selection becomes empty.
    if (!selectionPresent)
        selectedDisplayID = list.empty() ? std::nullopt : std::optional<std::uint32_t>(list.front().displayID);

    // Virtual displays that the inventory does not list yet are still connected: their windows stay.
    std::set<std::uint32_t> present;
    for (const auto& display : list)
        present.insert(display.displayID);
    for (const auto& virtualDisplay : virtualDisplayService_->activeDisplays.get())
        present.insert(virtualDisplay.displayID);
    pipController_->pruneDisconnectedDisplays(present);

    // Copied before the signature is replaced. Only a different key is logged, so repeated
    // refreshes of the same arrangement stay quiet.
    const auto previousKey = currentTopologySignature->key;
    currentTopologySignature = TopologySignatureBuilder::build(displays.get());
    if (currentTopologySignature->key != previousKey)
        logger_->info("Monitor topology updated (" + std::string(triggerReason) +
                          "): " + currentTopologySignature->label + " [" + currentTopologySignature->key + "]",
                      "topology");

    // A mode change and its revert pass false, so the refresh that follows them does not start a
    // topology profile.
    if (evaluateAutoTopologyProfile)
        evaluateTopologyAutoProfile(triggerReason);
}

// Settings and presets are copied into the payload here; warmth and contrast must already have
// been entered by the caller. After the save the payload is shown again, since the store may have
// merged another process's changes into it. A failure raises a toast only when it differs from the
// last one shown, so ten slider steps against an unwritable file give one message.
void DisplayStudioViewModel::persist(bool again) {
    using Outcome = DisplayProfileStore::SaveOutcome;
    d_->storedPayload.settings = settings.get();
    d_->storedPayload.presets = presets.get();
    // What another process of the user saved meanwhile is kept, and shown here from now on.
    const Outcome outcome = d_->profileStore->saveTracked(d_->storedPayload, again);
    showStoredPayload();
    showLoadProblem();
    const bool heldBack = outcome == Outcome::heldBack;
    // The flags are assigned only when they differ, here and below, so a run of saves with the
    // same result leaves their observers alone.
    if (isSavingHeldBack.get() != heldBack)
        isSavingHeldBack = heldBack;
    const bool failed = outcome == Outcome::failed;
    if (isSaveFailing.get() != failed)
        isSaveFailing = failed;
    if (outcome == Outcome::written) {
        // Forgetting the last failure means that the next one, even of the same kind, is told
        // again.
        d_->shownSaveFailure.reset();
        return;
    }
    // An empty optional never equals an outcome, so the first failure after a successful save
    // always passes.
    if (d_->shownSaveFailure == outcome)
        return;
    d_->shownSaveFailure = outcome;
    if (heldBack)
        showToast(text("Not saved: the saved settings could not be read and are left untouched.",
                       "Kaydedilmedi: kayıtlı ayarlar okunamadı ve olduğu gibi bırakıldı."),
                  true);
    else if (d_->profileStore->lastSaveFoundTurnTaken())
        showToast(
            text("Could not save the change: another process has been saving the profile file for too long.",
                 "Değişiklik kaydedilemedi: başka bir işlem profil dosyasını çok uzun süredir kaydediyor."),
            true);
    else
        showToast(text("Could not save the change: the profile file could not be written.",
                       "Değişiklik kaydedilemedi: profil dosyası yazılamadı."),
                  true);
}

// Copies the payload to the observable values, touching only what differs. An empty preset list is
// shown as the default presets; those enter the payload when persist() next copies the shown list
// back.
void DisplayStudioViewModel::showStoredPayload() {
    const auto& stored = d_->storedPayload;
    if (settings.get() != stored.settings)
        settings = stored.settings;
    auto shown = stored.presets.empty() ? DisplayPreset::defaultPresets() : stored.presets;
    if (presets.get() != shown)
        presets = std::move(shown);
}

// Looks at the profile file every two seconds, takes over what changed there and retries saves
// that failed. The callback owns only a weak pointer, so the repeating timer does not keep the
// view model alive.
void DisplayStudioViewModel::watchProfileFile() {
    std::weak_ptr<DisplayStudioViewModel> weak = weak_from_this();
    d_->profileCheck = d_->executor->every(kProfileCheckInterval, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // The observable values are the current ones while running, so they go into the payload
        // before the store compares it with the file. Otherwise showStoredPayload could put an
        // older payload over them.
        auto& stored = self->d_->storedPayload;
        stored.settings = self->settings.get();
        stored.presets = self->presets.get();
        if (self->d_->profileStore->catchUpWithFile(stored))
            self->showStoredPayload();
        // The file may have become readable, or unreadable, meanwhile.
        const bool heldBack = self->d_->profileStore->keepsFileUnchanged();
        // Worked out before the flag is overwritten below: it is true only at the check where
        // saving stops being held back. A plain failure, by contrast, is retried at every check,
        // without a new toast as long as the outcome stays the same.
        const bool mended = self->isSavingHeldBack.get() && !heldBack;
        if (self->isSavingHeldBack.get() != heldBack)
            self->isSavingHeldBack = heldBack;
        self->showLoadProblem();
        // What could not be saved is saved once that works, not only at the next change.
        if (mended || self->isSaveFailing.get())
            self->persist(true);
    });
}

// Called after the load, after each persist() and at each file check, since any of them may change
// what the store reports. Once the problem found at the start has given way to another state it is
// forgotten for good, which changes the wording in profileLoadProblemText.
void DisplayStudioViewModel::showLoadProblem() {
    const auto& problem = d_->profileStore->loadProblem();
    // The start's problem lasts while the file stays as the start found it: the same problem found
    // again after another one (the same bytes back) is one found while running.
    if (problem != d_->startProblem)
        d_->startProblem.reset();
    if (profileLoadProblem.get() != problem)
        profileLoadProblem = problem;
}

// Clearing the mark first makes persist() announce a failure even if the same one was shown
// before. The mark is empty afterwards only if the file was written, so a caller that shows its
// success toast only on true never covers the failure message.
bool DisplayStudioViewModel::persistForSuccessToast() {
    d_->shownSaveFailure.reset();
    persist();
    return !d_->shownSaveFailure;
}

// The long text with paths, empty when there is no problem. It tells three states apart in this
// order: a copy still to be made, no copy and therefore no saving, and a copy already made with
// saving going on.
std::string DisplayStudioViewModel::profileLoadProblemText() const {
    const auto& problem = profileLoadProblem.get();
    if (!problem)
        return {};
    const auto [en, tr] = problemCause(problem->reason, false);
    const std::string file = problem->file.string();
    if (problem->copyPending)
        return text(
            "The saved settings in " + file + " could not be used because the file " + en +
                ": the settings in use stay and take its place at the next change or when ZelkDisplay "
                "quits, and the file as it is then is kept beside it.",
            file + " içindeki kayıtlı ayarlar kullanılamadı, çünkü dosya " + tr +
                ": kullanılan ayarlar korunuyor ve bir sonraki değişiklikte ya da ZelkDisplay "
                "kapanırken dosyanın yerine yazılacak; dosyanın o anki hâli yanında saklanacak.");
    // Found at the start, the file gave way to the defaults; found later, the settings in use stay.
    const bool atStart = problem == d_->startProblem;
    // With neither a copy nor a pending one, replacing the file would lose its contents, so it is
    // left as it is and changes stay unsaved.
    if (!problem->copy) {
        // text() has already chosen the language, so this fragment fits only one of the two
        // sentences below. That is the one the outer text() chooses; the mixed sentence is
        // discarded.
        const std::string inUse = atStart ? text("Defaults are in use", "varsayılanlar kullanılıyor")
                                          : text("The settings in use stay", "kullanılan ayarlar korunuyor");
        return text("Changes are not being saved: the saved settings in " + file +
                        " are left untouched because the file " + en + ". " + inUse +
                        " until that is mended.",
                    "Değişiklikler kaydedilmiyor: " + file +
                        " içindeki kayıtlı ayarlar olduğu gibi bırakıldı, çünkü dosya " + tr +
                        ". Bu düzeltilene kadar " + inUse + ".");
    }
    const std::string copy = problem->copy->string();
    const std::string inUse =
        atStart ? text("ZelkDisplay started from defaults", "ZelkDisplay varsayılanlarla başladı")
                : text("the settings in use stay and are saved there",
                       "kullanılan ayarlar korunup oraya kaydediliyor");
    return text("The saved settings in " + file + " could not be used because the file " + en + ": " + inUse +
                    ", and the file as it was is kept at " + copy + ".",
                file + " içindeki kayıtlı ayarlar kullanılamadı, çünkü dosya " + tr + ": " + inUse +
                    " ve dosyanın önceki hâli " + copy + " konumunda saklanıyor.");
}

// The short form for a toast. With a copy it speaks of a start from defaults, so it fits the
// launch, where start() shows it; text for a problem found later has to come from
// profileLoadProblemText.
std::string DisplayStudioViewModel::profileLoadProblemSummary() const {
    const auto& problem = profileLoadProblem.get();
    if (!problem)
        return {};
    // Without the paths, which Settings show: a toast has room for two lines.
    const auto [en, tr] = problemCause(problem->reason, true);
    const std::string outcome =
        problem->copy ? text("ZelkDisplay started from defaults", "ZelkDisplay varsayılanlarla başladı")
                      : text("changes are not saved", "değişiklikler kaydedilmiyor");
    return text("The profile file " + en + ": " + outcome + ". Details are in Settings.",
                "Profil dosyası " + tr + ": " + outcome + ". Ayrıntılar Ayarlar'da.");
}

// A new toast replaces the current one and gets a full lifetime. The old timer must be cancelled:
// with toasts at 0 ms and 2000 ms it would clear the second at 2800 ms, after only 800 ms, instead
// of at 4800 ms.
void DisplayStudioViewModel::showToast(std::string message, bool isError) {
    // The flag first: whoever observes the message reads the flag that belongs to it.
    toastIsError = isError;
    toastMessage = std::move(message);
    d_->toastDismissTask.cancel();
    std::weak_ptr<DisplayStudioViewModel> weak = weak_from_this();
    d_->toastDismissTask = d_->executor->after(kToastLifetime, [weak] {
        if (auto self = weak.lock())
            self->toastMessage = std::nullopt;
    });
}

// Returns a copy, which stays usable after the list is replaced. If the selected ID is unset or
// not in the list the first display is returned, so nullopt means that there are no displays at
// all.
std::optional<DisplayDescriptor> DisplayStudioViewModel::selectedDisplay() const {
    const auto& list = displays.get();
    if (list.empty())
        return std::nullopt;
    if (selectedDisplayID->has_value())
        for (const auto& display : list)
            if (display.displayID == **selectedDisplayID)
                return display;
    return list.front();
}

// The state is read again whether or not the write worked, so that the switch follows what is
// really in place and not what was asked for.
void DisplayStudioViewModel::toggleLaunchAtLogin(bool enabled) {
    const bool ok = writeLaunchAtLogin(enabled);
    refreshLaunchAtLogin();
    if (!ok)
        showToast(text("Could not write the autostart entry.", "Otomatik başlatma kaydı yazılamadı."), true);
}

std::string DisplayStudioViewModel::text(std::string_view en, std::string_view tr) const {
    return zelkText(en, tr, std::nullopt, language.get());
}

// The index holds only until the list is replaced by a refresh; keep the display ID across such
// calls and look it up again.
std::optional<std::size_t> DisplayStudioViewModel::indexOf(std::uint32_t displayID) const {
    const auto& list = displays.get();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].displayID == displayID)
            return i;
    return std::nullopt;
}

// Every change to a record goes through a copy of the list, so observers see it once and complete.
// References into the old list must not be used after this call; callers fetch the record again.
// An index outside the list is ignored.
void DisplayStudioViewModel::updateDisplay(std::size_t index, const std::function<void(DisplayDescriptor&)>& change) {
    auto list = displays.get();
    if (index >= list.size())
        return;
    change(list[index]);
    displays = std::move(list);
}

// ---------------------------------------------------------------------------------------------
// Display controls

int DisplayStudioViewModel::externalIndex(std::uint32_t displayID) const {
    // Counts the external displays listed before this one, which is how the hardware bridge
    // addresses a monitor. For a built-in panel followed by externals 5 and 7, display 5 gives 0
    // and display 7 gives 1. A built-in or unknown display also gives 0, the first monitor's
    // number, so callers must rule those out before they send anything.
    int count = 0;
    for (const auto& display : displays.get()) {
        if (display.displayID == displayID)
            return display.isBuiltIn ? 0 : count;
        if (!display.isBuiltIn)
            ++count;
    }
    return 0;
}

// The check that has to come before externalIndex is used for a command: false for a built-in
// panel and for a display no longer listed.
bool DisplayStudioViewModel::hasExternalRecord(std::uint32_t displayID) const {
    const auto index = indexOf(displayID);
    return index && !displays.get()[*index].isBuiltIn;
}

void DisplayStudioViewModel::createDDCPacer() {
    // The pacer lives inside the view model, so plain `this` is safe in its callbacks: they run
    // only from the pacer's own timers, which end with it.
    auto writer = [this](std::uint32_t displayID, VCPCode code, std::uint16_t raw) -> std::optional<bool> {
        // Checked when the write happens and not when it was submitted, because the display may
        // have gone in between. nullopt says that nothing was attempted, as opposed to false for a
        // refused write. The index is computed just as late, since a refresh can shift it.
        if (!hasExternalRecord(displayID))
            return std::nullopt;
        return d_->hardwareBridge->writeDDC(externalIndex(displayID), code, raw);
    };
    auto completion = [this](std::uint32_t displayID, VCPCode code, std::uint16_t, bool ok) {
        // Only brightness has a software replacement here. A failed contrast, gain or volume write
        // leaves the backend as it is.
        if (code == VCPCode::brightness && !ok)
            fallBackToSoftwareGamma(displayID);
    };
    d_->ddcPacer = std::make_unique<DDCWritePacer>(d_->executor, d_->clock, writer, completion);
}

// Does nothing unless the record still uses DDC, so failures reported twice cause one switch. With
// brightness at 0.4 the ramps take over at 0.4 at once. The change lives in the record alone; the
// next refresh takes the backend from discovery again.
void DisplayStudioViewModel::fallBackToSoftwareGamma(std::uint32_t displayID) {
    const auto index = indexOf(displayID);
    if (!index || displays.get()[*index].backend != DisplayControlBackend::ddcHardware)
        return;
    updateDisplay(*index, [](DisplayDescriptor& d) { d.backend = DisplayControlBackend::softwareGamma; });
    // Taken after updateDisplay, which replaced the list that an earlier reference would point
    // into.
    const auto& record = displays.get()[*index];
    logger_->warn("DDC/CI brightness write failed for " + quotedName(record.name, record.displayID) +
                      "; falling back to Software Gamma",
                  "ddc");
    applyGamma(record.displayID, record.brightness, record.contrast, record.colorTemperatureKelvin,
               record.rgbCalibration);
}

// Brightness goes into the ramps only when the ramps are what dims this display. Passing 0.5 for a
// monitor whose backlight is already at 0.5 would dim it twice.
void DisplayStudioViewModel::reapplyGamma(const DisplayDescriptor& record) {
    const double software = record.backend == DisplayControlBackend::softwareGamma ? record.brightness : 1.0;
    applyGamma(record.displayID, software, record.contrast, record.colorTemperatureKelvin, record.rgbCalibration);
}

// Remembers the inputs without the veil and applies them with it. Brightness 0.8 under a veil of
// 0.6 is written as 0.8 × 0.4 = 0.32, while 0.8 is what is kept; storing 0.32 would darken the
// display further at each reapplication. The inputs are remembered even when the write fails.
bool DisplayStudioViewModel::applyGamma(std::uint32_t displayID, double softwareBrightness, double contrast,
                                        double kelvin, const RGBCalibration& calibration) {
    d_->lastGamma[displayID] = {softwareBrightness, contrast, kelvin, calibration};
    const auto veil = d_->gammaVeils.find(displayID);
    const double kept = veil == d_->gammaVeils.end() ? 1.0 : 1.0 - veil->second;
    const bool applied =
        d_->hardwareBridge->applyGamma(displayID, softwareBrightness * kept, contrast, kelvin, calibration);
    // A veil of 0 is not the same as no veil: it marks ramps that still have to be restored. It is
    // dropped only once the write worked; otherwise it stays, and the next refresh tries again.
    if (applied && veil != d_->gammaVeils.end() && veil->second == 0)
        d_->gammaVeils.erase(veil); // given back
    return applied;
}

// The plain average: displays at 0.4 and 0.8 give 0.6. Without displays a fixed value is returned,
// which also avoids dividing by zero.
double DisplayStudioViewModel::linkedBrightnessValue() const {
    const auto& list = displays.get();
    if (list.empty())
        return 0.85;
    double sum = 0;
    for (const auto& display : list)
        sum += display.brightness;
    return sum / static_cast<double>(list.size());
}

// The negated comparison also catches NaN, which becomes the minimum. The upper limit is applied
// second, so even a minimum set above 1 ends at 1.
double DisplayStudioViewModel::clampBrightness(double value) const {
    if (!(value > settings->minimumSafeBrightness))
        value = settings->minimumSafeBrightness;
    if (value > 1)
        value = 1;
    return value;
}

// Sets one display by its position and takes the value as given: setBrightness and
// setAllBrightness clamp it beforehand. The brightness goes into the record and to the hardware
// but not into the saved profile.
void DisplayStudioViewModel::applyBrightnessSingle(double value, std::size_t index, bool showOSD) {
    if (index >= displays->size())
        return;
    updateDisplay(index, [&](DisplayDescriptor& d) { d.brightness = value; });
    // A copy, because the fallback to gamma further down replaces the list while this record is
    // still needed for the indicator.
    const auto record = displays.get()[index];
    auto& bridge = *d_->hardwareBridge;
    switch (record.backend) {
    case DisplayControlBackend::appleInternal: {
        // If the panel refuses the value, the ramps do the dimming instead. If it accepts, ramps
        // are written only for a colour correction: warmth more than 15 K from 6500 or a
        // calibration that is not neutral. So 6490 K with neutral calibration writes none, and
        // 5000 K does.
        if (!bridge.writeInternalBrightness(record.displayID, value)) {
            applyGamma(record.displayID, value, record.contrast, record.colorTemperatureKelvin,
                       record.rgbCalibration);
        } else if (std::abs(record.colorTemperatureKelvin - 6500) > 15 || !record.rgbCalibration.isNeutral()) {
            // The backlight already carries the brightness, so the ramps get 1.0 and add only the
            // colour.
            applyGamma(record.displayID, 1.0, record.contrast, record.colorTemperatureKelvin,
                       record.rgbCalibration);
        }
        break;
    }
    case DisplayControlBackend::ddcHardware: {
        // An empty result is not a failure: there is no answer yet, and a later refusal arrives
        // through the completion callback set in createDDCPacer. Only an immediate false falls
        // back here.
        const auto written = d_->ddcPacer->submit(record.displayID, VCPCode::brightness, rawLevel(value));
        if (written && !*written)
            fallBackToSoftwareGamma(record.displayID);
        break;
    }
    case DisplayControlBackend::softwareGamma:
        applyGamma(record.displayID, value, record.contrast, record.colorTemperatureKelvin, record.rgbCalibration);
        break;
    }
    if (showOSD && settings->showFloatingOSD)
        osdController_->present({record.displayID, record.name, "sun.max.fill", text("Brightness", "Parlaklık"),
                                 value, percent(value) + "%"});
}

// Gives every display the same clamped value. The indicator is asked for with the first display
// only, so several screens do not each replace its message.
void DisplayStudioViewModel::setAllBrightness(double value) {
    value = clampBrightness(value);
    const auto count = displays->size();
    for (std::size_t i = 0; i < count; ++i)
        applyBrightnessSingle(value, i, i == 0);
}

void DisplayStudioViewModel::setBrightness(double value, std::uint32_t displayID, bool showOSD) {
    value = clampBrightness(value);
    if (settings->linkBrightnessAcrossDisplays) {
        const auto count = displays->size();
        // The size is checked again at each step because every step assigns the list, and an
        // observer's reaction could make it shorter. All displays take the new value itself, not
        // an offset; the indicator appears only for the one that was addressed.
        for (std::size_t i = 0; i < count && i < displays->size(); ++i)
            applyBrightnessSingle(value, i, showOSD && displays.get()[i].displayID == displayID);
        return;
    }
    if (auto index = indexOf(displayID))
        applyBrightnessSingle(value, *index, showOSD);
}

void DisplayStudioViewModel::setContrast(double value, std::uint32_t displayID) {
    const auto index = indexOf(displayID);
    if (!index)
        return;
    // std::clamp lets NaN through, since every comparison with it is false, so NaN is replaced
    // first. The replacement, 0.75, is the value resetAllGamma uses as neutral.
    value = std::clamp(std::isnan(value) ? 0.75 : value, 0.2, 1.0);
    updateDisplay(*index, [&](DisplayDescriptor& d) { d.contrast = value; });
    const auto record = displays.get()[*index];
    // Entered and saved before the hardware is asked, so the choice is kept whatever the monitor
    // answers.
    d_->storedPayload.displayContrastByKey[record.persistenceKey()] = value;
    persist();
    // A DDC monitor adjusts its own contrast; for the other backends the ramps do it.
    if (record.backend == DisplayControlBackend::ddcHardware)
        d_->ddcPacer->submit(record.displayID, VCPCode::contrast, rawLevel(value));
    else
        reapplyGamma(record);
}

void DisplayStudioViewModel::setWarmth(double kelvin, std::uint32_t displayID) {
    const auto index = indexOf(displayID);
    if (!index)
        return;
    // 6500 K is the neutral end of the range, so warmth can only go down from there. NaN counts as
    // neutral, for the same reason as in setContrast.
    kelvin = std::clamp(std::isnan(kelvin) ? 6500.0 : kelvin, 2700.0, 6500.0);
    updateDisplay(*index, [&](DisplayDescriptor& d) { d.colorTemperatureKelvin = kelvin; });
    const auto record = displays.get()[*index];
    d_->storedPayload.displayWarmthByKey[record.persistenceKey()] = kelvin;
    persist();
    // Unlike contrast, warmth is made with the ramps for DDC monitors too. reapplyGamma passes
    // brightness 1.0 for them, so their backlight level is not applied a second time.
    reapplyGamma(record);
}

void DisplayStudioViewModel::setRGBCalibration(const RGBCalibration& calibration, std::uint32_t displayID) {
    const auto index = indexOf(displayID);
    if (!index)
        return;
    // The calibration goes into the record but, unlike contrast and warmth, not into the stored
    // payload.
    updateDisplay(*index, [&](DisplayDescriptor& d) { d.rgbCalibration = calibration; });
    const auto record = displays.get()[*index];
    if (record.backend == DisplayControlBackend::ddcHardware) {
        d_->ddcPacer->submit(record.displayID, VCPCode::redGain, rawLevel(calibration.red));
        d_->ddcPacer->submit(record.displayID, VCPCode::greenGain, rawLevel(calibration.green));
        d_->ddcPacer->submit(record.displayID, VCPCode::blueGain, rawLevel(calibration.blue));
    }
    reapplyGamma(record);
}

void DisplayStudioViewModel::setVolume(double value, std::uint32_t displayID) {
    const auto index = indexOf(displayID);
    if (!index)
        return;
    value = std::clamp(std::isnan(value) ? 0.0 : value, 0.0, 1.0);
    // Muting follows from the level here and no mute command is sent. The indicator's icon has a
    // higher limit: at 0.004 the text reads 0% with the crossed-out speaker, although the record
    // is not muted. For a display without DDC only the record and the indicator change.
    updateDisplay(*index, [&](DisplayDescriptor& d) {
        d.volume = value;
        d.isMuted = value <= 0.001;
    });
    const auto record = displays.get()[*index];
    if (record.backend == DisplayControlBackend::ddcHardware)
        d_->ddcPacer->submit(record.displayID, VCPCode::audioVolume, rawLevel(value));
    if (settings->showFloatingOSD)
        osdController_->present({record.displayID, record.name,
                                 value > 0.01 ? "speaker.wave.2.fill" : "speaker.slash.fill",
                                 text("Monitor Audio", "Monitör Sesi"), value, percent(value) + "%"});
}

void DisplayStudioViewModel::toggleMute(std::uint32_t displayID) {
    const auto index = indexOf(displayID);
    if (!index)
        return;
    // The record is switched before the command is sent and switched back if the monitor refuses,
    // so it ends up matching the monitor in both cases.
    const bool muted = !displays.get()[*index].isMuted;
    updateDisplay(*index, [&](DisplayDescriptor& d) { d.isMuted = muted; });
    // A built-in panel has no monitor behind its address: the command would reach another display.
    bool ok = false;
    if (!displays.get()[*index].isBuiltIn) {
        ok = d_->hardwareBridge->writeDDCMute(externalIndex(displayID), muted);
        // The command went straight to the bridge and not through the pacer's queue, so the pacer
        // is told of it, also when it failed. Standby, probing and input switching do the same.
        d_->ddcPacer->noteDirectWrite(displayID);
    }
    if (!ok) {
        // The monitor kept its state: the record says so too.
        updateDisplay(*index, [&](DisplayDescriptor& d) { d.isMuted = !muted; });
        showToast(text("Monitor did not accept the DDC/CI mute command.",
                       "Monitör DDC/CI ses kapatma komutunu kabul etmedi."),
                  true);
        return;
    }
    showToast(muted ? text("Muted monitor audio.", "Monitör sesi kapatıldı.")
                    : text("Unmuted monitor audio.", "Monitör sesi açıldı."),
              false);
}

// Falls back to the ID, "#5" for example, so that a message can still be written about a display
// that is no longer listed.
std::string DisplayStudioViewModel::nameForTexts(std::uint32_t displayID) const {
    if (auto index = indexOf(displayID))
        return displays.get()[*index].name;
    return "#" + decimal(displayID);
}

void DisplayStudioViewModel::sendPowerStandby(std::uint32_t displayID) {
    const auto name = nameForTexts(displayID);
    bool ok = false;
    // Needed because externalIndex answers 0 for a built-in or unknown display: without the check
    // the first external monitor would go to standby. Such a display is reported as not accepting
    // the command.
    if (hasExternalRecord(displayID)) {
        ok = d_->hardwareBridge->writeDDCPowerStandby(externalIndex(displayID), true);
        d_->ddcPacer->noteDirectWrite(displayID);
    }
    logger_->info("Standby command sent to " + quotedName(name, displayID) + ": ok=" + boolText(ok), "ddc");
    if (ok)
        showToast(text("Sent DDC/CI Standby command to monitor.", "Monitöre DDC/CI Uyku (Standby) komutu gönderildi."),
                  false);
    else
        showToast(text("Monitor did not accept DDC/CI Standby.", "Monitör DDC/CI Uyku komutunu desteklemiyor."), true);
}

// The index may be meaningless for a built-in or unknown display; it is used only behind the check
// below. Without a probe the empty report stands, which says that there is no channel and turns
// the toast into an error.
void DisplayStudioViewModel::probeDDC(std::uint32_t displayID) {
    const int index = externalIndex(displayID);
    const auto name = nameForTexts(displayID);
    DDCProbeReport report; // no channel
    if (hasExternalRecord(displayID)) {
        report = d_->hardwareBridge->probeDDC(index);
        d_->ddcPacer->noteDirectWrite(displayID);
    }
    const auto summary = report.summaryText();
    // The map is copied, changed and assigned as a whole, so its observers are told.
    auto texts = ddcProbeTextByDisplayID.get();
    texts[displayID] = summary;
    ddcProbeTextByDisplayID = std::move(texts);
    logger_->info("DDC probe for " + quotedName(name, displayID) + ": " + summary, "ddc");
    showToast(summary, !report.hasChannel);
}

void DisplayStudioViewModel::switchInput(DisplayInputSource input, std::uint32_t displayID) {
    const auto index = indexOf(displayID);
    if (!index)
        return;
    bool ok = false;
    if (!displays.get()[*index].isBuiltIn) {
        // The raw value is an input code and is sent as it is, without scaling. It goes directly
        // to the bridge and not through the pacer because the result is needed now for the log and
        // the toast.
        ok = d_->hardwareBridge->writeDDC(externalIndex(displayID), VCPCode::inputSource, toRaw(input));
        d_->ddcPacer->noteDirectWrite(displayID);
    }
    updateDisplay(*index, [&](DisplayDescriptor& d) { d.activeInput = input; });
    const auto record = displays.get()[*index];
    const std::string inputLabel(label(input));
    if (settings->showFloatingOSD)
        osdController_->present({record.displayID, record.name, std::string(symbolName(input)),
                                 text("Input Source", "Giriş Kaynağı"), std::nullopt, inputLabel});
    if (ok) {
        // Two digits at least, in capitals: 15 is written as 0F and 17 as 11. The buffer also
        // holds the four digits of a 16-bit value.
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(toRaw(input)));
        logger_->info("Switched KVM input on " + quotedName(record.name, displayID) + " to " + inputLabel + " (0x" +
                          hex + ")",
                      "ddc");
        showToast(text("Switched " + record.name + " to " + inputLabel + ".",
                       record.name + " girişi " + inputLabel + " olarak değiştirildi."),
                  false);
    } else {
        logger_->warn("KVM input switch to " + inputLabel + " failed on " + quotedName(record.name, displayID), "ddc");
        showToast(text("DDC/CI input switch unavailable on " + record.name + ".",
                       record.name + " üzerinde DDC/CI giriş değişimi desteklenmiyor."),
                  true);
    }
}

void DisplayStudioViewModel::resetAllGamma() {
    // Comes first because ending the veils writes ramps and remembers their inputs. After the
    // system restore it would put this application's ramps back over the restored ones.
    wakeAllBlackouts();
    d_->hardwareBridge->restoreAllSystemColorSync();
    // Otherwise a later dimming would find the old inputs here and bring the removed calibration
    // back.
    d_->lastGamma.clear(); // the system's ramps are back
    auto list = displays.get();
    for (auto& record : list) {
        record.colorTemperatureKelvin = 6500;
        record.contrast = 0.75;
        record.rgbCalibration = RGBCalibration::neutral;
        // Here the ramps were the dimming, so restoring them puts the display at full brightness
        // and the record must say so. Other backends keep their level, which the reset did not
        // touch.
        if (record.backend == DisplayControlBackend::softwareGamma)
            record.brightness = 1.0;
    }
    displays = std::move(list);
    // Clears the values of every remembered display, including those not connected now. Left in
    // place, they would be merged into the records again at the next refresh.
    d_->storedPayload.displayWarmthByKey.clear();
    d_->storedPayload.displayContrastByKey.clear();
    if (persistForSuccessToast())
        showToast(text("Restored neutral colour calibration.", "Varsayılan renk kalibrasyonu geri yüklendi."),
                  false);
}

// Warmth and contrast go into the record before the brightness is applied, because the brightness
// step may write ramps and reads both from there. The other order would show the old colours for a
// moment.
void DisplayStudioViewModel::applyPreset(const DisplayPreset& preset, bool showBrightnessOSD, bool showToastBanner) {
    const auto count = displays->size();
    for (std::size_t i = 0; i < count && i < displays->size(); ++i) {
        updateDisplay(i, [&](DisplayDescriptor& d) {
            d.colorTemperatureKelvin = preset.colorTemperatureKelvin;
            d.contrast = preset.contrast;
        });
        applyBrightnessSingle(preset.brightness, i, i == 0 && showBrightnessOSD);
        // Needed for DDC monitors above all: their brightness step writes no ramps, so the
        // preset's warmth would not appear without this call.
        reapplyGamma(displays.get()[i]);
    }
    // The limit 9e18 lies just below the largest long long, about 9.22e18, and any comparison with
    // NaN is false, so NaN is logged as 0. A value of 5600.7 is logged as 5600.
    const double kelvin = preset.colorTemperatureKelvin;
    // Only a whole number that a long long holds converts; anything else is written as 0.
    const long long wholeKelvin = std::fabs(kelvin) < 9e18 ? static_cast<long long>(std::trunc(kelvin)) : 0;
    logger_->info("Applied preset '" + preset.name + "' across " + decimal(static_cast<long long>(count)) +
                      " display(s) (brightness=" + percent(preset.brightness) + "%, contrast=" +
                      percent(preset.contrast) + "%, kelvin=" + decimal(wholeKelvin) + "K)",
                  "presets");
    if (showToastBanner)
        showToast(text("Applied preset: " + preset.name, "Profil uygulandı: " + preset.name), false);
}

void DisplayStudioViewModel::addCustomPreset(std::string_view name) {
    // A name of nothing but blanks is ignored without a message, as is a call without displays. A
    // name already in use is accepted, because presets are told apart by their ID.
    const auto trimmedName = zelk::unicode::trimmed(name);
    const auto selected = selectedDisplay();
    if (trimmedName.empty() || !selected)
        return;
    auto list = presets.get();
    // The preset takes its values from the selected display, or from the first one when the
    // selection is not in the list.
    list.push_back(DisplayPreset{zelk::Uuid::random(), trimmedName, "sparkles", selected->brightness,
                                 selected->contrast, selected->colorTemperatureKelvin, false});
    presets = std::move(list);
    if (persistForSuccessToast())
        showToast(text("Saved preset '" + trimmedName + "'.", "'" + trimmedName + "' profili kaydedildi."),
                  false);
}

// Built-in presets are left alone. The match is by ID, so a copy that is out of date in other
// fields still removes the right entry.
void DisplayStudioViewModel::removePreset(const DisplayPreset& preset) {
    if (preset.isBuiltInPreset)
        return;
    auto list = presets.get();
    std::erase_if(list, [&](const DisplayPreset& p) { return p.id == preset.id; });
    presets = std::move(list);
    persist();
}

// ---------------------------------------------------------------------------------------------
// Display modes

void DisplayStudioViewModel::applyDisplayMode(DisplayModeOption mode, std::uint32_t displayID) {
    // A pending change on another display is settled first, so that no display is left on a mode
    // that nobody confirmed and nothing will revert.
    if (d_->previousModeForRevert && d_->previousModeForRevert->first != displayID)
        revertAppliedDisplayMode("another-display-changed");

    // Read before the new mode is applied, because the refresh afterwards replaces the record that
    // holds it. It stays empty for a display that is not listed.
    std::optional<DisplayModeOption> previous;
    if (auto index = indexOf(displayID))
        previous = displays.get()[*index].currentMode;
    const auto name = nameForTexts(displayID);

    // A refused mode returns here without starting a countdown or refreshing.
    if (!DisplayInventoryService::applyMode(mode, displayID)) {
        logger_->warn("Failed to apply resolution " + mode.resolutionLabel() + " to " + quotedName(name, displayID),
                      "modes");
        showToast(text("Could not apply display mode.", "Ekran modu uygulanamadı."), true);
        return;
    }
    // What to put back is known before the windows are redrawn: a lost X connection ends the
    // process from inside any drawing, and the way out then puts this mode back.
    if (previous) {
        // Without a known earlier mode there is nothing to return to, so no countdown starts and
        // the new mode stays.
        d_->previousModeForRevert = std::make_pair(displayID, *previous);
        startModeRevertCountdown();
    }
    refreshDisplays(false, "mode-change");
    logger_->info("Pending 12s confirm for " + quotedName(name, displayID) + ": " + mode.resolutionLabel() + " (" +
                      mode.detailLabel() + ")",
                  "modes");
    showToast(text("Resolution set to " + mode.resolutionLabel() + " (" + mode.detailLabel() + ").",
                   "Çözünürlük " + mode.resolutionLabel() + " (" + mode.detailLabel() + ") olarak ayarlandı."),
              false);
}

void DisplayStudioViewModel::startModeRevertCountdown() {
    // A second timer running beside the first would count down at double speed.
    d_->modeRevertTask.cancel();
    pendingModeRevertCountdown = kModeRevertSeconds;
    std::weak_ptr<DisplayStudioViewModel> weak = weak_from_this();
    d_->modeRevertTask = d_->executor->every(1s, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // The first tick comes one second after the start, so the shown value goes from 12 to 11
        // and on to 0, and the twelfth tick both reaches 0 and reverts. The revert cancels this
        // timer from inside its own callback.
        if (self->pendingModeRevertCountdown.get() > 0)
            self->pendingModeRevertCountdown = self->pendingModeRevertCountdown.get() - 1;
        if (self->pendingModeRevertCountdown.get() <= 0)
            self->revertAppliedDisplayMode("12s-timeout");
    });
}

// Forgetting the earlier mode is what makes the change final: neither a timeout nor quitting has
// anything to put back afterwards. The log line needs the stored display ID and therefore comes
// before the reset.
void DisplayStudioViewModel::confirmAppliedDisplayMode() {
    d_->modeRevertTask.cancel();
    pendingModeRevertCountdown = 0;
    if (d_->previousModeForRevert)
        logger_->info("User confirmed resolution change on display #" + decimal(d_->previousModeForRevert->first),
                      "modes");
    d_->previousModeForRevert.reset();
    showToast(text("Display resolution confirmed.", "Ekran çözünürlüğü onaylandı."), false);
}

void DisplayStudioViewModel::revertAppliedDisplayMode(std::string_view reason) {
    // Three results are possible: nothing was pending, which ends quietly; the mode was restored;
    // or restoring failed. The last two both refresh, since the records must show the mode that is
    // really active.
    const auto ok = putPreviousModeBack(reason);
    if (!ok)
        return;
    refreshDisplays(false, "mode-revert");
    if (*ok)
        showToast(text("Reverted to previous resolution.", "Önceki çözünürlüğe geri dönüldü."), false);
    else
        showToast(text("Could not revert to the previous resolution.", "Önceki çözünürlüğe geri dönülemedi."), true);
}

void DisplayStudioViewModel::revertPendingModeBeforeQuit() {
    // Only the mode itself is put back; the refresh and toast of revertAppliedDisplayMode are left
    // out on the way out.
    if (d_->previousModeForRevert) // else nothing to put back, and the countdown's watchers stay quiet
        (void)putPreviousModeBack("application-quit");
}

void DisplayStudioViewModel::saveBeforeQuit() {
    auto& stored = d_->storedPayload;
    stored.settings = settings.get();
    stored.presets = presets.get();
    // The file as it is now, also when it changed after the last look. Not at once when found:
    // someone mending the file by hand keeps their next try, and a file still being written is not
    // overwritten under its writer. A file found unusable at the start gave way to the defaults
    // and is left for the next change.
    (void)d_->profileStore->catchUpWithFile(stored);
    // Ordinary changes were already saved when they were made. What remains is a file found
    // unusable while running, whose replacement was put off until the next change or until now.
    const auto& problem = d_->profileStore->loadProblem();
    if (problem && problem->copyPending)
        (void)d_->profileStore->saveTracked(stored, true);
}

// Returns nullopt when nothing was pending, otherwise whether the earlier mode could be applied.
// Shared by the timeout, a change on another display and quitting, which differ in what they show
// afterwards.
std::optional<bool> DisplayStudioViewModel::putPreviousModeBack(std::string_view reason) {
    d_->modeRevertTask.cancel();
    // The mode goes back before the countdown's watchers redraw anything: on the way out after the
    // X connection was lost, drawing may end the process.
    const auto pending = d_->previousModeForRevert;
    const bool ok = pending && DisplayInventoryService::applyMode(pending->second, pending->first);
    pendingModeRevertCountdown = 0;
    if (!pending)
        return std::nullopt;
    const auto& [displayID, mode] = *pending;
    logger_->warn("Reverted display #" + decimal(displayID) + " to " + mode.resolutionLabel() + " (" +
                      mode.detailLabel() + ") reason=" + std::string(reason) + " ok=" + boolText(ok),
                  "modes");
    // Forgotten even when the restore failed, so it is tried once and not repeated.
    d_->previousModeForRevert.reset();
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Cinema focus and privacy curtains

void DisplayStudioViewModel::toggleCinemaFocus() {
    isCinemaFocusActive = !isCinemaFocusActive.get();
    const bool on = isCinemaFocusActive.get();
    const auto count = displays->size();
    for (std::size_t i = 0; i < count && i < displays->size(); ++i) {
        // The main display stays clear; all others take the setting's opacity, or 0 when the mode
        // is switched off.
        if (displays.get()[i].isMain)
            continue;
        // The record is changed first because syncCurtain reads the opacity from it. A blacked-out
        // display keeps its black curtain and uses this value only once it is woken.
        updateDisplay(i, [&](DisplayDescriptor& d) { d.curtainDimOpacity = on ? settings->cinemaDimSecondaryOpacity : 0; });
        syncCurtain(i);
    }
    if (!on) // also the veil of a display that is not there now: its ramps come back when it is
        endGammaVeils();
    if (on)
        showToast(text("Cinema Focus active — secondary monitors dimmed.",
                       "Sinema Odağı aktif — ikincil ekranlar karartıldı."),
                  false);
    else
        showToast(text("Cinema Focus turned off.", "Sinema Odağı kapatıldı."), false);
}

// Makes one display's curtain and veil match its record, and must be called after each change to
// the blackout flag or the dimming. A blackout uses 0.995; dimming is held between 0 and 0.9, so
// 0.95 becomes 0.9 and NaN becomes 0, and 0.01 or less means no dimming at all. False means that
// the curtain could not be shown or the index is out of range.
bool DisplayStudioViewModel::syncCurtain(std::size_t index) {
    if (index >= displays->size())
        return false;
    const auto record = displays.get()[index];
    double opacity = 0.995;
    if (!record.isPrivacyBlackout) {
        opacity = record.curtainDimOpacity;
        if (!(opacity >= 0))
            opacity = 0;
        if (opacity > 0.9)
            opacity = 0.9;
        // Without a compositor a veil window shows solid black: the gamma dims the display instead.
        if (opacity <= 0.01 || !d_->overlaysTranslucent) {
            // The window goes before the veil is set, so that the two never dim together. With
            // almost no opacity the veil is ended as well.
            d_->curtainController->removeCurtain(record.displayID);
            setGammaVeil(record.displayID, opacity <= 0.01 ? 0 : opacity);
            return true;
        }
    }
    // A curtain window takes over from here, so the gamma veil has to end. With both at 0.6 only
    // 0.4 × 0.4 = 0.16 of the light would remain.
    setGammaVeil(record.displayID, 0);
    std::weak_ptr<DisplayStudioViewModel> weak = weak_from_this();
    // The wake callback keeps the ID and not the index, because the list may have changed by the
    // time someone taps the curtain.
    const auto displayID = record.displayID;
    return d_->curtainController->showCurtain({record.displayID, record.name, record.isPrivacyBlackout, opacity,
                                               [weak, displayID] {
                                                   if (auto self = weak.lock())
                                                       self->wakeDisplay(displayID);
                                               },
                                               !isHotkeyRefused(GlobalHotkey::cinemaFocus)});
}

void DisplayStudioViewModel::togglePrivacyBlackout(std::uint32_t displayID) {
    const auto index = indexOf(displayID);
    if (!index)
        return;
    // The dimming value stays in the record, so ending the blackout returns a dimmed display to
    // its dimming.
    updateDisplay(*index, [](DisplayDescriptor& d) { d.isPrivacyBlackout = !d.isPrivacyBlackout; });
    syncCurtain(*index);
}

void DisplayStudioViewModel::wakeDisplay(std::uint32_t displayID) {
    const auto index = indexOf(displayID);
    if (!index) {
        // The display may be gone while its panel is still there; removal by ID works without a
        // record.
        d_->curtainController->removeCurtain(displayID);
        return;
    }
    updateDisplay(*index, [](DisplayDescriptor& d) { d.isPrivacyBlackout = false; });
    // A dimmed display gets its dimming curtain back; when that cannot be shown, the blackout
    // panel must not stay.
    if (!syncCurtain(*index))
        d_->curtainController->removeCurtain(displayID);
}

// Ends cinema focus as well and clears the dimming of every record, so that a later sync of a
// curtain does not bring it back.
void DisplayStudioViewModel::wakeAllBlackouts() {
    isCinemaFocusActive = false;
    auto list = displays.get();
    for (auto& record : list) {
        record.isPrivacyBlackout = false;
        record.curtainDimOpacity = 0;
    }
    displays = std::move(list);
    // Everything is removed at once and not record by record, because panels and veils may also
    // belong to displays that are no longer listed.
    d_->curtainController->removeAll();
    endGammaVeils();
    showToast(text("Woke all displays.", "Tüm ekran perdeleri kaldırıldı."), false);
}

void DisplayStudioViewModel::setOverlaysTranslucent(bool translucent) {
    if (d_->overlaysTranslucent == translucent)
        return;
    // Set before the loop, since syncCurtain reads it to choose between window and gamma. When
    // translucency is lost, a display dimmed by 0.6 loses its window and its brightness is
    // multiplied by 0.4; when it returns, the veil goes to 0 and the window comes back.
    d_->overlaysTranslucent = translucent;
    // The dimming moves between veil windows and gamma: every curtain is made again, the displays
    // that cinema focus dims with the setting's opacity (a refresh may have reset their records).
    for (std::size_t i = 0; i < displays->size(); ++i) {
        if (isCinemaFocusActive.get() && !displays.get()[i].isMain)
            updateDisplay(i, [&](DisplayDescriptor& d) { d.curtainDimOpacity = settings->cinemaDimSecondaryOpacity; });
        // Read again after the possible update above, which replaces the list. Displays that are
        // neither dimmed nor blacked out have no curtain to make again.
        const auto& record = displays.get()[i];
        if (record.curtainDimOpacity > 0 || record.isPrivacyBlackout)
            syncCurtain(i);
    }
    // What no curtain took up again (a display that is gone) gets its ramps back when it is there.
    if (translucent)
        endGammaVeils();
}

void DisplayStudioViewModel::endGammaVeils() {
    // Goes through a copy, because setting a veil to 0 can erase its entry from the map during the
    // loop.
    for (const auto& [displayID, opacity] : std::map(d_->gammaVeils))
        setGammaVeil(displayID, 0);
}

// Returns early when nothing would change: 0 for a display without a veil, or the value it already
// has. Ending a veil stores 0 and does not erase the entry, so a display that is away, or whose
// write fails, still has its ramps restored at a later refresh.
void DisplayStudioViewModel::setGammaVeil(std::uint32_t displayID, double opacity) {
    const auto veil = d_->gammaVeils.find(displayID);
    if (veil == d_->gammaVeils.end() ? opacity <= 0 : veil->second == opacity)
        return;
    d_->gammaVeils[displayID] = std::max(opacity, 0.0);
    reapplyGammaVeils(displayID);
}

// Writes the ramps of all veiled displays again, or of just one when its ID is given. The source
// is chosen in order: the inputs last applied, then the record if it asks for a correction, and
// otherwise the ramps the system already has.
void DisplayStudioViewModel::reapplyGammaVeils(std::optional<std::uint32_t> only) {
    for (const auto& [displayID, opacity] : std::map(d_->gammaVeils)) {
        const auto index = indexOf(displayID);
        if (!index || (only && *only != displayID))
            continue; // a display that is not there gets its ramps when it is again
        const auto& record = displays.get()[*index];
        const double software = record.backend == DisplayControlBackend::softwareGamma ? record.brightness : 1.0;
        if (const auto last = d_->lastGamma.find(displayID); last != d_->lastGamma.end()) {
            // A copy, because applyGamma assigns to the same map entry while it still reads the
            // calibration passed by reference.
            const auto inputs = last->second;
            applyGamma(displayID, inputs.softwareBrightness, inputs.contrast, inputs.kelvin, inputs.calibration);
        } else if (!DisplayHardwareBridge::isNeutralGamma(software, record.contrast, record.colorTemperatureKelvin,
                                                          record.rgbCalibration)) {
            // No inputs are remembered, yet the record asks for a correction, such as a stored
            // warmth of 4000 K merged in by the refresh. Setting it through applyGamma includes
            // the veil.
            reapplyGamma(record);
        } else if (opacity > 0) {
            // Ramps this application never set (perhaps another program's calibration) are dimmed
            // as they are, and given back exactly.
            d_->hardwareBridge->dimSystemColor(displayID, 1.0 - opacity);
        } else {
            d_->hardwareBridge->restoreSystemColor(displayID);
            // Erasing is possible during the loop because the loop runs over a copy of the map.
            d_->gammaVeils.erase(displayID);
        }
    }
}

void DisplayStudioViewModel::identifyDisplays() {
    // The whole list is passed in its own order, so the badge numbers match the displays'
    // positions in it.
    d_->identifyController->identify(displays.get());
}
