#include "backend/OpenAIAPI.h"

#include "backend/ChatCompletionStream.h"
#include "backend/ChatRequestError.h"
#include "backend/NetworkReplyHandle.h"
#include "backend/ResponseLineReader.h"
#include "backend/SupabaseAuthManager.h"
#include "shared/Log.h"
#include "shared/SystemClock.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPointer>

namespace {

const QString domain = QStringLiteral("OpenAIAPI");

QString joinedLines(const QByteArray& body) {
    ResponseLineReader reader;
    reader.append(body);
    QStringList lines;
    while (auto line = reader.finish())
        lines.append(QString::fromUtf8(*line));
    return lines.join(u'\n');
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
    if (!m_backend.isAcceptable())
        Log::line(QStringLiteral(
            "⚠️ Backend address refused: tokens travel only over https, or http to this machine"));
    warmUpConnection();
}

OpenAIAPI::~OpenAIAPI() = default;

Error OpenAIAPI::invalidHTTPResponseError() {
    return {domain, -1, QStringLiteral("Invalid HTTP response")};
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
    QNetworkRequest request(m_apiURL);
    request.setTransferTimeout(requestTimeoutMilliseconds);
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

    const std::optional<QString> accessToken = co_await m_accessTokens->validAccessToken();
    if (!self || cancellation.isCancelled())
        co_return Error::cancellation();
    if (!accessToken)
        co_return ChatRequestError::notSignedIn();

    const QNetworkRequest request = makeChatRequest(*accessToken);
    const QByteArray body =
        QJsonDocument(ChatRequestBody::envelope(images, history, prompt, reasoningEffort, modelInUse, kind))
            .toJson(QJsonDocument::Compact);
    Log::line(QStringLiteral("🌐 Chat streaming request: ") +
              QString::asprintf("%.1f", static_cast<double>(body.size()) / 1048576.0) +
              QStringLiteral("MB, ") + QString::number(images.size()) + QStringLiteral(" image(s)"));

    NetworkReplyHandle reply(m_session->post(request, body));
    const QPointer<QNetworkReply> replyPointer = reply.pointer();
    const auto cancelCallback = cancellation.onCancel([replyPointer] {
        if (replyPointer)
            replyPointer->abort();
    });
    auto timedOut = std::make_shared<bool>(false);
    const Clock::TimerId resourceTimer =
        m_clock->schedule(resourceTimeout, replyPointer.data(), [replyPointer, timedOut] {
            *timedOut = true;
            if (replyPointer)
                replyPointer->abort();
        });
    const auto cleanUp = [&] {
        cancellation.removeCallback(cancelCallback);
        if (self)
            m_clock->cancel(resourceTimer);
    };
    // A platform failure: cancelled by the caller, timed out (idle or overall), or the transport broke.
    const auto failure = [&](const QNetworkReply* failed) -> Error {
        cleanUp();
        if (cancellation.isCancelled() || !self || !failed)
            return Error::cancellation();
        if (*timedOut || failed->error() == QNetworkReply::OperationCanceledError)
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
    if (status < 200 || status > 299) {
        co_await reply.finished();
        if (!self || !reply.get() || cancellation.isCancelled())
            co_return failure(reply.get());
        const QString errorBody = joinedLines(reply.get()->readAll());
        cleanUp();
        if (status == 401)
            co_return ChatRequestError::notSignedIn();
        co_return Error{domain, status,
                        QStringLiteral("API Error (") + QString::number(status) + QStringLiteral("): ") +
                            errorBody};
    }

    ChatCompletionStream stream(modelInUse);
    ResponseLineReader lines;
    const auto consume = [&](const QByteArray& line) {
        if (stream.consumeLine(QString::fromUtf8(line)) && onTextChunk)
            onTextChunk(stream.text());
    };
    while (!stream.isDone()) {
        QNetworkReply* current = reply.get();
        const QByteArray bytes = current->readAll();
        if (!bytes.isEmpty()) {
            lines.append(bytes);
            while (!stream.isDone()) {
                const auto line = lines.nextLine();
                if (!line)
                    break;
                consume(*line);
                if (!self || !reply.get() || cancellation.isCancelled())
                    co_return failure(reply.get());
            }
            continue;
        }
        if (current->isFinished()) {
            if (current->error() != QNetworkReply::NoError)
                co_return failure(current);
            if (const auto last = lines.finish())
                consume(*last);
            break;
        }
        co_await reply.activity();
        if (!self || !reply.get())
            co_return failure(nullptr);
    }
    if (!self || !reply.get())
        co_return failure(nullptr);

    cleanUp();
    QNetworkReply* finished = reply.get();
    std::optional<QString> conversationIdentifier;
    if (finished->hasRawHeader("x-conversation-id"))
        conversationIdentifier = QString::fromUtf8(finished->rawHeader("x-conversation-id"));
    co_return ChatCompletionResult{stream.text(), toSeconds(m_clock->now() - start), conversationIdentifier};
}
