#pragma once

#include "backend/BackendConfiguration.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// tools/dev-backend for one test: started on a free loopback port, scripted through its control API
// (see tools/dev-backend/README.md), stopped when the object goes.
class DevBackend {
public:
    DevBackend();
    ~DevBackend();
    DevBackend(const DevBackend&) = delete;
    DevBackend& operator=(const DevBackend&) = delete;

    // Extra command-line options for the server, such as {"--token-lifetime", "30"}. False, with
    // lastError(), when it did not come up.
    bool start(const QStringList& options = {});
    void stop();
    bool isRunning() const;

    QUrl baseURL() const { return m_baseURL; }
    QString anonymousKey() const;
    BackendConfiguration configuration() const { return {m_baseURL, anonymousKey()}; }
    QString lastError() const { return m_lastError; }

    // Forgets every code, token, scripted reply, recorded request and settings change.
    bool reset();
    // Scripted replies, taken one per request in order; endpoint is "authorize", "token", "logout" or "chat".
    bool queueReply(const QString& endpoint, const QJsonObject& reply);
    bool queueReplies(const QString& endpoint, const QJsonArray& replies);
    // The requests received so far, oldest first: {endpoint, method, path, query, headers, body}.
    QJsonArray requests(const QString& endpoint = {});
    // {"tokenLifetimeSeconds": N, "signInPage": bool, "user": {"id", "email", "fullName"}}
    bool updateSettings(const QJsonObject& settings);
    // A signed-in session as the token endpoint answers it, without the browser round trip.
    std::optional<QJsonObject> mintSession();
    bool expireAccessTokens();
    // Acts as the browser on the sign-in page: the address it redirects to (its "Location"), if any.
    std::optional<QString> followSignInPage(const QUrl& authorizeURL);

    // Where the server's executable is (GLIMMERBAY_DEV_BACKEND overrides).
    static QString executablePath();

private:
    std::optional<QByteArray> control(const QString& method, const QString& path,
                                      const QByteArray& body = {});

    QProcess m_process;
    QUrl m_baseURL;
    int m_port = 0;
    QString m_lastError;
};
