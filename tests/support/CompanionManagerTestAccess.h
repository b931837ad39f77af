/*
 * Forwards calls from engine tests to one CompanionManager and keeps no state of its own. Many
 * setters go through the manager's own methods and so run whatever those do, while others assign a
 * member directly and change nothing else. The task accessors return references to the manager's
 * own handles, so a test can follow work that the manager started. A test can thus set a state,
 * call an operation, run the event loop with waitForResponse() and read the outcome from the
 * manager.
 */
#pragma once

#include "engine/CompanionManager.h"
#include "shared/ClockTimer.h"

#include <QTest>

// Lets engine tests put the engine into a state and call its internal operations.
struct CompanionManagerTestAccess {
    // A reference, not an owner: the manager has to outlive this object, and several access
    // objects for one manager all see the same state.
    CompanionManager& manager;

    void appendChatMessage(const CompanionChatMessage& message) { manager.appendChatMessage(message); }
    void updateActiveAssistantMessage(const QString& text, bool isError) {
        manager.updateActiveAssistantMessage(text, isError);
    }
    // Assigns the member directly, so a test can choose which message
    // updateActiveAssistantMessage() finds as the active one, or pass nothing to leave none
    // active.
    void setActiveAssistantChatMessageIdentifier(std::optional<QUuid> id) {
        manager.m_activeAssistantChatMessageIdentifier = id;
    }
    void setCompanionState(CompanionState state) { manager.setCompanionState(state); }
    void setActiveGuidedTaskGoal(const std::optional<QString>& goal) {
        manager.setActiveGuidedTaskGoal(goal);
    }
    void setResponseText(const QString& text) { manager.setResponseText(text); }
    void setResponseErrorMessage(const std::optional<QString>& text) {
        manager.setResponseErrorMessage(text);
    }
    // Sets a whole target in three steps: location, display frame, then bubble. Anything that
    // reacts to the location alone still sees the previous frame and bubble. Location and frame
    // are not optional here; to clear them, use the single setters below.
    void setDetectedElement(QPointF location, QRectF frame, const std::optional<QString>& bubble) {
        manager.setDetectedElementScreenLocation(location);
        manager.setDetectedElementDisplayFrame(frame);
        manager.setDetectedElementBubbleText(bubble);
    }
    void setCompletionBubbleText(const std::optional<QString>& text) {
        manager.setCompletionBubbleText(text);
    }
    void setPersistentGuidanceBubbleText(const std::optional<QString>& text) {
        manager.setPersistentGuidanceBubbleText(text);
    }
    void setHasScreenPermissions(bool recording, bool content) {
        manager.setHasScreenRecordingPermission(recording);
        manager.setHasScreenContentPermission(content);
    }
    // The target's parts one by one (a location without a display frame, say).
    void setDetectedElementScreenLocation(const std::optional<QPointF>& location) {
        manager.setDetectedElementScreenLocation(location);
    }
    void setDetectedElementDisplayFrame(const std::optional<QRectF>& frame) {
        manager.setDetectedElementDisplayFrame(frame);
    }
    void setDetectedElementBubbleText(const std::optional<QString>& text) {
        manager.setDetectedElementBubbleText(text);
    }
    // A question's launch origin, counted as a new launch request when present.
    void setWispLaunchOrigin(const std::optional<QPointF>& origin) {
        // The origin is set before the count goes up, so whoever reacts to the count already reads
        // the new origin. With a count of 2, a point makes it 3, even if it is the same point as
        // before; an empty origin clears the place and leaves the count at 2.
        manager.setWispLaunchOriginScreenLocation(origin);
        if (origin)
            manager.setWispLaunchRequestCount(manager.wispLaunchRequestCount() + 1);
    }
    void setIsAwaitingCompletionConfirmation(bool awaiting) {
        manager.setIsAwaitingCompletionConfirmation(awaiting);
    }
    void setIsGuidanceInKorean(bool korean) { manager.setIsGuidanceInKorean(korean); }
    void showOverlayOnAllScreens() { manager.showOverlayOnAllScreens(); }
    void scheduleTransientOverlayHide() { manager.scheduleTransientOverlayHide(); }
    TaskHandle& currentResponseTask() { return manager.m_currentResponseTask; }
    // Runs the event loop until the running response (if any) has finished.
    bool waitForResponse(int timeoutMs) {
        // The check reads the manager's own handle on every pass, so if another response takes its
        // place during the wait, that one is waited for too. A handle that is not set counts as
        // finished and returns true at once; false means that the time ran out.
        TaskHandle& task = currentResponseTask();
        return QTest::qWaitFor([&task] { return !task.isSet() || task.isFinished(); }, timeoutMs);
    }
    TaskHandle& transientHideTask() { return manager.m_transientHideTask; }
    // What the tray icon's place reads as through the provider the application set, if any.
    std::optional<QPointF> menuBarIconScreenLocation() const {
        // The provider is asked anew on every call and nothing is cached, so a test sees the icon
        // move. Without a provider the answer is empty instead of a point such as (0, 0), which
        // could be a real place.
        if (!manager.m_menuBarIconScreenLocationProvider)
            return std::nullopt;
        return manager.m_menuBarIconScreenLocationProvider();
    }
    bool isPermissionPollRunning() const {
        // The timer may not exist yet; the null check comes first, and a missing timer counts as
        // not running.
        return manager.m_permissionCheckTimer && manager.m_permissionCheckTimer->isActive();
    }
    // Passes in a probe's outcome directly, so a test can take the success and the failure path
    // without a real screen capture.
    void handleScreenContentProbeResult(bool didCapture) {
        manager.handleScreenContentProbeResult(didCapture);
    }

