// What a finished reply does: its markup read in order, its effect on the walkthrough, and for a
// reply that points, the target converted, snapped and published for the overlay.
#include "engine/CompanionManager.h"

#include "engine/RemoteAccessibility.h"
#include "platform/AccessibilityPermission.h"
#include "shared/Language.h"
#include "shared/Log.h"
#include "shared/NotificationHub.h"
#include "shared/Task.h"

#include <QPointer>

namespace {

const QString waitFlag = QStringLiteral("[WAIT]");
constexpr qreal snappingRadius = 28;
constexpr int maximumBubbleCharacters = 60;

QString booleanText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Drops the fraction towards zero, for the log only: 27.9 becomes "27" and -0.5 becomes "0".
QString truncatedInteger(qreal value) {
    return QString::number(static_cast<qint64>(value));
}

// A reply of megabytes would hold the log (and a terminal showing it) for long: its start is enough.
constexpr qsizetype maximumLoggedReplyLength = 16 * 1024;

// Counts UTF-16 units, as QString does. A reply of 20000 is logged as its first 16384 followed by
// "… (3616 more characters)".
QString loggedReply(const QString& rawText) {
    if (rawText.size() <= maximumLoggedReplyLength)
        return rawText;
    return rawText.left(maximumLoggedReplyLength) +
           QStringLiteral("… (%1 more characters)").arg(rawText.size() - maximumLoggedReplyLength);
}

} // namespace

// A reply with nothing to say still ends its message: an empty one is drawn as "thinking" for good.
QString CompanionManager::silentReplyText(const PointingParseResult& parsed, bool points) const {
    if (points)
        return parsed.elementLabel.value_or(
            guidanceText(QStringLiteral("여기예요."), QStringLiteral("Here.")));
    // A standing guidance text comes before the two notices below, so a silent reply repeats it in
    // the conversation.
    if (m_persistentGuidanceBubbleText)
        return *m_persistentGuidanceBubbleText;
    // parsePointingResponse() sets this label for a pointing tag without usable coordinates. A
    // reply with no tag leaves the label empty and falls through to the last text.
    if (parsed.elementLabel == QLatin1String("none"))
        return guidanceText(QStringLiteral("가리킬 곳을 찾지 못했어요."),
                            QStringLiteral("Found nothing to point at."));
    return guidanceText(QStringLiteral("답이 비어 있어요."), QStringLiteral("The answer was empty."));
}

