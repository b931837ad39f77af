#include "platform/linux/LocalSocketInstanceChannel.h"

#include "shared/BuildConfig.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int connectTimeoutMilliseconds = 2000;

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

LocalSocketInstanceChannel::LocalSocketInstanceChannel(QString serverPath, QObject* parent)
    : SingleInstanceChannel(parent), m_serverPath(std::move(serverPath)) {}

LocalSocketInstanceChannel::~LocalSocketInstanceChannel() = default;

bool LocalSocketInstanceChannel::listen() {
    if (m_server)
        return m_server->isListening();
    if (m_serverPath.isEmpty())
        return false;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverPath)) {
        // A socket file left behind by an instance that ended without cleaning up.
        if (m_server->serverError() != QAbstractSocket::AddressInUseError || anotherInstanceAnswers() ||
            !QLocalServer::removeServer(m_serverPath) || !m_server->listen(m_serverPath)) {
            delete m_server;
            m_server = nullptr;
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &LocalSocketInstanceChannel::acceptPendingConnections);
    return true;
}

bool LocalSocketInstanceChannel::anotherInstanceAnswers() const {
    QLocalSocket probe;
    probe.connectToServer(m_serverPath);
    const bool answers = probe.waitForConnected(connectTimeoutMilliseconds);
    probe.abort();
    return answers;
}

void LocalSocketInstanceChannel::acceptPendingConnections() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!isPeerSameUser(*socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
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
    if (!line.endsWith('\n'))
        return;
    line.chop(1);
    Q_EMIT messageReceived(QString::fromUtf8(line));
}

bool LocalSocketInstanceChannel::handOver(const QString& message) {
    const QByteArray line = message.toUtf8() + '\n';
    if (m_serverPath.isEmpty() || message.contains(u'\n') || line.size() > maximumMessageSize)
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
    return true;
}
