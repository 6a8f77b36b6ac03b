#include "Platform/Linux/RandRReconfigurationSource.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "Platform/Linux/X11Session.hpp"

namespace platform::native {

RandRReconfigurationSource::RandRReconfigurationSource(std::string displayName)
    : displayName_(std::move(displayName)) {}

RandRReconfigurationSource::~RandRReconfigurationSource() {
    shutDown();
}

void RandRReconfigurationSource::shutDown() {
    {
        std::lock_guard guard(mutex_);
        const bool running = started_ && !shutDown_;
        shutDown_ = true;
        if (!running)
            return;
    }
    // The thread takes mutex_ to dispatch: it is joined without holding it.
    const char stop = 1;
    (void)::write(wakeWrite_, &stop, 1);
    thread_.join();
    closeRandRDisplay(display_);
    display_ = nullptr;
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

// With mutex_ held.
bool RandRReconfigurationSource::startLocked() {
    display_ = openRandRDisplay(displayName_, &eventBase_);
    if (!display_)
        return false;
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        closeRandRDisplay(display_);
        display_ = nullptr;
        return false;
    }
    wakeRead_ = pipeEnds[0];
    wakeWrite_ = pipeEnds[1];
    const Window root = DefaultRootWindow(display_);
    XRRSelectInput(display_, root,
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    // The state to compare the first notification with is read after selecting, so no change
    // falls between the two.
    XSync(display_, False);
    last_ = readRandRSnapshot(display_, root, false).value_or(RandRSnapshot{});
    thread_ = std::thread([this] { run(); });
    started_ = true;
    return true;
}

DisplayReconfigurationSource::Registration RandRReconfigurationSource::registerCallback(Callback callback) {
    std::lock_guard guard(mutex_);
    if (shutDown_ || (!started_ && !startLocked()))
        return {kDisplayCannotComplete, 0};
    const auto token = nextToken_++;
    callbacks_[token] = std::make_shared<Callback>(std::move(callback));
    return {kDisplaySuccess, token};
}

void RandRReconfigurationSource::removeCallback(std::uint64_t token) {
    {
        std::lock_guard guard(mutex_);
        callbacks_.erase(token);
    }
    // A dispatch that copied the callback before it was erased may still be running it.
    std::lock_guard wait(dispatchMutex_);
}

void RandRReconfigurationSource::run() {
    const Window root = DefaultRootWindow(display_);
    const int connection = ConnectionNumber(display_);
    bool listening = true;
    while (listening) {
        bool changed = false;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == eventBase_ + RRScreenChangeNotify || event.type == eventBase_ + RRNotify) {
                XRRUpdateConfiguration(&event);
                changed = true;
            }
        }
        if (changed) {
            if (auto now = readRandRSnapshot(display_, root, false))
                dispatch(*now);
            continue; // reading the state may have queued more notifications
        }
        // A lost connection has nothing more to say (and Xlib must not be asked to wait on it).
        if (connectionLost(display_))
            break;
        pollfd fds[2] = {{connection, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents != 0)
            return;
        // A hung-up socket stays readable: stop listening once Xlib has read what it could.
        if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0 ||
            ((fds[0].revents & POLLHUP) != 0 && XPending(display_) == 0))
            listening = false;
    }
    // Idle until the source is destroyed.
    pollfd wake = {wakeRead_, POLLIN, 0};
    while (::poll(&wake, 1, -1) < 0 || wake.revents == 0) {
    }
}

void RandRReconfigurationSource::dispatch(const RandRSnapshot& now) {
    const auto changes = reconfigurationChanges(last_, now);
    last_ = now;
    if (changes.empty())
        return;
    std::lock_guard running(dispatchMutex_);
    std::vector<std::shared_ptr<Callback>> callbacks;
    {
        std::lock_guard guard(mutex_);
        for (const auto& entry : callbacks_)
            callbacks.push_back(entry.second);
    }
    for (const auto& [display, flags] : changes)
        for (const auto& callback : callbacks)
            (*callback)(display, flags);
}

} // namespace platform::native
