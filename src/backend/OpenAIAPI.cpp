#include "backend/OpenAIAPI.h"

#include "backend/AccessTokenProvider.h"
#include "backend/ChatCompletionStream.h"
#include "backend/ChatRequestError.h"
#include "backend/HttpErrorDetail.h"
#include "backend/NetworkReplyError.h"
#include "backend/NetworkReplyHandle.h"
#include "backend/NetworkReplyTimeouts.h"
#include "backend/ResponseLineReader.h"
#include "backend/SupabaseAuthManager.h"
#include "backend/TextUpdateThrottle.h"
#include "shared/Log.h"
#include "shared/SystemClock.h"
#include "shared/Task.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString domain = QStringLiteral("OpenAIAPI");
constexpr int overlongLineCode = -3;
// Characters of the request body written between two looks at the clock.
constexpr qsizetype bodyStepLength = 256 * 1024;

// A large event parsed beside the interface; an object, or nothing where the text is not one.
QJsonObject parseLargeEvent(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object();
}

// Cancelling the call's token aborts its reply.
class AbortOnCancel {
public:
    AbortOnCancel(CancellationToken token, QPointer<QNetworkReply> reply)
        : m_token(std::move(token)) {
        m_callback = m_token.onCancel([reply = std::move(reply)] {
            if (reply)
                reply->abort();
        });
    }
    ~AbortOnCancel() { m_token.removeCallback(m_callback); }
    AbortOnCancel(const AbortOnCancel&) = delete;
    AbortOnCancel& operator=(const AbortOnCancel&) = delete;

private:
    CancellationToken m_token;
    CancellationToken::CallbackId m_callback = 0;
};

// The answer being read: its events, the text handed on, and the time spent since the last turn of the
// event loop.
class AnswerReader {
public:
    AnswerReader(const QString& model, std::function<void(const QString&)> onTextChunk, QObject* context)
        : stream(model)
        , lines(OpenAIAPI::maximumEventLineLength)
        , m_updates(std::move(onTextChunk), context) {
        m_slice.start();
    }

    // One update for everything read since the last one, and at most one a frame: a burst of events
    // costs the receiver one layout of the newest text.
    void deliver() {
        if (stream.text().size() == m_offeredLength)
            return;
        m_offeredLength = stream.text().size();
        m_updates.offer(stream.text());
    }
    // What arrived before the end stays with the caller.
    void flush() {
        deliver();
        m_updates.flush();
    }
    bool isSliceSpent() const { return m_slice.elapsed() >= OpenAIAPI::readSliceMilliseconds; }
    void restartSlice() { m_slice.restart(); }

    ChatCompletionStream stream;
    ResponseLineReader lines;

private:
    TextUpdateThrottle m_updates;
    qsizetype m_offeredLength = 0;
    QElapsedTimer m_slice;
};

// Why a reply ended in an error: its time limit, a transfer that broke off once the answer had begun, or
// what the network said.
Error transferFailure(const QNetworkReply& reply, const NetworkReplyTimeouts& timeouts, bool hasAnswerBegun) {
    if (timeouts.hasFired())
        return NetworkReplyError::timeout();
    if (hasAnswerBegun)
        return NetworkReplyError::cut();
    return NetworkReplyError::of(reply);
}

// Qt can end a reply whose connection closed early without an error: a body of announced length must
// have arrived whole. A body Qt decompressed is not of its announced length.
bool isShortOfItsLength(const QNetworkReply& reply, qint64 bodyLength) {
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    const bool isDecompressed = !encoding.isEmpty() && encoding != "identity";
    return length.isValid() && !isDecompressed && bodyLength < length.toLongLong();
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
    return {domain, -1, QStringLiteral("Invalid HTTP response"),
            QStringLiteral("서버의 답이 올바른 HTTP 응답이 아니에요 (Invalid HTTP response)")};
}

Error OpenAIAPI::overlongLineError() {
    const QString limit = QString::number(maximumEventLineLength / (1024 * 1024));
    return {domain, overlongLineCode,
            QStringLiteral("The server sent a line of more than %1 MB without a line break, so the answer "
                           "stops there.")
                .arg(limit),
            QStringLiteral("서버가 줄바꿈 없이 %1MB가 넘는 줄을 보내서 답변을 거기서 멈췄어요.").arg(limit)};
}

