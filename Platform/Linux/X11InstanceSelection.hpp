#pragma once
// One process per user and X display, decided by a selection on the display. The first start owns
// it through an unmapped window on a connection of its own, looked at and taken under a server
// grab, so two starts cannot both take it; the server drops it when that connection closes,
// however the process ends, so nothing can hold, block or outlive it. A later start sends the
// owner's window a reopen client message instead. Events are read on the thread that listens,
// through Qt's event loop: made and used on the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QObject;
struct _XDisplay;

namespace platform::native {

class X11InstanceSelection {
public:
    enum class Outcome {
        owned,      // this process holds the selection: `owner` is set
        handedOver, // another one holds it and was told to reopen
        failed,     // the server refused a request
    };

    // Claims `selection` on `displayName` (empty: $DISPLAY); nullopt when no X server answers.
    static std::optional<Outcome> claim(const std::string& displayName, const std::string& selection,
                                        std::unique_ptr<X11InstanceSelection>& owner);

    ~X11InstanceSelection();
    X11InstanceSelection(const X11InstanceSelection&) = delete;
    X11InstanceSelection& operator=(const X11InstanceSelection&) = delete;

    // `onReopen` runs for every reopen message, `onLost` when another client took the selection.
    // False when it already listens.
    bool listen(std::function<void()> onReopen, std::function<void()> onLost);

private:
    X11InstanceSelection(_XDisplay* display, unsigned long window, std::string selection);

    _XDisplay* display_;
    unsigned long window_;
    std::string selection_;
    std::unique_ptr<QObject> listener_;
};

} // namespace platform::native
