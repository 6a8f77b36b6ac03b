/*
 * Drives the platform's virtual-display runtime from a preset to a live display and back, keeping
 * a record in activeDisplays and the owning platform handle in retainedHandles_ under one UUID. A
 * creation probes the runtime, goes through descriptor, display, settings and modes, and stores
 * handle and record once the platform has given a nonzero display ID. Removal by request, by the
 * platform or at quit takes the record away before the handle is released, then probes the
 * capability again. Callbacks from the platform's thread hold weak references and post to the main
 * executor, where the shared state is changed.
 */
#include "ZelkDisplayApp/Services/VirtualDisplayService.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>

#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "ZelkKit/Utilities/ZelkUnicode.hpp"
#include "platform/Services.hpp"

namespace {

constexpr std::uint32_t kVendorID = 0x5A45;
constexpr const char* kCategory = "virtual-display";

// The runtime's components by the names the log lines and errors use, in lookup order.
constexpr std::pair<platform::VirtualDisplayComponent, const char*> kRequiredClasses[] = {
    {platform::VirtualDisplayComponent::descriptor, "RandR output description"},
    {platform::VirtualDisplayComponent::settings, "RandR output settings"},
    {platform::VirtualDisplayComponent::mode, "RandR mode"},
    {platform::VirtualDisplayComponent::display, "spare RandR output"},
};

// The largest 64-bit value has 20 digits, so the 24-byte buffer is enough and to_chars cannot run
// out of room. It writes no terminating zero, which is why the string is built from the two
// pointers.
std::string decimal(unsigned long long value) {
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return {buffer, end};
}

// The separator goes before each part except the first, so {"RandR mode", "spare RandR output"}
// with ", " gives "RandR mode, spare RandR output", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += separator;
        text += parts[i];
    }
    return text;
}

} // namespace

// --- Errors ---------------------------------------------------------------------------------

VirtualDisplayError VirtualDisplayError::apiUnavailable(std::vector<std::string> missingClasses) {
    // A factory sets the kind together with the detail field that description() reads for it. The
    // other fields stay empty, so two errors of the same kind and detail compare equal.
    VirtualDisplayError error;
    error.kind = Kind::apiUnavailable;
    error.missingClasses = std::move(missingClasses);
    return error;
}

VirtualDisplayError VirtualDisplayError::allocationFailed(std::string className) {
    VirtualDisplayError error;
    error.kind = Kind::allocationFailed;
    error.className = std::move(className);
    return error;
}

VirtualDisplayError VirtualDisplayError::applySettingsFailed(std::string presetName) {
    VirtualDisplayError error;
    error.kind = Kind::applySettingsFailed;
    error.presetName = std::move(presetName);
    return error;
}

VirtualDisplayError VirtualDisplayError::modeCreationFailed() {
    VirtualDisplayError error;
    error.kind = Kind::modeCreationFailed;
    return error;
}

VirtualDisplayError VirtualDisplayError::displayInitializationFailed() {
    VirtualDisplayError error;
    error.kind = Kind::displayInitializationFailed;
    return error;
}

std::string VirtualDisplayError::description() const {
    // The switch has no default, so a compiler that checks enum switches can point out a kind
    // added without a text. The empty string below is reached only by a value outside the
    // enumerators.
    switch (kind) {
    case Kind::apiUnavailable:
        return "The X server offers no virtual display output (missing: " + joined(missingClasses, ", ") +
               ").";
    case Kind::allocationFailed:
        return "Could not prepare the " + className + " on the X server.";
    case Kind::applySettingsFailed:
        return "The X server rejected virtual display mode settings for " + presetName + ".";
    case Kind::modeCreationFailed:
        return "Could not construct a RandR mode for the requested resolution.";
    case Kind::displayInitializationFailed:
        return "The virtual display output failed to initialize (the X server may have no spare output "
               "left).";
    }
    return {};
}

// --- Service --------------------------------------------------------------------------------

