#pragma once
// Creates and removes virtual displays through the platform's virtual-display runtime, keeps each
// display's platform object alive for as long as the display should exist, publishes the list of
// displays it made and whether the platform offers virtual displays at all, and forgets a display
// that the platform ends on its own. Every operation runs on the main thread. The capability is
// probed again after every removal and every topology change, so it follows the platform's room.
//
// When the application is about to quit (zelk::applicationWillTerminateNotification), every
// display is destroyed synchronously, before the process goes away.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZelkDisplayCore/Models/VirtualDisplayModels.hpp"
#include "ZelkKit/Utilities/ZelkNotificationCenter.hpp"
#include "ZelkKit/Utilities/ZelkPublished.hpp"
#include "ZelkKit/Utilities/ZelkResult.hpp"
#include "ZelkKit/Utilities/ZelkUUID.hpp"
#include "platform/Executor.hpp"
#include "platform/VirtualDisplays.hpp"

class ZelkAppLogger;

// Why a creation failed. The description is English in every interface language.
struct VirtualDisplayError {
    enum class Kind {
        apiUnavailable,
        allocationFailed,
        applySettingsFailed,
        modeCreationFailed,
        displayInitializationFailed
    };

    Kind kind = Kind::displayInitializationFailed;
    std::vector<std::string> missingClasses; // apiUnavailable
    std::string className;                   // allocationFailed
    std::string presetName;                  // applySettingsFailed

    static VirtualDisplayError apiUnavailable(std::vector<std::string> missingClasses);
    static VirtualDisplayError allocationFailed(std::string className);
    static VirtualDisplayError applySettingsFailed(std::string presetName);
    static VirtualDisplayError modeCreationFailed();
    static VirtualDisplayError displayInitializationFailed();

    std::string description() const;

    friend bool operator==(const VirtualDisplayError&, const VirtualDisplayError&) = default;
};

class VirtualDisplayService : public std::enable_shared_from_this<VirtualDisplayService> {
public:
    // The platform pieces the service drives.
    struct Platform {
        std::shared_ptr<platform::VirtualDisplayRuntime> runtime; // null: no virtual displays here
        std::shared_ptr<platform::MainExecutor> mainExecutor;
        std::shared_ptr<platform::Clock> clock;
        // Topology changes may free or take the platform's room for virtual displays: the
        // capability is probed again after each (none: only after creations and removals).
        std::shared_ptr<platform::DisplayReconfigurationSource> reconfiguration;
    };

    // With the installed platform services; probes the runtime, logs the result and observes the
    // quit notification.
    static std::shared_ptr<VirtualDisplayService> create();
    static std::shared_ptr<VirtualDisplayService> create(Platform platform);

    VirtualDisplayService(const VirtualDisplayService&) = delete;
    VirtualDisplayService& operator=(const VirtualDisplayService&) = delete;
    ~VirtualDisplayService();

    zelk::Published<std::vector<ActiveVirtualDisplay>> activeDisplays;
    zelk::Published<VirtualDisplayCapability> capability;

    // Which runtime components are missing, by their class names, in lookup order.
    static VirtualDisplayCapability probeRuntimeCapability();
    static VirtualDisplayCapability probeRuntimeCapability(const platform::VirtualDisplayRuntime* runtime);
    // The mode a display of the preset really gets on `runtime`: a HiDPI preset is a display of
    // twice its size only where the runtime scales; elsewhere it is its size in pixels.
    static std::string modeSummary(const VirtualDisplayPreset& preset,
                                   const platform::VirtualDisplayRuntime* runtime);

    zelk::Result<ActiveVirtualDisplay, VirtualDisplayError>
    createDisplay(const VirtualDisplayPreset& preset, std::optional<std::string> customName = std::nullopt);
    void destroyDisplay(const zelk::Uuid& id);
    void destroyAllDisplays(std::string_view reason);
    bool isVirtualDisplay(std::uint32_t displayID) const;

private:
    explicit VirtualDisplayService(Platform platform);
    void observeTermination();
    void observeReconfiguration();
    // Probes again and publishes the capability when it changed.
    void refreshCapability();
    void handleExternalTermination(const zelk::Uuid& id);
    // Removes the display's record and releases its platform object; the record, when there was one.
    std::optional<ActiveVirtualDisplay> forgetDisplay(const zelk::Uuid& id);
    static std::uint32_t productID(const VirtualDisplayPreset& preset);

    const Platform platform_;
    ZelkAppLogger& logger_;
    std::map<zelk::Uuid, std::unique_ptr<platform::VirtualDisplay>> retainedHandles_;
    std::uint32_t nextSerialCounter_ = 1;
    zelk::Subscription willTerminateObserver_;
    struct ReconfigurationWatch;
    std::shared_ptr<ReconfigurationWatch> reconfigurationWatch_;
};
