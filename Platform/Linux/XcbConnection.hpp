#pragma once
// Opening an XCB connection of our own, for the services that read the server's events on a
// thread or socket of their own.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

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

// A thread that reads the events of an XCB connection of our own: `drain` runs on it whenever the
// connection's socket has something to read, and every 250 ms besides (replies read by other
// threads may pull events into the queue without waking the socket). It ends when the connection
// breaks or at stop(), which joins it; the destructor stops it.
class XcbEventThread {
public:
    XcbEventThread() = default;
    XcbEventThread(const XcbEventThread&) = delete;
    XcbEventThread& operator=(const XcbEventThread&) = delete;
    ~XcbEventThread();

    void start(xcb_connection_t* connection, std::function<void()> drain);
    void stop();
    // Whether the caller runs on this thread (a handler that drain called).
    bool isCurrent() const;

private:
    std::atomic<bool> stopping_{false};
    int stopFd_ = -1; // wakes the thread at once; without it, it sees stopping_ within 250 ms
    std::thread thread_;
};

} // namespace platform::native
