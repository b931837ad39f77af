// The guided walkthrough: watching clicks, Return and scrolling between steps, waiting for pages to
// load, asking the user to confirm completion, and stopping.
#include "engine/CompanionManager.h"

#include "engine/OverlayPresenter.h"
#include "platform/GlobalEventMonitor.h"
#include "shared/Clock.h"
#include "shared/Language.h"
#include "shared/Log.h"

#include <QPointer>

namespace {

// Seconds without a further scroll event before the screen is checked again.
constexpr double scrollSettleDelay = 0.7;
// Once this many rechecks have been made, further scrolling is ignored; clicks and Return still
// move the walkthrough on.
constexpr int maximumScrollRechecks = 12;
// Six waits in a row are checked and the seventh ends the walkthrough. With the pause below, six
// checks take at least nine seconds, besides the time the screen needs to settle.
constexpr int maximumConsecutiveWaits = 6;
constexpr double loadingPause = 1.5;
constexpr double confirmationTimeout = 10.0;
constexpr double confirmationFadeDuration = 0.25;
constexpr int maximumWaitBubbleCharacters = 60;
constexpr int maximumConfirmationBubbleCharacters = 30;

// Empty text fails as well as text that is too long, so callers show their own short sentence in
// both cases.
bool hasCharacterCountWithin(const QString& text, int maximum) {
    const int count = characterCount(text);
    return count >= 1 && count <= maximum;
}

} // namespace

QString CompanionManager::guidanceText(const QString& korean, const QString& english) const {
    return m_isGuidanceInKorean ? korean : english;
}

void CompanionManager::appendCompanionMessage(const QString& text) {
    appendChatMessage(CompanionChatMessage::fromCompanion(text));
}

// --- Ending ---

void CompanionManager::endGuidedTask() {
    // The monitors go first, so no click or scroll can start a new step while the rest is cleared.
    removeGuidedTaskMonitors();
    // This function can be called from inside the follow-up task itself: the confirmation timeout
    // does so, and so does a next step that meets the step limit.
    m_guidedTaskFollowUpTask.reset();
    m_guidedTaskFollowUpStepCount = 0;
    m_guidedTaskStepHistory.clear();
    m_guidedTaskLoopWarningCount = 0;
    m_guidedTaskPlanText.reset();
    m_guidedTaskConsecutiveWaitCount = 0;
    m_guidedTaskScrollRecheckCount = 0;
    m_currentServerConversationIdentifier.reset();
    setPersistentGuidanceBubbleText(std::nullopt);
    setIsAwaitingCompletionConfirmation(false);
    m_isWaitingForFinalGuidedTaskClick = false;
    // The click, scroll and follow-up code all test the goal before acting, so clearing it turns
    // any that still run into no-ops.
    setActiveGuidedTaskGoal(std::nullopt);
}

// --- Monitors ---

void CompanionManager::installGuidedTaskMonitors() {
    // Installing over live monitors would lose their tokens and leave the old handlers running, so
    // each click would be handled twice.
    removeGuidedTaskMonitors();
    GlobalEventMonitor* monitor = m_environment.globalEvents;
    if (!monitor)
        return;
    const auto install = [monitor, this](GlobalEventKind kind, GlobalEventMonitor::Handler handler) {
        const Result<GlobalEventMonitor::Token> token = monitor->addMonitor(kind, this, std::move(handler));
        // A monitor that could not be added is stored as 0, which removal takes to mean there is
        // nothing to remove. The other monitors still work.
        return token ? token.value() : GlobalEventMonitor::Token(0);
    };
    m_guidedTaskClickMonitor =
        install(GlobalEventKind::leftMouseDown, [this](const GlobalInputEvent&) { handleGuidedTaskClick(); });
    // Return and keypad Enter count as a click, since a step may be to type something and submit
    // it. Other keys are ignored.
    m_guidedTaskEnterKeyMonitor = install(GlobalEventKind::keyDown, [this](const GlobalInputEvent& event) {
        if (event.key != GlobalKey::returnKey && event.key != GlobalKey::keypadEnter)
            return;
        Log::line(QStringLiteral("🧭 Guided task: Enter pressed"));
        handleGuidedTaskClick();
    });
    m_guidedTaskScrollMonitor = install(GlobalEventKind::scrollWheel, [this](const GlobalInputEvent& event) {
        // An event without movement must not restart the settle delay or use up a recheck.
        if (event.scrollingDeltaX == 0 && event.scrollingDeltaY == 0)
            return;
        handleGuidedTaskScroll();
    });
}