// What the platform's reconfiguration callback may touch: it runs on the platform's thread and
// only posts (once per burst) a probe to the main thread.
struct VirtualDisplayService::ReconfigurationWatch {
    std::shared_ptr<platform::DisplayReconfigurationSource> source;
    std::shared_ptr<platform::MainExecutor> executor;
    // Weak, because the service owns the watch: a strong pointer here would form a cycle and
    // neither would ever be destroyed.
    std::weak_ptr<VirtualDisplayService> service;
    // Atomic because the platform's thread sets it and the main thread clears it.
    std::atomic<bool> probePosted{false};
    std::atomic<bool> registered{false};
    // Meaningful only while registered is true.
    std::uint64_t token = 0;
};

std::shared_ptr<VirtualDisplayService> VirtualDisplayService::create() {
    const auto& services = platform::services();
    return create(
        {services.virtualDisplays, services.mainExecutor, services.clock, services.displayReconfiguration});
}

// Construction has two stages because weak_from_this() yields a usable pointer only after a
// shared_ptr owns the object, so both observers are attached here and not in the constructor. The
// constructor is private, out of reach of std::make_shared, hence the plain new.
std::shared_ptr<VirtualDisplayService> VirtualDisplayService::create(Platform platform) {
    auto service = std::shared_ptr<VirtualDisplayService>(new VirtualDisplayService(std::move(platform)));
    service->observeTermination();
    service->observeReconfiguration();
    return service;
}

VirtualDisplayService::VirtualDisplayService(Platform platform)
    : platform_(std::move(platform)), logger_(ZelkAppLogger::shared("ZelkDisplay")) {
    // Probed before the service is handed out, so a caller never sees a default capability. A
    // platform without the components still yields a working service whose creations fail with
    // apiUnavailable.
    capability.set(probeRuntimeCapability(platform_.runtime.get()));
    if (capability->isAvailable)
        logger_.log(ZelkLogLevel::info, kCategory,
                    "VirtualDisplayService initialized: " + capability->summaryText());
    else
        logger_.log(ZelkLogLevel::warn, kCategory,
                    "VirtualDisplayService degraded: " + capability->summaryText());
}

VirtualDisplayService::~VirtualDisplayService() {
    // Both sources of outside calls are cut off before the displays go, so releasing them does not
    // start new work on a service that is being destroyed. A watch whose registration failed has
    // no valid token and is skipped.
    willTerminateObserver_.reset();
    if (reconfigurationWatch_ && reconfigurationWatch_->registered)
        reconfigurationWatch_->source->removeCallback(reconfigurationWatch_->token);
    // Releasing the handles removes the displays; nothing else holds them.
    retainedHandles_.clear();
}

void VirtualDisplayService::observeTermination() {
    std::weak_ptr<VirtualDisplayService> weak = weak_from_this();
    auto executor = platform_.mainExecutor;
    willTerminateObserver_ = zelk::NotificationCenter::shared().observe(
        zelk::applicationWillTerminateNotification, [weak, executor](const zelk::Notification&) {
            // Destroyed at once, so the displays are gone before the process ends.
            auto destroyAll = [weak] {
                if (auto service = weak.lock())
                    service->destroyAllDisplays("app-terminate");
            };
            // On the main thread the work runs inline, before the notification returns. Without an
            // executor there is no thread to hand it to, so it runs inline there too.
            if (!executor || executor->isMainThread())
                destroyAll();
            else
                executor->post(destroyAll);
        });
}

void VirtualDisplayService::observeReconfiguration() {
    // All three are needed: a source of changes, a thread to probe on, and a runtime to probe.
    // With a null runtime the probe result could never change.
    if (!platform_.reconfiguration || !platform_.mainExecutor || !platform_.runtime)
        return;
    auto watch = std::make_shared<ReconfigurationWatch>();
    watch->source = platform_.reconfiguration;
    watch->executor = platform_.mainExecutor;
    watch->service = weak_from_this();
    // The callback holds the watch weakly and never the service itself, so the service is never
    // destroyed (and never unregisters) from inside a callback.
    std::weak_ptr<ReconfigurationWatch> weakWatch = watch;
    const auto registration =
        platform_.reconfiguration->registerCallback([weakWatch](platform::DisplayID, std::uint32_t flags) {
            auto watch = weakWatch.lock();
            // The begin notice is tested first so that it cannot claim the flag. exchange(true)
            // then lets one callback through: if five arrive before the main thread gets to run,
            // the first posts a probe and the other four return.
            if (!watch || (flags & platform::DisplayChangeFlags::beginConfiguration) ||
                watch->probePosted.exchange(true))
                return;
            watch->executor->post([weakWatch] {
                auto watch = weakWatch.lock();
                if (!watch)
                    return;
                // Cleared before the probe, not after it. A change that arrives while the probe is
                // running then posts another one; cleared afterwards, that change would be lost.
                watch->probePosted = false;
                if (auto service = watch->service.lock())
                    service->refreshCapability();
            });
        });
    // When registration fails the service goes on without topology updates, and the capability is
    // then refreshed by creations and removals alone.
    if (registration.status == platform::kDisplaySuccess) {
        watch->token = registration.token;
        watch->registered = true;
    }
    // This is the lasting strong reference to the watch. Without it the weak pointer in the
    // callback would expire on return and later changes would be ignored.
    reconfigurationWatch_ = std::move(watch);
}

