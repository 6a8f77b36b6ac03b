#pragma once
// The one controller object of the application: it holds all state the studio views show, owns
// every service, and carries out nearly every user action (display controls, mode changes with
// their revert countdown, presets, hot keys, application rules, night schedule, cinema focus and
// privacy curtains, topology auto-profiles, virtual displays and picture-in-picture).
//
// Plain C++ bound to the main thread (the installed platform::MainExecutor). Construction is in two
// phases: create() builds the services, start() loads the profile file and starts everything that
// calls back (timers, hot keys, observers), which hold the view model only weakly.
//
// Views read the published fields, subscribe to them, and call one operation per user action.
// They may assign selectedDisplayID, selectedTab, settings (copy, change one field, assign, then
// persist()), language and onlyHiDPIModes directly.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZelkDisplayApp/Services/DisplayReconfigurationMonitor.hpp"
#include "ZelkDisplayApp/Services/VirtualDisplayService.hpp"
#include "ZelkDisplayApp/ViewModels/DisplayOverlayControllers.hpp"
#include "ZelkDisplayApp/ViewModels/PictureInPictureController.hpp"
#include "ZelkDisplayCore/Engine/TopologyAutoProfileEngine.hpp"
#include "ZelkDisplayCore/Models/DisplayModels.hpp"
#include "ZelkDisplayCore/Models/VirtualDisplayModels.hpp"
#include "ZelkDisplayCore/Services/DisplayProfileStore.hpp"
#include "ZelkKit/Localization/ZelkLanguage.hpp"
#include "ZelkKit/System/ZelkGlobalHotkey.hpp"
#include "ZelkKit/Utilities/ZelkPublished.hpp"
#include "ZelkKit/Utilities/ZelkUUID.hpp"
#include "platform/Executor.hpp"

class DisplayHardwareBridge;
class ZelkAppLogger;

// The studio window's tabs, in their order. The raw value is the case name.
enum class DisplayStudioTab { monitors, topology, modes, presets, settings };
std::string_view toRaw(DisplayStudioTab tab);
// Exact, case-sensitive: "monitors" gives monitors, "Monitors" gives nothing.
std::optional<DisplayStudioTab> displayStudioTabFromRaw(std::string_view raw);
std::span<const DisplayStudioTab> allDisplayStudioTabs();

// One entry of the application rules card's pick list.
struct RunningDesktopApp {
    std::string name;
    std::string bundleID;
    friend bool operator==(const RunningDesktopApp&, const RunningDesktopApp&) = default;
};

class DisplayStudioViewModel : public std::enable_shared_from_this<DisplayStudioViewModel> {
public:
    // What the interface layer supplies. A missing controller is replaced by one that shows nothing.
    struct Dependencies {
        std::shared_ptr<OnScreenIndicatorController> osdController;
        std::shared_ptr<DisplayIdentificationController> identifyController;
        std::shared_ptr<PrivacyCurtainController> curtainController;
        std::shared_ptr<PictureInPictureController> pipController;
        // The profile file's folder; absent: the default one ("ZelkDisplay" in Application Support).
        std::optional<std::filesystem::path> profileDirectory;
    };

    // Builds the services from the installed platform services, in this order: hardware bridge,
    // profile store, hot-key manager, the overlay controllers, the reconfiguration monitor (0.8 s),
    // the virtual display service, the picture-in-picture controller. Loads nothing yet.
    static std::shared_ptr<DisplayStudioViewModel> create(Dependencies dependencies = {});
    // The start-up: loads the profile file, mirrors the child services, logs the "lifecycle" line,
    // refreshes with reason "launch", registers the hot keys, starts the reconfiguration monitor,
    // the frontmost-application observer, the 300 s night-schedule timer and the check of the
    // profile file for other processes' saves. Call once.
    void start();

    ~DisplayStudioViewModel();
    DisplayStudioViewModel(const DisplayStudioViewModel&) = delete;
    DisplayStudioViewModel& operator=(const DisplayStudioViewModel&) = delete;