    // The response pipeline.
    static std::optional<CompanionScreenCapture>
    captureForPointing(const CompanionManager::PointingParseResult& parsed,
                       const QList<CompanionScreenCapture>& captures) {
        return CompanionManager::captureForPointing(parsed, captures);
    }
    static QPointF screenPoint(QPointF pixel, const CompanionScreenCapture& capture) {
        return CompanionManager::screenPoint(pixel, capture);
    }
    QString userFacingErrorMessage(const Error& error) const { return manager.userFacingErrorMessage(error); }

    // The walkthrough.
    TaskHandle& guidedTaskFollowUpTask() { return manager.m_guidedTaskFollowUpTask; }
    // The click, key and scroll monitors are installed.
    bool isWatchingForInput() const {
        // Zero stands for a monitor that is not installed. All three must be present, so a partial
        // installation, say click and key without scroll, reads as not watching.
        return manager.m_guidedTaskClickMonitor != 0 && manager.m_guidedTaskEnterKeyMonitor != 0 &&
               manager.m_guidedTaskScrollMonitor != 0;
    }
    TaskHandle& guidedTaskScrollSettleTask() { return manager.m_guidedTaskScrollSettleTask; }
    void endGuidedTask() { manager.endGuidedTask(); }
    void recordGuidedTaskStep(const QString& label, const QString& instruction, QPointF point) {
        manager.recordGuidedTaskStep(label, instruction, point);
    }
    bool isGuidedTaskLooping() const { return manager.isGuidedTaskLooping(); }
    bool requestNextGuidedTaskStep(bool afterWait, bool afterNotDone, bool afterScroll) {
        return manager.requestNextGuidedTaskStep(afterWait, afterNotDone, afterScroll);
    }
    // The loop warning is the caller's choice here and is not derived from isGuidedTaskLooping(),
    // so both wordings can be checked without first recording repeated steps.
    QString guidedTaskFollowUpPrompt(bool afterWait, bool afterNotDone, bool afterScroll,
                                     bool warnAboutLoop) const {
        return manager.guidedTaskFollowUpPrompt(afterWait, afterNotDone, afterScroll, warnAboutLoop);
    }
    void applyGuidedTaskPlan(const QString& plan) { manager.applyGuidedTaskPlan(plan); }
    void handleWaitForLoading(const QString& spoken) { manager.handleWaitForLoading(spoken); }
    void beginCompletionConfirmation(const QString& spoken) { manager.beginCompletionConfirmation(spoken); }
    void installGuidedTaskMonitors() { manager.installGuidedTaskMonitors(); }
    void publishCompletionBubble(const QString& text) { manager.publishCompletionBubble(text); }
    // Sets the counter without running any step, so a test can start right at a limit. The plan
    // text, the loop warning count and the final click flag below are written the same way.
    void setGuidedTaskFollowUpStepCount(int count) { manager.m_guidedTaskFollowUpStepCount = count; }
    void setGuidedTaskLoopWarningCount(int count) { manager.m_guidedTaskLoopWarningCount = count; }
    void setGuidedTaskPlanText(const std::optional<QString>& plan) { manager.m_guidedTaskPlanText = plan; }
    void setIsWaitingForFinalGuidedTaskClick(bool waiting) {
        manager.m_isWaitingForFinalGuidedTaskClick = waiting;
    }
    void setCurrentServerConversationIdentifier(const std::optional<QString>& identifier) {
        manager.m_currentServerConversationIdentifier = identifier;
    }

    // The screen-settle wait.
    QCoro::Task<> waitForScreenToSettle(CancellationToken token) {
        // Returns the manager's task without awaiting it, so a test can run it to its end with
        // awaitTask() or change something while it is still pending.
        return manager.waitForScreenToSettle(token);
    }
};
