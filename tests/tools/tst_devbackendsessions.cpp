// tools/dev-backend with a state file: the sessions it issued outlive a restart (the demo's second run
// starts signed in), refresh tokens go on rotating, logouts and expiries stay, and the file holds no
// token and is readable by its owner alone.
#include "DevBackend.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Answer {
    int status = 0;
    QJsonObject body;
};

Answer send(DevBackend& backend, const QByteArray& verb, const QString& path, const QString& accessToken,
            const QJsonObject& body = {}) {
    QNetworkAccessManager network;
    QNetworkRequest request(backend.baseURL().resolved(QUrl(path)));
    request.setRawHeader("apikey", backend.anonymousKey().toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!accessToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    QNetworkReply* reply = network.sendCustomRequest(request, verb, QJsonDocument(body).toJson());
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
        return {};
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                  QJsonDocument::fromJson(reply->readAll()).object()};
    reply->deleteLater();
    return answer;
}

// What the chat function says of an access token: 200, or 401 when it does not honour it.
int chatStatus(DevBackend& backend, const QString& accessToken) {
    return send(backend, "HEAD", QStringLiteral("functions/v1/chat"), accessToken).status;
}

Answer refresh(DevBackend& backend, const QString& refreshToken) {
    return send(backend, "POST", QStringLiteral("auth/v1/token?grant_type=refresh_token"), {},
                {{QStringLiteral("refresh_token"), refreshToken}});
}

QString accessTokenOf(const QJsonObject& tokens) {
    return tokens.value(QStringLiteral("access_token")).toString();
}

QString refreshTokenOf(const QJsonObject& tokens) {
    return tokens.value(QStringLiteral("refresh_token")).toString();
}

bool writeFile(const QString& path, const QByteArray& contents, QFileDevice::Permissions permissions) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() &&
           file.setPermissions(permissions);
}

} // namespace

class DevBackendSessionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sessionsOutliveARestart();
    void unreadableStateStartsWithoutSessions();
};

void DevBackendSessionsTest::sessionsOutliveARestart() {
    QTemporaryDir folder;
    const QString statePath = folder.filePath(QStringLiteral("sessions.json"));
    // Left by an older run with looser permissions.
    QVERIFY(writeFile(statePath, "{}",
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                          QFileDevice::ReadOther));
    const QStringList options{QStringLiteral("--state"), statePath};

    DevBackend backend;
    QVERIFY2(backend.start(options), qPrintable(backend.lastError()));
    const auto kept = backend.mintSession();
    const auto loggedOut = backend.mintSession();
    const auto expired = backend.mintSession();
    QVERIFY(kept && loggedOut && expired);
    const Answer rotated = refresh(backend, refreshTokenOf(*kept));
    QCOMPARE(rotated.status, 200);
    QCOMPARE(send(backend, "POST", QStringLiteral("auth/v1/logout"), accessTokenOf(*loggedOut)).status, 204);
    backend.stop();

    QFile state(statePath);
    QCOMPARE(state.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                    QFileDevice::ReadOther | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    QVERIFY(state.open(QIODevice::ReadOnly));
    const QByteArray stored = state.readAll();
    for (const QJsonObject& tokens : {*kept, *loggedOut, *expired, rotated.body}) {
        QVERIFY(!stored.contains(accessTokenOf(tokens).toUtf8()));
        QVERIFY(!stored.contains(refreshTokenOf(tokens).toUtf8()));
    }

    // A second run of the server, on another port, honours what the first one issued.
    QVERIFY2(backend.start(options), qPrintable(backend.lastError()));
    QCOMPARE(chatStatus(backend, accessTokenOf(rotated.body)), 200);
    QCOMPARE(refresh(backend, refreshTokenOf(*kept)).status, 400);
    const Answer rotatedAgain = refresh(backend, refreshTokenOf(rotated.body));
    QCOMPARE(rotatedAgain.status, 200);
    QCOMPARE(chatStatus(backend, accessTokenOf(rotatedAgain.body)), 200);
    QCOMPARE(chatStatus(backend, accessTokenOf(*loggedOut)), 401);
    QCOMPARE(refresh(backend, refreshTokenOf(*loggedOut)).status, 400);
    // A session begun now is not taken for one that was logged out before the restart.
    const auto fresh = backend.mintSession();
    QVERIFY(fresh);
    QCOMPARE(chatStatus(backend, accessTokenOf(*fresh)), 200);

    QVERIFY(backend.expireAccessTokens());
    backend.stop();
    QVERIFY2(backend.start(options), qPrintable(backend.lastError()));
    QCOMPARE(chatStatus(backend, accessTokenOf(*expired)), 401);
    QCOMPARE(chatStatus(backend, accessTokenOf(*fresh)), 401);
    // An expired access token is renewed with its refresh token, as the application does.
    const Answer renewed = refresh(backend, refreshTokenOf(*expired));
    QCOMPARE(renewed.status, 200);
    QCOMPARE(chatStatus(backend, accessTokenOf(renewed.body)), 200);
}

void DevBackendSessionsTest::unreadableStateStartsWithoutSessions() {
    QTemporaryDir folder;
    const QString statePath = folder.filePath(QStringLiteral("sessions.json"));
    QVERIFY(writeFile(statePath, "not JSON", QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    DevBackend backend;
    QVERIFY2(backend.start({QStringLiteral("--state"), statePath}), qPrintable(backend.lastError()));
    const auto minted = backend.mintSession();
    QVERIFY(minted);
    backend.stop();
    QVERIFY2(backend.start({QStringLiteral("--state"), statePath}), qPrintable(backend.lastError()));
    QCOMPARE(chatStatus(backend, accessTokenOf(*minted)), 200);
}

QTEST_GUILESS_MAIN(DevBackendSessionsTest)
#include "tst_devbackendsessions.moc"
