/*
 * Plays back canned HTTP replies over loopback sockets. Each accepted connection gets its own
 * buffer, which grows with every read until the head and announced body are complete; only then is
 * the reply written. Tests call listen() first, since baseURL() takes its port from the listening
 * socket.
 */
#include "ScriptedHttpServer.h"

#include <QTcpSocket>

namespace {

// True once the head and the body it announces have arrived.
bool isWholeRequest(const QByteArray& bytes) {
    const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    qsizetype length = 0;
    for (const QByteArray& line : bytes.left(headEnd).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        // Header names are case-insensitive, so the line is lowered for the comparison; 15 is the
        // length of "content-length:". Without this header the length stays 0 and the head alone
        // completes the request.
        if (trimmed.toLower().startsWith("content-length:"))
            length = trimmed.mid(15).trimmed().toLongLong();
    }
    // The 4 is the blank line's "\r\n\r\n": with headEnd 50 and a body of 10, 64 bytes must have
    // arrived.
    return bytes.size() >= headEnd + 4 + length;
}

} // namespace

ScriptedHttpServer::ScriptedHttpServer(QObject* parent)
    : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::accept);
}

bool ScriptedHttpServer::listen() {
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl ScriptedHttpServer::baseURL() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()));
}

QByteArray ScriptedHttpServer::chunkedEventStream(const QList<QByteArray>& events, bool terminated) {
    QByteArray bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n"
                       "x-conversation-id: conv-raw\r\nConnection: close\r\n\r\n";
    for (const QByteArray& event : events) {
        const QByteArray frame = "data: " + event + "\n\n";
        // The chunk size is in hexadecimal and counts the whole frame: for the event "hi" the
        // frame is 10 bytes, so the size line is "a".
        bytes += QByteArray::number(frame.size(), 16) + "\r\n" + frame + "\r\n";
    }
    // The zero-size chunk ends the body; leaving it out makes the stream look cut off to the
    // client.
    if (terminated)
        bytes += "0\r\n\r\n";
    return bytes;
}

void ScriptedHttpServer::accept() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_connectionCount;
        m_sockets.append(socket);
        // The handler keeps an index, not a reference, because a later append may move the list's
        // entries.
        const qsizetype index = m_received.size();
        m_received.append(QByteArray());
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, index] {
            m_received[index] += socket->readAll();
            if (reply.isEmpty() || !isWholeRequest(m_received[index]))
                return;
            socket->write(reply);
            if (closeAfterReply)
                socket->disconnectFromHost();
        });
    }
}

void ScriptedHttpServer::sendToOpenConnections(const QByteArray& bytes) {
    for (const QPointer<QTcpSocket>& socket : std::as_const(m_sockets)) {
        // Sockets delete themselves on disconnecting, which leaves null pointers in this list.
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            socket->write(bytes);
    }
}
