/*
 * Keeps hotkey handlers under rising tokens and offers each press to them newest first, until one
 * returns something other than kHotkeyEventNotHandled. One mutex guards the map and the counter,
 * but it is not held while a handler runs, so a handler may itself install or remove handlers.
 */
#include "platform/HotkeyHandlerList.hpp"

#include <utility>
#include <vector>

namespace platform {

std::uint64_t HotkeyHandlerList::install(HotkeyService::PressedHandler handler) {
    std::lock_guard lock(mutex_);
    const auto token = nextToken_++;
    handlers_.emplace(token, std::move(handler));
    return token;
}

void HotkeyHandlerList::remove(std::uint64_t token) {
    std::lock_guard lock(mutex_);
    handlers_.erase(token);
}

HotkeyStatus HotkeyHandlerList::dispatch(const std::optional<HotkeyID>& pressed) {
    std::vector<std::pair<std::uint64_t, HotkeyService::PressedHandler>> handlers;
    {
        std::lock_guard lock(mutex_);
        handlers.assign(handlers_.rbegin(), handlers_.rend());
    }
    for (auto& [token, handler] : handlers) {
        {
            // A handler called earlier in this press may have removed this one: with tokens 1, 2
            // and 3, if 3 removes 2, then 1 is called next.
            std::lock_guard lock(mutex_);
            if (!handlers_.count(token)) continue;
        }
        const auto status = handler(pressed);
        if (status != kHotkeyEventNotHandled) return status;
    }
    return kHotkeyEventNotHandled;
}

std::size_t HotkeyHandlerList::size() const {
    std::lock_guard lock(mutex_);
    return handlers_.size();
}

} // namespace platform