Error OpenAIAPI::streamCutError() {
    return NetworkReplyError::cut();
}

bool OpenAIAPI::isOverlongLineError(const Error& error) {
    return error.domain == domain && error.code == overlongLineCode;
}

Error OpenAIAPI::apiError(int status, const QByteArray& body, const QByteArray& contentType,
                          const QString& reasonPhrase) {
    const HttpErrorDetail::Text detail = HttpErrorDetail::describe(status, body, contentType, reasonPhrase);
    const QString code = QString::number(status);
    return {domain, status, QStringLiteral("API Error (") + code + QStringLiteral("): ") + detail.english,
            QStringLiteral("서버가 오류로 답했어요 (") + code + QStringLiteral("): ") + detail.korean};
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
    NetworkReplyHandle::askUncompressed(request);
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
        co_return Error{domain, -2, QStringLiteral("The backend address is not secure (https is required)"),
                        QStringLiteral("백엔드 주소가 안전하지 않아요 (https가 필요해요)")};

    Result<QString> accessToken = co_await m_accessTokens->accessToken();
    if (!self || cancellation.isCancelled())
        co_return Error::cancellation();
    if (!accessToken)
        co_return accessToken.error();

    // A history of very long answers makes a long body: written in slices between turns of the event loop.
    ChatRequestBody writer(images, history, prompt, reasoningEffort, modelInUse, kind);
    QElapsedTimer slice;
    slice.start();
    while (!writer.step(bodyStepLength)) {
        if (slice.elapsed() < readSliceMilliseconds)
            continue;
        co_await yieldOnce();
        if (!self || cancellation.isCancelled())
            co_return Error::cancellation();
        slice.restart();
    }
    const QByteArray body = writer.takeJSON();
    Log::line(QStringLiteral("🌐 Chat streaming request: ") +
              QString::asprintf("%.1f", static_cast<double>(body.size()) / 1048576.0) +
              QStringLiteral("MB, ") + QString::number(images.size()) + QStringLiteral(" image(s)"));

    Result<ChatCompletionResult> result =
        co_await sendChatRequest(*accessToken, body, modelInUse, onTextChunk, cancellation);
    if (!self)
        co_return Error::cancellation();
    // A token the server refused before its time (revoked, or expired early): renew it and try once more.
    if (!result && ChatRequestError::isNotSignedIn(result.error())) {
        const QString refused = *accessToken;
        accessToken = co_await m_accessTokens->renewRejectedAccessToken(refused);
        if (!self || cancellation.isCancelled())
            co_return Error::cancellation();
        if (!accessToken)
            co_return accessToken.error();
        result = co_await sendChatRequest(*accessToken, body, modelInUse, onTextChunk, cancellation);
        if (!self)
            co_return Error::cancellation();
        // Refused again, fresh as it is: the backend no longer takes this session.
        if (!result && ChatRequestError::isNotSignedIn(result.error())) {
            m_accessTokens->renewedAccessTokenRefused(*accessToken);
            co_return ChatRequestError::sessionExpired();
        }
    }
    if (result)
        result->durationInSeconds = toSeconds(m_clock->now() - start);
    co_return result;
}

