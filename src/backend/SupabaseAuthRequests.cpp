// The sign-in manager's requests to the backend's authentication service, and the PKCE values.
#include "backend/SupabaseAuthManager.h"

#include "backend/HttpErrorDetail.h"
#include "backend/HttpExchange.h"
#include "backend/HttpExchangeTimeouts.h"
#include "backend/SupabaseAuthError.h"
#include "backend/SupabaseTokenResponse.h"
#include "platform/SecureRandom.h"
#include "shared/Language.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QPointer>
#include <QUrlQuery>

namespace {

constexpr qsizetype codeVerifierByteCount = 64;

QString base64URL(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A token reply is a small document; one this long is not one.
constexpr qsizetype maximumTokenReplyLength = 1024 * 1024;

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
    const HttpExchange::Holder holder{
        new HttpExchange({"POST",
                          url,
                          {{"Content-Type", "application/json"}, {"apikey", m_backend.anonymousKey.toUtf8()}},
                          QJsonDocument(body).toJson(QJsonDocument::Compact)},
                         nullptr, this)};
    const QPointer<HttpExchange>& exchange = holder.exchange;
    const HttpExchangeTimeouts deadline(m_clock, *exchange, timeoutError(), authRequestTimeout);

    co_await exchange->head();
    if (!self || !exchange)
        co_return Error::cancellation();
    if (!exchange->hasHead())
        co_return failedExchangeError(*exchange);
    const int status = exchange->statusCode();
    if (status != 200) {
        const QByteArray errorBody = co_await exchange->body(HttpErrorDetail::maximumBodyRead);
        if (!self || !exchange)
            co_return Error::cancellation();
        co_return SupabaseAuthError::unexpectedResponse(
            status, HttpErrorDetail::describe(status, errorBody, exchange->headerValue("Content-Type"),
                                              exchange->reasonPhrase()))
            .toError(m_userDefaults);
    }
    bool isTooLong = false;
    const QByteArray data = co_await exchange->body(maximumTokenReplyLength, &isTooLong);
    if (!self || !exchange)
        co_return Error::cancellation();
    if (const std::optional<Error> failure = exchange->failure(); failure && !isTooLong)
        co_return failedExchangeError(*exchange);
    const auto decoded = isTooLong ? std::nullopt : SupabaseTokenResponse::decode(data);
    // The expiry must be one the stored session can be read back with.
    if (!decoded || !decoded->session(now()).hasStorableExpiration())
        co_return Error{
            QStringLiteral("SupabaseTokenResponse"), -1,
            localized(m_userDefaults, QStringLiteral("로그인 응답의 형식이 올바르지 않아 읽을 수 없어요"),
                      QStringLiteral("The sign-in response couldn’t be read because it isn’t in the "
                                     "correct format"))};
    co_return decoded->session(now());
}

Error SupabaseAuthManager::failedExchangeError(const HttpExchange& exchange) const {
    const Error failure = exchange.failure().value_or(HttpExchange::cutError());
    if (failure.domain == HttpExchange::errorDomain && failure.code == HttpExchange::malformedResponse)
        return SupabaseAuthError::unexpectedResponse(0, {QStringLiteral("the answer is not an HTTP response"),
                                                         QStringLiteral("HTTP 응답이 아닌 답이 왔어요")})
            .toError(m_userDefaults);
    // Time-outs and transport failures, in the interface language.
    return {failure.domain, failure.code, failure.localizedDescription(isInterfaceKorean(m_userDefaults))};
}

QCoro::Task<> SupabaseAuthManager::sendLogout(QString accessToken) {
    QPointer<SupabaseAuthManager> self(this);
    const HttpExchange::Holder holder{new HttpExchange(
        {"POST",
         m_backend.endpoint(QStringLiteral("auth/v1/logout")),
         {{"apikey", m_backend.anonymousKey.toUtf8()}, {"Authorization", "Bearer " + accessToken.toUtf8()}},
         {}},
        nullptr, this)};
    const HttpExchangeTimeouts deadline(m_clock, *holder.exchange, timeoutError(), authRequestTimeout);
    // Whatever the answer, the local session is cleared next.
    co_await holder.exchange->head();
}