void VirtualDisplayService::refreshCapability() {
    auto probed = probeRuntimeCapability(platform_.runtime.get());
    // Compared first, so that subscribers are not told about topology changes that leave the
    // capability as it was.
    if (probed != capability.get())
        capability.set(std::move(probed));
}

// Asks the installed platform's runtime, which may differ from the one a service was created with.
VirtualDisplayCapability VirtualDisplayService::probeRuntimeCapability() {
    return probeRuntimeCapability(platform::services().virtualDisplays.get());
}

VirtualDisplayCapability
VirtualDisplayService::probeRuntimeCapability(const platform::VirtualDisplayRuntime* runtime) {
    VirtualDisplayCapability result;
    // A null runtime counts as missing all the components, so isAvailable being true also proves
    // that the runtime pointer is not null. createDisplay depends on that when it dereferences it.
    for (const auto& [component, name] : kRequiredClasses)
        if (!runtime || !runtime->hasComponent(component))
            result.missingClasses.emplace_back(name);
    result.isAvailable = result.missingClasses.empty();
    return result;
}

std::string VirtualDisplayService::modeSummary(const VirtualDisplayPreset& preset,
                                              const platform::VirtualDisplayRuntime* runtime) {
    if (!preset.hiDPI() || !runtime || runtime->scalesHiDPI())
        return preset.resolutionSummary();
    // The same preset is rebuilt with HiDPI off, so its own resolutionSummary() describes the
    // unscaled size and the text format stays in one place.
    return VirtualDisplayPreset(preset.id(), preset.name(), preset.widthPx(), preset.heightPx(), false,
                                preset.refreshRateHz(), preset.aspectLabel())
        .resolutionSummary();
}

std::uint32_t VirtualDisplayService::productID(const VirtualDisplayPreset& preset) {
    static const std::pair<std::string_view, std::uint32_t> products[] = {
        {"virtual-1080p-hidpi", 0x1001},  {"virtual-1440p-qhd-hidpi", 0x1002},
        {"virtual-4k-uhd-hidpi", 0x1003}, {"virtual-macbook-16-10-hidpi", 0x1004},
        {"virtual-ultrawide-1x", 0x1005},
    };
    // Matched by the preset's id, not its name or size. An id that is not in the table gets the
    // shared fallback 0x10FF, so such presets are told apart by serial number and name.
    for (const auto& [id, product] : products)
        if (preset.id() == id)
            return product;
    return 0x10FF;
}

