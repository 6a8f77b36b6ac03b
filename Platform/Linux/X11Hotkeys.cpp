/*
 * Grabs key combinations on the X root window and passes the id of a pressed one to the installed
 * handlers. Registration turns a key code into an XKB position name, then into this server's
 * keycode, and the modifiers into an X mask; grabs_ keeps the outcome. The callback given to
 * events_ drains the connection, looks each new press up in grabs_ and dispatches the id. mutex_
 * guards grabs_, while dispatchMutex_ is held as handlers run; the two are not held together, so a
 * handler can register or unregister hotkeys itself.
 */
#include "Platform/Linux/X11Hotkeys.hpp"

#include <cstdlib>

#include <xcb/xcb.h>
// The XKB protocol header names a field "explicit", which is a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include "Platform/Linux/XcbConnection.hpp"

namespace platform::native {

// The names describe places on the keyboard, not letters, so a hotkey stays on the same physical
// key when the layout changes. The codes don't run in position order (0x04 is AC06, 0x05 is AC05),
// so entries can't be computed from their neighbours. A code without an entry, such as 0x34, gives
// nullopt, which registerHotkey reports as kHotkeyInvalid.
std::optional<std::string> X11HotkeyService::xkbKeyName(std::uint32_t keyCode) {
    // Physical positions of the ANSI keyboard, by layout-independent key code.
    static const std::map<std::uint32_t, const char*> names = {
        {0x00, "AC01"}, {0x01, "AC02"}, {0x02, "AC03"}, {0x03, "AC04"}, {0x04, "AC06"}, {0x05, "AC05"},
        {0x06, "AB01"}, {0x07, "AB02"}, {0x08, "AB03"}, {0x09, "AB04"}, {0x0A, "LSGT"}, {0x0B, "AB05"},
        {0x0C, "AD01"}, {0x0D, "AD02"}, {0x0E, "AD03"}, {0x0F, "AD04"}, {0x10, "AD06"}, {0x11, "AD05"},
        {0x12, "AE01"}, {0x13, "AE02"}, {0x14, "AE03"}, {0x15, "AE04"}, {0x16, "AE06"}, {0x17, "AE05"},
        {0x18, "AE12"}, {0x19, "AE09"}, {0x1A, "AE07"}, {0x1B, "AE11"}, {0x1C, "AE08"}, {0x1D, "AE10"},
        {0x1E, "AD12"}, {0x1F, "AD09"}, {0x20, "AD07"}, {0x21, "AD11"}, {0x22, "AD08"}, {0x23, "AD10"},
        {0x24, "RTRN"}, {0x25, "AC09"}, {0x26, "AC07"}, {0x27, "AC11"}, {0x28, "AC08"}, {0x29, "AC10"},
        {0x2A, "BKSL"}, {0x2B, "AB08"}, {0x2C, "AB10"}, {0x2D, "AB06"}, {0x2E, "AB07"}, {0x2F, "AB09"},
        {0x30, "TAB"},  {0x31, "SPCE"}, {0x32, "TLDE"}, {0x33, "BKSP"}, {0x35, "ESC"},  {0x60, "FK05"},
        {0x61, "FK06"}, {0x62, "FK07"}, {0x63, "FK03"}, {0x64, "FK08"}, {0x65, "FK09"}, {0x67, "FK11"},
        {0x69, "FK13"}, {0x6B, "FK14"}, {0x6D, "FK10"}, {0x6F, "FK12"}, {0x71, "FK15"}, {0x72, "INS"},
        {0x73, "HOME"}, {0x74, "PGUP"}, {0x75, "DELE"}, {0x76, "FK04"}, {0x77, "END"},  {0x78, "FK02"},
        {0x79, "PGDN"}, {0x7A, "FK01"}, {0x7B, "LEFT"}, {0x7C, "RGHT"}, {0x7D, "DOWN"}, {0x7E, "UP"}};
    auto found = names.find(keyCode);
    if (found == names.end()) return std::nullopt;
    return std::string(found->second);
}

std::shared_ptr<X11HotkeyService> X11HotkeyService::open(const std::string& displayName) {
    const auto on = connectXcb(displayName);
    if (!on)
        return nullptr;
    xcb_connection_t* connection = on->connection;
    // The XKB extension has to be set up on this connection before the keyboard's device id and
    // keymap can be asked for.
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    auto* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const auto device = xkb_x11_get_core_keyboard_device_id(connection);
    // The device id is -1 on failure, so a missing context, a missing keyboard and a failed keymap
    // all end in the one null check below.
    auto* keymap = context && device >= 0
                       ? xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS)
                       : nullptr;
    if (!keymap) {
        if (context) xkb_context_unref(context);
        xcb_disconnect(connection);
        return nullptr;
    }
    // From here the service owns the connection, context and keymap, and its destructor releases
    // them; until here each failure path has to do so itself.
    return std::shared_ptr<X11HotkeyService>(new X11HotkeyService(connection, on->root, context, keymap));
}

