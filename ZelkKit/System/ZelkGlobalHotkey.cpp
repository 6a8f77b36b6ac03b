/*
 * Registers global hot keys and runs an action on each press; also converts a key combination to
 * and from JSON. Registration stores the service's ref and the action under a new id, the press
 * brings that id back, and handlePressed posts the lookup to the main executor. The maps have no
 * lock and the posted task reads them there, so registering and unregistering belong on that
 * thread too.
 */
#include "ZelkKit/System/ZelkGlobalHotkey.hpp"

#include <limits>

#include "ZelkKit/Utilities/ZelkJSON.hpp"
#include "platform/Services.hpp"

nlohmann::json ZelkHotkeyDescriptor::toJSON() const {
    return nlohmann::json{{"keyCode", keyCode}, {"carbonModifiers", carbonModifiers}};
}

std::optional<ZelkHotkeyDescriptor> ZelkHotkeyDescriptor::fromJSON(const nlohmann::json& json) {
    namespace zj = zelk::json;
    auto toUInt32 = [](const zj::Json& value) {
        const auto number = zj::toUInt64(value);
        // Checked before the cast, which would otherwise wrap: 4294967296 would become 0 and stand
        // for another key.
        if (number > std::numeric_limits<std::uint32_t>::max()) throw zj::DecodeError("out of range");
        return static_cast<std::uint32_t>(number);
    };
    try {
        zj::toObject(json);
        return ZelkHotkeyDescriptor{zj::required(json, "keyCode", toUInt32),
                                    zj::required(json, "carbonModifiers", toUInt32)};
    } catch (const zj::DecodeError&) {
        return std::nullopt;
    }
}

std::size_t std::hash<ZelkHotkeyDescriptor>::operator()(const ZelkHotkeyDescriptor& d) const noexcept {
    std::size_t seed = std::hash<std::uint32_t>{}(d.keyCode);
    // The mixing depends on order, so exchanging the two values normally changes the hash. A plain
    // XOR would give the same result both ways.
    seed ^= std::hash<std::uint32_t>{}(d.carbonModifiers) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

ZelkGlobalHotkeyManager::ZelkGlobalHotkeyManager(std::shared_ptr<platform::HotkeyService> hotkeys,
                                                 std::shared_ptr<platform::MainExecutor> executor)
    : hotkeys_(std::move(hotkeys)), executor_(std::move(executor)) {}

std::shared_ptr<ZelkGlobalHotkeyManager> ZelkGlobalHotkeyManager::create() {
    const auto& services = platform::services();
    return create(services.hotkeys, services.mainExecutor);
}

std::shared_ptr<ZelkGlobalHotkeyManager> ZelkGlobalHotkeyManager::create(std::shared_ptr<platform::HotkeyService> hotkeys,
                                                                         std::shared_ptr<platform::MainExecutor> executor) {
    std::shared_ptr<ZelkGlobalHotkeyManager> manager(new ZelkGlobalHotkeyManager(std::move(hotkeys), std::move(executor)));
    // Must follow the construction of the shared_ptr: inside the constructor weak_from_this would
    // still be empty, and no press would find the manager.
    manager->installEventHandler();
    return manager;
}

ZelkGlobalHotkeyManager::~ZelkGlobalHotkeyManager() {
    // The handler refers to the manager without owning it: no event may reach it once it is gone.
    if (hotkeys_ && eventHandlerRef_) hotkeys_->removePressedHandler(*eventHandlerRef_);
    unregisterAll();
}

void ZelkGlobalHotkeyManager::installEventHandler() {
    // A platform without hot keys registers nothing; every registration then gives nullopt.
    if (!hotkeys_) return;
    // A strong pointer in the handler would keep the manager alive while the handler is installed,
    // and it is the destructor that removes the handler.
    std::weak_ptr<ZelkGlobalHotkeyManager> weak = weak_from_this();
    eventHandlerRef_ = hotkeys_->installPressedHandler([weak](const std::optional<platform::HotkeyID>& pressed) {
        auto manager = weak.lock();
        if (!manager) return platform::kHotkeyEventNotHandled;
        return manager->handlePressed(pressed);
    });
}

std::optional<std::uint32_t> ZelkGlobalHotkeyManager::registerHotkey(const ZelkHotkeyDescriptor& descriptor,
                                                                     std::function<void()> action) {
    // A failed registration uses up its id too, so an id is not handed out again until the counter
    // wraps.
    const std::uint32_t id = nextID_++;
    // Set before the first return, so that without a service the status does not remain from an
    // earlier call.
    lastStatus_ = platform::kHotkeyInvalid;
    if (!hotkeys_) return std::nullopt;
    const auto registration =
        hotkeys_->registerHotkey(descriptor.keyCode, descriptor.carbonModifiers, platform::HotkeyID{signature, id});
    lastStatus_ = registration.status;
    // A ref of 0 is a failure even with a status of no error; the status is then replaced so that
    // it agrees with the nullopt returned.
    if (registration.status != platform::kHotkeyNoErr || registration.ref == 0) {
        if (lastStatus_ == platform::kHotkeyNoErr)
            lastStatus_ = platform::kHotkeyInvalid;
        return std::nullopt;
    }
    hotKeyRefs_[id] = registration.ref;
    handlers_[id] = std::move(action);
    return id;
}

// An id that is unknown or already removed changes nothing.
void ZelkGlobalHotkeyManager::unregister(std::uint32_t id) {
    if (auto found = hotKeyRefs_.find(id); found != hotKeyRefs_.end()) {
        hotkeys_->unregisterHotkey(found->second);
        hotKeyRefs_.erase(found);
    }
    handlers_.erase(id);
}

void ZelkGlobalHotkeyManager::unregisterAll() {
    // Needs no check for a missing service: refs are stored only after a successful registration,
    // so without one the loop is empty.
    for (const auto& [id, ref] : hotKeyRefs_) hotkeys_->unregisterHotkey(ref);
    hotKeyRefs_.clear();
    handlers_.clear();
}

platform::HotkeyStatus ZelkGlobalHotkeyManager::handlePressed(const std::optional<platform::HotkeyID>& pressed) {
    // A press with another signature is reported as not handled, because its id could coincide
    // with one of ours.
    if (!pressed || pressed->signature != signature) return platform::kHotkeyEventNotHandled;
    if (!executor_) return platform::kHotkeyEventNotHandled;
    // The lookup happens on the main thread at run time, so a registration removed after the
    // press runs nothing. The task keeps the manager alive until it has run.
    executor_->post([manager = shared_from_this(), id = pressed->id] {
        auto found = manager->handlers_.find(id);
        // An empty action is skipped, as calling an empty std::function throws.
        if (found == manager->handlers_.end() || !found->second) return;
        // A copy, so that an action that unregisters itself does not destroy what is running.
        auto action = found->second;
        action();
    });
    // Says that the press was accepted and posted, not that an action has run.
    return platform::kHotkeyNoErr;
}
