/*
 * Accepts loopback connections on either server, opens a connection to the target port for each,
 * and copies bytes both ways. Every piece read from a client goes into one shared arrival list,
 * which chatRequestAfter searches in order. Call listen before connections come in, since accept
 * uses the target port it stores.
 */
#include "RecordingRelay.h"

#include "BenchApplication.h"

#include <QTcpSocket>

namespace {
const QByteArray chatRequestHead = QByteArrayLiteral("POST /functions/v1/chat");
} // namespace

bool RecordingRelay::listen(quint16 port, quint16 targetPort) {
    m_targetPort = targetPort;
    connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(m_server); });
    return m_server.listen(QHostAddress::LocalHost, port);
}

bool RecordingRelay::listenAlso(quint16 port) {
    connect(&m_secondServer, &QTcpServer::newConnection, this, [this] { accept(m_secondServer); });
    return m_secondServer.listen(QHostAddress::LocalHost, port);
}

std::optional<double> RecordingRelay::chatRequestAfter(double sinceMs) const {
    for (const Arrival& arrival : m_arrivals) {
        if (arrival.atMs >= sinceMs && arrival.data.startsWith(chatRequestHead))
            return arrival.atMs;
    }
    return std::nullopt;
}

void RecordingRelay::accept(QTcpServer& server) {
    while (QTcpSocket* client = server.nextPendingConnection()) {
        // The target socket is the client's child, so the client's deleteLater on disconnection
        // also destroys it.
        auto* target = new QTcpSocket(client);
        target->connectToHost(QHostAddress::LocalHost, m_targetPort);
        connect(client, &QTcpSocket::readyRead, this, [this, client, target] {
            const QByteArray data = client->readAll();
            // Stamped before forwarding; 256 bytes are kept, enough for chatRequestAfter to match
            // the head at a piece's start.
            m_arrivals.append({BenchApplication::nowMs(), data.left(256)});
            target->write(data);
        });
        connect(target, &QTcpSocket::readyRead, client,
                [client, target] { client->write(target->readAll()); });
        connect(target, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
}
