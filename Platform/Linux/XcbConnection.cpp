/*
 * Opens XCB connections and runs a thread that drains their events. The thread polls the
 * connection's socket beside an eventfd, through which stop() wakes it. It uses the connection
 * until it is joined, so stop() has to come before xcb_disconnect.
 */
#include "Platform/Linux/XcbConnection.hpp"

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::native {

std::optional<XcbScreenConnection> connectXcb(const std::string& displayName) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    // xcb_connect returns an object even on failure, and that object still has to be released.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return std::nullopt;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem <= 0) {
        xcb_disconnect(connection);
        return std::nullopt;
    }
    return XcbScreenConnection{connection, screens.data->root};
}

xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
    // The 0 (only_if_exists off) makes the server create a name it does not know yet.
    auto* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

namespace {
thread_local const XcbEventThread* currentEventThread = nullptr;
}

XcbEventThread::~XcbEventThread() {
    stop();
}

void XcbEventThread::start(xcb_connection_t* connection, std::function<void()> drain) {
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this, connection, stopFd = stopFd_, drain = std::move(drain)] {
        currentEventThread = this;
        const int xfd = xcb_get_file_descriptor(connection);
        while (true) {
            // poll ignores a negative descriptor, so a failed eventfd leaves only the socket and
            // the timeout.
            pollfd fds[2] = {{xfd, POLLIN, 0}, {stopFd, POLLIN, 0}};
            if (::poll(fds, 2, 250) < 0)
                continue;
            if (stopping_ || xcb_connection_has_error(connection))
                return;
            drain();
        }
    });
}

void XcbEventThread::stop() {
    if (thread_.joinable()) {
        // Set before the write, so that the thread woken by it already sees the flag.
        stopping_ = true;
        const std::uint64_t one = 1;
        if (stopFd_ >= 0 && ::write(stopFd_, &one, sizeof one) < 0) {
            // The thread then sees stopping_ at its next look.
        }
        thread_.join();
    }
    // Closed only after the join, while nobody polls it; the -1 lets the destructor call stop()
    // again.
    if (stopFd_ >= 0)
        ::close(std::exchange(stopFd_, -1));
}

bool XcbEventThread::isCurrent() const {
    return currentEventThread == this;
}

} // namespace platform::native
