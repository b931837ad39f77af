/*
 * Produces two sets of element lines to hold against each other: wholeList() asks the
 * accessibility helper directly, and promptElementLines() takes them out of the body of a chat
 * request. The first is formatted with elementPromptLine(), so both sides are compared as prompt
 * text. As sets they ignore order and repeated lines.
 */
#include "BenchReference.h"

#include "engine/AccessibilityHelperProtocol.h"
#include "engine/OnScreenElements.h"
#include "platform/qt/QtDesktopGeometry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <qcoro/qcorotask.h>

#include <cmath>

BenchReference::BenchReference()
    : m_helper(m_clock, QStringLiteral(GLIMMERBAY_A11Y_HELPER), {QStringLiteral("--sequential")}) {}

std::optional<QSet<QString>> BenchReference::wholeList(qint64 processIdentifier) {
    const QRectF display = QtDesktopGeometry::topLeftFromQt(QtDesktopGeometry::primaryGeometry());
    // The size a question's capture gives: 1024 pixels on the longest edge.
    const qreal longest = std::max(display.width(), display.height());
    // Fractions are cut off, not rounded: a 1366 by 768 display gives 1024 by 575, from 575.7.
    const QSizeF screenshot(std::trunc(display.width() * 1024 / longest),
                            std::trunc(display.height() * 1024 / longest));
    using namespace AccessibilityHelperProtocol;
    const QJsonObject arguments{{QStringLiteral("processIdentifiers"), encodeProcesses({processIdentifier})},
                                {QStringLiteral("displayFrame"), encodeRect(display)},
                                {QStringLiteral("screenshotSize"), encodeSize(screenshot)}};
    const auto result = QCoro::waitFor(m_helper.request(readOnScreenClickableElementsOperation, arguments,
                                                        seconds(60), CancellationToken()));
    // A failed request and a reply that cannot be decoded both end as nullopt, while a reading
    // without elements gives an empty set.
    const auto reading = result ? decodeReading(*result) : std::nullopt;
    if (!reading)
        return std::nullopt;
    QSet<QString> lines;
    for (const OnScreenElementDescription& element : reading->elements)
        lines.insert(OnScreenElements::elementPromptLine(element));
    return lines;
}

// Qt's JSON accessors give empty values for missing or mistyped ones, so a malformed body needs no
// checks here: it leads to an empty prompt and an empty set.
QSet<QString> BenchReference::promptElementLines(const QByteArray& chatRequestBody) {
    const QJsonArray messages = QJsonDocument::fromJson(chatRequestBody)
                                    .object()
                                    .value(QStringLiteral("request"))
                                    .toObject()
                                    .value(QStringLiteral("messages"))
                                    .toArray();
    // The prompt is the text of the last content part in the last message.
    const QJsonArray content = messages.last().toObject().value(QStringLiteral("content")).toArray();
    const QString prompt = content.last().toObject().value(QStringLiteral("text")).toString();
    const qsizetype section = prompt.indexOf(QStringLiteral("clickable elements read from the app on "));
    QSet<QString> lines;
    if (section < 0)
        return lines;
    const QStringList all = prompt.mid(section).split(u'\n');
    // Entry 0 is the rest of the heading line, so the search starts at 1. Lines that do not open
    // with a quotation mark are passed over without ending the search.
    for (qsizetype i = 1; i < all.size(); ++i) {
        if (all[i].startsWith(u'"'))
            lines.insert(all[i]);
    }
    return lines;
}
