#pragma once
// Opening an XCB connection of our own, for the services that read the server's events on a
// thread or socket of their own.
#include <optional>
#include <string>
#include <string_view>

#include <xcb/xcb.h>

namespace platform::native {

struct XcbScreenConnection {
    xcb_connection_t* connection = nullptr;
    // The root window of the screen that the display name chooses (":0.1" is the second).
    xcb_window_t root = XCB_WINDOW_NONE;
};

// `displayName` empty: $DISPLAY. nullopt when no server answers or it has no such screen; the
// caller disconnects what it got.
std::optional<XcbScreenConnection> connectXcb(const std::string& displayName);

// XCB_ATOM_NONE when the server does not answer.
xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name);

} // namespace platform::native
