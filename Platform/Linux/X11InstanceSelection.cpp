#include "Platform/Linux/X11InstanceSelection.hpp"

#include <unistd.h>

#include <cstdio>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "Platform/Linux/X11Session.hpp"

// Xlib's macros (None, Bool, Status, ...) must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform::native {

namespace {

constexpr char kReopenAtom[] = "_ZELKDISPLAY_REOPEN";

// The owner's side on X: reads the connection's events through the event loop. A reopen client
// message to the owner's window asks to reopen; a request for the selection's content is refused,
// so that a client asking does not wait; losing the selection is told once.
class DisplayListener : public QObject {
public:
    DisplayListener(Display* display, Window window, const std::string& selection,
                    std::function<void()> onReopen, std::function<void()> onLost)
        : display_(display), window_(window), selection_(XInternAtom(display, selection.c_str(), False)),
          reopen_(XInternAtom(display, kReopenAtom, False)), onReopen_(std::move(onReopen)),
          onLost_(std::move(onLost)),
          notifier_(new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this)) {
        QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
        // What came before (a reopen sent while this process was being built) waits in Xlib's queue
        // or the socket; the event loop reads it once it runs.
        QTimer::singleShot(0, this, [this] { readEvents(); });
    }
    ~DisplayListener() override { notifier_->setEnabled(false); }

private:
    void readEvents() {
        if (connectionLost(display_)) {
            notifier_->setEnabled(false);
            return;
        }
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == ClientMessage && event.xclient.window == window_ &&
                event.xclient.message_type == reopen_) {
                if (onReopen_)
                    onReopen_();
            } else if (event.type == SelectionClear && event.xselectionclear.selection == selection_) {
                if (onLost_)
                    onLost_();
            } else if (event.type == SelectionRequest) {
                refuse(event.xselectionrequest);
            }
        }
    }
    void refuse(const XSelectionRequestEvent& request) {
        XEvent answer{};
        answer.xselection.type = SelectionNotify;
        answer.xselection.requestor = request.requestor;
        answer.xselection.selection = request.selection;
        answer.xselection.target = request.target;
        answer.xselection.property = None;
        answer.xselection.time = request.time;
        // The requestor may be gone already: its error is not ours.
        trapErrors(display_, [&] {
            XSendEvent(display_, request.requestor, False, NoEventMask, &answer);
            return 0;
        });
    }

    Display* display_;
    Window window_;
    Atom selection_, reopen_;
    std::function<void()> onReopen_, onLost_;
    QSocketNotifier* notifier_;
};

} // namespace

std::optional<X11InstanceSelection::Outcome>
X11InstanceSelection::claim(const std::string& displayName, const std::string& selection,
                            std::unique_ptr<X11InstanceSelection>& owner) {
    owner.reset();
    Display* display = openX11Display(displayName);
    if (!display)
        return std::nullopt;
    const Atom selectionAtom = XInternAtom(display, selection.c_str(), False);
    const Atom reopen = XInternAtom(display, kReopenAtom, False);
    const Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    Window window = 0;
    Window holder = None;
    // Looked at and taken with every other client held: two starts cannot both find it free.
    const int error = trapErrors(display, [&] {
        window = XCreateWindow(display, root, -1, -1, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                               CWOverrideRedirect, &attributes);
        const long pid = ::getpid();
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        XGrabServer(display);
        holder = XGetSelectionOwner(display, selectionAtom);
        if (holder == None) {
            XSetSelectionOwner(display, selectionAtom, window, CurrentTime);
            holder = XGetSelectionOwner(display, selectionAtom);
        } else {
            // The owner's window lasts while the grab holds: it cannot be gone before the message.
            XEvent message{};
            message.xclient.type = ClientMessage;
            message.xclient.window = holder;
            message.xclient.message_type = reopen;
            message.xclient.format = 32;
            XSendEvent(display, holder, False, NoEventMask, &message);
        }
        XUngrabServer(display);
        return 0;
    });
    if (error != 0 || holder == None) {
        std::fprintf(stderr, "ZelkDisplay: the X server refused the single-instance selection (error %d).\n",
                     error);
        closeX11Display(display);
        return Outcome::failed;
    }
    if (holder != window) {
        closeX11Display(display); // the message has reached the server
        return Outcome::handedOver;
    }
    owner.reset(new X11InstanceSelection(display, window, selection));
    return Outcome::owned;
}

X11InstanceSelection::X11InstanceSelection(Display* display, unsigned long window, std::string selection)
    : display_(display), window_(window), selection_(std::move(selection)) {}

X11InstanceSelection::~X11InstanceSelection() {
    listener_.reset();
    closeX11Display(display_); // the server drops the selection with the connection
}

bool X11InstanceSelection::listen(std::function<void()> onReopen, std::function<void()> onLost) {
    if (listener_)
        return false;
    listener_ = std::make_unique<DisplayListener>(display_, window_, selection_, std::move(onReopen),
                                                  std::move(onLost));
    return true;
}

} // namespace platform::native
