#pragma once
// Whether a compositing manager runs on an X screen, and news when one comes or goes. A compositor
// owns the selection _NET_WM_CM_S<screen> while it runs; XFixes tells this connection of its own
// whenever that owner changes. Events are read on the thread that made the watch, through Qt's
// event loop: made and used on the main thread.
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;
struct _XDisplay;

namespace platform::native {

class X11CompositorWatch {
public:
    // Told the state when the watch starts and again at every change.
    using StateHandler = std::function<void(bool composited)>;

    // Watches the default screen of `displayName` (empty: $DISPLAY); nullptr when no server answers
    // or it lacks XFixes.
    static std::unique_ptr<X11CompositorWatch> start(const std::string& displayName, StateHandler handler);
    // The same for the display that Qt shows this application's windows on; nullptr when Qt does not
    // run on X11.
    static std::unique_ptr<X11CompositorWatch> startForApplication(StateHandler handler);

    ~X11CompositorWatch();
    X11CompositorWatch(const X11CompositorWatch&) = delete;
    X11CompositorWatch& operator=(const X11CompositorWatch&) = delete;

    bool isComposited() const { return composited_; }

private:
    X11CompositorWatch(_XDisplay* display, int eventBase, unsigned long selection, StateHandler handler);
    void readEvents();
    void readOwner();

    _XDisplay* display_;
    const int eventBase_;
    const unsigned long selection_;
    StateHandler handler_;
    bool composited_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace platform::native