// Works in two stages. The markup is taken off, the walkthrough is updated and the state goes to
// idle; then a reply that points waits for the snapping search before its target is published,
// while any other reply ends early.
QCoro::Task<> CompanionManager::handleFinalReply(ResponseRequest request, QString rawText,
                                                 QList<CompanionScreenCapture> captures,
                                                 CancellationToken token) {
    // Becomes null if the manager is destroyed during an await. It is tested after each one,
    // before any member is used again.
    const QPointer<CompanionManager> self(this);
    const bool isLarge = rawText.size() >= largeReplyLength;
    Log::line(QStringLiteral("🧠 Raw model response: ") + loggedReply(rawText));
    // Plan and wait flag come off first because the pointing tag is only recognised at the very
    // end of the text: "Press Save [POINT:120,40:Save][WAIT]" matches only once [WAIT] is gone.
    const PlanSplit split = splitPlanFromResponse(rawText);
    QString rest = split.text;
    const bool hasWait = removeMark(rest, waitFlag);
    // A large reply gives the event loop a turn between the parsing steps, and it may be cancelled
    // there; a shorter one goes straight through.
    if (isLarge) {
        co_await yieldOnce();
        if (!self || token.isCancelled())
            co_return;
    }
    const PointingParseResult parsed = parsePointingResponse(rest);
    if (isLarge) {
        co_await yieldOnce();
        if (!self || token.isCancelled())
            co_return;
    }
    const QString spoken = parsed.spokenText;
    setResponseText(spoken);

    const std::optional<CompanionScreenCapture> capture = captureForPointing(parsed, captures);
    // A coordinate without a capture to convert it from cannot be shown, so such a reply is
    // handled as one that does not point.
    const bool points = parsed.coordinate && capture;
    // The order settles mixed replies: a usable target wins over [WAIT], and [WAIT] wins over the
    // follow-up check. A plan is applied only in the first two branches.
    if (points) {
        m_guidedTaskConsecutiveWaitCount = 0;
        setPersistentGuidanceBubbleText(std::nullopt);
        setActiveGuidedTaskGoal(request.goal);
        // hasMoreSteps is true only when [MORE] came with usable coordinates, so a pointing reply
        // without the flag makes this the last step.
        m_isWaitingForFinalGuidedTaskClick = !parsed.hasMoreSteps;
        if (split.plan)
            applyGuidedTaskPlan(*split.plan);
    } else if (hasWait) {
        setActiveGuidedTaskGoal(request.goal);
        if (split.plan)
            applyGuidedTaskPlan(*split.plan);
        handleWaitForLoading(spoken);
    } else if (request.isFollowUp) {
        beginCompletionConfirmation(spoken);
    } else {
        endGuidedTask();
    }
    // Done before the snapping search, which may take up to its 2 s budget, so neither the state
    // nor an empty message waits for it.
    setCompanionState(CompanionState::idle);
    if (spoken.trimmed().isEmpty())
        fillEmptyActiveAssistantMessage(silentReplyText(parsed, points));

    if (!points) {
        Log::line(QStringLiteral("🎯 Element pointing: ") +
                  parsed.elementLabel.value_or(QStringLiteral("no element")));
        appendConversationExchange(request.historyText, spoken);
        m_analytics.trackAIResponseReceived(spoken);
        if (!token.isCancelled())
            finishResponse();
        co_return;
    }

    m_environment.notifications->postDismissPanel();
    const int spokenLength = characterCount(spoken);
    // Text of 1 to 60 characters goes into the bubble itself. At 0 or 61 the element's label takes
    // its place, and that may be missing too.
    const std::optional<QString> bubbleText = spokenLength >= 1 && spokenLength <= maximumBubbleCharacters
                                                  ? std::optional<QString>(spoken)
                                                  : parsed.elementLabel;
    // Both dereferences rest on points being true. The result is in global points, which the
    // search expects and which also serves as the fallback target.
    const QPointF point = screenPoint(*parsed.coordinate, *capture);

    // Stays empty when there is no accessibility reader, and the image-based point is then used as
    // it is.
    std::optional<AccessibilityClickableElementMatch> match;
    if (RemoteAccessibility* accessibility = remoteAccessibility())
        match = co_await accessibility->findClickableElement(point, snappingRadius, token);
    if (!self || token.isCancelled())
        co_return;

    // Bubble, target and display change together: the overlay flies when the target changes.
    setDetectedElementBubbleText(bubbleText);
    if (match) {
        Log::line(QStringLiteral("♿️ Snapped to ") + match->accessibilityRole + QStringLiteral(" \"") +
                  match->accessibilityTitle.value_or(QString()) + QStringLiteral("\" (") +
                  truncatedInteger(match->distanceFromGuessInPoints) + QStringLiteral("pt from the guess)"));
        setDetectedElementScreenLocation(match->centerInAppKitCoordinates);
    } else {
        // Trust is asked here only to choose the log line; the target is the same either way.
        const bool trusted = m_environment.accessibilityPermission &&
                             m_environment.accessibilityPermission->isProcessTrusted();
        Log::line(trusted
                      ? QStringLiteral(
                            "♿️ No clickable element near the guess — keeping the image-based point")
                      : QStringLiteral(
                            "♿️ Accessibility permission not granted — image-based pointing only"));
        setDetectedElementScreenLocation(point);
    }
    setDetectedElementDisplayFrame(capture->displayFrame);

    // Both branches above have set the location, so it can be dereferenced. The step records the
    // point actually shown, snapped or not, and goes by the spoken text when there is no label.
    recordGuidedTaskStep(parsed.elementLabel.value_or(spoken), spoken, *m_detectedElementScreenLocation);
    m_analytics.trackElementPointed(parsed.elementLabel);
    Log::line(QStringLiteral("🎯 Element pointing: (") + truncatedInteger(parsed.coordinate->x()) +
              QStringLiteral(", ") + truncatedInteger(parsed.coordinate->y()) + QStringLiteral(") → \"") +
              parsed.elementLabel.value_or(QStringLiteral("element")) + QStringLiteral("\" moreSteps: ") +
              booleanText(parsed.hasMoreSteps));
    // Reached only by a reply that points, after its target and step are in place.
    installGuidedTaskMonitors();
    appendConversationExchange(request.historyText, spoken);
    m_analytics.trackAIResponseReceived(spoken);
    // The token is asked once more, so that a reply cancelled by now does not finish the response.
    if (!token.isCancelled())
        finishResponse();
}
