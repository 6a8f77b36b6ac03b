#pragma once
// Simulated global hot keys: registrations are kept in memory and tests "press" combinations.
// A press reaches the pressed handlers synchronously on the pressing thread, as a backend's event
// thread would deliver it.
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/HotkeyHandlerList.hpp"
#include "platform/Hotkeys.hpp"

namespace platform::sim {

class SimHotkeys : public HotkeyService {
public:
    struct Registered {
        std::uint32_t keyCode;
        std::uint32_t modifiers;
        HotkeyID id;
        HotkeyRef ref;
    };

    std::uint64_t installPressedHandler(PressedHandler handler) override;
    void removePressedHandler(std::uint64_t token) override;
    HotkeyRegistration registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers, HotkeyID id) override;
    HotkeyStatus unregisterHotkey(HotkeyRef ref) override;

    // Presses and releases the combination once. True when a handler took the press; false when
    // nothing is registered for it or every handler passed.
    bool press(std::uint32_t keyCode, std::uint32_t modifiers);
    // Hands a raw pressed event to the handlers; the status of the handler that took it, else
    // kHotkeyEventNotHandled.
    HotkeyStatus deliver(const std::optional<HotkeyID>& pressed);
    // Another client holds the combination: registering it is refused.
    void occupy(std::uint32_t keyCode, std::uint32_t modifiers);
    // Refuse every registration with `status` (kHotkeyNoErr lifts it).
    void failRegistrations(HotkeyStatus status);

    std::vector<Registered> registrations() const;
    std::size_t handlerCount() const;

private:
    mutable std::mutex mutex_;
    HotkeyHandlerList handlers_;
    std::vector<Registered> registered_;
    std::set<std::pair<std::uint32_t, std::uint32_t>> occupied_;
    HotkeyStatus forcedStatus_ = kHotkeyNoErr;
    HotkeyRef nextRef_ = 1;
};

} // namespace platform::sim
