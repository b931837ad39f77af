#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// Reads the chat endpoint's server-sent events one line at a time: "data: " lines carry chat-completion
// chunks whose delta content is appended to the answer, a usage object is logged, and "[DONE]" ends
// the stream. Everything else is skipped. An event too large to parse at once is left to the caller,
// who parses it in slices and hands over the result.
class ChatCompletionStream {
public:
    // An event payload of this many bytes or more is a large one.
    static constexpr qsizetype largeEventLength = 64 * 1024;

    // modelName: the model of the request, named in the token-usage log line.
    explicit ChatCompletionStream(QString modelName);

    // True when the line made the answer grow. A large event is not read here (see largeEventPayload).
    bool consumeLine(QByteArrayView line);
    // The payload of a line that is a large event; empty for every other line.
    static QByteArrayView largeEventPayload(QByteArrayView line);
    // True for a last line that is an event broken off inside (its payload not a whole JSON object).
    static bool isBrokenOffEvent(QByteArrayView line);
    // An event's parsed payload; true when it made the answer grow.
    bool consumeEvent(const QJsonValue& event);

    bool isDone() const { return m_isDone; }
    const QString& text() const { return m_text; }

    // "💰 Tokens (label): input N, output N (reasoning N)"
    static QString usageLine(const QJsonObject& usage, const QString& label);

private:
    QString m_modelName;
    QString m_text;
    bool m_isDone = false;
};
