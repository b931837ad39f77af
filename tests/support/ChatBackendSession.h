#pragma once

#include "DevBackend.h"
#include "FixedAccessTokens.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class Clock;
class OpenAIAPI;

// A test's session with tools/dev-backend: the bearer token its chat client sends, and the chat
// requests the backend recorded.
struct ChatBackendSession {
    DevBackend& backend;
    FixedAccessTokens tokens;

    explicit ChatBackendSession(DevBackend& devBackend)
        : backend(devBackend) {}

    // Resets the backend and signs in.
    bool signIn();

    // The engine's chat clients: talking to the backend with this session's token.
    std::function<std::unique_ptr<OpenAIAPI>(const QString&)> chatClientFactory(Clock& clock);

    // The chat requests posted so far, each as its JSON envelope.
    QList<QJsonObject> chatEnvelopes();

    static QJsonArray messagesOf(const QJsonObject& envelope);
    // The last text part of the final user message.
    static QString promptOf(const QJsonObject& envelope);
};
