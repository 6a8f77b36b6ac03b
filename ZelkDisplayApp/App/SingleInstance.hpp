#pragma once
// One running application per user and X display, decided before anything else is built.
//
// On X the first start owns a selection on the display named after the user
// (_ZELKDISPLAY_S<uid>), looked at and taken under a server grab, so two starts cannot both take
// it. The server drops it when the owner's connection closes, however the process ends, and no
// file can hold, block or outlive it: umask, file modes, a missing XDG_RUNTIME_DIR and what other
// users put in shared folders play no part. A later start sends the owner's window a reopen client
// message and waits for the owner's answer, which comes once the window was brought forward.
// Anyone who may connect to the display could take the name or send the message; X already lets
// them do anything to the display, so the server's access control is the boundary here as
// everywhere on it.
//
// Without an X display (a headless run) the first start locks the application's state folder,
// which only this user may write, and listens on a socket in it; a later start tells it over that
// socket to reopen. Plain Unix sockets and Xlib watched by the event loop: this runs before the
// first window, and a network library would only slow the start.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QString>

class QObject;
namespace platform::native {
class X11InstanceSelection;
}

class ZelkSingleInstance {
public:
    enum class Claim {
        first,       // this process is the one
        taken,       // another process holds the state folder's lock
        handedOver,  // another one runs, was told to reopen and answered
        notAnswered, // another one holds the selection or the lock but did not answer in time
        failed,      // it cannot be decided
    };

    ZelkSingleInstance();
    ~ZelkSingleInstance();
    ZelkSingleInstance(const ZelkSingleInstance&) = delete;
    ZelkSingleInstance& operator=(const ZelkSingleInstance&) = delete;

    // On the X display `displayName` (empty: $DISPLAY) when its server answers and grants the
    // selection, else by the lock on `folder` (empty: defaultFolder()), waiting up to `answerMs`
    // for the one that holds either to answer. first, handedOver or notAnswered: a start that
    // cannot decide runs, since refusing would last as long as what stands in the way.
    Claim claim(const std::string& displayName = {}, const QString& folder = {}, int answerMs = 10000);

    // The selection on the display: first, handedOver or notAnswered (waiting up to `answerMs`),
    // failed when the server refused a request; nullopt when no X server answers.
    std::optional<Claim> claimDisplay(const std::string& displayName, int answerMs = 10000);
    // The selection's name for this user.
    static std::string selectionName();

    // <state folder>/Vantelo/ZelkDisplay: the same whatever the session's environment holds
    // besides HOME and XDG_STATE_HOME, which also decide where the settings are.
    static QString defaultFolder();
    // The lock on `folder` (made 0700 when missing), held until destroyed: first, taken, or
    // failed when the folder is not one of this user that only this user may write.
    Claim claimFolder(const QString& folder);
    // <folder>/zelkdisplay.socket once claimFolder() was called.
    QString socketPath() const { return socketPath_; }
    // Asks the holder of `folder`'s lock to reopen, waiting up to `timeoutMs` for it to listen and
    // to take the message. Talks only to a socket of this user, run by a process of this user.
    static bool notifyRunningInstance(const QString& folder, int timeoutMs);

    // Only for this process when it is the one: `onReopen` runs on the main thread for reopen
    // messages, `onLost` when another client holds the selection instead of it. False when it
    // holds neither the selection nor the lock, or cannot listen on the lock's socket (which it
    // tells on the standard error).
    bool listen(std::function<void()> onReopen, std::function<void()> onLost = {});

private:
    void close();
    bool listenInFolder(std::function<void()> onReopen);

    // The X side: the selection while this process owns it.
    std::unique_ptr<platform::native::X11InstanceSelection> selection_;
    // The folder side: the locked folder, open while this process holds the lock.
    int lock_ = -1;
    QString socketPath_;
    // Watches the listening socket and the open connections.
    std::unique_ptr<QObject> listener_;
};
