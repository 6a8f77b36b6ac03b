/*
 * Keeps hot-key registrations in a list and turns a simulated press into a call to the installed
 * handlers. A press looks up the combination's identifier under the mutex, then hands it to the
 * handler list through the same path as a raw event. Scripted failures and combinations held by
 * another client affect new registrations and leave existing ones working.
 */
#include "Platform/Sim/SimHotkeys.hpp"

#include <algorithm>

namespace platform::sim {

std::uint64_t SimHotkeys::installPressedHandler(PressedHandler handler) { return handlers_.install(std::move(handler)); }

void SimHotkeys::removePressedHandler(std::uint64_t token) { handlers_.remove(token); }

HotkeyRegistration SimHotkeys::registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers, HotkeyID id) {
    std::lock_guard lock(mutex_);
    // A forced status comes first, so it hides the conflict checks below. Refusals carry reference
    // 0, which no registration gets because nextRef_ starts at 1.
    if (forcedStatus_ != kHotkeyNoErr) return {forcedStatus_, 0};
    if (occupied_.count({keyCode, modifiers})) return {kHotkeyExists, 0};
    const bool taken = std::any_of(registered_.begin(), registered_.end(), [&](const Registered& r) {
        return r.keyCode == keyCode && r.modifiers == modifiers;
    });
    if (taken) return {kHotkeyExists, 0};
    const auto ref = nextRef_++;
    registered_.push_back({keyCode, modifiers, id, ref});
    return {kHotkeyNoErr, ref};
}

HotkeyStatus SimHotkeys::unregisterHotkey(HotkeyRef ref) {
    std::lock_guard lock(mutex_);
    auto found = std::find_if(registered_.begin(), registered_.end(), [&](const Registered& r) { return r.ref == ref; });
    if (found == registered_.end()) return kHotkeyInvalid;
    registered_.erase(found);
    return kHotkeyNoErr;
}

bool SimHotkeys::press(std::uint32_t keyCode, std::uint32_t modifiers) {
    std::optional<HotkeyID> id;
    {
        std::lock_guard lock(mutex_);
        // At most one entry matches, since registerHotkey refuses a combination already in the
        // list.
        for (const auto& r : registered_)
            if (r.keyCode == keyCode && r.modifiers == modifiers) id = r.id;
    }
    if (!id) return false;
    // Delivered after the lock is released, so a handler can register or unregister keys without
    // deadlocking on the mutex.
    return deliver(id) == kHotkeyNoErr;
}

HotkeyStatus SimHotkeys::deliver(const std::optional<HotkeyID>& pressed) { return handlers_.dispatch(pressed); }

void SimHotkeys::occupy(std::uint32_t keyCode, std::uint32_t modifiers) {
    std::lock_guard lock(mutex_);
    occupied_.insert({keyCode, modifiers});
}

void SimHotkeys::failRegistrations(HotkeyStatus status) {
    std::lock_guard lock(mutex_);
    forcedStatus_ = status;
}

std::vector<SimHotkeys::Registered> SimHotkeys::registrations() const {
    std::lock_guard lock(mutex_);
    return registered_;
}

std::size_t SimHotkeys::handlerCount() const { return handlers_.size(); }

} // namespace platform::sim
