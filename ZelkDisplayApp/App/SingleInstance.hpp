#pragma once
// One running application per user: the first start listens on a local socket that only its user
// can reach; a later start tells it to reopen and exits. Plain Unix sockets watched by the event
// loop: this runs before the first window, and a network library would only slow the start.
#include <functional>
#include <memory>

#include <QString>

class QObject;

class ZelkSingleInstance {
public:
    ZelkSingleInstance();
    ~ZelkSingleInstance();
    ZelkSingleInstance(const ZelkSingleInstance&) = delete;
    ZelkSingleInstance& operator=(const ZelkSingleInstance&) = delete;

    // $XDG_RUNTIME_DIR/zelkdisplay.socket; without a runtime folder a private folder
    // /tmp/zelkdisplay-<uid> (0700, owned by the user) holds it. Empty when neither can be had.
    static QString defaultSocketPath();

    // Asks the instance listening at `path` to reopen. True when one took the message.
    static bool notifyRunningInstance(const QString& path, int timeoutMs = 1500);

    // Listens at `path` (socket mode 0600); `onReopen` runs on the main thread for every reopen
    // message from a peer of the same user. A socket file left by a process that is gone is
    // replaced. False when listening fails.
    bool listen(const QString& path, std::function<void()> onReopen);
    QString socketPath() const { return path_; }

private:
    void close();

    int listener_ = -1;
    // Owns the listener's notifier and the open connections (each closes its socket when deleted).
    std::unique_ptr<QObject> watchers_;
    QString path_;
};
