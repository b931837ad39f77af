/*
 * Lets the first instance listen on a local socket while later ones pass it a single line of text.
 * listen() takes the lock file, clears a leftover socket and opens the server; handOver() connects
 * from the other process and writes the line. An accepted connection goes through the user check,
 * a silence timer and readFrom(), which emits messageReceived for a whole line and closes the
 * connection.
 */
#include "platform/linux/LocalSocketInstanceChannel.h"

#include "shared/BuildConfig.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int connectTimeoutMilliseconds = 2000;

// The kernel recorded these credentials when the peer connected, so the peer does not supply them
// itself. A failed query counts as another user.
bool isPeerSameUser(const QLocalSocket& socket) {
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    const auto descriptor = static_cast<int>(socket.socketDescriptor());
    if (descriptor < 0 || getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == geteuid();
}

} // namespace

QString LocalSocketInstanceChannel::serverFileName() {
    return QString::fromLatin1(BuildConfig::bundleIdentifier) + QStringLiteral(".instance");
}

QString LocalSocketInstanceChannel::defaultServerPath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return {};
    return folder + u'/' + serverFileName();
}

LocalSocketInstanceChannel::LocalSocketInstanceChannel(QString serverPath, QObject* parent,
                                                       std::chrono::milliseconds silenceTimeout)
    : SingleInstanceChannel(parent)
    , m_serverPath(std::move(serverPath))
    , m_silenceTimeout(silenceTimeout) {}

LocalSocketInstanceChannel::~LocalSocketInstanceChannel() = default;

bool LocalSocketInstanceChannel::listen() {
    if (m_server)
        return true;
    if (m_serverPath.isEmpty())
        return false;
    auto lock = std::make_unique<QLockFile>(m_serverPath + QStringLiteral(".lock"));
    // Stale only when the process that took it has ended, however long it has been running.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    // Reached with the lock held, so the socket file does not belong to another listener that
    // holds it; without the lock this could cut off a running instance.
    QLocalServer::removeServer(m_serverPath);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_serverPath)) {
        delete server;
        return false;
    }
    // Kept as a member so that the lock outlasts this call; on the failure above it is released on
    // return.
    m_lock = std::move(lock);
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this,
            &LocalSocketInstanceChannel::acceptPendingConnections);
    return true;
}

void LocalSocketInstanceChannel::acceptPendingConnections() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!isPeerSameUser(*socket)) {
            socket->abort();
            continue;
        }
        // A peer that connects and says nothing must not hold a connection for ever.
        QTimer::singleShot(m_silenceTimeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Data may have arrived before readyRead was connected, and no further signal would
        // announce it.
        readFrom(socket);
    }
}

void LocalSocketInstanceChannel::readFrom(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maximumMessageSize)
            socket->abort();
        return;
    }
    QByteArray line = socket->readLine(maximumMessageSize + 1);
    socket->disconnectFromServer();
    // A line cut off by the size limit has no line break at its end and is dropped, not delivered
    // in part.
    if (!line.endsWith('\n'))
        return;
    line.chop(1);
    Q_EMIT messageReceived(QString::fromUtf8(line));
}

std::optional<QString> LocalSocketInstanceChannel::refusalReason(const QString& message) {
    if (message.contains(u'\n'))
        return QStringLiteral("it holds a line break");
    // The line break counts too: 65535 bytes of UTF-8 fit, 65536 do not. The size is taken in
    // bytes, as one character may need several.
    if (message.toUtf8().size() + 1 > maximumMessageSize)
        return QStringLiteral("it is longer than %1 bytes").arg(maximumMessageSize);
    return std::nullopt;
}

bool LocalSocketInstanceChannel::handOver(const QString& message) {
    const QByteArray line = message.toUtf8() + '\n';
    if (m_serverPath.isEmpty() || refusalReason(message))
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_serverPath);
    if (!socket.waitForConnected(connectTimeoutMilliseconds))
        return false;
    if (socket.write(line) != line.size() || !socket.waitForBytesWritten(connectTimeoutMilliseconds))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(connectTimeoutMilliseconds);
    // True means the line was written; the listener sends no acknowledgement.
    return true;
}
