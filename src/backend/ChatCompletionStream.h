#pragma once

#include <QJsonObject>
#include <QString>

// Reads the chat endpoint's server-sent events one line at a time: "data: " lines carry chat-completion
// chunks whose delta content is appended to the answer, a usage object is logged, and "[DONE]" ends
// the stream. Everything else is skipped.
class ChatCompletionStream {
public:
    // modelName: the model of the request, named in the token-usage log line.
    explicit ChatCompletionStream(QString modelName);

    // True when the line made the answer grow.
    bool consumeLine(const QString& line);
    bool isDone() const { return m_isDone; }
    // An event named the reason the answer ended ("stop", "length" …): the model said all it will.
    bool hasFinishReason() const { return m_hasFinishReason; }
    const QString& text() const { return m_text; }

    // "💰 Tokens (label): input N, output N (reasoning N)"
    static QString usageLine(const QJsonObject& usage, const QString& label);

private:
    QString m_modelName;
    QString m_text;
    bool m_isDone = false;
    bool m_hasFinishReason = false;
};
