/*
 * Checks the analytics in two halves: what goes over the wire, and what each tracking call
 * records. For the first, captured events travel in batches from the client to a small HTTP
 * listener on loopback, whose stored bodies are then read as JSON. For the second,
 * CompanionAnalytics drives an unconfigured client and the eventRecorded signal is compared with
 * the expected name and properties, so no network is involved. Configuration comes before capture
 * wherever something is meant to be sent.
 */
#include "engine/CompanionAnalytics.h"
#include "platform/AnalyticsClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// Accepts HTTP requests on loopback and keeps their bodies.
class LoopbackListener : public QObject {
public:
    LoopbackListener() {
        // No port is given, so the system picks a free one and parallel test runs do not collide;
        // url() reads it back.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            // A request can arrive in several pieces, each with its own readyRead. The buffer is
            // shared with the handler so it lives as long as that connection's lambda and gathers
            // the pieces.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    return;
                // Header names are case-insensitive in HTTP, so they are lowered before the
                // search.
                const QByteArray headers = buffer->left(headerEnd).toLower();
                const qsizetype lengthAt = headers.indexOf("content-length:");
                // "content-length:" is 15 characters, so the value starts 15 past its position and
                // runs to the end of that line. For "content-length: 20" the slice is " 20", which
                // trims to 20.
                const qsizetype length =
                    headers.mid(lengthAt + 15, headers.indexOf("\r\n", lengthAt) - lengthAt - 15)
                        .trimmed()
                        .toLongLong();
                // The 4 is the blank-line separator. With the headers ending at 100 and a length
                // of 20, nothing is stored until 124 bytes are in.
                if (buffer->size() < headerEnd + 4 + length)
                    return;
                bodies.append(buffer->mid(headerEnd + 4, length));
                // Content-Length 2 matches the "{}" body, and the connection is closed after each
                // answer. One request per connection is what lets the buffer go uncleared.
                // disconnectFromHost() waits for the written bytes to go out.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
                socket->disconnectFromHost();
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/batch/").arg(m_server.serverPort())); }
    QList<QByteArray> bodies;

private:
    // Declared after bodies and so destroyed before it. The accepted sockets are the server's
    // children and go with it, so none is left to append to a dead list.
    QTcpServer m_server;
};

} // namespace

class AnalyticsClientTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void postsBatchesToTheEndpoint();
    void sendsNothingWithoutAKeyOrOverPlainRemoteHttp();
    void eventsCarryTheirExactNamesAndProperties_data();
    void eventsCarryTheirExactNamesAndProperties();
};

void AnalyticsClientTest::postsBatchesToTheEndpoint() {
    LoopbackListener listener;
    AnalyticsClient client;
    client.setDistinctIdentifier(QStringLiteral("test-install"));
    client.configure(QStringLiteral("phc_testkey"), listener.url());
    // The first limit is the one under test: one event stays queued, and the second completes a
    // batch of two and sends it.
    client.setBatchLimits(2, 60000);
    client.capture(QStringLiteral("app_opened"), {{QStringLiteral("app_version"), QStringLiteral("0.1.0")}});
    // Leaves time for a premature post to arrive; without the wait the emptiness check would pass
    // trivially.
    QTest::qWait(50);
    QVERIFY(listener.bodies.isEmpty()); // batched until the limit
    client.capture(QStringLiteral("onboarding_started"));
    QTRY_COMPARE(listener.bodies.size(), 1);

    const QJsonObject body = QJsonDocument::fromJson(listener.bodies.first()).object();
    QCOMPARE(body.value(QStringLiteral("api_key")).toString(), QStringLiteral("phc_testkey"));
    const QJsonArray batch = body.value(QStringLiteral("batch")).toArray();
    QCOMPARE(batch.size(), 2);
    const QJsonObject first = batch.at(0).toObject();
    QCOMPARE(first.value(QStringLiteral("event")).toString(), QStringLiteral("app_opened"));
    QCOMPARE(
        first.value(QStringLiteral("properties")).toObject().value(QStringLiteral("app_version")).toString(),
        QStringLiteral("0.1.0"));
    // The identifier set on the client is expected inside the event's own properties, next to
    // app_version, not at the top of the body.
    QCOMPARE(
        first.value(QStringLiteral("properties")).toObject().value(QStringLiteral("distinct_id")).toString(),
        QStringLiteral("test-install"));
    QCOMPARE(batch.at(1).toObject().value(QStringLiteral("event")).toString(),
             QStringLiteral("onboarding_started"));

    // A single event is below the limit of two, so flush() is what sends it.
    client.capture(QStringLiteral("all_permissions_granted"));
    client.flush();
    QTRY_COMPARE(listener.bodies.size(), 2);
}

