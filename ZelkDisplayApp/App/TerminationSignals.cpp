/*
 * Carries a signal out of its handler into ordinary code through a pipe. The handler writes the
 * signal number as one byte, and a notifier on the read end then has the event loop read it and
 * run the callback. The write end is a global because a handler receives nothing but the number.
 */
#include "ZelkDisplayApp/App/TerminationSignals.hpp"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

int gWriteEnd = -1;

void forwardSignal(int number) {
    // Only async-signal-safe work here: one byte into the pipe.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (gWriteEnd >= 0) (void)!::write(gWriteEnd, &byte, 1);
    errno = saved;
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

} // namespace

struct ZelkTerminationSignals::Private {
    int pipe[2] = {-1, -1};
    QSocketNotifier* notifier = nullptr;
};

ZelkTerminationSignals::ZelkTerminationSignals(std::function<void(const std::string&)> onSignal) : d_(new Private) {
    // Non-blocking at both ends: a full pipe cannot stall the handler, and the read loop ends once
    // the pipe is empty.
    if (::pipe2(d_->pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    gWriteEnd = d_->pipe[1];
    d_->notifier = new QSocketNotifier(d_->pipe[0], QSocketNotifier::Read);
    const int readEnd = d_->pipe[0];
    QObject::connect(d_->notifier, &QSocketNotifier::activated, d_->notifier, [readEnd, onSignal] {
        unsigned char byte = 0;
        while (::read(readEnd, &byte, 1) == 1) {
            const char* name = byte == SIGINT ? "SIGINT" : byte == SIGTERM ? "SIGTERM" : "SIGHUP";
            if (onSignal) onSignal(name);
        }
    });
    struct sigaction action{};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals) ::sigaction(number, &action, nullptr);
}

// The default actions come back first, so no later signal writes to a closed pipe; the notifier
// goes before its descriptor.
ZelkTerminationSignals::~ZelkTerminationSignals() {
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : kSignals) ::sigaction(number, &action, nullptr);
    gWriteEnd = -1;
    delete d_->notifier;
    for (int end : d_->pipe)
        if (end >= 0) ::close(end);
    delete d_;
}
