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

#include "Platform/Linux/LinuxSystem.hpp"
#include "Platform/Linux/X11InstanceSelection.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"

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
// connectToOwnSocket(): a peer of another user answered.
constexpr int kInTheWay = -2;

constexpr char kSocketName[] = "zelkdisplay.socket";

// The socket in the folder open as `folder`, named through the descriptor: however long the
// folder's path, the address fits, and it is the folder that was checked, whatever was renamed
// since.
sockaddr_un socketAddress(int folder) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", folder, kSocketName);
    return address;
}

bool peerIsThisUser(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}

// `folder` open, when it is a folder of this user that nobody else may write (a link to one is
// fine); -1 otherwise.
int openOwnFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
        (info.st_mode & 0022) == 0)
        return fd;
    ::close(fd);
    return -1;
}

// Whether `path` still names the folder open as `fd`.
bool stillNames(const QByteArray& path, int fd) {
    struct stat named {};
    struct stat open {};
    return ::stat(path.constData(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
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
    const bool madeSocket = listener_ && lock_ >= 0;
    listener_.reset();
    selection_.reset(); // the server drops the selection with the connection
    if (lock_ >= 0) {
        if (madeSocket)
            ::unlinkat(lock_, kSocketName, 0);
        ::close(lock_); // the socket is gone before the next start may take the lock
        lock_ = -1;
    }
}

std::string ZelkSingleInstance::selectionName() {
    return platform::native::instanceSelectionName(getuid());
}

ZelkSingleInstance::Claim ZelkSingleInstance::claim(const std::string& displayName, const QString& folder,
                                                    int answerMs) {
    // A server that refuses the selection is treated like no server: refusing to start would last
    // as long as that server stays as it is.
    if (const auto onDisplay = claimDisplay(displayName, answerMs); onDisplay && *onDisplay != Claim::failed)
        return *onDisplay;
    const QString where = folder.isEmpty() ? defaultFolder() : folder;
    Claim claimed = claimFolder(where);
    if (claimed == Claim::taken) {
        // The first may still be starting (it listens once its window is built), or be ending.
        if (notifyRunningInstance(where, answerMs))
            return Claim::handedOver;
        claimed = claimFolder(where);
        if (claimed == Claim::taken)
            return Claim::notAnswered;
    }
    if (claimed == Claim::failed) {
        // Refusing to start would last as long as the folder stays as it is.
        std::fprintf(stderr,
                     "ZelkDisplay: %s is not a folder that only this user may write, and no X display "
                     "took the claim; starting without making sure that it runs only once.\n",
                     QFile::encodeName(where).constData());
        return Claim::first;
    }
    return claimed;
}

std::optional<ZelkSingleInstance::Claim> ZelkSingleInstance::claimDisplay(const std::string& displayName,
                                                                          int answerMs) {
    close();
    using Selection = platform::native::X11InstanceSelection;
    const auto outcome = Selection::claim(displayName, selectionName(), answerMs, selection_);
    if (!outcome)
        return std::nullopt;
    switch (*outcome) {
    case Selection::Outcome::owned:
        return Claim::first;
    case Selection::Outcome::handedOver:
        return Claim::handedOver;
    case Selection::Outcome::notAnswered:
        return Claim::notAnswered;
    case Selection::Outcome::failed:
        break;
    }
    return Claim::failed;
}

QString ZelkSingleInstance::defaultFolder() {
    return QString::fromStdString(
        (platform::native::XdgFolders().state() / "Vantelo" / "ZelkDisplay").string());
}

ZelkSingleInstance::Claim ZelkSingleInstance::claimFolder(const QString& folder) {
    close();
    const QByteArray path = QFile::encodeName(folder);
    (void)zelk::files::createDirectories(path.toStdString());
    // A folder renamed or replaced between opening and locking is not the one a later start finds:
    // then the lock is taken again on what the path names now.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = openOwnFolder(path);
        if (fd < 0)
            return Claim::failed;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool taken = errno == EWOULDBLOCK;
            ::close(fd);
            return taken ? Claim::taken : Claim::failed;
        }
        if (stillNames(path, fd)) {
            lock_ = fd;
            socketPath_ = folder + QLatin1Char('/') + QLatin1String(kSocketName);
            return Claim::first;
        }
        ::close(fd);
    }
    return Claim::failed;
}

bool ZelkSingleInstance::notifyRunningInstance(const QString& folder, int timeoutMs) {
    const int folderFd = openOwnFolder(QFile::encodeName(folder));
    if (folderFd < 0)
        return false;
    const sockaddr_un address = socketAddress(folderFd);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool told = false;
    for (;;) {
        const int socket = connectToOwnSocket(address);
        if (socket >= 0) {
            told = tell(socket, deadline);
            ::close(socket);
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (socket == kInTheWay || left.count() <= 0)
            break;
        ::poll(nullptr, 0, static_cast<int>(std::min(left, kRetryInterval).count()));
    }
    ::close(folderFd);
    return told;
}

bool ZelkSingleInstance::listen(std::function<void()> onReopen, std::function<void()> onLost) {
    if (listener_)
        return false;
    if (selection_)
        return selection_->listen(std::move(onReopen), std::move(onLost));
    if (lock_ < 0)
        return false;
    if (listenInFolder(std::move(onReopen)))
        return true;
    std::fprintf(stderr, "ZelkDisplay: could not listen at %s; a second start will not find this one.\n",
                 QFile::encodeName(socketPath_).constData());
    return false;
}

bool ZelkSingleInstance::listenInFolder(std::function<void()> onReopen) {
    // Only the lock's holder makes the socket, so whatever is at its name is an earlier holder's
    // leftover or something in the way. Removing it never follows a link; a folder is moved aside
    // whole rather than emptied.
    struct stat existing {};
    if (::fstatat(lock_, kSocketName, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISSOCK(existing.st_mode) || existing.st_uid != getuid())
            std::fprintf(stderr, "ZelkDisplay: replacing %s, which was not its socket.\n",
                         QFile::encodeName(socketPath_).constData());
        if (S_ISDIR(existing.st_mode)) {
            const std::string aside = std::string(kSocketName) + ".aside-" + std::to_string(::getpid());
            if (::renameat(lock_, kSocketName, lock_, aside.c_str()) != 0)
                return false;
        } else if (::unlinkat(lock_, kSocketName, 0) != 0 && errno != ENOENT) {
            return false;
        }
    }
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    const sockaddr_un address = socketAddress(lock_);
    // The socket is made user-only from the start: no moment in which others could connect.
    const mode_t previous = ::umask(0177);
    const bool bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(previous);
    if (!bound || ::listen(socket, kMaximumConnections) != 0) {
        if (bound)
            ::unlinkat(lock_, kSocketName, 0);
        ::close(socket);
        return false;
    }
    ::fchmodat(lock_, kSocketName, 0600, 0);
    listener_ = std::make_unique<Listener>(socket, std::move(onReopen));
    return true;
}