// Can be called at any time, even twice in a row, because each token is set to 0 once it is dealt
// with.
void CompanionManager::removeGuidedTaskMonitors() {
    for (quint64* token :
         {&m_guidedTaskClickMonitor, &m_guidedTaskEnterKeyMonitor, &m_guidedTaskScrollMonitor}) {
        if (*token != 0 && m_environment.globalEvents)
            m_environment.globalEvents->removeMonitor(*token);
        *token = 0;
    }
    // A scroll still settling is dropped too; otherwise it could ask for a step after a click has
    // already done so.
    m_guidedTaskScrollSettleTask.reset();
}

// --- Clicks, Return and scrolling ---

void CompanionManager::startSettleThenContinue(std::function<void()> step) {
    // Only one follow-up is kept at a time, so a newer one takes the place of a pending one.
    m_guidedTaskFollowUpTask.reset();
    TaskHandle::start(m_guidedTaskFollowUpTask, [this, step](CancellationToken token) -> QCoro::Task<> {
        const QPointer<CompanionManager> self(this);
        co_await waitForScreenToSettle(token);
        // The manager may be gone, or the walkthrough ended, by the time the screen has settled,
        // so both are tested again before the step runs.
        if (!self || token.isCancelled() || !m_activeGuidedTaskGoal)
            co_return;
        step();
    });
}

// Also the handler for Return. Input counts only while the engine is idle, so a click made during
// a reply does not ask for another step.
void CompanionManager::handleGuidedTaskClick() {
    if (!m_activeGuidedTaskGoal || m_companionState != CompanionState::idle)
        return;
    Log::line(QStringLiteral("🧭 Guided task: click detected, asking for the next step"));
    // Removed before the wait, so a double click or a click while the screen settles does not
    // start a second request.
    removeGuidedTaskMonitors();
    m_guidedTaskFollowUpTask.cancel();
    // After the step marked as final there is nothing more to ask the model, so the click leads to
    // the confirmation instead of a next step.
    if (m_isWaitingForFinalGuidedTaskClick) {
        m_isWaitingForFinalGuidedTaskClick = false;
        startSettleThenContinue([this] {
            beginCompletionConfirmation(
                guidanceText(QStringLiteral("다 된 것 같아요!"), QStringLiteral("Looks like it's done!")));
        });
    } else {
        startSettleThenContinue([this] { requestNextGuidedTaskStep(false, false, false); });
    }
}

void CompanionManager::handleGuidedTaskScroll() {
    if (!m_activeGuidedTaskGoal || m_companionState != CompanionState::idle ||
        m_guidedTaskScrollRecheckCount >= maximumScrollRechecks)
        return;
    // Each scroll event drops the previous timer and starts a new one, so the recheck comes once,
    // after the last event of a gesture.
    m_guidedTaskScrollSettleTask.reset();
    TaskHandle::start(m_guidedTaskScrollSettleTask, [this](CancellationToken token) -> QCoro::Task<> {
        const QPointer<CompanionManager> self(this);
        const bool slept = co_await sleepFor(*m_environment.clock, seconds(scrollSettleDelay), token);
        // The sleep gives false when it was cut short, here by a newer scroll or by removal of the
        // monitors.
        if (!slept || !self)
            co_return;
        handleGuidedTaskScrollSettled();
    });
}

void CompanionManager::handleGuidedTaskScrollSettled() {
    // Tested again because a reply may have begun, or the walkthrough ended, during the delay.
    if (!m_activeGuidedTaskGoal || m_companionState != CompanionState::idle)
        return;
    Log::line(QStringLiteral("🧭 Guided task: scrolling stopped, checking the screen again"));
    removeGuidedTaskMonitors();
    m_guidedTaskFollowUpTask.cancel();
    ++m_guidedTaskScrollRecheckCount;
    m_isWaitingForFinalGuidedTaskClick = false;
    // The user scrolled instead of doing the last step, so it is taken back. If it stayed, the
    // model pointing at the same element again would look like a loop.
    if (!m_guidedTaskStepHistory.isEmpty())
        m_guidedTaskStepHistory.removeLast();
    startSettleThenContinue([this] { requestNextGuidedTaskStep(false, false, true); });
}

