#pragma once
// SIGINT, SIGTERM and SIGHUP turned into a call on the main thread, so that the application can
// put the displays back before it ends (gamma ramps and enabled outputs outlive the process on X11).
#include <functional>
#include <string>

class ZelkTerminationSignals {
public:
    // Installs the handlers; `onSignal` receives "SIGINT", "SIGTERM" or "SIGHUP" on the main thread.
    // One instance per process.
    explicit ZelkTerminationSignals(std::function<void(const std::string&)> onSignal);
    ~ZelkTerminationSignals();
    ZelkTerminationSignals(const ZelkTerminationSignals&) = delete;
    ZelkTerminationSignals& operator=(const ZelkTerminationSignals&) = delete;

private:
    struct Private;
    Private* d_;
};