// The steps must run in this order, as the display is made from the finished descriptor and the
// settings are applied to the display. Nothing is stored or published until the last check has
// passed, so a failure leaves activeDisplays and retainedHandles_ as they were.
zelk::Result<ActiveVirtualDisplay, VirtualDisplayError>
VirtualDisplayService::createDisplay(const VirtualDisplayPreset& preset,
                                     std::optional<std::string> customName) {
    // Probed afresh, because the last published value may be older than a change on the platform.
    capability.set(probeRuntimeCapability(platform_.runtime.get()));
    if (!capability->isAvailable) {
        logger_.log(ZelkLogLevel::warn, kCategory,
                    "Blocked virtual display creation for '" + preset.name() +
                        "': " + capability->summaryText());
        return zelk::fail(VirtualDisplayError::apiUnavailable(capability->missingClasses));
    }
    auto& runtime = *platform_.runtime;

    auto descriptor = runtime.makeDescriptor();
    if (!descriptor) {
        logger_.log(ZelkLogLevel::error, kCategory, "Failed to allocate RandR output description");
        return zelk::fail(VirtualDisplayError::allocationFailed("RandR output description"));
    }

    // The counter moves for every attempt that gets this far, so a failed one skips a number.
    const std::uint32_t serialNumber = 0x10000u | nextSerialCounter_;
    // The first attempt gets serial 0x10001 and the second 0x10002. Removing a display does not
    // give its number back.
    ++nextSerialCounter_;
    const auto id = zelk::Uuid::random();
    // A custom name made of blanks alone trims to nothing and is treated like no name, so the
    // default built from the preset applies.
    std::string name = customName ? zelk::unicode::trimmed(*customName) : std::string();
    if (name.empty())
        name = "ZelkVirtual " + preset.name();

    const auto millimeters = preset.physicalSizeMillimeters();
    descriptor->name = name;
    descriptor->vendorID = kVendorID;
    descriptor->productID = productID(preset);
    descriptor->serialNumber = serialNumber;
    descriptor->maxPixelsWide = static_cast<std::uint32_t>(preset.backingPixelWidth());
    descriptor->maxPixelsHigh = static_cast<std::uint32_t>(preset.backingPixelHeight());
    descriptor->widthMillimeters = millimeters.width;
    descriptor->heightMillimeters = millimeters.height;
    descriptor->whitePoint = {0.3127, 0.329};
    descriptor->redPrimary = {0.64, 0.33};
    descriptor->greenPrimary = {0.3, 0.6};
    descriptor->bluePrimary = {0.15, 0.06};
    {
        // Called on the platform's thread: only hand the work to the main thread.
        std::weak_ptr<VirtualDisplayService> weak = weak_from_this();
        auto executor = platform_.mainExecutor;
        // The handler captures the UUID, since the platform's display ID is not known yet at this
        // point. Posting keeps the map and the list confined to the main thread, and the weak
        // pointer lets a late notice pass harmlessly once the service is gone.
        descriptor->terminationHandler = [weak, executor, id] {
            if (!executor)
                return;
            executor->post([weak, id] {
                if (auto service = weak.lock())
                    service->handleExternalTermination(id);
            });
        };
    }

    // Worked out once for the log lines; the modes requested below do not depend on it.
    const auto summary = modeSummary(preset, &runtime);
    auto display = runtime.makeDisplay(*descriptor);
    if (!display) {
        logger_.log(ZelkLogLevel::error, kCategory,
                    "No spare RandR output could be enabled for preset '" + preset.name() + "' (" + summary +
                        ")");
        return zelk::fail(VirtualDisplayError::displayInitializationFailed());
    }
    // From here on, returning early releases `display`, which removes it again.
    auto settings = runtime.makeSettings();
    if (!settings) {
        logger_.log(ZelkLogLevel::error, kCategory, "Failed to allocate RandR output settings");
        return zelk::fail(VirtualDisplayError::allocationFailed("RandR output settings"));
    }
    const auto width = static_cast<std::uint32_t>(preset.widthPx());
    const auto height = static_cast<std::uint32_t>(preset.heightPx());
    std::vector<platform::VirtualDisplayMode> modes;
    if (auto mode = runtime.makeMode(width, height, preset.refreshRateHz()))
        modes.push_back(*mode);
    // A HiDPI preset of 1920x1080 asks for 1920x1080 and also for 3840x2160. Either request may
    // fail as long as the other succeeds; creation stops only when no mode at all was made.
    if (preset.hiDPI())
        if (auto mode = runtime.makeMode(2 * width, 2 * height, preset.refreshRateHz()))
            modes.push_back(*mode);
    if (modes.empty()) {
        logger_.log(ZelkLogLevel::error, kCategory,
                    "Failed to construct RandR mode for preset '" + preset.name() + "'");
        return zelk::fail(VirtualDisplayError::modeCreationFailed());
    }
    settings->hiDPI = preset.hiDPI();
    settings->modes = std::move(modes);
    if (!display->applySettings(*settings)) {
        logger_.log(ZelkLogLevel::error, kCategory,
                    "RandR rejected the mode settings for '" + preset.name() + "' (" + summary + ")");
        return zelk::fail(VirtualDisplayError::applySettingsFailed(preset.name()));
    }
    // Read after the settings are applied. An ID of 0 counts as failure here even though the
    // settings were accepted, and returning releases the display.
    const auto displayID = display->displayID();
    if (displayID == 0) {
        logger_.log(ZelkLogLevel::error, kCategory,
                    "Virtual display output returned displayID=0 for '" + preset.name() + "'");
        return zelk::fail(VirtualDisplayError::displayInitializationFailed());
    }

    // Stored before the list is published, so a subscriber that reacts to the new record by
    // destroying the display finds its handle.
    retainedHandles_[id] = std::move(display);
    const auto createdAt = platform_.clock ? platform_.clock->wallNow() : std::chrono::system_clock::now();
    ActiveVirtualDisplay record(id, displayID, name, preset, serialNumber, createdAt);
    // A copy is edited and then set as a whole, so that subscribers are notified through set().
    // The count is taken before the copy is moved away.
    auto list = activeDisplays.get();
    list.push_back(record);
    const auto count = list.size();
    activeDisplays.set(std::move(list));
    logger_.log(ZelkLogLevel::info, kCategory,
                "Created virtual display '" + name + "' displayID=#" + decimal(displayID) +
                    " preset=" + preset.id() + " mode=" + summary + " activeCount=" + decimal(count));
    return record;
}

