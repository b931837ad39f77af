/*
 * Builds the Error values for failed transfers, each with an English description and a Korean
 * sentence. of() takes code and text from the reply and puts the sentence koreanFailure() picks in
 * front of that text. timeout() and cut() need no reply: they borrow Qt's codes under the same
 * domain.
 */
#include "backend/NetworkReplyError.h"

#include <QNetworkReply>

namespace {

QString koreanFailure(QNetworkReply::NetworkError code) {
    switch (code) {
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("서버가 연결을 끊었어요");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return QStringLiteral("서버에 연결하는 데 너무 오래 걸렸어요");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("서버와 안전하게 연결하지 못했어요");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("프록시가 인증을 요구해요");
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
        return QStringLiteral("서버에 연결하지 못했어요");
    // Codes not listed above, such as OperationCanceledError after an abort, get this general
    // sentence.
    default:
        return QStringLiteral("네트워크 오류가 생겼어요");
    }
}

} // namespace

namespace NetworkReplyError {

Error of(const QNetworkReply& reply) {
    const QString description = reply.errorString();
    return {domain, static_cast<int>(reply.error()), description,
            koreanFailure(reply.error()) + QStringLiteral(" (") + description + u')'};
}

// A reply aborted for its time limit reports OperationCanceledError, so the timeout code is set
// here instead of being read from the reply.
Error timeout() {
    return {domain, QNetworkReply::TimeoutError, QStringLiteral("The request timed out."),
            QStringLiteral("요청이 제시간에 끝나지 않았어요.")};
}

Error cut() {
    return {domain, QNetworkReply::RemoteHostClosedError,
            QStringLiteral("The connection closed before the answer was complete."),
            QStringLiteral("답변이 끝나기 전에 연결이 끊겼어요.")};
}

} // namespace NetworkReplyError
