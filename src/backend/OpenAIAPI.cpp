#include "backend/OpenAIAPI.h"

#include "backend/ChatCompletionStream.h"
#include "backend/ChatRequestError.h"
#include "backend/NetworkReplyHandle.h"
#include "backend/ResponseLineReader.h"
#include "backend/SupabaseAuthManager.h"
#include "backend/TextUpdateThrottle.h"
#include "shared/Log.h"
#include "shared/SystemClock.h"
#include "shared/Task.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QCoreApplication>
#include <QPointer>

namespace {

const QString domain = QStringLiteral("OpenAIAPI");
// The longest stretch of event reading between two turns of the event loop.
constexpr qint64 readSliceMilliseconds = 8;

QString joinedLines(const QByteArray& body) {
    ResponseLineReader reader;
    reader.append(body);
    QStringList lines;
    while (auto line = reader.finish())
        lines.append(QString::fromUtf8(*line));
    return lines.join(u'\n');
}

// The idle (nothing sent or received for the request time-out) and overall (resource time-out) limits of
// one request; either aborts the reply. Kept out of the coroutine: GCC 12 miscompiles lambdas with
// captures inside coroutines.
class ChatTimeouts {
public:
    static std::shared_ptr<ChatTimeouts> start(Clock& clock, const QPointer<QNetworkReply>& reply) {
        auto timeouts = std::make_shared<ChatTimeouts>(reply);
        timeouts->m_overall = clock.schedule(OpenAIAPI::resourceTimeout, reply.data(), timeouts->expiry());
        timeouts->restartIdle(clock);
        QObject::connect(reply.data(), &QNetworkReply::uploadProgress, reply.data(),
                         [weak = std::weak_ptr<ChatTimeouts>(timeouts), &clock](qint64, qint64) {
                             if (const auto held = weak.lock())
                                 held->restartIdle(clock);
                         });
        return timeouts;
    }

    explicit ChatTimeouts(QPointer<QNetworkReply> reply)
        : m_reply(std::move(reply)) {}

    bool hasFired() const { return *m_fired; }

    void restartIdle(Clock& clock) {
        if (*m_fired || !m_reply)
            return;
        clock.cancel(m_idle);
        m_idle = clock.schedule(OpenAIAPI::requestTimeout, m_reply.data(), expiry());
    }

    void cancel(Clock& clock) {
        clock.cancel(m_idle);
        clock.cancel(m_overall);
    }

private:
    std::function<void()> expiry() const {
        return [reply = m_reply, fired = m_fired] {
            *fired = true;
            if (reply)
                reply->abort();
        };
    }

    QPointer<QNetworkReply> m_reply;
    std::shared_ptr<bool> m_fired = std::make_shared<bool>(false);
    Clock::TimerId m_idle = 0;
    Clock::TimerId m_overall = 0;
};

// A body that ended without "[DONE]" was ended by the server when nothing says otherwise. Qt can finish
// a reply whose connection closed in the middle of a chunked body without an error, so an event stream
// sent in chunks counts as complete only once an event gave the reason the answer ended; a body of
// announced length must have arrived whole.
bool wasCutShort(const QNetworkReply& reply, const ChatCompletionStream& stream, qint64 bytesRead) {
    const bool isChunked = reply.rawHeader("Transfer-Encoding").toLower().contains("chunked");
    const bool isEventStream = reply.header(QNetworkRequest::ContentTypeHeader)
                                   .toString()
                                   .startsWith(QLatin1String("text/event-stream"));
    if (isChunked && isEventStream && !stream.hasFinishReason())
        return true;
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    const bool isDecompressed =
        reply.hasRawHeader("Content-Encoding") && reply.rawHeader("Content-Encoding").toLower() != "identity";
    return !isChunked && length.isValid() && !isDecompressed && bytesRead < length.toLongLong();
}

} // namespace

OpenAIAPI::OpenAIAPI(QString model, QObject* parent)
    : OpenAIAPI(
          std::move(model),
          Dependencies{BackendConfiguration::fromBuildSettings(), &SupabaseAuthManager::shared(), nullptr},
          std::make_unique<SystemClock>(), parent) {}

OpenAIAPI::OpenAIAPI(QString model, Dependencies dependencies, QObject* parent)
    : OpenAIAPI(std::move(model), std::move(dependencies), nullptr, parent) {}

OpenAIAPI::OpenAIAPI(QString model, Dependencies dependencies, std::unique_ptr<Clock> ownedClock,
                     QObject* parent)
    : QObject(parent)
    , m_ownedClock(std::move(ownedClock))
    , m_backend(std::move(dependencies.backend))
    , m_apiURL(m_backend.endpoint(QStringLiteral("functions/v1/chat")))
    , m_model(std::move(model))
    , m_session(new QNetworkAccessManager(this))
    , m_accessTokens(dependencies.accessTokens)
    , m_clock(dependencies.clock ? dependencies.clock : m_ownedClock.get()) {
    // A redirect would carry the token and the screenshot to wherever it points.
    m_session->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    if (!m_backend.isAcceptable())
        Log::line(QStringLiteral(
            "⚠️ Backend address refused: tokens travel only over https, or http to this machine"));
    warmUpConnection();
}

