#pragma once
// The view model's private state, shared by its two source files. Not for other users.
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
    std::vector<zelk::Subscription> cancellables;
    platform::TaskHandle scheduleTimer;
    platform::TaskHandle toastDismissTask;
    platform::TaskHandle modeRevertTask;
    std::optional<std::pair<std::uint32_t, DisplayModeOption>> previousModeForRevert;
    std::optional<std::string> lastEvaluatedTopologyKey;
    // The failed or held-back save last shown, until a save succeeds.
    std::optional<DisplayProfileStore::SaveOutcome> shownSaveFailure;
    bool appRulesWereEnabled = true;
    bool started = false;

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
