#pragma once

#include "backend/ChatRequestKind.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// One labelled image of a chat request.
struct ChatImage {
    QByteArray data;
    QString label;
};

// One earlier exchange, oldest first in a request's history.
struct ChatHistoryPair {
    QString userPlaceholder;
    QString assistantResponse;
};

// The chat endpoint's request envelope: the chat-completions request (model, reasoning effort,
// messages) with the kind of request and, for a walkthrough step, the server's conversation id.
namespace ChatRequestBody {

// "image/png" for data starting with the PNG signature, else "image/jpeg".
QString imageMIMEType(const QByteArray& data);

QJsonObject envelope(const QList<ChatImage>& images, const QList<ChatHistoryPair>& history,
                     const QString& prompt, const QString& reasoningEffort, const QString& model,
                     const ChatRequestKind& kind);

} // namespace ChatRequestBody
