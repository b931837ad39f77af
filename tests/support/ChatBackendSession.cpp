/*
 * Signs a test in to the dev backend and reads back the chat requests it recorded. signIn() comes
 * first: it fills the token store whose address chatClientFactory() hands to each client. What the
 * clients then post comes back through chatEnvelopes(), and messagesOf() and promptOf() take one
 * such envelope apart.
 */
#include "ChatBackendSession.h"

#include "backend/OpenAIAPI.h"

#include <QJsonDocument>

bool ChatBackendSession::signIn() {
    if (!backend.reset())
        return false;
    const auto session = backend.mintSession();
    if (!session)
        return false;
    tokens.token = session->value(QStringLiteral("access_token")).toString();
    return true;
}

std::function<std::unique_ptr<OpenAIAPI>(const QString&)>
ChatBackendSession::chatClientFactory(Clock& clock) {
    // The lambda keeps `this` and a reference to the clock, not copies, so the session and the
    // clock must both outlive the factory, and the session must not be moved meanwhile.
    return [this, &clock](const QString& model) {
        return std::make_unique<OpenAIAPI>(model,
                                           OpenAIAPI::Dependencies{backend.configuration(), &tokens, &clock});
    };
}

QList<QJsonObject> ChatBackendSession::chatEnvelopes() {
    QList<QJsonObject> envelopes;
    for (const QJsonValue& request : backend.requests(QStringLiteral("chat"))) {
        const QJsonObject recorded = request.toObject();
        if (recorded.value(QStringLiteral("method")).toString() == QLatin1String("POST"))
            envelopes.append(
                QJsonDocument::fromJson(recorded.value(QStringLiteral("body")).toString().toUtf8()).object());
    }
    return envelopes;
}

QJsonArray ChatBackendSession::messagesOf(const QJsonObject& envelope) {
    return envelope.value(QStringLiteral("request")).toObject().value(QStringLiteral("messages")).toArray();
}

QString ChatBackendSession::promptOf(const QJsonObject& envelope) {
    const QJsonArray content =
        messagesOf(envelope).last().toObject().value(QStringLiteral("content")).toArray();
    return content.last().toObject().value(QStringLiteral("text")).toString();
}
