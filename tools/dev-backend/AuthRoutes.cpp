// The authentication service: authorize (remembers the PKCE challenge and hands back a one-time code),
// token (grants "pkce" and "refresh_token", refresh tokens rotate) and logout (revokes the session).
#include "DevBackendServer.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

using namespace DevBackend;

namespace {

// The deadline is stored with the code and compared when the code is exchanged; a code presented
// exactly at the five-minute mark is already refused.
constexpr auto codeLifetime = std::chrono::minutes(5);

QJsonObject authError(const QString& error, const QString& description) {
    return {{QStringLiteral("error"), error}, {QStringLiteral("error_description"), description}};
}

QString htmlEscaped(const QString& text) {
    return text.toHtmlEscaped();
}

QString withQuery(const QString& address, const QString& query) {
    return address + (address.contains(u'?') ? u'&' : u'?') + query;
}

} // namespace

void DevBackendServer::installAuthRoutes() {
    m_server.Get("/auth/v1/authorize", [this](const httplib::Request& request, httplib::Response& response) {
        handleAuthorize(request, response);
    });
    m_server.Post("/auth/v1/token", [this](const httplib::Request& request, httplib::Response& response) {
        handleToken(request, response);
    });
    m_server.Post("/auth/v1/logout", [this](const httplib::Request& request, httplib::Response& response) {
        handleLogout(request, response);
    });
}

// The redirect is checked first, then a scripted reply, then the remaining parameters. A refused
// redirect therefore never asks for a scripted reply, and a scripted reply is sent even if the
// provider or the challenge is missing.
void DevBackendServer::handleAuthorize(const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(m_mutex);
    record(QStringLiteral("authorize"), request);
    const QString redirect = fromStd(request.get_param_value("redirect_to"));
    const QString challenge = fromStd(request.get_param_value("code_challenge"));
    const QString method = fromStd(request.get_param_value("code_challenge_method"));
    // Only the application's own scheme: this page must not redirect anywhere else.
    if (QUrl(redirect).scheme() != m_settings.redirectScheme)
        return sendJSON(
            response, 400,
            authError(QStringLiteral("invalid_request"), QStringLiteral("redirect_to is not allowed")));

    if (auto reply = takeReply(QStringLiteral("authorize"))) {
        // The lock is released before the sleep, so a scripted delay holds up this request alone.
        // What follows uses only local values.
        lock.unlock();
        sleepMilliseconds(reply->value(QStringLiteral("delayMs")).toInteger());
        // Sends the browser back with scripted parameters, for example "error=access_denied". No
        // code is stored on this path.
        if (reply->contains(QStringLiteral("redirectQuery"))) {
            response.set_redirect(
                toStd(withQuery(redirect, reply->value(QStringLiteral("redirectQuery")).toString())));
            return;
        }
        return sendScripted(response, *reply);
    }
    // A SHA-256 digest has 32 bytes, or 256 bits; at 6 bits per base64url character that makes 43
    // characters without padding, the form handleToken computes for its comparison.
    if (fromStd(request.get_param_value("provider")).isEmpty() || challenge.size() != 43 ||
        method.compare(QStringLiteral("s256"), Qt::CaseInsensitive) != 0)
        return sendJSON(
            response, 400,
            authError(QStringLiteral("invalid_request"),
                      QStringLiteral("provider, an S256 code_challenge and its method are required")));

    const QString code = randomHex(16);
    // The challenge is kept under the code because the matching verifier arrives only later, in
    // the token request.
    m_codes[code] = {challenge, Clock::now() + codeLifetime};
    const QString callback = withQuery(redirect, QStringLiteral("code=") + code);
    // Without the page the browser goes straight back to the application. With it the same
    // callback sits behind the link, and the code's lifetime is already running while the page is
    // open.
    if (!m_settings.signInPage)
        return response.set_redirect(toStd(callback));
    const QString who = m_settings.userEmail.value_or(m_settings.userIdentifier);
    // Both values go into one arg() call, which substitutes in a single pass, so a "%2" inside the
    // user's name stays text. Escaping turns an "&" in the callback into an entity that the
    // browser decodes again in the href.
    const QString page =
        QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\">"
                       "<title>Glimmerbay local sign-in</title></head><body>"
                       "<h1>Glimmerbay local sign-in</h1>"
                       "<p>This is the local development backend. You will be signed in as %1.</p>"
                       "<p><a id=\"continue\" href=\"%2\">Continue</a></p></body></html>")
            .arg(htmlEscaped(who), htmlEscaped(callback));
    response.set_content(toStd(page), "text/html; charset=utf-8");
}

