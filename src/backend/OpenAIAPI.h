#pragma once

#include "backend/BackendConfiguration.h"
#include "backend/ChatRequestBody.h"
#include "backend/ChatRequestKind.h"
#include "shared/CancellationToken.h"
#include "shared/Clock.h"
#include "shared/Result.h"

#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AccessTokenProvider;
class QNetworkAccessManager;

// What a streamed chat call returns.
struct ChatCompletionResult {
    QString text;
    // From before the access token was obtained until the end of the stream.
    double durationInSeconds = 0;
    // The response header "x-conversation-id".
    std::optional<QString> conversationIdentifier;
};

// The client of the backend's streaming chat endpoint: one chat-completions request per call, the
// answer read as server-sent events and handed back as it grows. It keeps no conversation state.
class OpenAIAPI : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        BackendConfiguration backend;
        AccessTokenProvider* accessTokens = nullptr;
        // Measures the call's duration and its resource time-out.
        Clock* clock = nullptr;
    };

    // With no byte sent or received for this long a request fails; and a call fails in any case after
    // the resource time-out. Both run on the injected clock.
    static constexpr Clock::Duration requestTimeout = std::chrono::seconds(120);
    static constexpr Clock::Duration resourceTimeout = std::chrono::seconds(300);
    static constexpr int warmUpTimeoutMilliseconds = 10000;
    // An event line may be this long; a longer one ends the answer with an error, keeping what arrived.
    static constexpr qsizetype maximumEventLineLength = 8 * 1024 * 1024;
    // The longest stretch of reading and parsing between two turns of the interface's event loop.
    static constexpr qint64 readSliceMilliseconds = 8;

    // With the build's backend settings and the shared sign-in manager.
    explicit OpenAIAPI(QString model, QObject* parent = nullptr);
    OpenAIAPI(QString model, Dependencies dependencies, QObject* parent = nullptr);
    ~OpenAIAPI() override;

    const QUrl& apiURL() const { return m_apiURL; }
    virtual QString model() const { return m_model; }
    virtual void setModel(const QString& model) { m_model = model; }

    // Opens the connection early: a HEAD request without headers whose answer is ignored.
    virtual void warmUpConnection();
    virtual QNetworkRequest makeChatRequest(const QString& accessToken) const;

    // onTextChunk receives the whole answer so far when it grew, at most once a frame, and always with
    // the final text. Reading and parsing yield to the event loop every few milliseconds, however much
    // arrives at once. A 401 renews the access token and sends the request once more. Cancelling the
    // token aborts the request; the call then ends with a cancellation error.
    virtual QCoro::Task<Result<ChatCompletionResult>>
    streamChatCompletion(QList<ChatImage> images, QList<ChatHistoryPair> history, QString prompt,
                         QString reasoningEffort, std::optional<QString> modelName, ChatRequestKind kind,
                         std::function<void(const QString&)> onTextChunk,
                         CancellationToken cancellation = {});

    // Domain "OpenAIAPI", code -1.
    static Error invalidHTTPResponseError();
    // A transfer that broke off after the answer began.
    static Error streamCutError();
    // Domain "OpenAIAPI", code -3: an event line past maximumEventLineLength.
    static Error overlongLineError();
    static bool isOverlongLineError(const Error& error);
    // Domain "OpenAIAPI", code = the status: "API Error (status): " with what the reply says.
    static Error apiError(int status, const QByteArray& body, const QByteArray& contentType,
                          const QString& reasonPhrase);

private:
    OpenAIAPI(QString model, Dependencies dependencies, std::unique_ptr<Clock> ownedClock, QObject* parent);

    // One request with this token; a 401 is reported as notSignedIn.
    QCoro::Task<Result<ChatCompletionResult>> sendChatRequest(QString accessToken, QByteArray body,
                                                              QString modelInUse,
                                                              std::function<void(const QString&)> onTextChunk,
                                                              CancellationToken cancellation);

    std::unique_ptr<Clock> m_ownedClock;
    BackendConfiguration m_backend;
    QUrl m_apiURL;
    QString m_model;
    QNetworkAccessManager* m_session = nullptr;
    AccessTokenProvider* m_accessTokens = nullptr;
    Clock* m_clock = nullptr;
};
