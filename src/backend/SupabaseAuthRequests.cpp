// The sign-in manager's requests to the backend's authentication service, and the PKCE values.
#include "backend/SupabaseAuthManager.h"

#include "backend/HttpErrorDetail.h"
#include "backend/NetworkReplyError.h"
#include "backend/NetworkReplyHandle.h"
#include "backend/NetworkReplyTimeouts.h"
#include "backend/SupabaseAuthError.h"
#include "backend/SupabaseTokenResponse.h"
#include "platform/SecureRandom.h"
#include "shared/Language.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

namespace {

// At six bits a character, 64 bytes give 86 characters, inside the 43 to 128 that PKCE allows for
// a verifier.
constexpr qsizetype codeVerifierByteCount = 64;

// The URL alphabet has "-" and "_" where plain base64 has "+" and "/", and the "=" padding is
// dropped, so the text fits into a query without escaping. A 32-byte digest, for instance, gives
// 43 characters instead of 44.
QString base64URL(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A token reply is a small document; one this long is not one.
constexpr qsizetype maximumTokenReplyLength = 1024 * 1024;

} // namespace

std::optional<QString> SupabaseAuthManager::makeCodeVerifier() {
    const auto bytes = SecureRandom::bytes(codeVerifierByteCount);
    // There is no fallback to a weaker generator: without secure bytes there is no verifier, and
    // the caller has to give up the sign-in.
    if (!bytes)
        return std::nullopt;
    return base64URL(*bytes);
}

QString SupabaseAuthManager::makeCodeChallenge(const QString& verifier) {
    // The hash runs over the verifier's text, not over the random bytes behind it, because the
    // text is what the backend receives at the exchange and hashes for its comparison.
    return base64URL(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

// Puts only the challenge into the address. The verifier it was made from has to be kept by the
// caller until the code is exchanged, since it can't be recovered from the hash.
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

// Posts the body as JSON, with the grant type in the query, and turns the reply into a session
// without storing it; runRefresh, for one, decides afterwards whether the result still applies.
// The parameters are taken by value because the coroutine outlives the call that started it.
QCoro::Task<Result<SupabaseSession>> SupabaseAuthManager::requestToken(QString grantType, QJsonObject body) {
    // Checked before anything is built, so neither the key nor the tokens in the body go to a
    // backend with unacceptable settings.
    if (!m_backend.isAcceptable())
        co_return insecureBackendError();
    QPointer<SupabaseAuthManager> self(this);
    QUrl url = m_backend.endpoint(QStringLiteral("auth/v1/token"));
    url.setQuery(QUrlQuery{{QStringLiteral("grant_type"), grantType}});
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("apikey", m_backend.anonymousKey.toUtf8());
    NetworkReplyHandle::askUncompressed(request);
    const NetworkReplyHandle reply(
        m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    // Declared after the reply, so it is destroyed first, while the reply handle it watches still
    // exists.
    const NetworkReplyTimeouts deadline(m_clock, reply.get(), authRequestTimeout);

    co_await reply.head();
    // The manager or the reply can be gone after any suspension, so both are checked after each
    // co_await before a member or the reply is touched.
    if (!self || !reply.get())
        co_return Error::cancellation();
    const QVariant statusAttribute = reply.get()->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status there was no HTTP answer: either the request failed or timed out, or
    // something else replied. The latter is reported with status 0, which lies outside the 400 to
    // 499 that make runRefresh drop the session.
    if (!statusAttribute.isValid()) {
        if (reply.get()->error() != QNetworkReply::NoError || deadline.hasFired())
            co_return failedReplyError(*reply.get(), deadline.hasFired());
        co_return SupabaseAuthError::unexpectedResponse(0,
                                                        {QStringLiteral("the answer is not an HTTP response"),
                                                         QStringLiteral("HTTP 응답이 아닌 답이 왔어요")})
            .toError(m_userDefaults);
    }
    const int status = statusAttribute.toInt();
    // Only 200 counts as success. The status travels inside the error because runRefresh acts on
    // it: a 400 ends the session, while a 503 keeps it for a later attempt.
    if (status != 200) {
        // Only the start of an error body is read: the rest is left in the network, and the reply ends.
        const QByteArray errorBody = co_await reply.body(HttpErrorDetail::maximumBodyRead);
        if (!self || !reply.get())
            co_return Error::cancellation();
        co_return SupabaseAuthError::unexpectedResponse(
            status, HttpErrorDetail::describe(
                        status, errorBody, reply.get()->rawHeader("Content-Type"),
                        reply.get()->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()))
            .toError(m_userDefaults);
    }
    bool isTooLong = false;
    const QByteArray data = co_await reply.body(maximumTokenReplyLength, &isTooLong);
    if (!self || !reply.get())
        co_return Error::cancellation();
    // A connection can break after the 200 has arrived, so the error is checked again once the
    // body is read. A reply over the length limit skips this and ends in the format error below,
    // whatever the network reports.
    if (!isTooLong && reply.get()->error() != QNetworkReply::NoError)
        co_return failedReplyError(*reply.get(), deadline.hasFired());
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

// The time limit takes precedence over whatever error the reply carries. Otherwise domain and code
// are passed on unchanged and only the text is put into the interface language.
Error SupabaseAuthManager::failedReplyError(const QNetworkReply& reply, bool timedOut) const {
    if (timedOut)
        return timeoutError();
    // Transport failures, in the interface language.
    const Error failure = NetworkReplyError::of(reply);
    return {failure.domain, failure.code, failure.localizedDescription(isInterfaceKorean(m_userDefaults))};
}

// The token is passed by value, so it stays intact even if the session is cleared while the
// request runs. No member is used after the wait, which is why there is no QPointer as in
// requestToken.
QCoro::Task<> SupabaseAuthManager::sendLogout(QString accessToken) {
    QNetworkRequest request(m_backend.endpoint(QStringLiteral("auth/v1/logout")));
    request.setRawHeader("apikey", m_backend.anonymousKey.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    NetworkReplyHandle::askUncompressed(request);
    const NetworkReplyHandle reply(m_network->post(request, QByteArray()));
    const NetworkReplyTimeouts deadline(m_clock, reply.get(), authRequestTimeout);
    // Whatever the answer, the local session is cleared next.
    co_await reply.finished();
}
