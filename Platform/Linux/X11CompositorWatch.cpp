#include "Platform/Linux/X11CompositorWatch.hpp"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QtGui/qguiapplication_platform.h>

#include "Platform/Linux/X11Session.hpp"

// Xlib's macros (None, Bool, Status, ...) must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace platform::native {

std::unique_ptr<X11CompositorWatch> X11CompositorWatch::start(const std::string& displayName,
                                                              StateHandler handler) {
    // A connection of our own, with the handlers that keep a lost server from ending the process.
    Display* display = openRandRDisplay(displayName);
    if (!display)
        return nullptr;
    int eventBase = 0, errorBase = 0, major = 5, minor = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase) ||
        !XFixesQueryVersion(display, &major, &minor) || major < 1) {
        closeRandRDisplay(display);
        return nullptr;
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.c_str(), False);
    return std::unique_ptr<X11CompositorWatch>(
        new X11CompositorWatch(display, eventBase, selection, std::move(handler)));
}

std::unique_ptr<X11CompositorWatch> X11CompositorWatch::startForApplication(StateHandler handler) {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return nullptr;
    return start(DisplayString(x11->display()), std::move(handler));
}

X11CompositorWatch::X11CompositorWatch(Display* display, int eventBase, unsigned long selection,
                                       StateHandler handler)
    : display_(display), eventBase_(eventBase), selection_(selection), handler_(std::move(handler)) {
    // Told first, read second: a compositor that comes in between is in the answer or in an event.
    XFixesSelectSelectionInput(display_, DefaultRootWindow(display_), selection_,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    composited_ = XGetSelectionOwner(display_, selection_) != None;
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readEvents(); });
    if (handler_)
        handler_(composited_);
    // What arrived with the answer above waits in Xlib's queue, where the socket shows nothing.
    readEvents();
}

X11CompositorWatch::~X11CompositorWatch() {
    notifier_.reset();
    closeRandRDisplay(display_);
}

void X11CompositorWatch::readEvents() {
    if (connectionLost(display_)) {
        notifier_->setEnabled(false);
        return;
    }
    // Reading the owner may bring more events into the queue: read until it is empty.
    for (;;) {
        bool ownerChanged = false;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            ownerChanged = ownerChanged || event.type == eventBase_ + XFixesSelectionNotify;
        }
        if (!ownerChanged)
            return;
        readOwner();
    }
}

// The owner as the server has it now, rather than as an event said: events can come in bursts.
void X11CompositorWatch::readOwner() {
    const bool composited = XGetSelectionOwner(display_, selection_) != None;
    if (composited == composited_ || connectionLost(display_))
        return;
    composited_ = composited;
    if (handler_)
        handler_(composited_);
}

} // namespace platform::native
