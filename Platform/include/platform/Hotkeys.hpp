#pragma once
// System-wide keyboard shortcuts that fire while another application is in front.
//
// A combination is named by a layout-independent key code (the classic Apple virtual key codes:
// 126 Up arrow, 125 Down arrow, 29 the 0 key, 11 B, 34 I, ...) and a modifier mask in the classic
// hot-key bits below. A backend maps them onto its own keys; on X11 Command is Control, Option is
// Alt and Control is Super.
//
// Every registration carries a (signature, id) pair chosen by its owner. When a registered
// combination is pressed the service hands that pair to the installed pressed handlers, newest
// first, until one answers `kHotkeyNoErr`; a handler answers `kHotkeyEventNotHandled` for pairs
// that are not its own. A held key fires once.
#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

namespace HotkeyModifiers {
inline constexpr std::uint32_t command = 0x100;
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t option = 0x800;
inline constexpr std::uint32_t control = 0x1000;
} // namespace HotkeyModifiers

using HotkeyStatus = std::int32_t;
inline constexpr HotkeyStatus kHotkeyNoErr = 0;
inline constexpr HotkeyStatus kHotkeyEventNotHandled = -9874;
// The combination is already taken (by this process or, on X11, by another client).
inline constexpr HotkeyStatus kHotkeyExists = -9878;
// The key code has no key on this keyboard, or the modifier mask has bits the service lacks.
inline constexpr HotkeyStatus kHotkeyInvalid = -50;

struct HotkeyID {
    std::uint32_t signature = 0;
    std::uint32_t id = 0;
    bool operator==(const HotkeyID&) const = default;
};

// Names one live registration; zero never names one.
using HotkeyRef = std::uint64_t;

struct HotkeyRegistration {
    HotkeyStatus status = kHotkeyNoErr;
    HotkeyRef ref = 0; // non-zero exactly when status is kHotkeyNoErr
};

class HotkeyService {
public:
    // Called with the pair of the pressed registration, or nullopt for an event that carries none.
    // Handlers may be called on any thread (the backend's event thread); they must return quickly
    // and must not call back into the service.
    using PressedHandler = std::function<HotkeyStatus(const std::optional<HotkeyID>& pressed)>;

    virtual ~HotkeyService() = default;
    // Returns a token for removeHandler (never zero).
    virtual std::uint64_t installPressedHandler(PressedHandler handler) = 0;
    // After this returns the handler is not running and is never called again. An unknown token
    // is ignored.
    virtual void removePressedHandler(std::uint64_t token) = 0;
    virtual HotkeyRegistration registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers, HotkeyID id) = 0;
    // Releases the combination; an unknown reference gives kHotkeyInvalid and changes nothing.
    virtual HotkeyStatus unregisterHotkey(HotkeyRef ref) = 0;
    // Ends the service's event thread and waits for it: no handler runs after this returns. For
    // the way out of the process; calling it again does nothing. Not from a handler.
    virtual void shutDown() {}
};

} // namespace platform
