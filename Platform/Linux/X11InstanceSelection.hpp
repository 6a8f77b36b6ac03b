#pragma once
// One process per user and X display, decided by a selection on the display. The first start owns
// it through an unmapped window on a connection of its own, looked at and taken under a server
// grab, so two starts cannot both take it; the server drops it when that connection closes,
// however the process ends, so nothing can hold, block or outlive it. Should that connection break
// while the process runs (a client killed it), the selection is taken again on a new one.
//
// A later start sends the owner's window a reopen client message naming its own window and a
// number drawn for this message, and waits for the answer: the owner sends it back once it has
// reopened, naming its window and the same number. A holder that is stopped, or a client that took
// the name and knows nothing of this, leaves the start without an answer.
//
// The connection is XCB's: it reads a bounded amount at a time, however much the server holds for
// it, and a broken connection is a state to look at, not an end of the process. Events are read on
// the thread that listens, through Qt's event loop: made and used on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

struct xcb_connection_t;

namespace platform::native {

// The selection that one running instance of `user` owns on a display. Its owner window carries
// the owning process's _NET_WM_PID.
std::string instanceSelectionName(uid_t user);

class X11InstanceSelection {
public:
    enum class Outcome {
        owned,       // this process holds the selection: `owner` is set
        handedOver,  // another one holds it, was told to reopen and answered
        notAnswered, // another client holds it and did not answer within the time given
        failed,      // the server refused a request
    };

    // Claims `selection` on `displayName` (empty: $DISPLAY), waiting up to `answerMs` for the
    // answer of the client that holds it; nullopt when no X server answers.
    static std::optional<Outcome> claim(const std::string& displayName, const std::string& selection,
                                        int answerMs, std::unique_ptr<X11InstanceSelection>& owner);

    ~X11InstanceSelection();
    X11InstanceSelection(const X11InstanceSelection&) = delete;
    X11InstanceSelection& operator=(const X11InstanceSelection&) = delete;

    // `onReopen` runs for reopen messages, before their senders are answered (once for those
    // that come together); `onLost` when this process no longer holds the selection: another
    // client took it, or held it already when the connection that held it broke and this process
    // came to take it again. False when it already listens.
    bool listen(std::function<void()> onReopen, std::function<void()> onLost);

    struct Atoms {
        std::uint32_t selection = 0, reopen = 0, answer = 0, pid = 0;
    };

private:
    class Listener;
    X11InstanceSelection(std::string displayName, Atoms atoms, xcb_connection_t* connection,
                         std::uint32_t window);
    // The connection that held the selection broke: takes it again on a new one.
    void takeAgain();

    std::string displayName_;
    Atoms atoms_;
    xcb_connection_t* connection_;
    std::uint32_t window_;
    std::unique_ptr<Listener> listener_;
};

} // namespace platform::native
