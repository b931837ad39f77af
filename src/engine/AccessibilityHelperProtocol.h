#pragma once

#include "engine/AccessibilityElementLocator.h"
#include "engine/OnScreenElements.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

// The operations the accessibility helper runs for the engine, with their arguments and results as
// JSON. Points and frames are top-left points.
namespace AccessibilityHelperProtocol {

// {processIdentifiers, displayFrame, screenshotSize} → {elements: [{name, kind, x, y}], visited, and
// where the list may miss elements: deadlinePassed, visitBudgetSpent, unanswered; processesNotOnBus}
inline const QString readOnScreenClickableElementsOperation = QStringLiteral("readOnScreenClickableElements");
// The same arguments and answer: read ahead of a question, to be read again when it comes, and
// stopped as soon as another request waits.
inline const QString readElementsAheadOperation = QStringLiteral("readElementsAhead");
// {processIdentifiers, point, radius} → null or {frame, role, title, distance}
inline const QString findClickableElementOperation = QStringLiteral("findClickableElement");
// {processIdentifier} → Boolean
inline const QString isWebPageLoadingOperation = QStringLiteral("isWebPageLoading");
// {processIdentifier} → Boolean: whether the application took the request for its full tree
inline const QString enableWebContentAccessibilityOperation = QStringLiteral("enableWebContentAccessibility");

QJsonArray encodeRect(const QRectF& rect);
std::optional<QRectF> decodeRect(const QJsonValue& value);
QJsonArray encodePoint(QPointF point);
std::optional<QPointF> decodePoint(const QJsonValue& value);
QJsonArray encodeSize(const QSizeF& size);
std::optional<QSizeF> decodeSize(const QJsonValue& value);
QJsonArray encodeProcesses(const QList<qint64>& processIdentifiers);
std::optional<QList<qint64>> decodeProcesses(const QJsonValue& value);

QJsonObject encodeReading(const OnScreenElements::Reading& reading);
std::optional<OnScreenElements::Reading> decodeReading(const QJsonValue& value);
QJsonValue encodeFrameMatch(const std::optional<AccessibilityElementLocator::FrameMatch>& match);
// The outer optional is whether the value could be read at all.
std::optional<std::optional<AccessibilityElementLocator::FrameMatch>>
decodeFrameMatch(const QJsonValue& value);

} // namespace AccessibilityHelperProtocol
