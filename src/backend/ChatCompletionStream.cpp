#include "backend/ChatCompletionStream.h"

#include "backend/JsonNumbers.h"
#include "shared/Log.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <optional>

namespace {

// The first candidate that is a whole number: a count counts only when it is one.
std::optional<qint64> firstInteger(std::initializer_list<QJsonValue> candidates) {
    for (const QJsonValue& candidate : candidates) {
        if (const auto value = JsonNumbers::wholeNumber(candidate))
            return value;
    }
    return std::nullopt;
}

} // namespace

ChatCompletionStream::ChatCompletionStream(QString modelName)
    : m_modelName(std::move(modelName)) {}

QString ChatCompletionStream::usageLine(const QJsonObject& usage, const QString& label) {
    const qint64 input = firstInteger({usage.value(QStringLiteral("prompt_tokens")),
                                       usage.value(QStringLiteral("input_tokens"))})
                             .value_or(0);
    const qint64 output = firstInteger({usage.value(QStringLiteral("completion_tokens")),
                                        usage.value(QStringLiteral("output_tokens"))})
                              .value_or(0);
    const qint64 reasoning = firstInteger({usage.value(QStringLiteral("completion_tokens_details"))
                                               .toObject()
                                               .value(QStringLiteral("reasoning_tokens")),
                                           usage.value(QStringLiteral("output_tokens_details"))
                                               .toObject()
                                               .value(QStringLiteral("reasoning_tokens"))})
                                 .value_or(0);
    return QStringLiteral("💰 Tokens (%1): input %2, output %3 (reasoning %4)")
        .arg(label, QString::number(input), QString::number(output), QString::number(reasoning));
}

bool ChatCompletionStream::consumeLine(const QString& line) {
    if (m_isDone || !line.startsWith(QLatin1String("data: ")))
        return false;
    const QString payload = line.mid(6);
    if (payload == QLatin1String("[DONE]")) {
        m_isDone = true;
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject event = document.object();

    const QJsonValue usage = event.value(QStringLiteral("usage"));
    if (usage.isObject())
        Log::line(usageLine(usage.toObject(), QStringLiteral("vision step, ") + m_modelName));

    const QJsonArray choices = event.value(QStringLiteral("choices")).toArray();
    if (choices.isEmpty() || !choices.first().isObject())
        return false;
    const QJsonObject choice = choices.first().toObject();
    const QJsonValue finishReason = choice.value(QStringLiteral("finish_reason"));
    if (finishReason.isString() && !finishReason.toString().isEmpty())
        m_hasFinishReason = true;
    const QJsonValue delta = choice.value(QStringLiteral("delta"));
    if (!delta.isObject())
        return false;
    const QJsonValue content = delta.toObject().value(QStringLiteral("content"));
    if (!content.isString() || content.toString().isEmpty())
        return false;
    m_text += content.toString();
    return true;
}
