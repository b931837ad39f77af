/*
 * Turns one line of JSON into one line of answer. handleLine reads the id, announces the request
 * through the callback, then lets run decode the arguments and carry out the operation on the
 * reader. What run returns is wrapped under the same id, as a result or as an error. No state is
 * kept between requests apart from the reader, the clocks and the callback given at construction.
 */
#include "engine/AccessibilityRequestHandler.h"

#include "engine/AccessibilityHelperProtocol.h"
#include "engine/ChromiumAccessibilityEnabler.h"
#include "engine/WebPageLoading.h"
#include "platform/AccessibilityHelperClient.h"

#include <QJsonDocument>

#include <cmath>

namespace {

// Within the engine's wait for a read ahead (RemoteAccessibility::readAheadBudget).
constexpr Clock::Duration readAheadDeadline = seconds(2.5);

} // namespace

// The reader and the clocks are held by reference, so they must outlive the handler.
AccessibilityRequestHandler::AccessibilityRequestHandler(AccessibilityReader& reader, const Clock& clock,
                                                         RequestStarted requestStarted,
                                                         const Clock* aheadClock)
    : m_reader(reader)
    , m_clock(clock)
    , m_aheadClock(aheadClock ? *aheadClock : clock)
    , m_requestStarted(std::move(requestStarted)) {}

// A line that is not a JSON object parses to an empty one, so it ends at the same id check as an
// object without a numeric id. No answer is made then, as there would be no id to match it to.
QByteArray AccessibilityRequestHandler::handleLine(const QByteArray& line) {
    const QJsonObject request = QJsonDocument::fromJson(line).object();
    const QJsonValue id = request.value(AccessibilityHelperWire::idKey);
    if (!id.isDouble())
        return {};

    // An origin or screen list that is absent or unreadable becomes (0, 0) or an empty list
    // instead of failing the request. The callback therefore also runs for a request that run goes
    // on to refuse.
    if (m_requestStarted) {
        const auto origin =
            AccessibilityHelperProtocol::decodePoint(request.value(AccessibilityHelperWire::originKey));
        const auto screens =
            RootPointMapping::screensFromJson(request.value(AccessibilityHelperWire::screensKey));
        m_requestStarted(
            RootPointMapping(origin.value_or(QPointF()), screens.value_or(QList<RootPointMapping::Screen>())),
            request.value(AccessibilityHelperWire::operationKey).toString());
    }
    QJsonObject answer{{AccessibilityHelperWire::idKey, id}};
    const auto result = run(request.value(AccessibilityHelperWire::operationKey).toString(),
                            request.value(AccessibilityHelperWire::argumentsKey).toObject());
    // Tests whether there is a result, not what it holds: a search without a match gives JSON
    // null, which is still sent as a result and not as an error.
    if (result)
        answer.insert(AccessibilityHelperWire::resultKey, *result);
    else
        answer.insert(AccessibilityHelperWire::errorKey, QStringLiteral("unknown operation or arguments"));
    // The compact form puts no line breaks in the answer, which a protocol of one answer per line
    // depends on.
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// Returns nothing only for an unknown operation or unusable arguments. What an operation finds,
// false or null included, travels in the value.
std::optional<QJsonValue> AccessibilityRequestHandler::run(const QString& operation,
                                                           const QJsonObject& arguments) {
    using namespace AccessibilityHelperProtocol;

    // Both operations take the same arguments and give the same answer; they differ only in the
    // clock and the deadline they read with.
    if (operation == readOnScreenClickableElementsOperation || operation == readElementsAheadOperation) {
        const auto processes = decodeProcesses(arguments.value(QStringLiteral("processIdentifiers")));
        const auto displayFrame = decodeRect(arguments.value(QStringLiteral("displayFrame")));
        const auto screenshotSize = decodeSize(arguments.value(QStringLiteral("screenshotSize")));
        if (!processes || !displayFrame || !screenshotSize)
            return std::nullopt;
        const bool ahead = operation == readElementsAheadOperation;
        // No one waits for a read ahead: it may read a slow application whole, and gives way to any
        // request that comes meanwhile.
        return encodeReading(OnScreenElements::readOnScreenClickableElements(
            m_reader, ahead ? m_aheadClock : m_clock, *processes, *displayFrame, *screenshotSize,
            ahead ? readAheadDeadline : OnScreenElements::readingDeadline));
    }
    if (operation == findClickableElementOperation) {
        const auto processes = decodeProcesses(arguments.value(QStringLiteral("processIdentifiers")));
        const auto point = decodePoint(arguments.value(QStringLiteral("point")));
        const QJsonValue radius = arguments.value(QStringLiteral("radius"));
        // decodePoint has already refused coordinates that are not finite; the radius is a bare
        // number and needs the same check here.
        if (!processes || !point || !radius.isDouble() || !std::isfinite(radius.toDouble()))
            return std::nullopt;
        return encodeFrameMatch(AccessibilityElementLocator::findClickableElementFrame(
            m_reader, *processes, *point, radius.toDouble()));
    }
    if (operation == isWebPageLoadingOperation) {
        const QJsonValue processIdentifier = arguments.value(QStringLiteral("processIdentifier"));
        if (!processIdentifier.isDouble())
            return std::nullopt;
        return WebPageLoading::isWebPageLoading(m_reader, processIdentifier.toInteger());
    }
    if (operation == enableWebContentAccessibilityOperation) {
        const QJsonValue processIdentifier = arguments.value(QStringLiteral("processIdentifier"));
        if (!processIdentifier.isDouble())
            return std::nullopt;
        // Whether the application took the request is itself the answer, so a refusal arrives as
        // false and not as an error.
        return ChromiumAccessibilityEnabler::setEnhancedUserInterface(m_reader,
                                                                      processIdentifier.toInteger());
    }
    return std::nullopt;
}
