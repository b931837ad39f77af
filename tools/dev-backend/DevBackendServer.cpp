/*
 * Sets up the development backend's HTTP server and keeps the state that its tokens, scripted
 * replies and recorded requests live in. The constructor installs the routes; after that bind must
 * succeed before serve, which then blocks. Issued tokens are stored as digests, so a bearer token
 * is recognised by hashing it again and looking the digest up. Changes to the sessions are written
 * out through saveSessions, and m_mutex guards the shared maps, with queueReplies taking the lock
 * itself. The free functions at the top convert strings, build responses and make random or
 * digested text.
 */
#include "DevBackendServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTcpServer>

#include <iostream>
#include <thread>

namespace DevBackend {

std::string toStd(const QString& text) {
    return text.toStdString();
}

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

void sendJSON(httplib::Response& response, int status, const QJsonObject& body) {
    response.status = status;
    response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                         "application/json");
}

void sendScripted(httplib::Response& response, const QJsonObject& reply) {
    // A reply without a numeric "status" is sent as 200.
    response.status = reply.value(QStringLiteral("status")).toInt(200);
    const QJsonObject headers = reply.value(QStringLiteral("headers")).toObject();
    std::string contentType = "application/json";
    // The content type is held back from the other headers because set_content takes it as an
    // argument. Its name is matched in any case, as HTTP header names are case-insensitive.
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare(QStringLiteral("Content-Type"), Qt::CaseInsensitive) == 0)
            contentType = toStd(it.value().toString());
        else
            response.set_header(toStd(it.key()), toStd(it.value().toString()));
    }
    std::string body = toStd(reply.value(QStringLiteral("body")).toString());
    // A body of this many bytes: a web page's filler, as a flooding or broken server sends it.
    if (const qint64 size = reply.value(QStringLiteral("bodyBytes")).toInteger(-1); size >= 0)
        body = filler("<p>error error error</p>\n", size);
    response.set_content(body, contentType);
}

std::string filler(const std::string& piece, qint64 size) {
    std::string text;
    text.reserve(size_t(size));
    // Whole pieces are added until the size is reached or passed, then resize cuts the surplus:
    // "abc" with size 7 grows to 9 bytes and ends as "abcabca".
    while (qint64(text.size()) < size)
        text += piece;
    text.resize(size_t(size));
    return text;
}

void sleepMilliseconds(qint64 milliseconds) {
    // Zero and negative delays return at once.
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

QString randomHex(int bytes) {
    QByteArray data;
    // Random data comes in words of 4 bytes, so the buffer can overshoot and is cut afterwards.
    // For 6 bytes, two words give 8, left(6) keeps 6, and the result has 12 hex digits.
    while (data.size() < bytes) {
        const quint32 word = QRandomGenerator::system()->generate();
        data.append(reinterpret_cast<const char*>(&word), sizeof(word));
    }
    return QString::fromLatin1(data.left(bytes).toHex());
}

// The digest has no salt, so the same token gives the same map key each time, also after a
// restart.
QString tokenDigest(const QString& token) {
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace DevBackend

using namespace DevBackend;

// The parameter is copied into m_settings before it is moved into m_initialSettings. This relies
// on the header declaring m_settings first, because members are initialised in declaration order;
// swapping them would copy from a moved-from object.
DevBackendServer::DevBackendServer(Settings settings)
    : m_settings(settings)
    , m_initialSettings(std::move(settings)) {
    // Only method, path and status are logged, so tokens in headers and bodies stay out of the
    // output.
    m_server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        std::cerr << "dev-backend: " << request.method << ' ' << request.path << " -> " << response.status
                  << '\n';
    });
    installAuthRoutes();
    installChatRoutes();
    installControlRoutes();
}

bool DevBackendServer::queueReplies(const QString& endpoint, const QJsonArray& replies, QString& error) {
    // Checked before m_replies is touched, so a misspelt endpoint never creates a queue that
    // nothing reads.
    if (!scriptableEndpoints.contains(endpoint)) {
        error = QStringLiteral("unknown endpoint \"%1\" (one of %2)")
                    .arg(endpoint, scriptableEndpoints.join(u", "));
        return false;
    }
    // The mutex is not recursive, so a caller must not hold it already.
    std::lock_guard lock(m_mutex);
    for (const QJsonValue& reply : replies) {
        if (!reply.isObject()) {
            error = QStringLiteral("every reply must be a JSON object");
            return false;
        }
        // Appended at the back while takeReply takes from the front, so replies are used in the
        // order they were given.
        m_replies[endpoint].push_back(reply.toObject());
    }
    return true;
}

int DevBackendServer::bind(const QString& host, int port) {
    // With port 0 the system picks a port that is free, so the probe below is not needed.
    if (port == 0)
        return m_server.bind_to_any_port(toStd(host));
    // The library binds with SO_REUSEPORT, so a second server would share a port that another one
    // listens on and take some of its requests. A listener without it finds out whether the port is free.
    QTcpServer probe;
    const QHostAddress address =
        host == QLatin1String("localhost") ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(host);
    if (!probe.listen(address, static_cast<quint16>(port)))
        return -1;
    // The probe has to give up the port first, or the library's own bind would fail on it.
    probe.close();
    return m_server.bind_to_port(toStd(host), port) ? port : -1;
}

bool DevBackendServer::serve() {
    return m_server.listen_after_bind();
}

bool DevBackendServer::hasValidAPIKey(const httplib::Request& request) const {
    // A missing header reads as an empty string, so its presence is tested apart from its value.
    return request.has_header("apikey") &&
           fromStd(request.get_header_value("apikey")) == m_settings.anonymousKey;
}

