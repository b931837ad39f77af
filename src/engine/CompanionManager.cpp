/*
 * Holds the engine's start, teardown, transcript and published state. Starting refreshes the
 * permissions, begins polling and shows the overlay if the saved settings and grants allow it;
 * teardown ends the walkthrough and drops the running tasks. State changes go through small
 * setters that share one helper, which stores a value and signals only when it differs. The
 * transcript is edited in place instead: streamed answer text and errors reach the active
 * assistant message by its identifier, and those edits signal the list change themselves.
 */
#include "engine/CompanionManager.h"

#include "backend/OpenAIAPI.h"
#include "engine/OverlayPresenter.h"
#include "engine/RemoteAccessibility.h"
#include "engine/ScreenCapture.h"
#include "platform/ScreenProvider.h"
#include "shared/ClockTimer.h"
#include "shared/DefaultsKeys.h"
#include "shared/Log.h"
#include "shared/UserDefaults.h"

#include <cassert>

namespace {
QString booleanText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

// The initializers read from m_environment, not from the moved-from parameter. This relies on
// m_environment being declared before m_analytics and the flag in the class, since members are
// initialized in declaration order.
CompanionManager::CompanionManager(CompanionEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_analytics(*m_environment.analytics)
    , m_isCursorWispAlwaysVisible(
          m_environment.userDefaults->boolValue(DefaultsKeys::isCursorWispAlwaysVisible)) {
    assert(m_environment.userDefaults && m_environment.notifications && m_environment.analytics &&
           m_environment.clock);
    // Without a factory the presenter stays null, which is why later uses in this file test it
    // first.
    if (m_environment.makeOverlayPresenter)
        m_overlayWindowManager = m_environment.makeOverlayPresenter();
}

CompanionManager::~CompanionManager() {
    // A sleeping task resumes after the object is gone only if it is still running.
    m_transientHideTask.cancel();
    m_screenRecordingProbeTask.cancel();
    m_screenContentRequestTask.cancel();
    m_currentResponseTask.cancel();
    m_guidedTaskFollowUpTask.cancel();
    m_guidedTaskScrollSettleTask.cancel();
    // The global monitors go with this object, their context.
}

// --- Lifecycle ---

void CompanionManager::startCompanion() {
    // Must come first: the log line and the overlay condition below read the flags this refreshes.
    refreshAllPermissions();
    const bool onboarded = m_environment.userDefaults->boolValue(DefaultsKeys::hasCompletedOnboarding);
    Log::line(QStringLiteral("🔑 Glimmerbay start — screen: ") + booleanText(m_hasScreenRecordingPermission) +
              QStringLiteral(", screenContent: ") + booleanText(m_hasScreenContentPermission) +
              QStringLiteral(", onboarded: ") + booleanText(onboarded));
    startPermissionPolling();
    // Made now so that it opens its connection before the first question.
    chatClient();
    watchApplicationActivation();
    // All four conditions are needed. A user who has finished onboarding but lacks one of the two
    // screen grants starts without the overlay, even with the cursor set to always visible.
    if (onboarded && m_hasScreenRecordingPermission && m_hasScreenContentPermission &&
        m_isCursorWispAlwaysVisible)
        showOverlayOnAllScreens();
}

// Ends the walkthrough before hiding the overlay and releasing the tasks and the timer. The
// presenter is only hidden, not destroyed; it lives as long as this object.
void CompanionManager::tearDownCompanion() {
    endGuidedTask();
    if (m_overlayWindowManager)
        m_overlayWindowManager->hideOverlay();
    m_transientHideTask.reset();
    m_currentResponseTask.reset();
    m_permissionCheckTimer.reset();
}

// The goal counts as well as the state, so a walkthrough stays active between its steps, when no
// request is being processed.
bool CompanionManager::isGuidanceActive() const {
    return m_companionState == CompanionState::processing || m_activeGuidedTaskGoal.has_value();
}

// Each setter signals on its own, so a directly connected slot that reacts to the location going
// away still reads the old frame and bubble text.
void CompanionManager::clearDetectedElement() {
    setDetectedElementScreenLocation(std::nullopt);
    setDetectedElementDisplayFrame(std::nullopt);
    setDetectedElementBubbleText(std::nullopt);
}

void CompanionManager::setCursorWispAlwaysVisible(bool on) {
    setIsCursorWispAlwaysVisible(on);
    m_environment.userDefaults->setBool(DefaultsKeys::isCursorWispAlwaysVisible, on);
    // Drops a pending hide in both cases, so that an earlier timed hide does not act on the
    // overlay after the choice made here.
    m_transientHideTask.reset();
    if (on) {
        showOverlayOnAllScreens();
    } else {
        if (m_overlayWindowManager)
            m_overlayWindowManager->hideOverlay();
        setIsOverlayVisible(false);
    }
}

void CompanionManager::setMenuBarIconScreenLocationProvider(
    std::function<std::optional<QPointF>()> provider) {
    m_menuBarIconScreenLocationProvider = std::move(provider);
}

// --- Transcript ---

void CompanionManager::appendChatMessage(const CompanionChatMessage& message) {
    m_chatMessages.append(message);
    // Drops the oldest messages beyond the cap: with 40 stored, one more makes 41 and the first is
    // removed. The active answer can be dropped this way too, after which updates to it find no
    // match and do nothing.
    if (m_chatMessages.size() > maximumChatMessages)
        m_chatMessages.remove(0, m_chatMessages.size() - maximumChatMessages);
    Q_EMIT chatMessagesChanged();
}

// Replaces the whole text rather than adding to it, so callers pass the full answer so far. Does
// nothing when no message is active or its identifier is no longer in the list.
void CompanionManager::updateActiveAssistantMessage(const QString& text, bool isError) {
    if (!m_activeAssistantChatMessageIdentifier)
        return;
    for (CompanionChatMessage& message : m_chatMessages) {
        if (message.id == *m_activeAssistantChatMessageIdentifier) {
            message.text = text;
            message.isErrorMessage = isError;
            Q_EMIT chatMessagesChanged();
            // Leaves the loop right after the signal, as a slot may change the list being
            // iterated.
            return;
        }
    }
}

// Fills in a text only where the answer has none; whitespace alone counts as none. The message's
// error flag is left as it was.
void CompanionManager::fillEmptyActiveAssistantMessage(const QString& text) {
    if (!m_activeAssistantChatMessageIdentifier)
        return;
    for (CompanionChatMessage& message : m_chatMessages) {
        if (message.id == *m_activeAssistantChatMessageIdentifier) {
            if (!message.text.trimmed().isEmpty())
                return;
            message.text = text;
            Q_EMIT chatMessagesChanged();
            return;
        }
    }
}

// --- Setters ---

namespace {
// Stores before signalling, so that slots read the new value through the getter. An equal value is
// neither stored nor signalled, which lets callers set state repeatedly without redrawing the
// views.
template <typename T, typename Signal>
void assign(CompanionManager* manager, T& member, const T& value, Signal signal) {
    if (member == value)
        return;
    member = value;
    Q_EMIT(manager->*signal)();
}
} // namespace

void CompanionManager::setCompanionState(CompanionState value) {
    assign(this, m_companionState, value, &CompanionManager::companionStateChanged);
}
void CompanionManager::setHasScreenRecordingPermission(bool value) {
    assign(this, m_hasScreenRecordingPermission, value,
           &CompanionManager::hasScreenRecordingPermissionChanged);
}
void CompanionManager::setHasScreenContentPermission(bool value) {
    assign(this, m_hasScreenContentPermission, value, &CompanionManager::hasScreenContentPermissionChanged);
}
void CompanionManager::setHasRequestedScreenRecordingPermission(bool value) {
    assign(this, m_hasRequestedScreenRecordingPermission, value,
           &CompanionManager::hasRequestedScreenRecordingPermissionChanged);
}
void CompanionManager::setHasAccessibilityPermission(bool value) {
    assign(this, m_hasAccessibilityPermission, value, &CompanionManager::hasAccessibilityPermissionChanged);
}
void CompanionManager::setCurrentQuestion(const QString& value) {
    assign(this, m_currentQuestion, value, &CompanionManager::currentQuestionChanged);
}
void CompanionManager::setResponseText(const QString& value) {
    assign(this, m_responseText, value, &CompanionManager::responseTextChanged);
    // Runs even when the text is unchanged, because it also clears the message's error flag: an
    // error shown in the message is replaced by the same answer text set again.
    updateActiveAssistantMessage(value, false);
}
void CompanionManager::setResponseErrorMessage(const std::optional<QString>& value) {
    assign(this, m_responseErrorMessage, value, &CompanionManager::responseErrorMessageChanged);
    // Clearing the error resets only the property; the message keeps the text and error flag it
    // last had.
    if (value)
        updateActiveAssistantMessage(*value, true);
}
void CompanionManager::appendResponseErrorMessage(const QString& value) {
    assign(this, m_responseErrorMessage, std::optional<QString>(value),
           &CompanionManager::responseErrorMessageChanged);
    // The fresh identifier keeps this line apart from the active answer, so later updates to that
    // answer do not overwrite the error.
    appendChatMessage({QUuid::createUuid(), false, value, true});
}
// Replaces the list without applying the cap. A list of 50 stays at 50 until the next append makes
// it 51 and cuts it to 40.
void CompanionManager::setChatMessages(const QList<CompanionChatMessage>& value) {
    assign(this, m_chatMessages, value, &CompanionManager::chatMessagesChanged);
}
void CompanionManager::setDetectedElementScreenLocation(const std::optional<QPointF>& value) {
    assign(this, m_detectedElementScreenLocation, value,
           &CompanionManager::detectedElementScreenLocationChanged);
}
void CompanionManager::setDetectedElementDisplayFrame(const std::optional<QRectF>& value) {
    assign(this, m_detectedElementDisplayFrame, value, &CompanionManager::detectedElementDisplayFrameChanged);
}
void CompanionManager::setDetectedElementBubbleText(const std::optional<QString>& value) {
    assign(this, m_detectedElementBubbleText, value, &CompanionManager::detectedElementBubbleTextChanged);
}
void CompanionManager::setCompletionBubbleText(const std::optional<QString>& value) {
    assign(this, m_completionBubbleText, value, &CompanionManager::completionBubbleTextChanged);
}
void CompanionManager::setPersistentGuidanceBubbleText(const std::optional<QString>& value) {
    assign(this, m_persistentGuidanceBubbleText, value,
           &CompanionManager::persistentGuidanceBubbleTextChanged);
}
void CompanionManager::setIsAwaitingCompletionConfirmation(bool value) {
    assign(this, m_isAwaitingCompletionConfirmation, value,
           &CompanionManager::isAwaitingCompletionConfirmationChanged);
}
void CompanionManager::setWispLaunchOriginScreenLocation(const std::optional<QPointF>& value) {
    assign(this, m_wispLaunchOriginScreenLocation, value,
           &CompanionManager::wispLaunchOriginScreenLocationChanged);
}
// A changed count signals even when the launch origin is the same point as before, for which the
// origin's setter stays silent.
void CompanionManager::setWispLaunchRequestCount(int value) {
    assign(this, m_wispLaunchRequestCount, value, &CompanionManager::wispLaunchRequestCountChanged);
}
void CompanionManager::setActiveGuidedTaskGoal(const std::optional<QString>& value) {
    assign(this, m_activeGuidedTaskGoal, value, &CompanionManager::activeGuidedTaskGoalChanged);
}
void CompanionManager::setIsGuidanceInKorean(bool value) {
    assign(this, m_isGuidanceInKorean, value, &CompanionManager::isGuidanceInKoreanChanged);
}
void CompanionManager::setIsOverlayVisible(bool value) {
    assign(this, m_isOverlayVisible, value, &CompanionManager::isOverlayVisibleChanged);
}
// Changes the property only; setCursorWispAlwaysVisible() also saves the choice and shows or hides
// the overlay.
void CompanionManager::setIsCursorWispAlwaysVisible(bool value) {
    assign(this, m_isCursorWispAlwaysVisible, value, &CompanionManager::isCursorWispAlwaysVisibleChanged);
}
void CompanionManager::setIsRequestingScreenContent(bool value) {
    assign(this, m_isRequestingScreenContent, value, &CompanionManager::isRequestingScreenContentChanged);
}