OpenAIAPI::~OpenAIAPI() = default;

Error OpenAIAPI::invalidHTTPResponseError() {
    return {domain, -1, QStringLiteral("Invalid HTTP response")};
}

Error OpenAIAPI::streamCutError() {
    return {QStringLiteral("QNetworkReply"), QNetworkReply::RemoteHostClosedError,
            QStringLiteral("The connection closed before the answer was complete.")};
}

QString OpenAIAPI::apiErrorDescription(int status, const QString& body, const QString& reasonPhrase) {
    QString shown = body;
    if (shown.size() > maximumErrorBodyLength)
        shown = shown.left(maximumErrorBodyLength) + QStringLiteral("…");
    if (shown.trimmed().isEmpty())
        shown = reasonPhrase.isEmpty() ? QStringLiteral("(no details from the server)") : reasonPhrase;
    return QStringLiteral("API Error (") + QString::number(status) + QStringLiteral("): ") + shown;
}

void OpenAIAPI::warmUpConnection() {
    if (!m_backend.isAcceptable())
        return;
    QNetworkRequest request(m_apiURL);
    request.setTransferTimeout(warmUpTimeoutMilliseconds);
    QNetworkReply* reply = m_session->head(request);
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

QNetworkRequest OpenAIAPI::makeChatRequest(const QString& accessToken) const {
    // The time-outs run on the injected clock (see sendChatRequest).
    QNetworkRequest request(m_apiURL);
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    request.setRawHeader("apikey", m_backend.anonymousKey.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The client's session keeps no cookies.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}

QCoro::Task<Result<ChatCompletionResult>>
OpenAIAPI::streamChatCompletion(QList<ChatImage> images, QList<ChatHistoryPair> history, QString prompt,
                                QString reasoningEffort, std::optional<QString> modelName,
                                ChatRequestKind kind, std::function<void(const QString&)> onTextChunk,
                                CancellationToken cancellation) {
    QPointer<OpenAIAPI> self(this);
    const Clock::Duration start = m_clock->now();
    const QString modelInUse = modelName.value_or(model());
    if (!m_backend.isAcceptable())
        co_return Error{domain, -2, QStringLiteral("The backend address is not secure (https is required)")};

    std::optional<QString> accessToken = co_await m_accessTokens->validAccessToken();
    if (!self || cancellation.isCancelled())
        co_return Error::cancellation();
    if (!accessToken)
        co_return ChatRequestError::notSignedIn();

    const QByteArray body =
        QJsonDocument(ChatRequestBody::envelope(images, history, prompt, reasoningEffort, modelInUse, kind))
            .toJson(QJsonDocument::Compact);
    Log::line(QStringLiteral("🌐 Chat streaming request: ") +
              QString::asprintf("%.1f", static_cast<double>(body.size()) / 1048576.0) +
              QStringLiteral("MB, ") + QString::number(images.size()) + QStringLiteral(" image(s)"));

    Result<ChatCompletionResult> result =
        co_await sendChatRequest(*accessToken, body, modelInUse, onTextChunk, cancellation);
    if (!self)
        co_return Error::cancellation();
    // A token the server refused before its time (revoked, or expired early): renew it and try once more.
    if (!result && ChatRequestError::isNotSignedIn(result.error())) {
        accessToken = co_await m_accessTokens->renewRejectedAccessToken(*accessToken);
        if (!self || cancellation.isCancelled())
            co_return Error::cancellation();
        if (!accessToken)
            co_return ChatRequestError::notSignedIn();
        result = co_await sendChatRequest(*accessToken, body, modelInUse, onTextChunk, cancellation);
        if (!self)
            co_return Error::cancellation();
    }
    if (result)
        result->durationInSeconds = toSeconds(m_clock->now() - start);
    co_return result;
}

QCoro::Task<Result<ChatCompletionResult>>
OpenAIAPI::sendChatRequest(QString accessToken, QByteArray body, QString modelInUse,
                           std::function<void(const QString&)> onTextChunk, CancellationToken cancellation) {
    QPointer<OpenAIAPI> self(this);
    NetworkReplyHandle reply(m_session->post(makeChatRequest(accessToken), body));
    const QPointer<QNetworkReply> replyPointer = reply.pointer();
    // Qt starts sending through a queued call: started now, the question does not wait for the
    // interface thread's next turn, which may repaint first.
    QCoreApplication::sendPostedEvents(replyPointer, QEvent::MetaCall);
    const auto cancelCallback = cancellation.onCancel([replyPointer] {
        if (replyPointer)
            replyPointer->abort();
    });

    const std::shared_ptr<ChatTimeouts> timeouts = ChatTimeouts::start(*m_clock, replyPointer);
    Clock* clock = m_clock;

    const auto cleanUp = [&] {
        cancellation.removeCallback(cancelCallback);
        if (self) {
            timeouts->cancel(*clock);
        }
    };
    // A platform failure: cancelled by the caller, timed out (idle or overall), or the transport broke.
    const auto failure = [&](const QNetworkReply* failed) -> Error {
        cleanUp();
        if (cancellation.isCancelled() || !self || !failed)
            return Error::cancellation();
        if (timeouts->hasFired() || failed->error() == QNetworkReply::OperationCanceledError)
            return Error{QStringLiteral("QNetworkReply"), QNetworkReply::TimeoutError,
                         QStringLiteral("The request timed out.")};
        return Error{QStringLiteral("QNetworkReply"), static_cast<int>(failed->error()),
                     failed->errorString()};
    };

    co_await reply.activity();
    if (!self || !reply.get() || cancellation.isCancelled())
        co_return failure(reply.get());
    const QVariant statusAttribute = reply.get()->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        if (reply.get()->error() != QNetworkReply::NoError)
            co_return failure(reply.get());
        cleanUp();
        co_return invalidHTTPResponseError();
    }

    const int status = statusAttribute.toInt();
    if (status >= 300 && status <= 399) {
        // The token and the screenshot go to the configured backend only, never to where it points.
        cleanUp();
        co_return Error{domain, status,
                        QStringLiteral("API Error (") + QString::number(status) +
                            QStringLiteral("): the backend answered with a redirect, which is not followed")};
    }
    if (status < 200 || status > 299) {
        co_await reply.finished();
        if (!self || !reply.get() || cancellation.isCancelled())
            co_return failure(reply.get());
        const QString errorBody = joinedLines(reply.get()->readAll());
        const QString reasonPhrase =
            reply.get()->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        cleanUp();
        if (status == 401)
            co_return ChatRequestError::notSignedIn();
        co_return Error{domain, status, apiErrorDescription(status, errorBody, reasonPhrase)};
    }

    ChatCompletionStream stream(modelInUse);
    ResponseLineReader lines;
    qsizetype offeredLength = 0;
    qint64 bytesRead = 0;
    // One update for everything one read brought, and at most one a frame: a burst of events costs the
    // receiver one layout of the newest text.
    TextUpdateThrottle updates(onTextChunk, this);
    const auto deliver = [&] {
        if (stream.text().size() == offeredLength)
            return;
        offeredLength = stream.text().size();
        updates.offer(stream.text());
    };
    // What arrived before a failure stays with the caller.
    const auto failureKeepingText = [&](const QNetworkReply* failed) -> Error {
        Error error = failure(failed);
        if (!error.isCancellation())
            updates.flush();
        return error;
    };
    while (!stream.isDone()) {
        QNetworkReply* current = reply.get();
        const QByteArray bytes = current->readAll();
        if (!bytes.isEmpty()) {
            timeouts->restartIdle(*clock);
            bytesRead += bytes.size();
            lines.append(bytes);
            QElapsedTimer slice;
            slice.start();
            while (!stream.isDone()) {
                const auto line = lines.nextLine();
                if (!line)
                    break;
                stream.consumeLine(QString::fromUtf8(*line));
                // A long burst is read in slices, so that the interface goes on drawing in between.
                if (slice.elapsed() >= readSliceMilliseconds) {
                    deliver();
                    co_await yieldOnce();
                    if (!self || !reply.get() || cancellation.isCancelled())
                        co_return failureKeepingText(reply.get());
                    slice.restart();
                }
            }
            deliver();
            if (!self || !reply.get() || cancellation.isCancelled())
                co_return failureKeepingText(reply.get());
            continue;
        }
        if (current->isFinished()) {
            if (current->error() != QNetworkReply::NoError)
                co_return failureKeepingText(current);
            if (const auto last = lines.finish())
                stream.consumeLine(QString::fromUtf8(*last));
            deliver();
            if (!self || !reply.get() || cancellation.isCancelled())
                co_return failureKeepingText(reply.get());
            break;
        }
        co_await reply.activity();
        if (!self || !reply.get())
            co_return failureKeepingText(nullptr);
    }
    if (!self || !reply.get())
        co_return failureKeepingText(nullptr);

    cleanUp();
    updates.flush();
    QNetworkReply* finished = reply.get();
    if (!stream.isDone() && wasCutShort(*finished, stream, bytesRead))
        co_return streamCutError();
    std::optional<QString> conversationIdentifier;
    if (finished->hasRawHeader("x-conversation-id"))
        conversationIdentifier = QString::fromUtf8(finished->rawHeader("x-conversation-id"));
    co_return ChatCompletionResult{stream.text(), 0, conversationIdentifier};
}
