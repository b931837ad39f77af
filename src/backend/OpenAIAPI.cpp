#include "backend/OpenAIAPI.h"

#include "backend/AccessTokenProvider.h"
#include "backend/ChatCompletionStream.h"
#include "backend/ChatRequestError.h"
#include "backend/HttpConnectionCache.h"
#include "backend/HttpErrorDetail.h"
#include "backend/HttpExchangeTimeouts.h"
#include "backend/ResponseLineReader.h"
#include "backend/SlicedJsonParser.h"
#include "backend/SupabaseAuthManager.h"
#include "backend/TextUpdateThrottle.h"
#include "shared/Log.h"
#include "shared/SystemClock.h"
#include "shared/Task.h"

#include <QElapsedTimer>
#include <QPointer>

namespace {

const QString domain = QStringLiteral("OpenAIAPI");
constexpr int overlongLineCode = -3;
// Bytes of a large event parsed, and characters of the request body written, between two looks at the
// clock.
constexpr qsizetype parseStepLength = 256 * 1024;
constexpr qsizetype bodyStepLength = 256 * 1024;

// Cancelling the call's token aborts its exchange.
class AbortOnCancel {
public:
    AbortOnCancel(CancellationToken token, HttpExchange* exchange)
        : m_token(std::move(token)) {
        m_callback = m_token.onCancel([exchange = QPointer<HttpExchange>(exchange)] {
            if (exchange)
                exchange->abort(Error::cancellation());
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
    , m_connections(new HttpConnectionCache(this))
    , m_accessTokens(dependencies.accessTokens)
    , m_clock(dependencies.clock ? dependencies.clock : m_ownedClock.get()) {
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
    auto* exchange = new HttpExchange({"HEAD", m_apiURL, {}, {}}, m_connections, this);
    // Ended by its time-out at the latest; its answer only leaves the connection open.
    m_clock->schedule(warmUpTimeout, exchange, [exchange] { exchange->abort(HttpExchange::timeoutError()); });
    connect(exchange, &HttpExchange::progressed, exchange, [exchange] {
        while (exchange->availableBodySize() > 0)
            exchange->readBody(HttpExchange::readAheadLength);
        if (exchange->isFinished())
            exchange->deleteLater();
    });
}

HttpExchange::Request OpenAIAPI::makeChatRequest(const QString& accessToken) const {
    return {"POST",
            m_apiURL,
            {{"Authorization", "Bearer " + accessToken.toUtf8()},
             {"apikey", m_backend.anonymousKey.toUtf8()},
             {"Content-Type", "application/json"}},
            {}};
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
    HttpExchange::Request request = makeChatRequest(accessToken);
    request.body = std::move(body);
    const HttpExchange::Holder owner{new HttpExchange(std::move(request), m_connections, this)};
    const QPointer<HttpExchange>& exchange = owner.exchange;
    const AbortOnCancel abortOnCancel(cancellation, exchange.data());
    const HttpExchangeTimeouts timeouts(*m_clock, *exchange, HttpExchange::timeoutError(), resourceTimeout,
                                        requestTimeout);

    co_await exchange->head();
    if (!self || !exchange || cancellation.isCancelled())
        co_return Error::cancellation();
    if (!exchange->hasHead()) {
        const Error failure = exchange->failure().value_or(HttpExchange::cutError());
        if (failure.domain == HttpExchange::errorDomain && failure.code == HttpExchange::malformedResponse)
            co_return invalidHTTPResponseError();
        co_return failure;
    }

    const int status = exchange->statusCode();
    if (status == 401)
        co_return ChatRequestError::notSignedIn();
    if (status < 200 || status > 299) {
        // Only the start of an error body is read: a flood of it waits in the network, then goes.
        const QByteArray errorBody = co_await exchange->body(HttpErrorDetail::maximumBodyRead);
        if (!self || !exchange || cancellation.isCancelled())
            co_return Error::cancellation();
        co_return apiError(status, errorBody, exchange->headerValue("Content-Type"),
                           exchange->reasonPhrase());
    }

    AnswerReader reader(modelInUse, std::move(onTextChunk), this);
    while (!reader.stream.isDone()) {
        const QByteArray bytes = exchange->readBody(HttpExchange::readAheadLength);
        if (bytes.isEmpty()) {
            if (exchange->isFinished()) {
                if (const std::optional<Error> failure = exchange->failure()) {
                    if (!failure->isCancellation())
                        reader.flush();
                    co_return *failure;
                }
                // The server ended the body as it framed it: whatever the last events said, it is done.
                if (const auto last = reader.lines.finish())
                    reader.stream.consumeLine(*last);
                break;
            }
            reader.deliver();
            co_await exchange->activity();
            if (!self || !exchange)
                co_return Error::cancellation();
            reader.restartSlice();
            continue;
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
                // A large event is parsed in steps, with turns of the event loop between them.
                SlicedJsonParser parser(payload.toByteArray());
                while (parser.step(parseStepLength) == SlicedJsonParser::Status::working) {
                    if (!reader.isSliceSpent())
                        continue;
                    reader.deliver();
                    co_await yieldOnce();
                    if (!self || !exchange || cancellation.isCancelled())
                        co_return Error::cancellation();
                    reader.restartSlice();
                }
                // Taking its text out, and handing it on, cost as much again: each on a turn of its own.
                if (parser.status() == SlicedJsonParser::Status::done) {
                    co_await yieldOnce();
                    if (!self || !exchange || cancellation.isCancelled())
                        co_return Error::cancellation();
                    reader.stream.consumeEvent(parser.value());
                    co_await yieldOnce();
                    if (!self || !exchange || cancellation.isCancelled())
                        co_return Error::cancellation();
                    reader.deliver();
                    reader.restartSlice();
                }
            }
            // A long burst is read in slices, so that the interface goes on drawing in between.
            if (reader.isSliceSpent()) {
                reader.deliver();
                co_await yieldOnce();
                if (!self || !exchange || cancellation.isCancelled())
                    co_return Error::cancellation();
                reader.restartSlice();
            }
        }
        if (reader.lines.isOverlong()) {
            reader.flush();
            co_return overlongLineError();
        }
        if (reader.isSliceSpent()) {
            reader.deliver();
            co_await yieldOnce();
            if (!self || !exchange || cancellation.isCancelled())
                co_return Error::cancellation();
            reader.restartSlice();
        }
    }

    reader.flush();
    std::optional<QString> conversationIdentifier;
    if (exchange->hasHeader("x-conversation-id"))
        conversationIdentifier = QString::fromUtf8(exchange->headerValue("x-conversation-id"));
    co_return ChatCompletionResult{reader.stream.text(), 0, conversationIdentifier};
}
