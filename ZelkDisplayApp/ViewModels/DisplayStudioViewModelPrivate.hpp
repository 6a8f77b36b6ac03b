#pragma once
// The view model's private state, shared by its two source files. Not for other users.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZelkDisplayApp/ViewModels/DDCWritePacer.hpp"
#include "ZelkDisplayApp/ViewModels/DisplayStudioViewModel.hpp"
#include "ZelkDisplayCore/Services/DisplayHardwareBridge.hpp"
#include "ZelkDisplayCore/Services/DisplayProfileStore.hpp"
#include "ZelkKit/Utilities/ZelkPublished.hpp"
#include "platform/Executor.hpp"

struct DisplayStudioViewModel::Private {
    std::shared_ptr<platform::MainExecutor> executor;
    std::shared_ptr<platform::Clock> clock;

    std::unique_ptr<DisplayHardwareBridge> hardwareBridge;
    std::unique_ptr<DisplayProfileStore> profileStore;
    std::shared_ptr<DisplayIdentificationController> identifyController;
    std::shared_ptr<PrivacyCurtainController> curtainController;
    std::shared_ptr<DisplayReconfigurationMonitor> reconfigurationMonitor;
    std::unique_ptr<DDCWritePacer> ddcPacer;

    // Automation seams of the platform (hot keys, frontmost application, login item); defined in
    // the automation source file.
    struct Automation;
    std::unique_ptr<Automation> automation;

    DisplayProfileStore::StoredPayload storedPayload;
    // What kept the start from using the profile file; one found later is told otherwise, since
    // the settings in use then stay.
    std::optional<DisplayProfileStore::LoadProblem> startProblem;
    std::vector<zelk::Subscription> cancellables;
    platform::TaskHandle scheduleTimer;
    platform::TaskHandle toastDismissTask;
    platform::TaskHandle modeRevertTask;
    platform::TaskHandle profileCheck;
    std::optional<std::pair<std::uint32_t, DisplayModeOption>> previousModeForRevert;
    std::optional<std::string> lastEvaluatedTopologyKey;
    // The failed or held-back save last shown, until a save succeeds.
    std::optional<DisplayProfileStore::SaveOutcome> shownSaveFailure;
    bool appRulesWereEnabled = true;
    bool started = false;

    // Cinema focus while overlay windows cannot be translucent: the veil of each dimmed display is
    // carried by its gamma (opacity by display ID; 0 while a display that was not there still has to
    // get its ramps back). lastGamma holds what each display's gamma was last asked to be without a
    // veil, so that ending a veil gives back exactly the ramps from before it.
    struct GammaInputs {
        double softwareBrightness = 1, contrast = 0.75, kelvin = 6500;
        RGBCalibration calibration = RGBCalibration::neutral;
    };
    bool overlaysTranslucent = true;
    std::map<std::uint32_t, double> gammaVeils;
    std::map<std::uint32_t, GammaInputs> lastGamma;

    Private();
    ~Private();
};

namespace zelk::studio {

// Decimal text of an integer, locale-independent.
std::string decimal(long long value);
// A fraction as a whole percentage, halves away from zero ("74" for 0.736); "0" for NaN.
std::string percent(double fraction);
std::string boolText(bool value);

} // namespace zelk::studio
