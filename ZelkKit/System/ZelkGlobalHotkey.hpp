#pragma once
// System-wide keyboard shortcuts. A manager registers combinations with the platform's hot-key
// service under its own signature and runs the action of a pressed combination on the main
// executor, once per press.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/Executor.hpp"
#include "platform/Hotkeys.hpp"

// One key combination: a layout-independent key code and a modifier mask in the classic hot-key
// bits (Command 0x100, Shift 0x200, Option 0x800).
struct ZelkHotkeyDescriptor {
    std::uint32_t keyCode = 0;
    std::uint32_t carbonModifiers = 0;

    static constexpr std::uint32_t cmdShiftFlag = 0x300;
    static constexpr std::uint32_t cmdOptionFlag = 0x900;

    bool operator==(const ZelkHotkeyDescriptor&) const = default;

    // {"carbonModifiers": ..., "keyCode": ...}
    nlohmann::json toJSON() const;
    // Both keys required, each an unsigned 32-bit integer; anything else gives nullopt.
    static std::optional<ZelkHotkeyDescriptor> fromJSON(const nlohmann::json& json);
};

template <> struct std::hash<ZelkHotkeyDescriptor> {
    std::size_t operator()(const ZelkHotkeyDescriptor& d) const noexcept;
};

class ZelkGlobalHotkeyManager : public std::enable_shared_from_this<ZelkGlobalHotkeyManager> {
public:
    // "ZELK": the signature half of every registration of every manager.
    static constexpr std::uint32_t signature = 0x5A454C4B;

    // A manager on the installed platform services (hot keys and main executor). Create it on
    // the main thread; it installs its pressed handler at once.
    static std::shared_ptr<ZelkGlobalHotkeyManager> create();
    static std::shared_ptr<ZelkGlobalHotkeyManager> create(std::shared_ptr<platform::HotkeyService> hotkeys,
                                                           std::shared_ptr<platform::MainExecutor> executor);
    // Removes the pressed handler and releases every hot key still registered.
    ~ZelkGlobalHotkeyManager();

    ZelkGlobalHotkeyManager(const ZelkGlobalHotkeyManager&) = delete;
    ZelkGlobalHotkeyManager& operator=(const ZelkGlobalHotkeyManager&) = delete;

    // The identifier of the new registration, or nullopt when the platform refuses it. Every
    // attempt spends an identifier, successful or not. Main thread only.
    std::optional<std::uint32_t> registerHotkey(const ZelkHotkeyDescriptor& descriptor, std::function<void()> action);
    // The platform's answer to the latest registerHotkey: kHotkeyExists when another program holds
    // the combination, kHotkeyInvalid when there is no such key here or no hot-key service.
    platform::HotkeyStatus lastStatus() const { return lastStatus_; }
    // An identifier that is not registered changes nothing.
    void unregister(std::uint32_t id);
    // Releases everything; identifiers keep rising and the manager can register again.
    void unregisterAll();

    // The pressed handler: takes events of this signature and posts the action's lookup to the
    // main executor; answers kHotkeyEventNotHandled for every other event.
    platform::HotkeyStatus handlePressed(const std::optional<platform::HotkeyID>& pressed);

    std::uint32_t nextID() const { return nextID_; }
    std::size_t registeredCount() const { return handlers_.size(); }

private:
    ZelkGlobalHotkeyManager(std::shared_ptr<platform::HotkeyService> hotkeys,
                            std::shared_ptr<platform::MainExecutor> executor);
    void installEventHandler();

    std::shared_ptr<platform::HotkeyService> hotkeys_;
    std::shared_ptr<platform::MainExecutor> executor_;
    std::uint32_t nextID_ = 1;
    platform::HotkeyStatus lastStatus_ = platform::kHotkeyNoErr;
    std::map<std::uint32_t, platform::HotkeyRef> hotKeyRefs_;
    std::map<std::uint32_t, std::function<void()>> handlers_;
    std::optional<std::uint64_t> eventHandlerRef_;
};