// --- Waiting for a page to load ---

void CompanionManager::handleWaitForLoading(const QString& spokenText) {
    // Counted before the test, so the first wait is logged as 1/6.
    ++m_guidedTaskConsecutiveWaitCount;
    removeGuidedTaskMonitors();
    if (m_guidedTaskConsecutiveWaitCount > maximumConsecutiveWaits) {
        Log::line(QStringLiteral("⏳ Guided task: still loading after ") +
                  QString::number(maximumConsecutiveWaits) + QStringLiteral(" checks, ending walkthrough"));
        const QString text = guidanceText(QStringLiteral("아직 로딩 중이에요. 다 되면 다시 물어봐 주세요."),
                                          QStringLiteral("Still loading. Ask me again once it's ready."));
        appendCompanionMessage(text);
        // The completion bubble is not among the things endGuidedTask clears, so this text stays
        // on screen after the walkthrough has ended.
        publishCompletionBubble(text);
        endGuidedTask();
        return;
    }
    // The model's own words are shown when they have 1 to 60 characters; otherwise a fixed
    // sentence in the guidance language takes their place.
    setPersistentGuidanceBubbleText(
        hasCharacterCountWithin(spokenText, maximumWaitBubbleCharacters)
            ? spokenText
            : guidanceText(QStringLiteral("잠시만 기다려 주세요…"), QStringLiteral("One moment…")));
    Log::line(QStringLiteral("⏳ Guided task: waiting for loading (") +
              QString::number(m_guidedTaskConsecutiveWaitCount) + u'/' +
              QString::number(maximumConsecutiveWaits) + u')');

    m_guidedTaskFollowUpTask.reset();
    TaskHandle::start(m_guidedTaskFollowUpTask, [this](CancellationToken token) -> QCoro::Task<> {
        const QPointer<CompanionManager> self(this);
        // After the reply's own handling has set the engine idle.
        co_await yieldOnce();
        if (!self || token.isCancelled())
            co_return;
        // While this state is set, the click and scroll handlers ignore input, and stopGuidance
        // treats the wait as a reply under way.
        setCompanionState(CompanionState::processing);
        // The fixed pause comes before the settle test because a page that is still loading can
        // stand still for a moment and look finished.
        const bool paused = co_await sleepFor(*m_environment.clock, seconds(loadingPause), token);
        if (!paused || !self || !m_activeGuidedTaskGoal)
            co_return;
        co_await waitForScreenToSettle(token);
        if (!self || token.isCancelled() || !m_activeGuidedTaskGoal)
            co_return;
        // The step limit or a second loop ends the walkthrough without a request: nothing is
        // processing any more.
        if (!requestNextGuidedTaskStep(true, false, false) && m_companionState == CompanionState::processing)
            setCompanionState(CompanionState::idle);
    });
}

// --- Completion confirmation ---