void DevBackendServer::handleToken(const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(m_mutex);
    record(QStringLiteral("token"), request);
    if (!hasValidAPIKey(request))
        return sendJSON(response, 401, {{QStringLiteral("message"), QStringLiteral("Invalid API key")}});

    // Fields of a scripted reply that change the issued tokens instead of replacing the whole
    // answer.
    QJsonObject overrides;
    if (auto reply = takeReply(QStringLiteral("token"))) {
        const qint64 delay = reply->value(QStringLiteral("delayMs")).toInteger();
        // A scripted status or body is the entire answer: the grant is not processed, so the code
        // or refresh token in the request is not spent.
        if (reply->contains(QStringLiteral("status")) || reply->contains(QStringLiteral("body"))) {
            lock.unlock();
            sleepMilliseconds(delay);
            return sendScripted(response, *reply);
        }
        overrides = *reply;
        lock.unlock();
        sleepMilliseconds(delay);
        // Taken again because everything below reads and changes m_codes and m_refreshTokens. The
        // lookups come after this point, so no iterator is held across the unlocked sleep.
        lock.lock();
    }

    const QString grantType = fromStd(request.get_param_value("grant_type"));
    // The grant type is a request parameter, but its values come from the JSON body. A malformed
    // body becomes an empty object, so a pkce exchange then fails as an invalid code.
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
    if (grantType == QLatin1String("pkce")) {
        const QString code = body.value(QStringLiteral("auth_code")).toString();
        const QString verifier = body.value(QStringLiteral("code_verifier")).toString();
        const auto pending = m_codes.find(code);
        if (code.isEmpty() || pending == m_codes.end() || pending->second.expiresAt <= Clock::now())
            return sendJSON(response, 400,
                            authError(QStringLiteral("invalid_grant"), QStringLiteral("Invalid auth code")));
        // One-time: a code is spent by its first exchange, successful or not.
        const QString challenge = pending->second.challenge;
        // The challenge had to be copied first, since erasing invalidates the iterator. After a
        // wrong verifier the client must go through authorize again.
        m_codes.erase(pending);
        // Repeats the S256 transformation on the verifier. Both encoding flags matter: the
        // standard alphabet or a trailing "=" would make a correct verifier differ from its
        // challenge.
        const QString expected = QString::fromLatin1(
            QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        if (verifier.isEmpty() || expected != challenge)
            return sendJSON(
                response, 400,
                authError(QStringLiteral("invalid_grant"),
                          QStringLiteral("code challenge does not match previously saved code verifier")));
        return sendJSON(response, 200, issueTokens(nextSessionIdentifier(), overrides));
    }
    if (grantType == QLatin1String("refresh_token")) {
        // Entries are keyed by digest, so the presented token is hashed before the lookup.
        const auto refresh =
            m_refreshTokens.find(tokenDigest(body.value(QStringLiteral("refresh_token")).toString()));
        if (refresh == m_refreshTokens.end() || refresh->second.used ||
            m_revokedSessions.count(refresh->second.sessionIdentifier))
            return sendJSON(response, 400,
                            authError(QStringLiteral("invalid_grant"),
                                      QStringLiteral("Invalid Refresh Token: Already Used or Not Found")));
        // The entry is marked and kept, so a second use of the same token fails the check above.
        // The session identifier is passed on, which ties the new tokens to the session that
        // logout revokes.
        refresh->second.used = true;
        return sendJSON(response, 200, issueTokens(refresh->second.sessionIdentifier, overrides));
    }
    sendJSON(response, 400,
             authError(QStringLiteral("unsupported_grant_type"), QStringLiteral("Unsupported grant type")));
}

void DevBackendServer::handleLogout(const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(m_mutex);
    record(QStringLiteral("logout"), request);
    if (!hasValidAPIKey(request))
        return sendJSON(response, 401, {{QStringLiteral("message"), QStringLiteral("Invalid API key")}});
    // A scripted reply returns before the revocation below, so the session stays active.
    if (auto reply = takeReply(QStringLiteral("logout"))) {
        lock.unlock();
        sleepMilliseconds(reply->value(QStringLiteral("delayMs")).toInteger());
        return sendScripted(response, *reply);
    }
    const auto session = bearerSession(request);
    if (!session)
        return sendJSON(response, 401, {{QStringLiteral("message"), QStringLiteral("Invalid JWT")}});
    // Only the session identifier is recorded; its refresh tokens stay in their map, and
    // handleToken refuses them by consulting this set.
    m_revokedSessions.insert(*session);
    saveSessions();
    response.status = 204;
}
