#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// A loopback HTTP/1.1 server that answers every request with the same raw bytes and then closes the
// connection, so that a test controls the exact framing (redirects, cut chunked bodies, bursts of
// events). With no reply set it only records what arrives.
class ScriptedHttpServer : public QObject {
public:
    explicit ScriptedHttpServer(QObject* parent = nullptr);

    // On 127.0.0.1, on a free port.
    bool listen();
    QUrl baseURL() const;

    // The bytes written back once a whole request (head and Content-Length body) has arrived.
    QByteArray reply;
    // False keeps the connection open after the reply, for sendToOpenConnections.
    bool closeAfterReply = true;
    void sendToOpenConnections(const QByteArray& bytes);

    int connectionCount() const { return m_connectionCount; }
    // Everything received, one entry per connection.
    const QList<QByteArray>& received() const { return m_received; }

    // "HTTP/1.1 200 OK" with chunked event-stream headers, followed by the events, each in one chunk.
    static QByteArray chunkedEventStream(const QList<QByteArray>& events, bool terminated);

private:
    void accept();

    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
    int m_connectionCount = 0;
    QList<QByteArray> m_received;
};
