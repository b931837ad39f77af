/*
 * Converts the engine's values to JSON and back, so that a request and its answer can cross
 * between engine and helper. Encoders cannot fail; each decoder returns nothing when a value it
 * requires is absent or of the wrong type, rather than a half-filled result. The fixed-length
 * arrays for rectangles, points and sizes go through one shared check. Key names and array order
 * are repeated in encoder and decoder, so both must change together.
 */
#include "engine/AccessibilityHelperProtocol.h"

#include <cmath>

namespace AccessibilityHelperProtocol {

namespace {

// Accepts nothing but an array of exactly count finite numbers: [1, 2, 3] with a count of 4 is
// refused, not padded.
std::optional<QList<double>> numbers(const QJsonValue& value, qsizetype count) {
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.size() != count)
        return std::nullopt;
    QList<double> result;
    for (const QJsonValue& item : array) {
        if (!item.isDouble() || !std::isfinite(item.toDouble()))
            return std::nullopt;
        result.append(item.toDouble());
    }
    return result;
}

} // namespace

// Width and height follow the origin, not the right and bottom edges: a rectangle from (10, 20) to
// (310, 60) becomes [10, 20, 300, 40].
QJsonArray encodeRect(const QRectF& rect) {
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

// Only the form is checked: a zero or negative width or height comes through as it was sent.
std::optional<QRectF> decodeRect(const QJsonValue& value) {
    const auto n = numbers(value, 4);
    if (!n)
        return std::nullopt;
    return QRectF((*n)[0], (*n)[1], (*n)[2], (*n)[3]);
}

QJsonArray encodePoint(QPointF point) {
    return {point.x(), point.y()};
}

std::optional<QPointF> decodePoint(const QJsonValue& value) {
    const auto n = numbers(value, 2);
    if (!n)
        return std::nullopt;
    return QPointF((*n)[0], (*n)[1]);
}

QJsonArray encodeSize(const QSizeF& size) {
    return {size.width(), size.height()};
}

std::optional<QSizeF> decodeSize(const QJsonValue& value) {
    const auto n = numbers(value, 2);
    if (!n)
        return std::nullopt;
    return QSizeF((*n)[0], (*n)[1]);
}

QJsonArray encodeProcesses(const QList<qint64>& processIdentifiers) {
    QJsonArray array;
    for (const qint64 processIdentifier : processIdentifiers)
        array.append(processIdentifier);
    return array;
}

// An empty array is a valid empty list; nothing is returned only when the value is not an array or
// holds something other than a number.
std::optional<QList<qint64>> decodeProcesses(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    QList<qint64> result;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isDouble())
            return std::nullopt;
        result.append(item.toInteger());
    }
    return result;
}

// The keys after elements and visited are written only when they have something to tell.
// decodeReading reads their absence as false, 0 or an empty list, so a complete reading stays
// short.
QJsonObject encodeReading(const OnScreenElements::Reading& reading) {
    QJsonArray elements;
    for (const OnScreenElementDescription& element : reading.elements) {
        elements.append(QJsonObject{{QStringLiteral("name"), element.name},
                                    {QStringLiteral("kind"), element.kindDescription},
                                    {QStringLiteral("x"), element.centerInScreenshotPixels.x()},
                                    {QStringLiteral("y"), element.centerInScreenshotPixels.y()}});
    }
    QJsonObject encoded{{QStringLiteral("elements"), elements}, {QStringLiteral("visited"), reading.visited}};
    if (reading.deadlinePassed)
        encoded.insert(QStringLiteral("deadlinePassed"), true);
    if (reading.visitBudgetSpent)
        encoded.insert(QStringLiteral("visitBudgetSpent"), true);
    if (reading.unanswered > 0)
        encoded.insert(QStringLiteral("unanswered"), reading.unanswered);
    if (!reading.processesNotOnBus.isEmpty())
        encoded.insert(QStringLiteral("processesNotOnBus"), encodeProcesses(reading.processesNotOnBus));
    return encoded;
}

std::optional<OnScreenElements::Reading> decodeReading(const QJsonValue& value) {
    const QJsonObject object = value.toObject();
    if (!object.value(QStringLiteral("elements")).isArray() ||
        !object.value(QStringLiteral("visited")).isDouble())
        return std::nullopt;
    OnScreenElements::Reading reading;
    reading.visited = object.value(QStringLiteral("visited")).toInt();
    // A key that encodeReading left out is undefined here, which toBool() and toInt() turn into
    // false and 0.
    reading.deadlinePassed = object.value(QStringLiteral("deadlinePassed")).toBool();
    reading.visitBudgetSpent = object.value(QStringLiteral("visitBudgetSpent")).toBool();
    reading.unanswered = object.value(QStringLiteral("unanswered")).toInt();
    // Only an absent key means an empty list; one that is present but malformed, null included,
    // fails the whole reading.
    if (const QJsonValue missing = object.value(QStringLiteral("processesNotOnBus"));
        !missing.isUndefined()) {
        const auto processes = decodeProcesses(missing);
        if (!processes)
            return std::nullopt;
        reading.processesNotOnBus = *processes;
    }
    for (const QJsonValue& item : object.value(QStringLiteral("elements")).toArray()) {
        const QJsonObject element = item.toObject();
        const QJsonValue name = element.value(QStringLiteral("name"));
        const QJsonValue kind = element.value(QStringLiteral("kind"));
        const QJsonValue x = element.value(QStringLiteral("x"));
        const QJsonValue y = element.value(QStringLiteral("y"));
        // One malformed element rejects the reading as a whole, so a caller never takes a
        // shortened list for a full one.
        if (!name.isString() || !kind.isString() || !x.isDouble() || !y.isDouble())
            return std::nullopt;
        reading.elements.append({name.toString(), kind.toString(), QPointF(x.toDouble(), y.toDouble())});
    }
    return reading;
}

// JSON null means that the search ran and found nothing. Inside a match, a null title keeps "no
// title" apart from an empty one.
QJsonValue encodeFrameMatch(const std::optional<AccessibilityElementLocator::FrameMatch>& match) {
    if (!match)
        return QJsonValue::Null;
    return QJsonObject{
        {QStringLiteral("frame"), encodeRect(match->element.frame)},
        {QStringLiteral("role"), match->element.role},
        {QStringLiteral("title"),
         match->element.title ? QJsonValue(*match->element.title) : QJsonValue::Null},
        {QStringLiteral("distance"), match->distance},
    };
}

std::optional<std::optional<AccessibilityElementLocator::FrameMatch>>
decodeFrameMatch(const QJsonValue& value) {
    // The inner type is spelled out because returning std::nullopt would empty the outer optional
    // and turn "no match" into "unreadable".
    if (value.isNull())
        return std::optional<AccessibilityElementLocator::FrameMatch>();
    const QJsonObject object = value.toObject();
    const auto frame = decodeRect(object.value(QStringLiteral("frame")));
    const QJsonValue role = object.value(QStringLiteral("role"));
    const QJsonValue title = object.value(QStringLiteral("title"));
    const QJsonValue distance = object.value(QStringLiteral("distance"));
    // The title may be null but not absent: a missing key is undefined, which passes neither test.
    if (!frame || !role.isString() || !(title.isString() || title.isNull()) || !distance.isDouble())
        return std::nullopt;
    AccessibilityElementLocator::FrameMatch match;
    match.element = {*frame, role.toString(),
                     title.isString() ? std::optional<QString>(title.toString()) : std::nullopt};
    match.distance = distance.toDouble();
    return std::optional<AccessibilityElementLocator::FrameMatch>(match);
}

} // namespace AccessibilityHelperProtocol