void AnalyticsClientTest::sendsNothingWithoutAKeyOrOverPlainRemoteHttp() {
    LoopbackListener listener;
    AnalyticsClient unkeyed;
    unkeyed.configure(QString(), listener.url());
    QSignalSpy recorded(&unkeyed, &AnalyticsClient::eventRecorded);
    unkeyed.capture(QStringLiteral("app_opened"));
    unkeyed.flush();
    // Without a key the event is still recorded and signalled; just the sending is off.
    QCOMPARE(recorded.count(), 1);
    QVERIFY(!unkeyed.isSending());

    AnalyticsClient remotePlain;
    remotePlain.configure(QStringLiteral("key"), QUrl(QStringLiteral("http://analytics.example.com/batch/")));
    QVERIFY(!remotePlain.isSending());
    QTest::qWait(50);
    QVERIFY(listener.bodies.isEmpty());
}

// A row cannot hold a method call, so the "call" column is a tag that the test maps to one. A new
// row needs a matching branch there.
void AnalyticsClientTest::eventsCarryTheirExactNamesAndProperties_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantMap>("properties");
    QTest::newRow("app opened") << QStringLiteral("appOpened") << QStringLiteral("app_opened")
                                << QVariantMap{{QStringLiteral("app_version"), QStringLiteral("0.1.0")}};
    QTest::newRow("app opened without version")
        << QStringLiteral("appOpenedUnknown") << QStringLiteral("app_opened")
        << QVariantMap{{QStringLiteral("app_version"), QStringLiteral("unknown")}};
    // The count is of characters as a reader sees them: the thumb with its skin tone is 1, then
    // the space and two letters make 4. Counting UTF-16 units would give 7.
    QTest::newRow("message sent") << QStringLiteral("sent") << QStringLiteral("user_message_sent")
                                  << QVariantMap{
                                         {QStringLiteral("transcript"), QStringLiteral("👍🏽 ok")},
                                         {QStringLiteral("character_count"), 4}};
    QTest::newRow("response") << QStringLiteral("response") << QStringLiteral("ai_response_received")
                              << QVariantMap{{QStringLiteral("response"), QStringLiteral("Click Save.")},
                                             {QStringLiteral("character_count"), 11}};
    // A missing label is sent as "unknown" instead of leaving the property out, just as a missing
    // version is.
    QTest::newRow("pointed without label")
        << QStringLiteral("pointedUnknown") << QStringLiteral("element_pointed")
        << QVariantMap{{QStringLiteral("element_label"), QStringLiteral("unknown")}};
    QTest::newRow("pointed") << QStringLiteral("pointed") << QStringLiteral("element_pointed")
                             << QVariantMap{{QStringLiteral("element_label"), QStringLiteral("Save")}};
    QTest::newRow("permission") << QStringLiteral("permission") << QStringLiteral("permission_granted")
                                << QVariantMap{
                                       {QStringLiteral("permission"), QStringLiteral("screen_content")}};
    // An empty map means the event must carry no properties at all.
    QTest::newRow("all permissions") << QStringLiteral("all") << QStringLiteral("all_permissions_granted")
                                     << QVariantMap{};
    QTest::newRow("onboarding") << QStringLiteral("onboarding") << QStringLiteral("onboarding_started")
                                << QVariantMap{};
    QTest::newRow("error") << QStringLiteral("error") << QStringLiteral("response_error")
                           << QVariantMap{{QStringLiteral("error"), QStringLiteral("boom")}};
}

void AnalyticsClientTest::eventsCarryTheirExactNamesAndProperties() {
    QFETCH(QString, call);
    QFETCH(QString, name);
    QFETCH(QVariantMap, properties);
    AnalyticsClient client;
    CompanionAnalytics analytics(client);
    // The spy has to be connected before the call, because it sees signals from then on. The
    // client is never configured here: recording does not depend on a key.
    QSignalSpy recorded(&client, &AnalyticsClient::eventRecorded);
    if (call == QLatin1String("appOpened"))
        analytics.trackAppOpened(QStringLiteral("0.1.0"));
    else if (call == QLatin1String("appOpenedUnknown"))
        analytics.trackAppOpened(QString());
    else if (call == QLatin1String("sent"))
        analytics.trackUserMessageSent(QStringLiteral("👍🏽 ok"));
    else if (call == QLatin1String("response"))
        analytics.trackAIResponseReceived(QStringLiteral("Click Save."));
    else if (call == QLatin1String("pointedUnknown"))
        analytics.trackElementPointed(std::nullopt);
    else if (call == QLatin1String("pointed"))
        analytics.trackElementPointed(QStringLiteral("Save"));
    else if (call == QLatin1String("permission"))
        analytics.trackPermissionGranted(QStringLiteral("screen_content"));
    else if (call == QLatin1String("all"))
        analytics.trackAllPermissionsGranted();
    else if (call == QLatin1String("onboarding"))
        analytics.trackOnboardingStarted();
    else if (call == QLatin1String("error"))
        analytics.trackResponseError(QStringLiteral("boom"));
    // Exactly one event per call. A tag that matches no branch ends here too, with a count of 0.
    QCOMPARE(recorded.count(), 1);
    QCOMPARE(recorded.first().at(0).toString(), name);
    // Compares the whole map, so an extra property fails as well as a wrong one.
    QCOMPARE(recorded.first().at(1).toMap(), properties);
}

QTEST_GUILESS_MAIN(AnalyticsClientTest)
#include "tst_analyticsclient.moc"
