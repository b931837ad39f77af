#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <httplib.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>

// The backend's protocol on loopback: the authentication service (authorize, token with the grants
// "pkce" and "refresh_token", logout) and the streaming chat function, plus a control API under
// /control/ that scripts replies and failures. See README.md.
class DevBackendServer {
public:
    struct Settings {
        QString anonymousKey;
        qint64 tokenLifetimeSeconds = 3600;
        bool signInPage = false;
        QString redirectScheme = QStringLiteral("glimmerbay");
        QString userIdentifier = QStringLiteral("00000000-0000-4000-8000-000000000001");
        std::optional<QString> userEmail = QStringLiteral("dev@glimmerbay.local");
        std::optional<QString> userFullName = QStringLiteral("Glimmerbay Developer");
        // Where the sessions it issued outlive the process; none keeps them in memory only.
        QString statePath;
    };

    static inline const QStringList scriptableEndpoints{QStringLiteral("authorize"), QStringLiteral("token"),
                                                        QStringLiteral("logout"), QStringLiteral("chat")};

    explicit DevBackendServer(Settings settings);

    // Takes up the sessions kept at the state path; false with a reason when they cannot be read.
    bool loadSessions(QString& error);

    // Appends scripted replies for an endpoint; false with a reason for an unknown endpoint.
    bool queueReplies(const QString& endpoint, const QJsonArray& replies, QString& error);
    // Binds to host:port (0 picks a free port); the port, or -1.
    int bind(const QString& host, int port);
    // Serves until stopped.
    bool serve();

private:
    // Wall-clock time, so that an expiry means the same after a restart.
    using Clock = std::chrono::system_clock;

    struct PendingCode {
        QString challenge;
        Clock::time_point expiresAt;
    };
    struct AccessToken {
        QString sessionIdentifier;
        Clock::time_point expiresAt;
    };
    struct RefreshToken {
        QString sessionIdentifier;
        bool used = false;
    };

    void installAuthRoutes();
    void installChatRoutes();
    void installControlRoutes();

    void handleAuthorize(const httplib::Request& request, httplib::Response& response);
    void handleToken(const httplib::Request& request, httplib::Response& response);
    void handleLogout(const httplib::Request& request, httplib::Response& response);
    void handleChat(const httplib::Request& request, httplib::Response& response);
    void streamChatReply(const QJsonObject& envelope, qsizetype bodySize, QJsonObject reply,
                         httplib::Response& response);

    // Everything below expects m_mutex to be held.
    bool hasValidAPIKey(const httplib::Request& request) const;
    // The session of a valid, unexpired, unrevoked bearer token.
    std::optional<QString> bearerSession(const httplib::Request& request) const;
    void record(const QString& endpoint, const httplib::Request& request);
    std::optional<QJsonObject> takeReply(const QString& endpoint);
    QJsonObject issueTokens(const QString& sessionIdentifier, const QJsonObject& overrides);
    QString nextSessionIdentifier();
    // Writes the sessions to the state path, if any (tokens only as digests, readable by the owner).
    void saveSessions();
    QJsonObject userObject() const;
    void reset();

    httplib::Server m_server;
    std::mutex m_mutex;
    Settings m_settings;
    Settings m_initialSettings;
    std::map<QString, PendingCode> m_codes;
    // Keyed by the tokens' digests (tokenDigest), never by the tokens themselves.
    std::map<QString, AccessToken> m_accessTokens;
    std::map<QString, RefreshToken> m_refreshTokens;
    std::set<QString> m_revokedSessions;
    std::map<QString, std::deque<QJsonObject>> m_replies;
    QJsonArray m_requests;
    int m_sessionCounter = 0;
    int m_conversationCounter = 0;
};

// Conversions and small helpers shared by the route files.
namespace DevBackend {
std::string toStd(const QString& text);
QString fromStd(const std::string& text);
void sendJSON(httplib::Response& response, int status, const QJsonObject& body);
// A generic scripted reply: "status", "headers" and "body" as given ("bodyBytes": a filler that long).
void sendScripted(httplib::Response& response, const QJsonObject& reply);
// The piece repeated up to exactly size bytes.
std::string filler(const std::string& piece, qint64 size);
void sleepMilliseconds(qint64 milliseconds);
QString randomHex(int bytes);
// SHA-256 of a token, in hex: what the server keeps to recognise it.
QString tokenDigest(const QString& token);
} // namespace DevBackend