X11HotkeyService::X11HotkeyService(xcb_connection_t* connection, std::uint32_t root, xkb_context* context,
                                   xkb_keymap* keymap)
    : connection_(connection), context_(context), keymap_(keymap), root_(root) {
    // A held key then sends presses without releases, so one hold is one press here.
    auto cookie = xcb_xkb_per_client_flags(connection_, XCB_XKB_ID_USE_CORE_KBD,
                                           XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                           XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0);
    std::free(xcb_xkb_per_client_flags_reply(connection_, cookie, nullptr));
    // Must come before the event reading starts: readEvents uses the lock masks without taking a
    // mutex.
    findModifierMasks();
    events_.start(connection_, [this] { readEvents(); });
}

X11HotkeyService::~X11HotkeyService() {
    // The reading must end before the connection goes, because its callback polls that connection.
    shutDown();
    // Closing the connection releases its grabs.
    xcb_disconnect(connection_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

void X11HotkeyService::shutDown() {
    events_.stop();
}

void X11HotkeyService::findModifierMasks() {
    // Which of Mod1...Mod5 carries Alt, Super, Num Lock and Scroll Lock on this server.
    auto* reply = xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr);
    // The usual assignments, kept when the server gives no reply or no key with the wanted symbol
    // is found. Scroll Lock gets no such default here.
    altMask_ = XCB_MOD_MASK_1;
    superMask_ = XCB_MOD_MASK_4;
    numLockMask_ = XCB_MOD_MASK_2;
    if (!reply) return;
    const auto* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    bool altSeen = false, superSeen = false, numSeen = false;
    // Rows 0 to 2 are Shift, Lock and Control, whose meaning is fixed; rows 3 to 7 are Mod1 to
    // Mod5. The table is flat: with 4 keycodes per modifier, Mod4 is row 6, entries 24 to 27, mask
    // 0x40.
    for (int modifier = 3; modifier < 8; ++modifier) {
        const auto mask = static_cast<std::uint16_t>(1u << modifier);
        for (int i = 0; i < perModifier; ++i) {
            const auto code = codes[modifier * perModifier + i];
            // Zero marks an unused slot in the row.
            if (code == 0) continue;
            const xkb_keysym_t* syms = nullptr;
            // Looks only at the first layout's unshifted symbol, so a key that yields Alt just
            // with Shift held doesn't count.
            const int count = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, 0, &syms);
            for (int s = 0; s < count; ++s) {
                switch (syms[s]) {
                case XKB_KEY_Alt_L:
                case XKB_KEY_Alt_R:
                    // The first modifier found wins: with Alt_L on Mod1 and Alt_R on Mod5, the
                    // mask stays Mod1.
                    if (!altSeen) altMask_ = mask, altSeen = true;
                    break;
                case XKB_KEY_Super_L:
                case XKB_KEY_Super_R:
                    if (!superSeen) superMask_ = mask, superSeen = true;
                    break;
                case XKB_KEY_Num_Lock:
                    if (!numSeen) numLockMask_ = mask, numSeen = true;
                    break;
                case XKB_KEY_Scroll_Lock: scrollLockMask_ = mask; break;
                default: break;
                }
            }
        }
    }
    std::free(reply);
}

// A grab matches the modifier state exactly, so a combination must be grabbed once for each mix of
// lock keys or it would go dead with Num Lock on. Each lock doubles the list: Caps Lock 0x02 and
// Num Lock 0x10 give 0, 0x02, 0x10 and 0x12.
std::vector<std::uint16_t> X11HotkeyService::lockVariants() const {
    const std::uint16_t locks[] = {XCB_MOD_MASK_LOCK, numLockMask_, scrollLockMask_};
    std::vector<std::uint16_t> variants{0};
    for (auto lock : locks) {
        // An unassigned lock would only repeat the variants already listed.
        if (lock == 0) continue;
        // The size is taken first because the loop appends to the list it reads.
        const auto size = variants.size();
        for (std::size_t i = 0; i < size; ++i) variants.push_back(variants[i] | lock);
    }
    return variants;
}

std::uint64_t X11HotkeyService::installPressedHandler(PressedHandler handler) {
    return handlers_.install(std::move(handler));
}

void X11HotkeyService::removePressedHandler(std::uint64_t token) {
    // Waiting for a running dispatch makes "not running after this returns" hold; a handler that
    // removes itself (on the event thread) must not wait for itself.
    std::unique_lock<std::mutex> dispatch;
    if (!events_.isCurrent()) dispatch = std::unique_lock(dispatchMutex_);
    handlers_.remove(token);
}

