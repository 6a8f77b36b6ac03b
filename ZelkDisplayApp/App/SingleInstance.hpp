#pragma once
// One running application per user. Who is first is decided by an exclusive lock on a file in the
// user's private runtime folder, taken before anything else is built and held for the process's
// life; only its holder makes or removes the socket beside it. A later start that finds the lock
// taken tells the holder over that socket to reopen, and exits. Plain Unix sockets watched by the
// event loop: this runs before the first window, and a network library would only slow the start.
#include <functional>
#include <memory>

#include <QString>

class QObject;

class ZelkSingleInstance {
public:
    enum class Claim { first, taken, failed };

    ZelkSingleInstance();
    ~ZelkSingleInstance();
    ZelkSingleInstance(const ZelkSingleInstance&) = delete;
    ZelkSingleInstance& operator=(const ZelkSingleInstance&) = delete;

    // $XDG_RUNTIME_DIR when it is a real folder of this user that nobody else may use; otherwise
    // <temporaryFolder>/zelkdisplay-<uid>, made 0700 when missing and held to the same rule. Empty
    // when neither will do.
    static QString runtimeFolder(const QString& temporaryFolder = QStringLiteral("/tmp"));

    // Takes the lock in `folder` (a runtime folder as above) and keeps it until destroyed: `first`
    // when this process holds it, `taken` when another one does, `failed` when it cannot be had.
    Claim claim(const QString& folder);
    // <folder>/zelkdisplay.socket once claim() was called.
    QString socketPath() const { return socketPath_; }

    // Asks the instance at `path` to reopen, waiting up to `timeoutMs` for it to listen and to take
    // the message. Talks only to a socket of this user, run by a process of this user.
    static bool notifyRunningInstance(const QString& path, int timeoutMs);

    // Only for the lock's holder: listens at socketPath() (mode 0600), replacing whatever is there;
    // `onReopen` runs on the main thread for every reopen message from a peer of the same user.
    // False when listening fails.
    bool listen(std::function<void()> onReopen);

private:
    void close();

    int lock_ = -1; // open while this process holds the lock
    QString socketPath_;
    // The listening socket's watcher and the open connections.
    std::unique_ptr<QObject> listener_;
};