// An unknown or already removed id logs nothing but still leads to a new probe.
void VirtualDisplayService::destroyDisplay(const zelk::Uuid& id) {
    const auto record = forgetDisplay(id);
    if (record)
        logger_.log(ZelkLogLevel::info, kCategory,
                    "Destroyed virtual display '" + record->name + "' displayID=#" +
                        decimal(record->displayID) + " remaining=" + decimal(activeDisplays->size()));
    refreshCapability(); // the output it held is free again
}

std::optional<ActiveVirtualDisplay> VirtualDisplayService::forgetDisplay(const zelk::Uuid& id) {
    auto list = activeDisplays.get();
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.id == id; });
    std::optional<ActiveVirtualDisplay> record;
    if (found != list.end()) {
        // Copied out before the erase, which invalidates the iterator; callers need the name and
        // display ID for their log lines.
        record = *found;
        std::erase_if(list, [&](const auto& d) { return d.id == id; });
        activeDisplays.set(std::move(list));
    }
    // Take the handle out first: releasing it may call back into the display machinery.
    std::unique_ptr<platform::VirtualDisplay> handle;
    if (auto it = retainedHandles_.find(id); it != retainedHandles_.end()) {
        handle = std::move(it->second);
        retainedHandles_.erase(it);
    }
    // By now neither the list nor the map knows the id, so a nested call for the same display
    // finds nothing and cannot release it twice.
    handle.reset();
    return record;
}

void VirtualDisplayService::destroyAllDisplays(std::string_view reason) {
    if (activeDisplays->empty() && retainedHandles_.empty())
        return;
    // Taken before the list is emptied, for the log line.
    const auto count = activeDisplays->size();
    auto handles = std::move(retainedHandles_);
    // A moved-from map is valid but its contents are unspecified, so it is cleared explicitly.
    retainedHandles_.clear();
    activeDisplays.set({});
    // The displays end here, after the empty list was published, so code called back during the
    // release no longer sees them as active.
    handles.clear();
    logger_.log(ZelkLogLevel::info, kCategory,
                "Destroyed all " + decimal(count) + " virtual display(s) (reason=" + std::string(reason) +
                    ")");
    refreshCapability();
}

// Knows the displays this service made and still lists; a virtual display made by another program
// gives false.
bool VirtualDisplayService::isVirtualDisplay(std::uint32_t displayID) const {
    const auto& list = activeDisplays.get();
    return std::any_of(list.begin(), list.end(), [&](const auto& d) { return d.displayID == displayID; });
}

void VirtualDisplayService::handleExternalTermination(const zelk::Uuid& id) {
    // A display the application already removed has no record: nothing to do.
    const auto record = forgetDisplay(id);
    if (!record)
        return;
    logger_.log(ZelkLogLevel::warn, kCategory,
                "The X server switched off virtual display '" + record->name + "' displayID=#" +
                    decimal(record->displayID));
    // Reached only when a record was really removed, so the notice that may follow the
    // application's own removal causes no extra probe.
    refreshCapability();
}