HotkeyRegistration X11HotkeyService::registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers, HotkeyID id) {
    using namespace HotkeyModifiers;
    // Unknown modifier bits are refused rather than dropped, so a caller never gets a different
    // combination from the one it asked for.
    if (modifiers & ~(command | shift | option | control)) return {kHotkeyInvalid, 0};
    auto name = xkbKeyName(keyCode);
    const xkb_keycode_t keycode = name ? xkb_keymap_key_by_name(keymap_, name->c_str()) : XKB_KEYCODE_INVALID;
    // Core X grabs carry the keycode in one byte, so a larger one can't be grabbed and would be
    // cut short by the cast below.
    if (keycode == XKB_KEYCODE_INVALID || keycode > 255) return {kHotkeyInvalid, 0};
    std::uint16_t mask = 0;
    // The mapping is crossed: command becomes Control, and control becomes Super. For example,
    // command with shift gives 0x04 | 0x01 = 0x05.
    if (modifiers & command) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & shift) mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & option) mask |= altMask_;
    if (modifiers & control) mask |= superMask_;

    // Held until the grab is recorded, so two threads can't both pass the duplicate check for one
    // combination.
    std::lock_guard lock(mutex_);
    const auto code = static_cast<std::uint8_t>(keycode);
    // The server would not refuse a repeat, since a client may grab its own combination again;
    // duplicates have to be found here.
    for (const auto& [ref, grab] : grabs_)
        if (grab.keycode == code && grab.mask == mask) return {kHotkeyExists, 0};
    const auto variants = lockVariants();
    std::vector<xcb_void_cookie_t> cookies;
    // All requests are queued before the first check, so the variants don't each cost a separate
    // wait for the server.
    for (auto variant : variants)
        cookies.push_back(xcb_grab_key_checked(connection_, 1, root_, mask | variant, code, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC));
    bool refused = false;
    // Goes on after a refusal so that every cookie is checked and every error freed.
    for (auto cookie : cookies) {
        if (auto* error = xcb_request_check(connection_, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    if (refused) {
        // Another client holds (some state of) the combination: take none of it.
        ungrabAll(code, mask, variants);
        return {kHotkeyExists, 0};
    }
    const auto ref = nextRef_++;
    grabs_[ref] = Grab{code, mask, id};
    return {kHotkeyNoErr, ref};
}

// Releasing a variant this client doesn't hold has no effect, so this also serves to undo a partly
// refused registration. The flush is needed because nothing here waits for a reply that would push
// the requests out.
void X11HotkeyService::ungrabAll(std::uint8_t keycode, std::uint16_t mask, const std::vector<std::uint16_t>& variants) {
    for (auto variant : variants) xcb_ungrab_key(connection_, keycode, root_, mask | variant);
    xcb_flush(connection_);
}

HotkeyStatus X11HotkeyService::unregisterHotkey(HotkeyRef ref) {
    std::lock_guard lock(mutex_);
    auto found = grabs_.find(ref);
    if (found == grabs_.end()) return kHotkeyInvalid;
    // The lock masks are set once in the constructor, so this yields the same variants that were
    // grabbed.
    ungrabAll(found->second.keycode, found->second.mask, lockVariants());
    grabs_.erase(found);
    return kHotkeyNoErr;
}

void X11HotkeyService::readEvents() {
    while (auto* event = xcb_poll_for_event(connection_)) {
        const auto type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            if (type == XCB_KEY_RELEASE) {
                // held_ has a keycode from its first press to its release; repeated presses in
                // between fail the insert below and dispatch nothing.
                held_.erase(key->detail);
            } else if (held_.insert(key->detail).second) {
                const std::uint16_t ignored = XCB_MOD_MASK_LOCK | numLockMask_ | scrollLockMask_;
                // Only the low eight bits are modifiers; those above include mouse buttons. With
                // Num Lock on 0x10, Control held gives state 0x14, which becomes 0x04 and matches
                // the recorded mask.
                const std::uint16_t state = key->state & 0xff & ~ignored;
                std::optional<HotkeyID> id;
                {
                    // Covers the lookup only. The id is copied out so that handlers run without
                    // this mutex, which registerHotkey and unregisterHotkey take.
                    std::lock_guard lock(mutex_);
                    for (const auto& [ref, grab] : grabs_)
                        if (grab.keycode == key->detail && grab.mask == state) id = grab.id;
                }
                if (id) dispatch(*id);
            }
        }
        std::free(event);
    }
}

void X11HotkeyService::dispatch(const HotkeyID& id) {
    // removePressedHandler waits on this mutex from other threads, so a handler must not wait for
    // a thread that is removing one.
    std::lock_guard dispatching(dispatchMutex_);
    handlers_.dispatch(id);
}

} // namespace platform::native