    // --- Published state --------------------------------------------------------------------------
    zelk::Published<std::vector<DisplayDescriptor>> displays;
    zelk::Published<std::optional<std::uint32_t>> selectedDisplayID;
    zelk::Published<DisplayStudioTab> selectedTab{DisplayStudioTab::monitors};
    zelk::Published<DisplaySettings> settings;
    zelk::Published<std::vector<DisplayPreset>> presets;
    zelk::Published<bool> isCinemaFocusActive{false};
    zelk::Published<std::optional<std::string>> activeAppRuleName;
    zelk::Published<std::map<std::uint32_t, std::string>> ddcProbeTextByDisplayID;
    zelk::Published<int> pendingModeRevertCountdown{0};
    zelk::Published<ZelkLanguage> language;
    zelk::Published<bool> launchAtLogin{false};
    // A login item is there that can never start (the program it names is gone or cannot be run);
    // launchAtLogin reads false meanwhile.
    zelk::Published<bool> launchAtLoginCannotStart{false};
    zelk::Published<std::optional<std::string>> toastMessage;
    zelk::Published<bool> toastIsError{false};
    zelk::Published<bool> onlyHiDPIModes{false};
    zelk::Published<TopologySignature> currentTopologySignature;
    zelk::Published<std::optional<zelk::Uuid>> lastAutoAppliedTopologyRuleID;
    zelk::Published<std::vector<ActiveVirtualDisplay>> activeVirtualDisplays;
    zelk::Published<VirtualDisplayCapability> virtualDisplayCapability;
    zelk::Published<std::set<std::uint32_t>> activePIPDisplayIDs;
    // The key codes of the global hot keys that another program held when start() registered
    // them. Such a key does nothing here, so no text offers it.
    zelk::Published<std::set<std::uint32_t>> refusedHotkeyCodes;
    // The profile file could not be read at start and is left as it is: no change is saved for as
    // long as this is true.
    zelk::Published<bool> isSavingHeldBack{false};
    // What kept the start from using the profile file as it was: the reason saves are held back,
    // or why defaults are in use and where the file's copy is. Told by profileLoadProblemText().
    zelk::Published<std::optional<DisplayProfileStore::LoadProblem>> profileLoadProblem;
    // The last save failed: true until a save succeeds.
    zelk::Published<bool> isSaveFailing{false};

    // --- Owned objects the views reach ------------------------------------------------------------
    ZelkAppLogger& logger() const { return *logger_; }
    OnScreenIndicatorController& osdController() const { return *osdController_; }
    PictureInPictureController& pipController() const { return *pipController_; }
    VirtualDisplayService& virtualDisplayService() const { return *virtualDisplayService_; }

    // --- State, refresh, saving, toast ------------------------------------------------------------
    // Rebuilds `displays` from the inventory (stored warmth and contrast copied in), corrects the
    // selection, prunes picture-in-picture windows, rebuilds the topology signature and, when asked,
    // evaluates topology auto-profiles.
    void refreshDisplays(bool evaluateAutoTopologyProfile, std::string_view triggerReason);
    // Writes settings, presets and the per-display maps to the profile file, on top of what another
    // process of the user saved there meanwhile (which is shown from then on). A save that fails or
    // is held back shows an error toast, once for each such state (a dragged slider saves at every
    // value): again only after a save succeeded or the failure changed. `again` for a save tried
    // again because the last one failed or was held back.
    void persist(bool again = false);
    // profileLoadProblem told in the current language; empty without one.
    std::string profileLoadProblemText() const;
    // The same in a line for the start's toast: the cause, what it means, and that Settings tell more.
    std::string profileLoadProblemSummary() const;
    // Shows the banner text now and clears it 2.8 s after the last call.
    void showToast(std::string message, bool isError);
    // The display named by selectedDisplayID, else the first display; none without displays.
    std::optional<DisplayDescriptor> selectedDisplay() const;
    void toggleLaunchAtLogin(bool enabled);
    // Reads launch at login back from the platform: its program may have gone since the last look.
    void refreshLaunchAtLogin();

