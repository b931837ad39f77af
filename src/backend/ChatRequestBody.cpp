#include "backend/ChatRequestBody.h"

#include <QJsonArray>

namespace ChatRequestBody {

QString imageMIMEType(const QByteArray& data) {
    static const QByteArray pngSignature("\x89\x50\x4E\x47", 4);
    return data.startsWith(pngSignature) ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
}

QJsonObject envelope(const QList<ChatImage>& images, const QList<ChatHistoryPair>& history,
                     const QString& prompt, const QString& reasoningEffort, const QString& model,
                     const ChatRequestKind& kind) {
    QJsonArray messages;
    for (const ChatHistoryPair& pair : history) {
        messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                    {QStringLiteral("content"), pair.userPlaceholder}});
        messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                    {QStringLiteral("content"), pair.assistantResponse}});
    }

    QJsonArray content;
    for (const ChatImage& image : images) {
        content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                   {QStringLiteral("text"), image.label}});
        const QString url = QStringLiteral("data:") + imageMIMEType(image.data) + QStringLiteral(";base64,") +
                            QString::fromLatin1(image.data.toBase64());
        content.append(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("image_url")},
            {QStringLiteral("image_url"),
             QJsonObject{{QStringLiteral("url"), url}, {QStringLiteral("detail"), QStringLiteral("high")}}}});
    }
    content.append(
        QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), prompt}});
    messages.append(
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), content}});

    QJsonObject body{
        {QStringLiteral("request"), QJsonObject{{QStringLiteral("model"), model},
                                                {QStringLiteral("reasoning_effort"), reasoningEffort},
                                                {QStringLiteral("messages"), messages}}},
        {QStringLiteral("kind"), kind.wireValue()}};
    if (kind.kind() == ChatRequestKind::Case::followUpStep)
        body.insert(QStringLiteral("conversation_id"), kind.conversationIdentifier());
    return body;
}

} // namespace ChatRequestBody
