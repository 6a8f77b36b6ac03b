#include "Platform/Linux/X11InstanceSelection.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include <xcb/xcb.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "Platform/Linux/XcbConnection.hpp"
#include "ZelkKit/Utilities/ZelkUUID.hpp"

namespace platform::native {

std::string instanceSelectionName(uid_t user) {
    return "_ZELKDISPLAY_S" + std::to_string(user);
}

namespace {

using Clock = std::chrono::steady_clock;
using Atoms = X11InstanceSelection::Atoms;

// A reopen message: the window to answer and a number drawn for it, in two halves. The answer,
// sent to that window: the owner's window and the same number.
constexpr char kReopenAtom[] = "_ZELKDISPLAY_REOPEN";
constexpr char kAnswerAtom[] = "_ZELKDISPLAY_REOPENED";
// In a sent event, window 0 stands for the one under the pointer and 1 for the focused one.
constexpr xcb_window_t kFirstWindow = 2;
// Events the owner reads before the event loop runs again.
constexpr int kLot = 256;

struct Token {
    std::uint32_t low = 0, high = 0;
};

Token drawToken() {
    // A random UUID's first eight bytes, from the kernel's random source.
    const auto bytes = zelk::Uuid::random().bytes;
    Token token;
    std::memcpy(&token.low, bytes.data(), sizeof token.low);
    std::memcpy(&token.high, bytes.data() + sizeof token.low, sizeof token.high);
    return token;
}

void reportRefusal(const xcb_generic_error_t* error) {
    std::fprintf(stderr, "ZelkDisplay: the X server refused the single-instance selection (error %d).\n",
                 error ? error->error_code : 0);
}

// Takes `error` (which may be null); true when there was one.
bool refused(xcb_generic_error_t* error) {
    if (!error)
        return false;
    reportRefusal(error);
    std::free(error);
    return true;
}

void sendMessage(xcb_connection_t* connection, xcb_window_t to, xcb_atom_t type, xcb_window_t window,
                 Token token) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = to;
    message.type = type;
    message.data.data32[0] = window;
    message.data.data32[1] = token.low;
    message.data.data32[2] = token.high;
    xcb_send_event(connection, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
}

// The unmapped window that holds the selection or receives the answer; 0 when refused.
xcb_window_t makeWindow(const XcbScreenConnection& on, const Atoms& atoms) {
    const xcb_window_t window = xcb_generate_id(on.connection);
    const std::uint32_t overrideRedirect = 1;
    if (refused(xcb_request_check(on.connection,
                                  xcb_create_window_checked(on.connection, XCB_COPY_FROM_PARENT, window,
                                                            on.root, -1, -1, 1, 1, 0,
                                                            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                                                            XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect))))
        return 0;
    const auto pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(on.connection, XCB_PROP_MODE_REPLACE, window, atoms.pid, XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    return window;
}

xcb_window_t selectionOwner(xcb_connection_t* connection, xcb_atom_t selection, bool& failed) {
    xcb_generic_error_t* error = nullptr;
    auto* reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), &error);
    failed = failed || refused(error) || !reply;
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_NONE);
    std::free(reply);
    return owner;
}

// Looked at and taken with every other client held, so two starts cannot both find it free: the
// selection for `window` when no one holds it; else `toHolder` runs on the holder, whose window
// lasts while the grab holds. The holder; XCB_NONE when the server refused.
xcb_window_t takeOrFind(xcb_connection_t* connection, xcb_atom_t selection, xcb_window_t window,
                        const std::function<void(xcb_window_t)>& toHolder) {
    bool failed = false;
    xcb_grab_server(connection);
    xcb_window_t holder = selectionOwner(connection, selection, failed);
    if (!failed && holder == XCB_NONE) {
        xcb_set_selection_owner(connection, window, selection, XCB_CURRENT_TIME);
        holder = selectionOwner(connection, selection, failed);
    } else if (!failed && toHolder) {
        toHolder(holder);
    }
    xcb_ungrab_server(connection);
    xcb_flush(connection);
    return failed ? xcb_window_t(XCB_NONE) : holder;
}

// How long a selection that could not be taken again waits before the next try.
constexpr int kRetryMs = 1000;

std::uint8_t kind(const xcb_generic_event_t* event) {
    return event->response_type & 0x7f; // the top bit marks a sent event
}

