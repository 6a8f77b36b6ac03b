#include "ZelkDisplayApp/App/SingleInstance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kReopenMessage[] = "reopen\n";
constexpr qsizetype kMaximumMessage = 64;
// A reopen message is one short line sent at once: more connections than this at a time, or one
// that has not delivered its line within the lifetime, come from something else.
constexpr int kMaximumConnections = 8;
constexpr int kConnectionLifetimeMs = 3000;
// How long the listener rests when accept() finds no descriptor (or memory) left: the waiting
// connection keeps the socket readable, so the event loop would otherwise call it back at once.
constexpr int kAcceptPauseMs = 1000;
// How often a later start looks again for the first one's socket.
constexpr auto kRetryInterval = std::chrono::milliseconds(50);
// openOwnFile(): something other than a file of this user is at the path.
constexpr int kInTheWay = -2;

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

// A real folder (not a link) of this user that nobody else may enter.
bool isPrivateFolder(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 0077) == 0;
}

// Opens `path` as a regular file of this user, made 0600 when missing; never follows a link.
// -1 when it cannot be opened, kInTheWay when something else is there.
int openOwnFile(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == ELOOP || errno == EISDIR || errno == ENXIO || errno == EACCES ? kInTheWay : -1;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == getuid())
        return fd;
    ::close(fd);
    return kInTheWay;
}

// Removes whatever is at `path` (an empty folder too) without following a link.
bool removeEntry(const char* path) {
    return ::unlink(path) == 0 || errno == ENOENT || (errno == EISDIR && ::rmdir(path) == 0);
}

// The lock file in `folder`, open. Something else in its place is removed under a lock on the
// folder itself, so that two starts doing so at once cannot remove the file the other has just made.
int openLockFile(const QByteArray& folder) {
    const QByteArray path = folder + "/zelkdisplay.lock";
    int fd = openOwnFile(path);
    if (fd != kInTheWay)
        return fd;
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return -1;
    if (::flock(folderFd, LOCK_EX) == 0) {
        fd = openOwnFile(path);
        if (fd == kInTheWay && removeEntry(path.constData())) {
            std::fprintf(stderr, "ZelkDisplay: removed %s, which was not a lock file of this user.\n",
                         path.constData());
            fd = openOwnFile(path);
        }
    }
    ::close(folderFd); // gives the folder's lock back
    return std::max(fd, -1);
}

// Waits until `socket` is ready for `events` or the deadline passes.
bool waitFor(int socket, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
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

// A connection to the socket at `address` when that is a socket of this user served by a process of
// this user. -1 while there is none (yet): anything else at the path is the lock holder's to
// replace. kInTheWay for a peer of another user.
int connectToOwnSocket(const sockaddr_un& address) {
    struct stat info {};
    if (::lstat(address.sun_path, &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != getuid())
        return -1;
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;
    // Refused while nobody listens yet; a full backlog gives EAGAIN, and the next try may get in.
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    if (!peerIsThisUser(socket)) {
        ::close(socket);
        return kInTheWay;
    }
    return socket;
}

// Sends the reopen line; true once the listener has closed the connection, which it does after
// reading the line.
bool tell(int socket, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < sizeof kReopenMessage - 1) {
        const ssize_t count =
            ::send(socket, kReopenMessage + sent, sizeof kReopenMessage - 1 - sent, MSG_NOSIGNAL);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EAGAIN) {
            if (!waitFor(socket, POLLOUT, deadline))
                return false;
        } else if (count == 0 || errno != EINTR) {
            return false;
        }
    }
    while (waitFor(socket, POLLIN, deadline)) {
        char ignored;
        const ssize_t count = ::recv(socket, &ignored, 1, 0);
        if (count == 0)
            return true;
        if (count < 0 && errno != EINTR && errno != EAGAIN)
            return false;
    }
    return false;
}

class Listener;

// One accepted connection: reads one line, then closes. Closed as well when it has not delivered the
// line within its lifetime.
class Connection : public QObject {
public:
    Connection(int socket, Listener& listener);
    ~Connection() override { ::close(socket_); }

private:
    void readAvailable();
    void finish();

    Listener& listener_;
    int socket_;
    QSocketNotifier* notifier_;
    QByteArray buffer_;
    bool finished_ = false;
};

// The listening socket: accepts peers of this user, at most kMaximumConnections at a time.
class Listener : public QObject {
public:
    Listener(int socket, std::function<void()> onReopen)
        : socket_(socket), onReopen_(std::move(onReopen)),
          notifier_(new QSocketNotifier(socket, QSocketNotifier::Read, this)) {
        QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { acceptPending(); });
        rest_.setSingleShot(true);
        QObject::connect(&rest_, &QTimer::timeout, this, [this] { updateNotifier(); });
    }
    ~Listener() override {
        notifier_->setEnabled(false);
        ::close(socket_);
    }

    void connectionEnded() {
        --open_;
        updateNotifier();
    }
    void reopen() {
        if (onReopen_)
            onReopen_();
    }