    // --- Display controls -------------------------------------------------------------------------
    // Mean brightness of all displays; 0.85 without displays.
    double linkedBrightnessValue() const;
    void setAllBrightness(double value);
    // The display card passes showOSD true, the popover false. With linked brightness every display
    // gets the value.
    void setBrightness(double value, std::uint32_t displayID, bool showOSD);
    void setContrast(double value, std::uint32_t displayID);
    void setWarmth(double kelvin, std::uint32_t displayID);
    void setRGBCalibration(const RGBCalibration& calibration, std::uint32_t displayID);
    void setVolume(double value, std::uint32_t displayID);
    void toggleMute(std::uint32_t displayID);
    void sendPowerStandby(std::uint32_t displayID);
    void probeDDC(std::uint32_t displayID);
    void switchInput(DisplayInputSource input, std::uint32_t displayID);
    void resetAllGamma();
    void applyPreset(const DisplayPreset& preset, bool showBrightnessOSD, bool showToastBanner);
    void addCustomPreset(std::string_view name);
    void removePreset(const DisplayPreset& preset);

    // --- Display modes ----------------------------------------------------------------------------
    // Applies the mode; when the display had a mode before, the change is reverted after 12 s
    // unless confirmAppliedDisplayMode() is called.
    // The mode is taken by value: the caller's may be an element of `displays`, which the change
    // replaces.
    void applyDisplayMode(DisplayModeOption mode, std::uint32_t displayID);
    void confirmAppliedDisplayMode();
    // The banner's revert button passes "user-or-timeout".
    void revertAppliedDisplayMode(std::string_view reason);
    // At quit: a mode nobody confirmed may leave the screen unusable, and no countdown will run
    // out any more, so it is put back now (logged, nothing refreshed or shown).
    void revertPendingModeBeforeQuit();
    // At quit: a profile file made unusable while running, also a moment ago, is copied aside and
    // the settings in use take its place now, or the next start would find it again and begin from
    // the defaults. Saved quietly (a failure is logged), nothing refreshed or shown.
    void saveBeforeQuit();

    // --- Automation -------------------------------------------------------------------------------
    void evaluateNightSchedule();
    void addAppRule(std::string_view appName, std::string_view bundleID, bool enforce6500K, bool dimSecondary);
    void removeAppRule(const AppDisplayRule& rule);
    // Regular applications with a bundle identifier and a name, sorted by name.
    std::vector<RunningDesktopApp> runningDesktopApps() const;
    // Puts the matching application rule in force, or ends the one in force. Called by the
    // frontmost-application observer on a later turn of the main thread.
    void handleFrontmostAppChanged(std::optional<std::string> bundleID, std::optional<std::string> appName);

    // --- Global hot keys --------------------------------------------------------------------------
    enum class GlobalHotkey { brightnessUp, brightnessDown, resetColor, cinemaFocus, identify };
    // The combination registered for each (Command-Option with Up, Down, 0, B, I); every text that
    // names one is made from this.
    static ZelkHotkeyDescriptor hotkeyCombination(GlobalHotkey hotkey);
    // Another program held the combination when start() registered it: the key does nothing here.
    bool isHotkeyRefused(GlobalHotkey hotkey) const;

    // --- Curtains and identification --------------------------------------------------------------
    void toggleCinemaFocus();
    void togglePrivacyBlackout(std::uint32_t displayID);
    void wakeAllBlackouts();
    // The wake action of a blackout curtain: ends that display's blackout (also when a refresh has
    // already cleared its record's flag) and removes its panel unless cinema focus still dims it.
    void wakeDisplay(std::uint32_t displayID);
    void identifyDisplays();
    // Whether overlay windows can be translucent (on X11: a compositing manager runs). While they
    // cannot, a dimming curtain would show solid black: cinema focus then dims the displays through
    // their gamma instead, and gives the ramps back when it ends or overlays become translucent.
    // Blackout curtains stay solid windows either way.
    void setOverlaysTranslucent(bool translucent);