// Whether the server itself reports `event`: any client may send one that looks the same.
bool fromServer(const xcb_generic_event_t* event) {
    return (event->response_type & 0x80) == 0;
}

enum class Heard { answer, holderGone, nothing };

// Waits until `holder` answers the message that carried `token`, goes away, or the deadline passes.
Heard waitForAnswer(xcb_connection_t* connection, xcb_window_t window, xcb_window_t holder,
                    const Atoms& atoms, Token token, Clock::time_point deadline) {
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            Heard heard = Heard::nothing;
            if (kind(event) == XCB_DESTROY_NOTIFY && fromServer(event) &&
                reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == holder) {
                heard = Heard::holderGone;
            } else if (kind(event) == XCB_CLIENT_MESSAGE) {
                // Any client may send this window anything: only the holder knows the number.
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                if (message->window == window && message->type == atoms.answer && message->format == 32 &&
                    message->data.data32[0] == holder && message->data.data32[1] == token.low &&
                    message->data.data32[2] == token.high)
                    heard = Heard::answer;
            }
            std::free(event);
            // Messages that keep coming do not hold the start past its deadline.
            if (heard != Heard::nothing || Clock::now() >= deadline)
                return heard;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || xcb_connection_has_error(connection))
            return Heard::nothing;
        pollfd watched{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&watched, 1, static_cast<int>(left));
    }
}

} // namespace

// The owner's side: reads the connection's events through the event loop. A reopen client message
// to the owner's window asks to reopen, and is answered once that ran; a request for the
// selection's content is refused, so that a client asking does not wait; losing the selection is
// told. A connection that breaks is replaced.
//
// Reopen messages that come together bring the window forward once and are answered once per
// sender, and the event loop runs after at most kLot of them: however fast messages come, each
// costs next to nothing and nothing is kept for it, and what reopening makes the toolkit's own
// connection hear is handled in between.
class X11InstanceSelection::Listener : public QObject {
public:
    Listener(X11InstanceSelection& owner, std::function<void()> onReopen, std::function<void()> onLost)
        : owner_(owner), onReopen_(std::move(onReopen)), onLost_(std::move(onLost)) {
        watch();
    }
    ~Listener() override { unwatch(); }

    // Follows the owner's connection, a new one after a break.
    void watch() {
        unwatch();
        notifier_ =
            new QSocketNotifier(xcb_get_file_descriptor(owner_.connection_), QSocketNotifier::Read, this);
        QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
        // What came before (a reopen sent while this process was being built, or while the
        // selection was taken again) waits in XCB's queue or the socket; the event loop reads it
        // once it runs.
        readSoon();
    }
    // The server could not be reached, or refused, for now: the selection is taken again later.
    void retryLater() {
        QTimer::singleShot(kRetryMs, this, [this] { owner_.takeAgain(); });
    }
    // Before the connection closes: its descriptor may be given to another.
    void unwatch() {
        if (!notifier_)
            return;
        notifier_->setEnabled(false);
        notifier_->deleteLater(); // it may be the one calling
        notifier_ = nullptr;
    }
    void lost() {
        if (onLost_)
            onLost_();
    }

private:
    void readSoon() {
        if (again_)
            return;
        again_ = true;
        QTimer::singleShot(0, this, [this] {
            again_ = false;
            readEvents();
        });
    }

    void readEvents() {
        xcb_connection_t* connection = owner_.connection_;
        if (!connection || !notifier_)
            return;
        bool reopen = false;
        int read = 0;
        for (; read < kLot; ++read) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection);
            if (!event)
                break;
            if (kind(event) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                if (message->window == owner_.window_ && message->type == owner_.atoms_.reopen &&
                    message->format == 32) {
                    reopen = true;
                    if (const xcb_window_t sender = message->data.data32[0]; sender >= kFirstWindow)
                        asked_[sender] = {message->data.data32[1], message->data.data32[2]};
                }
            } else if (kind(event) == XCB_SELECTION_CLEAR && fromServer(event)) {
                if (reinterpret_cast<const xcb_selection_clear_event_t*>(event)->selection ==
                    owner_.atoms_.selection)
                    lost();
            } else if (kind(event) == XCB_SELECTION_REQUEST) {
                refuse(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
            }
            std::free(event); // errors too: a sender gone before its answer is not ours to report
        }
        if (reopen && onReopen_)
            onReopen_();
        for (const auto& [sender, token] : asked_)
            sendMessage(connection, sender, owner_.atoms_.answer, owner_.window_, token);
        asked_.clear();
        xcb_flush(connection);
        if (xcb_connection_has_error(connection)) {
            owner_.takeAgain();
            return;
        }
        // XCB may hold events read meanwhile, which no longer show on the descriptor.
        if (read > 0)
            readSoon();
    }

    void refuse(const xcb_selection_request_event_t& request) {
        xcb_selection_notify_event_t answer{};
        answer.response_type = XCB_SELECTION_NOTIFY;
        answer.requestor = request.requestor;
        answer.selection = request.selection;
        answer.target = request.target;
        answer.property = XCB_NONE;
        answer.time = request.time;
        xcb_send_event(owner_.connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&answer));
    }

    X11InstanceSelection& owner_;
    std::function<void()> onReopen_, onLost_;
    QSocketNotifier* notifier_ = nullptr;
    std::unordered_map<xcb_window_t, Token> asked_; // the senders of one lot, to answer
    bool again_ = false;                            // a lot is due
};

