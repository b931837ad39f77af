/*
 * Puts a loopback relay in front of a backend process and notes when each piece of client data
 * comes in. start() has to succeed first: it learns the backend's port, opens the relay and signs
 * in, after which address() names a port that listens. accept() joins each client to a backend
 * socket of its own and stores what the client sends, and chatRequestAfter() searches those
 * records.
 */
#include "BenchBackend.h"

#include "BenchApplication.h"
#include "DesktopCommands.h"

#include <QRegularExpression>
#include <QTcpSocket>

using DesktopCommands::nowMs;
using DesktopCommands::waitUntil;

namespace {

const QByteArray chatRequestHead = QByteArrayLiteral("POST /functions/v1/chat");

} // namespace

BenchBackend::~BenchBackend() {
    // Stops taking clients before the backend they would be joined to goes away.
    m_relay.close();
    if (m_devBackend.state() != QProcess::NotRunning) {
        m_devBackend.kill();
        m_devBackend.waitForFinished();
    }
}

QString BenchBackend::start() {
    m_devBackend.setProcessChannelMode(QProcess::SeparateChannels);
    m_devBackend.start(QStringLiteral(GLIMMERBAY_DEV_BACKEND),
                       {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--exit-with-parent")});
    QString banner;
    waitUntil(
        [&] {
            banner += QString::fromUtf8(m_devBackend.readAllStandardOutput());
            return banner.contains(u'\n');
        },
        10000);
    const QRegularExpressionMatch listening =
        QRegularExpression(QStringLiteral("listening on http://127.0.0.1:(\\d+)/")).match(banner);
    if (!listening.hasMatch())
        return QStringLiteral("dev-backend did not start");
    m_devBackendPort = listening.captured(1).toUShort();
    connect(&m_relay, &QTcpServer::newConnection, this, &BenchBackend::accept);
    if (!m_relay.listen(QHostAddress::LocalHost, 0))
        return QStringLiteral("the relay found no port");
    // Goes straight to the backend's port, past the relay, so the sign-in leaves nothing among the
    // recorded arrivals.
    if (!signIn())
        return QStringLiteral("dev-backend minted no session");
    return {};
}

QUrl BenchBackend::address() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_relay.serverPort()));
}

std::optional<BenchBackend::ChatRequest> BenchBackend::chatRequestAfter(double sinceMs) const {
    for (const auto& connection : m_connections) {
        const QList<Arrival>& arrivals = connection->arrivals;
        for (qsizetype i = 0; i < arrivals.size(); ++i) {
            if (arrivals[i].atMs < sinceMs || !arrivals[i].data.startsWith(chatRequestHead))
                continue;
            ChatRequest request{arrivals[i].atMs, {}};
            QByteArray all;
            // A request can be spread over several reads, so this piece is joined with the later
            // ones of the same connection.
            for (qsizetype j = i; j < arrivals.size(); ++j)
                all += arrivals[j].data;
            // The body starts four bytes on, after the blank line: a header end found at 200 puts
            // it at 204. Until that blank line has arrived the body stays empty, though
            // firstByteMs is already set.
            const qsizetype headerEnd = all.indexOf("\r\n\r\n");
            if (headerEnd >= 0)
                request.body = all.mid(headerEnd + 4);
            return request;
        }
    }
    return std::nullopt;
}

void BenchBackend::accept() {
    while (QTcpSocket* client = m_relay.nextPendingConnection()) {
        // Shared by m_connections and the handler below, so the record can still be searched after
        // the socket has been deleted.
        auto connection = std::make_shared<Connection>();
        m_connections.append(connection);
        // The client owns its backend socket, so the deleteLater() below frees both.
        auto* target = new QTcpSocket(client);
        target->connectToHost(QHostAddress::LocalHost, m_devBackendPort);
        connect(client, &QTcpSocket::readyRead, this, [connection, client, target] {
            const QByteArray data = client->readAll();
            connection->arrivals.append({nowMs(), data});
            target->write(data);
        });
        connect(target, &QTcpSocket::readyRead, client,
                [client, target] { client->write(target->readAll()); });
        connect(target, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
}

bool BenchBackend::signIn() {
    return BenchApplication::signInAt(m_devBackendPort);
}