    // --- Topology auto-profiles -------------------------------------------------------------------
    std::optional<TopologyAutoProfileRule> matchingCurrentTopologyRule() const;
    void handleDisplayReconfiguration(const DisplayReconfigurationEvent& event);
    void evaluateTopologyAutoProfile(std::string_view triggerReason);
    void bindCurrentTopology(const zelk::Uuid& presetID);
    std::string presetName(const zelk::Uuid& presetID) const;
    void toggleTopologyRule(const TopologyAutoProfileRule& rule, bool enabled);
    void removeTopologyRule(const TopologyAutoProfileRule& rule);
    void applyTopologyRuleNow(const TopologyAutoProfileRule& rule);

    // --- Virtual displays and picture-in-picture ----------------------------------------------------
    // The size of the display a preset makes on the installed platform: its resolution summary, in
    // the scale-1 form where the platform has no HiDPI scaling.
    static std::string virtualDisplaySummary(const VirtualDisplayPreset& preset);
    void createVirtualDisplay(const VirtualDisplayPreset& preset);
    void destroyVirtualDisplay(const zelk::Uuid& id);
    void destroyAllVirtualDisplays();
    void openPIP(std::uint32_t displayID);

private:
    struct Private;
    explicit DisplayStudioViewModel(Dependencies dependencies);

    // Start-up pieces.
    void createAutomation();
    void createDDCPacer();
    void bindChildServices();
    void registerGlobalHotkeys();
    void observeDisplayTopologyChanges();
    void observeFrontmostAppRules();
    void startNightScheduleTimer();
    bool readLaunchAtLogin() const;
    bool writeLaunchAtLogin(bool enabled);
    // The action of the hot key with that key code (Command-Option with it).
    void runHotkeyAction(std::uint32_t keyCode);

    // persist() for an operation that then says it succeeded: false when the file does not hold
    // the change, which was then shown as an error, also when it was shown before.
    bool persistForSuccessToast();
    // Publishes the settings and presets of the stored payload where they differ from those shown.
    // Publishes the store's load problem when it changed (a later read may mend or find one).
    void showLoadProblem();
    void showStoredPayload();
    // Takes up, every few seconds, what another process of the user saved to the profile file
    // (one process runs per X display): the studio shows it, and this process's own changes stay.
    void watchProfileFile();

    // Helpers of the operations.
    std::string text(std::string_view en, std::string_view tr) const;
    std::optional<std::size_t> indexOf(std::uint32_t displayID) const;
    void updateDisplay(std::size_t index, const std::function<void(DisplayDescriptor&)>& change);
    int externalIndex(std::uint32_t displayID) const;
    bool hasExternalRecord(std::uint32_t displayID) const;
    std::string nameForTexts(std::uint32_t displayID) const;
    double clampBrightness(double value) const;
    void applyBrightnessSingle(double value, std::size_t index, bool showOSD);
    void fallBackToSoftwareGamma(std::uint32_t displayID);
    void reapplyGamma(const DisplayDescriptor& record);
    // Every gamma change of the view model goes through here, so that it keeps the display's veil.
    bool applyGamma(std::uint32_t displayID, double softwareBrightness, double contrast, double kelvin,
                    const RGBCalibration& calibration);
    // Dims the display through its gamma by `opacity` (0: ends the veil) and applies it.
    void setGammaVeil(std::uint32_t displayID, double opacity);
    void endGammaVeils();
    // Applies the gamma of each veiled display that is there (again), also of a veil that has ended
    // and not been given back; only that of `only` when given.
    void reapplyGammaVeils(std::optional<std::uint32_t> only = std::nullopt);
    void startModeRevertCountdown();
    // Ends the countdown and applies the remembered mode again: none when nothing was pending,
    // else whether the platform took it.
    std::optional<bool> putPreviousModeBack(std::string_view reason);
    // Makes the display's curtain match its record; false when the panel could not be shown.
    bool syncCurtain(std::size_t index);
    void endActiveAppRule();
    void scheduleDelayedRefresh(platform::Duration delay, std::string reason);
    void showTopologyIndicator(const DisplayPreset& preset, bool automatic);

    std::unique_ptr<Private> d_;
    ZelkAppLogger* logger_ = nullptr;
    std::shared_ptr<OnScreenIndicatorController> osdController_;
    std::shared_ptr<PictureInPictureController> pipController_;
    std::shared_ptr<VirtualDisplayService> virtualDisplayService_;
};
