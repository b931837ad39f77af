// The sign-in manager's requests to the backend's authentication service, and the PKCE values.
#include "backend/SupabaseAuthManager.h"

#include "backend/NetworkReplyHandle.h"
#include "backend/SupabaseAuthError.h"
#include "backend/SupabaseTokenResponse.h"
#include "platform/SecureRandom.h"
#include "shared/Language.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QUrlQuery>

namespace {

constexpr qsizetype codeVerifierByteCount = 64;

QString base64URL(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString textOrEmpty(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    return decoder.hasError() ? QString() : text;
}

Error transportError(const QNetworkReply& reply) {
    return {QStringLiteral("QNetworkReply"), static_cast<int>(reply.error()), reply.errorString()};
}

// Aborts the reply when the time-out falls due on the clock.
struct ReplyDeadline {
    ReplyDeadline(Clock& clock, Clock::Duration timeout, const QPointer<QNetworkReply>& reply)
        : clock(clock)
        , expired(std::make_shared<bool>(false)) {
        timer = clock.schedule(timeout, reply.data(), [reply, expired = expired] {
            *expired = true;
            if (reply)
                reply->abort();
        });
    }
    void cancel() { clock.cancel(timer); }

    Clock& clock;
    std::shared_ptr<bool> expired;
    Clock::TimerId timer = 0;
};

} // namespace

std::optional<QString> SupabaseAuthManager::makeCodeVerifier() {
    const auto bytes = SecureRandom::bytes(codeVerifierByteCount);
    if (!bytes)
        return std::nullopt;
    return base64URL(*bytes);
}

QString SupabaseAuthManager::makeCodeChallenge(const QString& verifier) {
    return base64URL(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QUrl SupabaseAuthManager::authorizeURL(const QString& codeChallenge) const {
    QUrl url = m_backend.endpoint(QStringLiteral("auth/v1/authorize"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("provider"), QStringLiteral("google"));
    query.addQueryItem(QStringLiteral("redirect_to"), redirectAddress);
    query.addQueryItem(QStringLiteral("code_challenge"), codeChallenge);
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("s256"));
    url.setQuery(query);
    return url;
}

QCoro::Task<Result<SupabaseSession>> SupabaseAuthManager::requestToken(QString grantType, QJsonObject body) {
    if (!m_backend.isAcceptable())
        co_return insecureBackendError();
    QPointer<SupabaseAuthManager> self(this);
    QUrl url = m_backend.endpoint(QStringLiteral("auth/v1/token"));
    url.setQuery(QUrlQuery{{QStringLiteral("grant_type"), grantType}});
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("apikey", m_backend.anonymousKey.toUtf8());

    NetworkReplyHandle reply(m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    ReplyDeadline deadline(m_clock, authRequestTimeout, reply.pointer());
    co_await reply.finished();
    if (!self || !reply.get())
        co_return Error::cancellation();
    deadline.cancel();
    if (*deadline.expired)
        co_return timeoutError();
    QNetworkReply& finished = *reply.get();
    const QVariant status = finished.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (finished.error() != QNetworkReply::NoError)
            co_return transportError(finished);
        co_return SupabaseAuthError::unexpectedResponse(0, textOrEmpty(finished.readAll()))
            .toError(m_userDefaults);
    }
    const QByteArray data = finished.readAll();
    if (status.toInt() != 200)
        co_return SupabaseAuthError::unexpectedResponse(status.toInt(), textOrEmpty(data))
            .toError(m_userDefaults);
    if (finished.error() != QNetworkReply::NoError)
        co_return transportError(finished);
    const auto decoded = SupabaseTokenResponse::decode(data);
    // The expiry must be one the stored session can be read back with.
    if (!decoded || !decoded->session(now()).hasStorableExpiration())
        co_return Error{
            QStringLiteral("SupabaseTokenResponse"), -1,
            localized(m_userDefaults, QStringLiteral("로그인 응답의 형식이 올바르지 않아 읽을 수 없어요"),
                      QStringLiteral("The sign-in response couldn’t be read because it isn’t in the "
                                     "correct format"))};
    co_return decoded->session(now());
}

QCoro::Task<> SupabaseAuthManager::sendLogout(QString accessToken) {
    QPointer<SupabaseAuthManager> self(this);
    QNetworkRequest request(m_backend.endpoint(QStringLiteral("auth/v1/logout")));
    request.setRawHeader("apikey", m_backend.anonymousKey.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    NetworkReplyHandle reply(m_network->post(request, QByteArray()));
    ReplyDeadline deadline(m_clock, authRequestTimeout, reply.pointer());
    // Whatever the answer, the local session is cleared next.
    co_await reply.finished();
    if (self)
        deadline.cancel();
}
