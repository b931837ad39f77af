/*
 * Answers helper requests in the test's own process. Each request is encoded as one line of
 * compact JSON, given to the real request handler, and its answer line decoded again, so both
 * directions of the wire format are exercised.
 */
#include "FakeAccessibility.h"

#include <QJsonArray>
#include <QJsonDocument>

InProcessAccessibilityHelper::InProcessAccessibilityHelper(AccessibilityReader& reader, const Clock& clock)
    : m_handler(reader, clock) {}

QCoro::Task<std::optional<QJsonValue>> InProcessAccessibilityHelper::request(QString operation,
                                                                             QJsonObject arguments,
                                                                             Clock::Duration budget,
                                                                             CancellationToken token) {
    // Recorded before the checks below, so requests that get no answer are listed too.
    requests.append({operation, arguments, budget});
    if (duringRequest)
        duringRequest(operation);
    // Checked after duringRequest, because that callback may cancel the token or make the helper
    // unavailable.
    if (!available || token.isCancelled())
        co_return std::nullopt;
    const QJsonObject message{{AccessibilityHelperWire::idKey, ++m_nextId},
                              {AccessibilityHelperWire::operationKey, operation},
                              {AccessibilityHelperWire::argumentsKey, arguments},
                              {AccessibilityHelperWire::originKey, QJsonArray{0, 0}}};
    const QByteArray answerLine = m_handler.handleLine(QJsonDocument(message).toJson(QJsonDocument::Compact));
    const QJsonObject answer = QJsonDocument::fromJson(answerLine).object();
    // Ids start at 1 and a missing id reads as 0, so an answer without one never matches.
    if (answer.value(AccessibilityHelperWire::idKey).toInteger() != m_nextId ||
        !answer.contains(AccessibilityHelperWire::resultKey))
        co_return std::nullopt;
    co_return answer.value(AccessibilityHelperWire::resultKey);
}
