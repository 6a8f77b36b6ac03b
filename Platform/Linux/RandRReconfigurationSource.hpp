#pragma once
// Reconfiguration callbacks on X11: a thread with its own X connection listens for RandR screen,
// CRTC and output notifications, compares the server's state after each batch of them with the
// state before, and calls the registered callbacks (on that thread) with the change flags of
// every display that changed. The server sends no "begin configuration" notice.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Platform/Linux/RandRModel.hpp"
#include "platform/Displays.hpp"

struct _XDisplay;

namespace platform::native {

class RandRReconfigurationSource : public DisplayReconfigurationSource {
public:
    // Connects on the first registration; `displayName` empty means $DISPLAY.
    explicit RandRReconfigurationSource(std::string displayName = {});
    ~RandRReconfigurationSource() override;

    Registration registerCallback(Callback callback) override;
    void removeCallback(std::uint64_t token) override;
    // Ends the listener thread and closes its connection; a later registration is refused.
    void shutDown() override;

private:
    bool startLocked();
    void run();
    void dispatch(const RandRSnapshot& now);

    const std::string displayName_;
    std::mutex mutex_; // guards the fields below it, up to the thread
    std::map<std::uint64_t, std::shared_ptr<Callback>> callbacks_;
    std::uint64_t nextToken_ = 1;
    bool started_ = false;
    bool shutDown_ = false;
    _XDisplay* display_ = nullptr;
    int eventBase_ = 0;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;

    std::mutex dispatchMutex_; // held while callbacks run, so removal can wait for them
    RandRSnapshot last_;       // the listener thread's own, after start
};

} // namespace platform::native
