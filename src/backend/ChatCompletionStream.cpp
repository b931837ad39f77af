/*
 * Builds up the text of one streamed chat answer and reports, line by line, whether it grew. A
 * line goes through consumeLine, which parses it and passes the object to consumeEvent. A line for
 * which largeEventPayload returns something is declined there, and its parsed value enters through
 * consumeEvent directly. Both routes append to the same text, and both ignore further input once
 * "[DONE]" has been read. The broken-off check and the usage formatting keep no state of their
 * own.
 */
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
    // The counts may come under either of two names, and the first whole number wins.
    // {"prompt_tokens":12,"output_tokens":5} gives input 12, output 5 and reasoning 0, because
    // toObject() turns a missing details object into an empty one.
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

namespace {
constexpr QByteArrayView dataPrefix("data: ");
}

QByteArrayView ChatCompletionStream::largeEventPayload(QByteArrayView line) {
    // A payload of 65536 bytes is returned, one of 65535 gives an empty view. The view points into
    // the given line, so it is usable only while those bytes live.
    if (!line.startsWith(dataPrefix) || line.size() - dataPrefix.size() < largeEventLength)
        return {};
    return line.sliced(dataPrefix.size());
}

bool ChatCompletionStream::isBrokenOffEvent(QByteArrayView line) {
    if (!line.startsWith(dataPrefix))
        return false;
    const QByteArrayView payload = line.sliced(dataPrefix.size()).trimmed();
    if (payload == "[DONE]")
        return false;
    if (!payload.endsWith('}'))
        return true;
    // A large event is judged by its end alone: parsing it whole here would hold the interface.
    if (payload.size() >= largeEventLength)
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload.toByteArray(), &error);
    // The closing brace may belong to an inner object: {"a":{"b":1} ends with one but does not
    // parse, so it counts as broken off.
    return error.error != QJsonParseError::NoError || !document.isObject();
}

bool ChatCompletionStream::consumeLine(QByteArrayView line) {
    if (m_isDone || !line.startsWith(dataPrefix) || !largeEventPayload(line).isEmpty())
        return false;
    const QByteArrayView payload = line.sliced(dataPrefix.size());
    if (payload == "[DONE]") {
        m_isDone = true;
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    return consumeEvent(document.object());
}

bool ChatCompletionStream::consumeEvent(const QJsonValue& value) {
    if (m_isDone || !value.isObject())
        return false;
    const QJsonObject event = value.toObject();
    // Usage is logged before the choices are looked at: a chunk with usage and an empty choices
    // list returns early below and would otherwise go unlogged.
    const QJsonValue usage = event.value(QStringLiteral("usage"));
    if (usage.isObject())
        Log::line(usageLine(usage.toObject(), QStringLiteral("vision step, ") + m_modelName));

    const QJsonArray choices = event.value(QStringLiteral("choices")).toArray();
    if (choices.isEmpty() || !choices.first().isObject())
        return false;
    const QJsonValue delta = choices.first().toObject().value(QStringLiteral("delta"));
    if (!delta.isObject())
        return false;
    const QJsonValue content = delta.toObject().value(QStringLiteral("content"));
    // A delta without string content, such as one that names just the role, leaves the answer as
    // it was.
    if (!content.isString())
        return false;
    const QString piece = content.toString();
    if (piece.isEmpty())
        return false;
    m_text += piece;
    return true;
}
