#pragma once

#include "backend/ChatRequestKind.h"

#include <QByteArray>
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

// The chat endpoint's request envelope as JSON: the chat-completions request (model, reasoning effort,
// messages) with the kind of request and, for a walkthrough step, the server's conversation id. It is
// written a piece at a time (step()), so that a history holding very long answers does not hold the
// thread while the body is made.
class ChatRequestBody {
public:
    // "image/png" for data starting with the PNG signature, else "image/jpeg".
    static QString imageMIMEType(const QByteArray& data);

    ChatRequestBody(const QList<ChatImage>& images, const QList<ChatHistoryPair>& history,
                    const QString& prompt, const QString& reasoningEffort, const QString& model,
                    const ChatRequestKind& kind);

    // Writes about as many characters as the budget allows; true once the body is whole.
    bool step(qsizetype budget);
    // The whole body, once step() said so.
    QByteArray takeJSON() { return std::move(m_json); }
    // All at once.
    static QByteArray json(const QList<ChatImage>& images, const QList<ChatHistoryPair>& history,
                           const QString& prompt, const QString& reasoningEffort, const QString& model,
                           const ChatRequestKind& kind);

private:
    // Bytes as they are, or a text written as a JSON string.
    struct Piece {
        QByteArray bytes;
        QString text;
        bool isText = false;
    };
    void append(QByteArray bytes);
    void appendText(const QString& text);

    QList<Piece> m_pieces;
    qsizetype m_piece = 0;
    qsizetype m_offset = 0;
    QByteArray m_json;
};
