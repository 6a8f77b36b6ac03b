#pragma once
// Global hot keys on X11: each combination is a passive grab of its key on the root window, once
// for every state of Caps Lock, Num Lock and Scroll Lock, on a connection of its own. Key codes
// are the layout-independent codes of the hot-key interface, mapped to physical keys through the
// keyboard's XKB key names; Command is Control, Option is Alt, Control is Super. Detectable
// auto-repeat lets a held key fire once.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Linux/XcbConnection.hpp"
#include "platform/HotkeyHandlerList.hpp"
#include "platform/Hotkeys.hpp"

struct xkb_context;
struct xkb_keymap;

namespace platform::native {

class X11HotkeyService : public HotkeyService {
public:
    // Nullptr when the display cannot be reached or has no XKB.
    static std::shared_ptr<X11HotkeyService> open(const std::string& displayName);
    ~X11HotkeyService() override;
    X11HotkeyService(const X11HotkeyService&) = delete;
    X11HotkeyService& operator=(const X11HotkeyService&) = delete;

    std::uint64_t installPressedHandler(PressedHandler handler) override;
    void removePressedHandler(std::uint64_t token) override;
    // kHotkeyExists when the combination is grabbed already (by this service or another client),
    // kHotkeyInvalid when the key code has no key on this keyboard or a modifier is unknown.
    HotkeyRegistration registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers, HotkeyID id) override;
    HotkeyStatus unregisterHotkey(HotkeyRef ref) override;
    // Ends the event thread; the grabs stay until the service is destroyed.
    void shutDown() override;

    // The XKB key name of a layout-independent key code ("UP", "AE10", "AB05"), when it has one.
    static std::optional<std::string> xkbKeyName(std::uint32_t keyCode);

private:
    struct Grab {
        std::uint8_t keycode;
        std::uint16_t mask;
        HotkeyID id;
    };
    X11HotkeyService(xcb_connection_t* connection, std::uint32_t root, xkb_context* context, xkb_keymap* keymap);
    void findModifierMasks();
    void ungrabAll(std::uint8_t keycode, std::uint16_t mask, const std::vector<std::uint16_t>& variants);
    std::vector<std::uint16_t> lockVariants() const;
    void readEvents(); // on the event thread
    void dispatch(const HotkeyID& id);

    xcb_connection_t* connection_;
    xkb_context* context_;
    xkb_keymap* keymap_;
    std::uint32_t root_;
    std::uint16_t altMask_ = 0, superMask_ = 0, numLockMask_ = 0, scrollLockMask_ = 0;

    std::mutex mutex_; // registrations
    std::map<HotkeyRef, Grab> grabs_;
    HotkeyHandlerList handlers_;
    HotkeyRef nextRef_ = 1;
    std::set<std::uint8_t> held_; // keys pressed and not yet released (event thread only)

    std::mutex dispatchMutex_; // held while handlers run
    XcbEventThread events_;    // last: stopped before the rest goes
};

} // namespace platform::native
