#pragma once
// One Xlib connection with RandR 1.3 or later, shared by the display server, the gamma tables
// and the virtual-display runtime of this process (the reconfiguration source opens its own).
// Callers hold lock() for every request they make on it.
//
// X protocol errors never end the process here, and never reach another connection or thread:
// requests that may fail run inside trapErrors(), which collects the error code for the caller
// instead; errors of other requests on these connections are dropped. A connection whose server
// goes away is marked lost instead of ending the process, and every later request on it fails.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Linux/RandRModel.hpp"

struct _XDisplay;

namespace platform::native {

// The identity the virtual-display runtime gives an output it drives; the display server
// reports it in place of EDID data.
struct VirtualOutputIdentity {
    std::string name;
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    std::uint32_t serial = 0;
};

class X11Session {
public:
    // Connects to `displayName` (empty: $DISPLAY). nullptr when no server answers or it lacks
    // RandR 1.3.
    static std::shared_ptr<X11Session> open(const std::string& displayName = {});
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    _XDisplay* display() const { return display_; }
    unsigned long root() const { return root_; }
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

    // The server's current RandR state (no output probing). With the lock held.
    std::optional<RandRSnapshot> snapshot(bool withEdid);

    // An unmapped window of this connection, made on first use, that holds the X selections
    // naming what this process owns; 0 when it cannot be made. The server drops them all when
    // the connection closes, however the process ends. With the lock held.
    unsigned long ownerWindow();

    // Outputs taken by this process's virtual displays. With the lock held.
    std::map<std::uint32_t, VirtualOutputIdentity> virtualOutputs;
    std::set<std::uint32_t> reservedOutputs;

private:
    X11Session(_XDisplay* display, unsigned long root) : display_(display), root_(root) {}
    _XDisplay* display_;
    unsigned long root_;
    unsigned long ownerWindow_ = 0;
    std::mutex mutex_;
};

// Opens a connection for the calling thread's own use, whose X errors are kept to it as above;
// nullptr when no server answers. Close it with closeX11Display.
_XDisplay* openX11Display(const std::string& displayName);
void closeX11Display(_XDisplay* display);

// The same for a server with RandR 1.3 or later; nullptr without. `eventBase` receives RandR's
// first event code.
_XDisplay* openRandRDisplay(const std::string& displayName, int* eventBase = nullptr);
inline void closeRandRDisplay(_XDisplay* display) {
    closeX11Display(display);
}

// Whether the server of a connection opened here went away.
bool connectionLost(_XDisplay* display);

// Reads outputs, CRTCs, modes, the primary output and the screen of `root`.
std::optional<RandRSnapshot> readRandRSnapshot(_XDisplay* display, unsigned long root, bool withEdid);

// The output's EDID property; empty when it has none.
std::vector<std::uint8_t> readOutputEdid(_XDisplay* display, std::uint32_t output);

// Runs `requests` and waits for the server to process them. Returns the code of the first X
// error they caused, kDisplayCannotComplete when the connection is lost, else what `requests`
// returned. Works on any Xlib connection, whatever other threads do on theirs meanwhile; one
// thread per connection at a time.
int trapErrors(_XDisplay* display, const std::function<int()>& requests);

} // namespace platform::native
