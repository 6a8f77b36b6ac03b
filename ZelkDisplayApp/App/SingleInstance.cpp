#include "ZelkDisplayApp/App/SingleInstance.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

constexpr char kReopenMessage[] = "reopen\n";

bool peerIsThisUser(QLocalSocket* socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}

// A folder only this user can use: made 0700 when missing, refused when someone else owns it
// or others may write in it.
bool privateFolder(const QByteArray& path) {
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info{};
    if (::lstat(path.constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 0077) == 0;
}

} // namespace

ZelkSingleInstance::ZelkSingleInstance() = default;

ZelkSingleInstance::~ZelkSingleInstance() {
    if (server_) server_->close(); // removes the socket file
}

QString ZelkSingleInstance::defaultSocketPath() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists())
        return QDir(QString::fromLocal8Bit(runtime)).filePath(QStringLiteral("zelkdisplay.socket"));
    const QByteArray folder = "/tmp/zelkdisplay-" + QByteArray::number(static_cast<qulonglong>(getuid()));
    if (!privateFolder(folder)) return {};
    return QString::fromLocal8Bit(folder) + QStringLiteral("/zelkdisplay.socket");
}

bool ZelkSingleInstance::notifyRunningInstance(const QString& path, int timeoutMs) {
    if (path.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(kReopenMessage);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // The listener closes the connection once it has read the message.
    socket.waitForDisconnected(timeoutMs);
    return true;
}

bool ZelkSingleInstance::listen(const QString& path, std::function<void()> onReopen) {
    if (path.isEmpty()) return false;
    server_ = std::make_unique<QLocalServer>();
    // Nobody answered at this path (the caller asked first), so a socket file there is stale.
    QLocalServer::removeServer(path);
    // The socket is made user-only from the start: no moment in which others could connect.
    const mode_t previous = ::umask(0177);
    const bool listening = server_->listen(path);
    ::umask(previous);
    if (!listening) {
        server_.reset();
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    path_ = path;
    auto* server = server_.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onReopen] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            if (!peerIsThisUser(socket)) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, onReopen] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > 64) socket->abort(); // not a message of ours
                    return;
                }
                const QByteArray line = socket->readLine(64);
                socket->disconnectFromServer();
                if (line == kReopenMessage && onReopen) onReopen();
            });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}