void CompanionManager::beginCompletionConfirmation(const QString& spokenText) {
    // From here the walkthrough waits for an answer, not a step, so clicks and scrolling must no
    // longer ask the model for one.
    removeGuidedTaskMonitors();
    // This flag gives the answer its meaning: continueAfterNotDone acts only while it is set, and
    // stopGuidance then takes a stop as a yes.
    setIsAwaitingCompletionConfirmation(true);
    setPersistentGuidanceBubbleText(
        hasCharacterCountWithin(spokenText, maximumConfirmationBubbleCharacters)
            ? spokenText
            : guidanceText(QStringLiteral("다 된 것 같아요!"), QStringLiteral("Looks like it's done!")));
    appendCompanionMessage(guidanceText(QStringLiteral("됐어요 Super+. · 안 됐어요 Super+\\"),
                                        QStringLiteral("Done Super+. · Not yet Super+\\")));
    Log::line(QStringLiteral("✅ Guided task: waiting for the user to confirm (⌘. done / ⌘\\ continue)"));

    m_guidedTaskFollowUpTask.reset();
    // The timeout uses the follow-up handle, so resetting that handle on either answer also drops
    // the timeout.
    TaskHandle::start(m_guidedTaskFollowUpTask, [this](CancellationToken token) -> QCoro::Task<> {
        const QPointer<CompanionManager> self(this);
        const bool timedOut = co_await sleepFor(*m_environment.clock, seconds(confirmationTimeout), token);
        // Here true means the full ten seconds passed. The flag is tested as well, in case the
        // user answered just before.
        if (!timedOut || !self || !m_isAwaitingCompletionConfirmation)
            co_return;
        Log::line(QStringLiteral("✅ Guided task: no confirmation, leaving quietly"));
        endGuidedTask();
        scheduleTransientOverlayHide();
    });
}

// Does nothing unless a confirmation is open. The timeout is dropped before the next step is
// requested, or it could end the walkthrough that has just been resumed.
void CompanionManager::continueAfterNotDone() {
    if (!m_isAwaitingCompletionConfirmation)
        return;
    Log::line(QStringLiteral("✅ Guided task: user says it's not done yet, continuing"));
    setIsAwaitingCompletionConfirmation(false);
    setPersistentGuidanceBubbleText(std::nullopt);
    m_guidedTaskFollowUpTask.reset();
    requestNextGuidedTaskStep(false, true, false);
}

void CompanionManager::confirmGuidedTaskCompleted() {
    Log::line(QStringLiteral("✅ Guided task: user confirmed it's done"));
    endGuidedTask();
    clearDetectedElement();
    setCompletionBubbleText(std::nullopt);
    // With the wisp set to stay visible, the overlay is left up and only the walkthrough's own
    // marks are cleared.
    if (m_isCursorWispAlwaysVisible)
        return;
    // A hide planned earlier is no longer needed, since the overlay fades out now.
    m_transientHideTask.reset();
    if (m_overlayWindowManager)
        m_overlayWindowManager->fadeOutOverlay(seconds(confirmationFadeDuration));
    setIsOverlayVisible(false);
}

// --- Stop ---

void CompanionManager::stopGuidance() {
    if (!isGuidanceActive())
        return;
    // Stopping while the question is open counts as done, so no "stopped" message is added to the
    // chat.
    if (m_isAwaitingCompletionConfirmation) {
        confirmGuidedTaskCompleted();
        return;
    }
    // The running reply is dropped before the walkthrough state is cleared, so it cannot go on to
    // add steps or a plan.
    m_currentResponseTask.reset();
    endGuidedTask();
    const QString stopped =
        guidanceText(QStringLiteral("안내를 멈췄어요."), QStringLiteral("Stopped guiding."));
    // During a reply, the notice fills the reply's own message if no text has arrived, and text
    // that has arrived is left as it is. When no reply is under way, the notice is added as a new
    // message.
    if (m_companionState == CompanionState::processing) {
        setCompanionState(CompanionState::idle);
        // Also gives the active companion message that text.
        if (m_responseText.isEmpty())
            setResponseText(stopped);
    } else {
        appendCompanionMessage(stopped);
    }
    // Must come after setResponseText, which uses the active message to show the notice.
    m_activeAssistantChatMessageIdentifier.reset();
    setWispLaunchOriginScreenLocation(std::nullopt);
    Log::line(QStringLiteral("🛑 Guidance stopped by the user"));
    scheduleTransientOverlayHide();
}

// --- Completion bubble ---

void CompanionManager::publishCompletionBubble(const QString& text) {
    setCompletionBubbleText(text);
    // Longer text stays longer: 40 characters give 40 * 0.05 + 3, which is 5 seconds.
    const double visibleFor = characterCount(text) * 0.05 + 3.0;
    // The timer clears the bubble only if it still shows this text, so a different message
    // published meanwhile is not cut short.
    m_environment.clock->schedule(seconds(visibleFor), this, [this, text] {
        if (m_completionBubbleText == text)
            setCompletionBubbleText(std::nullopt);
    });
}
