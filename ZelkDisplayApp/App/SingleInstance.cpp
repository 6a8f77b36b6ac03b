#include "ZelkDisplayApp/App/SingleInstance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QSocketNotifier>

namespace {

constexpr char kReopenMessage[] = "reopen\n";
constexpr qsizetype kMaximumMessage = 64;

std::optional<sockaddr_un> socketAddress(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    if (encoded.isEmpty() || static_cast<std::size_t>(encoded.size()) >= sizeof address.sun_path)
        return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));
    return address;
}

bool peerIsThisUser(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}

// A folder only this user can use: made 0700 when missing, refused when someone else owns it
// or others may write in it.
bool privateFolder(const QByteArray& path) {
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 0077) == 0;
}

// Waits until `socket` is ready for `events` or the deadline passes.
bool waitFor(int socket, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            return false;
        pollfd watched{socket, events, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// One accepted connection: reads one line, then closes.
class Connection : public QObject {
public:
    Connection(int socket, std::function<void()> onReopen, QObject* parent)
        : QObject(parent), socket_(socket), onReopen_(std::move(onReopen)),
          notifier_(new QSocketNotifier(socket, QSocketNotifier::Read, this)) {
        QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { readAvailable(); });
    }
    ~Connection() override { ::close(socket_); }

private:
    void readAvailable() {
        char chunk[kMaximumMessage];
        const ssize_t count = ::recv(socket_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (count <= 0)
            return finish();
        buffer_.append(chunk, count);
        const qsizetype end = buffer_.indexOf('\n');
        if (end < 0) {
            if (buffer_.size() > kMaximumMessage)
                finish(); // not a message of ours
            return;
        }
        const bool reopen = buffer_.left(end + 1) == kReopenMessage;
        // Closing tells the sender its message arrived.
        finish();
        if (reopen && onReopen_)
            onReopen_();
    }
    void finish() {
        notifier_->setEnabled(false);
        deleteLater();
    }

    int socket_;
    std::function<void()> onReopen_;
    QSocketNotifier* notifier_;
    QByteArray buffer_;
};

} // namespace

ZelkSingleInstance::ZelkSingleInstance() = default;

ZelkSingleInstance::~ZelkSingleInstance() {
    close();
}

void ZelkSingleInstance::close() {
    watchers_.reset();
    if (listener_ >= 0) {
        ::close(listener_);
        listener_ = -1;
        ::unlink(QFile::encodeName(path_).constData());
    }
}

QString ZelkSingleInstance::defaultSocketPath() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists())
        return QDir(QString::fromLocal8Bit(runtime)).filePath(QStringLiteral("zelkdisplay.socket"));
    const QByteArray folder = "/tmp/zelkdisplay-" + QByteArray::number(static_cast<qulonglong>(getuid()));
    if (!privateFolder(folder))
        return {};
    return QString::fromLocal8Bit(folder) + QStringLiteral("/zelkdisplay.socket");
}

bool ZelkSingleInstance::notifyRunningInstance(const QString& path, int timeoutMs) {
    const auto address = socketAddress(path);
    if (!address)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    const auto told = [&] {
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
            // A full backlog makes the connection wait; anything else means nobody listens.
            if (errno != EAGAIN && errno != EINPROGRESS)
                return false;
            if (!waitFor(socket, POLLOUT, deadline))
                return false;
            int error = 0;
            socklen_t length = sizeof error;
            if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
                return false;
        }
        std::size_t sent = 0;
        while (sent < sizeof kReopenMessage - 1) {
            const ssize_t count =
                ::send(socket, kReopenMessage + sent, sizeof kReopenMessage - 1 - sent, MSG_NOSIGNAL);
            if (count > 0) {
                sent += static_cast<std::size_t>(count);
            } else if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (!waitFor(socket, POLLOUT, deadline))
                    return false;
            } else {
                return false;
            }
        }
        // The listener closes the connection once it has read the message.
        char ignored;
        while (waitFor(socket, POLLIN, deadline) && ::recv(socket, &ignored, 1, 0) > 0) {
        }
        return true;
    }();
    ::close(socket);
    return told;
}

bool ZelkSingleInstance::listen(const QString& path, std::function<void()> onReopen) {
    close();
    const auto address = socketAddress(path);
    if (!address)
        return false;
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    // Nobody answered at this path (the caller asked first), so a socket file there is stale.
    struct stat existing {};
    if (::lstat(address->sun_path, &existing) == 0 && S_ISSOCK(existing.st_mode))
        ::unlink(address->sun_path);
    // The socket is made user-only from the start: no moment in which others could connect.
    const mode_t previous = ::umask(0177);
    const bool bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
    ::umask(previous);
    if (!bound || ::listen(socket, 8) != 0) {
        if (bound)
            ::unlink(address->sun_path);
        ::close(socket);
        return false;
    }
    ::chmod(address->sun_path, 0600);
    listener_ = socket;
    path_ = path;
    watchers_ = std::make_unique<QObject>();
    auto* watchers = watchers_.get();
    auto* incoming = new QSocketNotifier(socket, QSocketNotifier::Read, watchers);
    QObject::connect(incoming, &QSocketNotifier::activated, watchers, [socket, watchers, onReopen] {
        for (;;) {
            const int peer = ::accept4(socket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (peer < 0)
                return;
            if (!peerIsThisUser(peer)) {
                ::close(peer);
                continue;
            }
            new Connection(peer, onReopen, watchers);
        }
    });
    return true;
}