std::optional<X11InstanceSelection::Outcome>
X11InstanceSelection::claim(const std::string& displayName, const std::string& selection, int answerMs,
                            std::unique_ptr<X11InstanceSelection>& owner) {
    owner.reset();
    const auto on = connectXcb(displayName);
    if (!on)
        return std::nullopt;
    xcb_connection_t* connection = on->connection;
    const Atoms atoms{internAtom(connection, selection), internAtom(connection, kReopenAtom),
                      internAtom(connection, kAnswerAtom), internAtom(connection, "_NET_WM_PID")};
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(answerMs, 0));
    const xcb_window_t window = makeWindow(*on, atoms);
    std::optional<Outcome> outcome;
    while (!outcome) {
        const Token token = drawToken();
        const xcb_window_t holder =
            window == 0 ? xcb_window_t(XCB_NONE)
                        : takeOrFind(connection, atoms.selection, window, [&](xcb_window_t holder) {
                              // A holder that ends before it answers leaves the selection free to take.
                              const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                              xcb_change_window_attributes(connection, holder, XCB_CW_EVENT_MASK, &events);
                              sendMessage(connection, holder, atoms.reopen, window, token);
                          });
        if (holder == XCB_NONE) {
            outcome = Outcome::failed;
        } else if (holder == window) {
            owner.reset(new X11InstanceSelection(displayName, atoms, connection, window));
            return Outcome::owned;
        } else {
            switch (waitForAnswer(connection, window, holder, atoms, token, deadline)) {
            case Heard::answer:
                outcome = Outcome::handedOver;
                break;
            case Heard::holderGone: // the selection may be free now, within the same deadline
                if (Clock::now() >= deadline)
                    outcome = Outcome::notAnswered;
                break;
            case Heard::nothing:
                outcome = Outcome::notAnswered;
                break;
            }
        }
    }
    xcb_disconnect(connection);
    return outcome;
}

X11InstanceSelection::X11InstanceSelection(std::string displayName, Atoms atoms, xcb_connection_t* connection,
                                           std::uint32_t window)
    : displayName_(std::move(displayName)), atoms_(atoms), connection_(connection), window_(window) {}

X11InstanceSelection::~X11InstanceSelection() {
    listener_.reset();
    if (connection_)
        xcb_disconnect(connection_); // the server drops the selection with the connection
}

bool X11InstanceSelection::listen(std::function<void()> onReopen, std::function<void()> onLost) {
    if (listener_)
        return false;
    listener_ = std::make_unique<Listener>(*this, std::move(onReopen), std::move(onLost));
    return true;
}

void X11InstanceSelection::takeAgain() {
    listener_->unwatch();
    xcb_disconnect(connection_);
    connection_ = nullptr;
    window_ = 0;
    if (const auto on = connectXcb(displayName_)) {
        const xcb_window_t window = makeWindow(*on, atoms_);
        const xcb_window_t holder =
            window == 0 ? xcb_window_t(XCB_NONE) : takeOrFind(on->connection, atoms_.selection, window, {});
        if (holder != XCB_NONE && holder == window) {
            connection_ = on->connection;
            window_ = window;
            listener_->watch();
            return;
        }
        xcb_disconnect(on->connection);
        if (holder != XCB_NONE) { // another client took it first
            listener_->lost();
            return;
        }
    }
    listener_->retryLater();
}

} // namespace platform::native
