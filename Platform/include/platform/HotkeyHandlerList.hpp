#pragma once
// The pressed handlers of a hot-key service, shared by its implementations: installed and removed
// from any thread, called newest first until one takes the event.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "platform/Hotkeys.hpp"

namespace platform {

class HotkeyHandlerList {
public:
    std::uint64_t install(HotkeyService::PressedHandler handler);
    void remove(std::uint64_t token);
    // The status of the handler that took the event, else kHotkeyEventNotHandled. Handlers run
    // without the list's lock, so one may remove itself or another; a removed one is skipped.
    HotkeyStatus dispatch(const std::optional<HotkeyID>& pressed);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<std::uint64_t, HotkeyService::PressedHandler> handlers_;
    std::uint64_t nextToken_ = 1;
};

} // namespace platform