std::optional<QString> DevBackendServer::bearerSession(const httplib::Request& request) const {
    const QString authorization = fromStd(request.get_header_value("Authorization"));
    if (!authorization.startsWith(QStringLiteral("Bearer ")))
        return std::nullopt;
    // "Bearer " is 7 characters long, so mid(7) is the bare token.
    const auto token = m_accessTokens.find(tokenDigest(authorization.mid(7)));
    // A token is refused from the very moment it expires, not just after it. Revoking a session
    // refuses all its tokens through this one check, without searching the token map for them.
    if (token == m_accessTokens.end() || token->second.expiresAt <= Clock::now() ||
        m_revokedSessions.count(token->second.sessionIdentifier))
        return std::nullopt;
    return token->second.sessionIdentifier;
}

void DevBackendServer::record(const QString& endpoint, const httplib::Request& request) {
    QJsonObject query;
    // A query parameter given twice keeps one value, since insert replaces an earlier entry of the
    // same name. Headers behave the same way.
    for (const auto& [name, value] : request.params)
        query.insert(fromStd(name), fromStd(value));
    QJsonObject headers;
    // Names are lowercased so that a recorded header can be looked up however the client spelled
    // it.
    for (const auto& [name, value] : request.headers)
        headers.insert(fromStd(name).toLower(), fromStd(value));
    m_requests.append(QJsonObject{{QStringLiteral("endpoint"), endpoint},
                                  {QStringLiteral("method"), fromStd(request.method)},
                                  {QStringLiteral("path"), fromStd(request.path)},
                                  {QStringLiteral("query"), query},
                                  {QStringLiteral("headers"), headers},
                                  {QStringLiteral("body"), fromStd(request.body)}});
    // Screenshots make chat bodies large; the latest requests are enough for any test.
    while (m_requests.size() > 200)
        m_requests.removeFirst();
}

std::optional<QJsonObject> DevBackendServer::takeReply(const QString& endpoint) {
    // An endpoint with nothing scripted gets an empty queue here, and the empty result tells the
    // caller so.
    auto& queue = m_replies[endpoint];
    if (queue.empty())
        return std::nullopt;
    QJsonObject reply = queue.front();
    queue.pop_front();
    return reply;
}

QJsonObject DevBackendServer::userObject() const {
    QJsonObject metadata;
    // An unset name or email leaves its key out of the object instead of sending an empty value.
    if (m_settings.userFullName) {
        metadata.insert(QStringLiteral("full_name"), *m_settings.userFullName);
        metadata.insert(QStringLiteral("name"), *m_settings.userFullName);
    }
    QJsonObject user{{QStringLiteral("id"), m_settings.userIdentifier},
                     {QStringLiteral("aud"), QStringLiteral("authenticated")},
                     {QStringLiteral("role"), QStringLiteral("authenticated")},
                     {QStringLiteral("user_metadata"), metadata}};
    if (m_settings.userEmail)
        user.insert(QStringLiteral("email"), *m_settings.userEmail);
    return user;
}

QJsonObject DevBackendServer::issueTokens(const QString& sessionIdentifier, const QJsonObject& overrides) {
    // An "expiresIn" of 0 gives a token that bearerSession already refuses, because its expiry is
    // not later than the next clock reading.
    const qint64 lifetime =
        overrides.value(QStringLiteral("expiresIn")).toInteger(m_settings.tokenLifetimeSeconds);
    const QString accessToken = QStringLiteral("dev-access-") + randomHex(24);
    const QString refreshToken = QStringLiteral("dev-refresh-") + randomHex(16);
    // The token text leaves only in the returned object; the maps keep its digest.
    m_accessTokens[tokenDigest(accessToken)] = {sessionIdentifier,
                                                Clock::now() + std::chrono::seconds(lifetime)};
    m_refreshTokens[tokenDigest(refreshToken)] = {sessionIdentifier, false};
    // Saved after both tokens are stored, so the file gets the pair together.
    saveSessions();
    // Tested with contains, so an explicit null "user" is passed on instead of being replaced by
    // the default user.
    const QJsonValue user = overrides.contains(QStringLiteral("user"))
                                ? overrides.value(QStringLiteral("user"))
                                : QJsonValue(userObject());
    return {{QStringLiteral("access_token"), accessToken},
            {QStringLiteral("token_type"), QStringLiteral("bearer")},
            {QStringLiteral("expires_in"), lifetime},
            {QStringLiteral("expires_at"), QDateTime::currentSecsSinceEpoch() + lifetime},
            {QStringLiteral("refresh_token"), refreshToken},
            {QStringLiteral("user"), user}};
}

QString DevBackendServer::nextSessionIdentifier() {
    // Incremented before use, so a counter of 0 gives "session-1". The counter is saved with the
    // sessions, which keeps a restarted server from reusing an identifier that may be in the
    // revoked set.
    return QStringLiteral("session-%1").arg(++m_sessionCounter);
}

void DevBackendServer::reset() {
    // Restored first, so that saveSessions below works with the initial state path. The session
    // counter is left to run on, so new sessions do not take the names of cleared ones.
    m_settings = m_initialSettings;
    m_codes.clear();
    m_accessTokens.clear();
    m_refreshTokens.clear();
    m_revokedSessions.clear();
    m_replies.clear();
    m_requests = QJsonArray();
    m_conversationCounter = 0;
    // Without this the file would still hold the cleared sessions and a restart would bring them
    // back.
    saveSessions();
}