private:
    void acceptPending() {
        while (open_ < kMaximumConnections) {
            const int peer = ::accept4(socket_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (peer < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    if (!warnedAboutAccept_)
                        std::fprintf(stderr,
                                     "ZelkDisplay: cannot accept a connection (%s); trying again shortly.\n",
                                     std::strerror(errno));
                    warnedAboutAccept_ = true;
                    rest_.start(kAcceptPauseMs);
                }
                break;
            }
            if (!peerIsThisUser(peer)) {
                std::fprintf(stderr, "ZelkDisplay: refused a connection from another user.\n");
                ::close(peer);
                continue;
            }
            ++open_;
            new Connection(peer, *this);
        }
        updateNotifier();
    }
    void updateNotifier() { notifier_->setEnabled(open_ < kMaximumConnections && !rest_.isActive()); }

    int socket_;
    std::function<void()> onReopen_;
    QSocketNotifier* notifier_;
    QTimer rest_;
    int open_ = 0;
    bool warnedAboutAccept_ = false;
};

Connection::Connection(int socket, Listener& listener)
    : QObject(&listener), listener_(listener), socket_(socket),
      notifier_(new QSocketNotifier(socket, QSocketNotifier::Read, this)) {
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { readAvailable(); });
    QTimer::singleShot(kConnectionLifetimeMs, this, [this] { finish(); });
}

void Connection::readAvailable() {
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
    if (reopen)
        listener_.reopen();
}

void Connection::finish() {
    if (finished_)
        return;
    finished_ = true;
    notifier_->setEnabled(false);
    listener_.connectionEnded();
    deleteLater();
}

} // namespace

ZelkSingleInstance::ZelkSingleInstance() = default;

ZelkSingleInstance::~ZelkSingleInstance() {
    close();
}

void ZelkSingleInstance::close() {
    if (listener_) {
        listener_.reset();
        ::unlink(QFile::encodeName(socketPath_).constData());
    }
    if (lock_ >= 0) {
        ::close(lock_); // the socket is gone before the next start may take the lock
        lock_ = -1;
    }
}

QString ZelkSingleInstance::runtimeFolder(const QString& temporaryFolder) {
    QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    while (runtime.size() > 1 && runtime.endsWith('/'))
        runtime.chop(1);
    if (runtime.startsWith('/') && isPrivateFolder(runtime))
        return QFile::decodeName(runtime);
    if (!runtime.isEmpty())
        std::fprintf(stderr, "ZelkDisplay: %s is not a private folder of this user; not using it.\n",
                     runtime.constData());
    const QByteArray fallback = QFile::encodeName(temporaryFolder) + "/zelkdisplay-" +
                                QByteArray::number(static_cast<qulonglong>(getuid()));
    if (::mkdir(fallback.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    if (!isPrivateFolder(fallback)) {
        std::fprintf(stderr, "ZelkDisplay: %s is not a private folder of this user; not using it.\n",
                     fallback.constData());
        return {};
    }
    return QFile::decodeName(fallback);
}

ZelkSingleInstance::Claim ZelkSingleInstance::claim(const QString& folder) {
    close();
    socketPath_ = folder + QStringLiteral("/zelkdisplay.socket");
    const int fd = openLockFile(QFile::encodeName(folder));
    if (fd < 0)
        return Claim::failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        ::close(fd);
        return taken ? Claim::taken : Claim::failed;
    }
    lock_ = fd;
    return Claim::first;
}

bool ZelkSingleInstance::notifyRunningInstance(const QString& path, int timeoutMs) {
    const auto address = socketAddress(path);
    if (!address)
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int socket = connectToOwnSocket(*address);
        if (socket >= 0) {
            const bool told = tell(socket, deadline);
            ::close(socket);
            return told;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (socket == kInTheWay || left.count() <= 0)
            return false;
        ::poll(nullptr, 0, static_cast<int>(std::min(left, kRetryInterval).count()));
    }
}

bool ZelkSingleInstance::listen(std::function<void()> onReopen) {
    if (lock_ < 0 || listener_)
        return false;
    const auto address = socketAddress(socketPath_);
    if (!address)
        return false;
    // Only the lock's holder makes the socket, so whatever is at the path is an earlier holder's
    // leftover or something in the way; removing it never follows a link.
    struct stat existing {};
    if (::lstat(address->sun_path, &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode) || existing.st_uid != getuid())
            std::fprintf(stderr, "ZelkDisplay: replacing %s, which was not its socket.\n", address->sun_path);
        if (!removeEntry(address->sun_path))
            return false;
    }
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    // The socket is made user-only from the start: no moment in which others could connect.
    const mode_t previous = ::umask(0177);
    const bool bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
    ::umask(previous);
    if (!bound || ::listen(socket, kMaximumConnections) != 0) {
        if (bound)
            ::unlink(address->sun_path);
        ::close(socket);
        return false;
    }
    ::chmod(address->sun_path, 0600);
    listener_ = std::make_unique<Listener>(socket, std::move(onReopen));
    return true;
}