QCoro::Task<Result<ChatCompletionResult>>
OpenAIAPI::sendChatRequest(QString accessToken, QByteArray body, QString modelInUse,
                           std::function<void(const QString&)> onTextChunk, CancellationToken cancellation) {
    QPointer<OpenAIAPI> self(this);
    const NetworkReplyHandle reply(m_session->post(makeChatRequest(accessToken), body));
    // Qt starts sending through a queued call: started now, the question does not wait for the
    // interface thread's next turn, which may repaint first.
    QCoreApplication::sendPostedEvents(reply.get(), QEvent::MetaCall);
    const AbortOnCancel abortOnCancel(cancellation, reply.pointer());
    const NetworkReplyTimeouts timeouts(*m_clock, reply.get(), resourceTimeout, requestTimeout);
    // Asked after every suspension: we or the reply went away, or the caller cancelled meanwhile.
    const auto hasEnded = [&] { return !self || !reply.get() || cancellation.isCancelled(); };

    co_await reply.head();
    if (hasEnded())
        co_return Error::cancellation();
    const QVariant statusAttribute = reply.get()->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        if (reply.get()->error() != QNetworkReply::NoError)
            co_return transferFailure(*reply.get(), timeouts, false);
        co_return invalidHTTPResponseError();
    }

    const int status = statusAttribute.toInt();
    if (status == 401)
        co_return ChatRequestError::notSignedIn();
    if (status < 200 || status > 299) {
        // Only the start of an error body is read: the rest is left in the network, and the reply ends.
        const QByteArray errorBody = co_await reply.body(HttpErrorDetail::maximumBodyRead);
        if (hasEnded())
            co_return Error::cancellation();
        co_return apiError(status, errorBody, reply.get()->rawHeader("Content-Type"),
                           reply.get()->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    }

    AnswerReader reader(modelInUse, std::move(onTextChunk), this);
    // A long burst is read in slices: what was read is handed on and the interface goes on drawing in
    // between. False when the request ended meanwhile.
    const auto endSlice = [&]() -> QCoro::Task<bool> {
        reader.deliver();
        co_await yieldOnce();
        reader.restartSlice();
        co_return !hasEnded();
    };
    bool hasBodyEnded = false;
    qint64 bodyLength = 0;
    while (!reader.stream.isDone()) {
        QNetworkReply* current = reply.get();
        // An aborted reply is closed: nothing more to read.
        QByteArray bytes =
            current->isReadable() ? current->read(NetworkReplyHandle::readAheadLength) : QByteArray();
        if (bytes.isEmpty()) {
            if (!current->isFinished()) {
                reader.deliver();
                co_await reply.activity();
                if (!self || !reply.get())
                    co_return Error::cancellation();
                reader.restartSlice();
                continue;
            }
            // Qt tells a transfer that broke off (its chunked end or its announced length not reached) by
            // an error; one the server ended as it framed it is done, whatever the last events said.
            if (current->error() != QNetworkReply::NoError) {
                if (cancellation.isCancelled())
                    co_return Error::cancellation();
                reader.flush();
                co_return transferFailure(*current, timeouts, true);
            }
            if (hasBodyEnded)
                break;
            if (isShortOfItsLength(*current, bodyLength)) {
                reader.flush();
                co_return streamCutError();
            }
            // The last line of a body needs no terminator; but an event that breaks off inside it is a cut
            // transfer, which Qt does not always report as one.
            hasBodyEnded = true;
            const std::optional<QByteArray> last = reader.lines.finish();
            if (last && ChatCompletionStream::isBrokenOffEvent(*last)) {
                reader.flush();
                co_return streamCutError();
            }
            bytes = last.value_or(QByteArray()) + '\n';
        } else {
            bodyLength += bytes.size();
        }
        reader.lines.append(bytes);
        while (!reader.stream.isDone()) {
            const std::optional<QByteArray> line = reader.lines.nextLine();
            if (!line)
                break;
            const QByteArrayView payload = ChatCompletionStream::largeEventPayload(*line);
            if (payload.isEmpty()) {
                reader.stream.consumeLine(*line);
            } else {
                // A large event is parsed on another thread while the interface goes on drawing what
                // came before it; the future is named, as GCC 12 mishandles a temporary held across
                // the suspension.
                reader.deliver();
                QFuture<QJsonObject> parsing = QtConcurrent::run(&parseLargeEvent, payload.toByteArray());
                const QJsonObject event = co_await parsing;
                if (hasEnded())
                    co_return Error::cancellation();
                // Taking its text out, and handing it on, are each on a turn of their own.
                if (!event.isEmpty()) {
                    reader.stream.consumeEvent(event);
                    co_await yieldOnce();
                    if (hasEnded())
                        co_return Error::cancellation();
                    reader.deliver();
                }
                reader.restartSlice();
            }
            if (reader.isSliceSpent() && !co_await endSlice())
                co_return Error::cancellation();
        }
        if (reader.lines.isOverlong()) {
            reader.flush();
            co_return overlongLineError();
        }
        if (reader.isSliceSpent() && !co_await endSlice())
            co_return Error::cancellation();
    }

    reader.flush();
    std::optional<QString> conversationIdentifier;
    if (reply.get()->hasRawHeader("x-conversation-id"))
        conversationIdentifier = QString::fromUtf8(reply.get()->rawHeader("x-conversation-id"));
    co_return ChatCompletionResult{reader.stream.text(), 0, conversationIdentifier};
}
