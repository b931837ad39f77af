// The walkthrough's state table with fake input and a fake clock, the chat calls going to
// tools/dev-backend: watching, settling, requesting, waiting for loading, confirming, stopping.
#include "PipelineFixture.h"

#include <QSignalSpy>

namespace {

// Submitted as the question and then expected back word for word as the walkthrough's goal.
const QString goal = QStringLiteral("Save my file");
// [MORE] announces further steps, so a click after this reply requests the next one. The same
// reply without the tag is the last step, and a click after it leads to the confirmation instead
// of a request.
const QString pointsWithMore = QStringLiteral("Click Save. [MORE] [POINT:512,288:Save]");
const QString pointsLast = QStringLiteral("Click Save. [POINT:512,288:Save]");
// The first shortcut stands for stopGuidance() and the second for continueAfterNotDone(), the two
// calls the confirmation tests make directly.
const QString confirmationMessage = QStringLiteral("Done Super+. · Not yet Super+\\");

// Bundles the pipeline fixture with its engine and the two moves these tests repeat: asking a
// question and clicking. Time inside the engine moves by the fake clock, whereas replies travel
// from the backend in real time, so tests advance the clock for waits and call waitForResponse()
// for answers.
struct Walkthrough : PipelineFixture {
    // Refers to the manager made by the fixture and is bound after the base is constructed, since
    // makePipeline() needs the finished fixture. It must not be used after the Walkthrough is
    // gone.
    CompanionManager& engine;

    explicit Walkthrough(DevBackend& backend)
        : PipelineFixture(backend)
        , engine(makePipeline()) {}

    // A question answered with the reply.
    bool ask(const QString& reply, const QString& question = goal) {
        // The reply has to be queued before the question goes out, or the backend would have to
        // answer without it.
        if (!queueText(reply))
            return false;
        engine.submitQuestion(question, std::nullopt);
        return waitForResponse();
    }
    // A click elsewhere on a still screen; the next step's reply, if any, is awaited.
    bool clickAndSettle() {
        // waitForResponse() also returns true when the click led to no request, so callers check
        // requestCount() to tell the two cases apart.
        input.send(FakeGlobalEventMonitor::leftMouseDown());
        settle();
        return waitForResponse();
    }
    // Needs at least one request to have been sent, as last() must not be called on an empty list.
    QString lastPrompt() { return PipelineFixture::promptOf(chatEnvelopes().last()); }
    int requestCount() { return static_cast<int>(chatEnvelopes().size()); }
};

} // namespace

class GuidedWalkthroughTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void clickAsksForTheNextStepAfterTheSettleWait();
    void keys_data();
    void keys();
    void lastStepClickLeadsToTheConfirmation();
    void followUpThatNeitherPointsNorWaits_data();
    void followUpThatNeitherPointsNorWaits();
    void confirmationAnswers_data();
    void confirmationAnswers();
    void unansweredConfirmationLeavesQuietly();
    void scrolling();
    void scrollRechecksStopAfterTwelve();
    void clickCancelsAPendingScrollRecheck();
    void waitingForLoading();
    void seventhWaitEndsTheWalkthrough();
    void endingWithoutARequestAfterAWaitLeavesTheEngineIdle();
    void stop_data();
    void stop();
    void inputIsIgnoredWhileBusy();
    void failedStepEndsTheWalkthrough();
    void endGuidedTaskResetsEverything();

private:
    // One backend process serves all the tests, but the request count starts afresh with each
    // Walkthrough, which is why the first question is request 1 everywhere.
    DevBackend m_backend;
};

void GuidedWalkthroughTest::initTestCase() {
    QVERIFY2(m_backend.start(), qPrintable(m_backend.lastError()));
}

void GuidedWalkthroughTest::clickAsksForTheNextStepAfterTheSettleWait() {
    Walkthrough walk(m_backend);
    QVERIFY(walk.signIn());
    QVERIFY(walk.ask(pointsWithMore));
    QCOMPARE(walk.engine.activeGuidedTaskGoal(), std::optional(goal));
    // Click, key and scroll events reach the engine through installed monitors, three while it
    // watches for the user's next move and none while it settles or requests.
    QCOMPARE(walk.input.installedCount(), 3);
    QVERIFY(!walk.engine.isWaitingForFinalGuidedTaskClick());

    LogCapture log;
    // Queued before the click, because the request leaves as soon as the screen has settled.
    QVERIFY(walk.queueText(QStringLiteral("Now Cancel. [MORE] [POINT:512,288:Cancel]")));
    walk.input.send(FakeGlobalEventMonitor::leftMouseDown());
    QVERIFY(log.contains(QStringLiteral("🧭 Guided task: click detected, asking for the next step")));
    // The monitors go away at the click itself, not when the request starts, so a second click
    // during the settle wait can't ask for another step.
    QCOMPARE(walk.input.installedCount(), 0);
    // An unchanged screen isn't accepted after 0.2 s; it counts as ready at 0.2 + 0.2 = 0.4 s, and
    // the request starts within that second advance.
    walk.clock.advanceSeconds(0.2);
    QCOMPARE(walk.requestCount(), 1); // still settling
    walk.clock.advanceSeconds(0.2);
    QVERIFY(log.contains(QStringLiteral("⏳ Screen ready after 0.4s")));
    QCOMPARE(walk.engine.companionState(), CompanionState::processing);
    QVERIFY(walk.waitForResponse());

    QCOMPARE(walk.requestCount(), 2);
    QVERIFY(walk.lastPrompt().startsWith(QStringLiteral(
        "(i just did the step you pointed at — clicked it, or typed and pressed enter. my original "
        "goal is: \"Save my file\".")));
    // The prompt lists the step that was just clicked. The new step joins the history once its
    // reply has arrived, which brings the history to two.
    QVERIFY(
        walk.lastPrompt().contains(QStringLiteral("in order:\n1. Click Save. [Save]\nlook at my screen")));
    // The opening question isn't a follow-up, so two requests make a count of 1.
    QCOMPARE(walk.engine.guidedTaskFollowUpStepCount(), 1);
    QCOMPARE(walk.engine.guidedTaskStepHistory().size(), 2);
    QCOMPARE(walk.input.installedCount(), 3);
    QCOMPARE(walk.engine.companionState(), CompanionState::idle);
}

// Return and keypad Enter count as having done the step, since a step may be to type something and
// confirm it. A held Shift changes nothing, and ordinary typing must not set off a request.
void GuidedWalkthroughTest::keys_data() {
    QTest::addColumn<GlobalKey>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("asks");
    QTest::newRow("Return") << GlobalKey::returnKey << Qt::KeyboardModifiers() << true;
    QTest::newRow("keypad Enter with Shift")
        << GlobalKey::keypadEnter << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
    QTest::newRow("any other key") << GlobalKey::other << Qt::KeyboardModifiers() << false;
}

void GuidedWalkthroughTest::keys() {
    QFETCH(GlobalKey, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, asks);
    Walkthrough walk(m_backend);
    QVERIFY(walk.signIn());
    QVERIFY(walk.ask(pointsWithMore));
    QVERIFY(walk.queueText(QStringLiteral("Done. [POINT:none]")));
    LogCapture log;
    walk.input.send(FakeGlobalEventMonitor::keyDown(key, modifiers, 0x61));
    walk.settle();
    QVERIFY(walk.waitForResponse());
    QCOMPARE(log.contains(QStringLiteral("🧭 Guided task: Enter pressed")), asks);
    QCOMPARE(walk.requestCount(), asks ? 2 : 1);
    // After Enter, the reply without a point leads to the confirmation, which watches nothing.
    // After another key, the walkthrough still watches with its three monitors.
    QCOMPARE(walk.input.installedCount(), asks ? 0 : 3);
}

// A click on a step without [MORE] is taken as the likely end. The engine settles, sends nothing,
// and puts the question to the user through the bubble and a chat message.
void GuidedWalkthroughTest::lastStepClickLeadsToTheConfirmation() {
    Walkthrough walk(m_backend);
    QVERIFY(walk.signIn());
    QVERIFY(walk.ask(pointsLast));
    QVERIFY(walk.engine.isWaitingForFinalGuidedTaskClick());
    LogCapture log;
    QVERIFY(walk.clickAndSettle());

    QCOMPARE(walk.requestCount(), 1);
    QVERIFY(walk.engine.isAwaitingCompletionConfirmation());
    QCOMPARE(walk.engine.persistentGuidanceBubbleText(),
             std::optional(QStringLiteral("Looks like it's done!")));
    QCOMPARE(walk.engine.chatMessages().last().text, confirmationMessage);
    QVERIFY(log.contains(
        QStringLiteral("✅ Guided task: waiting for the user to confirm (⌘. done / ⌘\\ continue)")));
    // With no monitors installed, further clicks can't be mistaken for steps; the answer comes
    // through one of the two shortcuts or the time limit.
    QCOMPARE(walk.input.installedCount(), 0);
    QVERIFY(!walk.engine.isWaitingForFinalGuidedTaskClick());
}

// A follow-up reply with neither a point nor a wait also leads to the confirmation. Its spoken
// text goes into the bubble if it has at most 30 characters, not counting tags and the space
// before them; a longer or empty text gives way to a default sentence.
void GuidedWalkthroughTest::followUpThatNeitherPointsNorWaits_data() {
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("bubble");
    QTest::addColumn<QString>("message");
    const QString thirty(30, u'x');
    QTest::newRow("30 characters: the spoken text")
        << goal << thirty + QStringLiteral(" [POINT:none]") << thirty << confirmationMessage;
    QTest::newRow("31 characters: the default")
        << goal << thirty + QStringLiteral("y") << QStringLiteral("Looks like it's done!")
        << confirmationMessage;
    // The reply has no spoken text after the tag is removed, so the default is used. Its language
    // follows the question, as does that of the chat message.
    QTest::newRow("korean") << QStringLiteral("파일 저장") << QStringLiteral("[POINT:none]")
                            << QStringLiteral("다 된 것 같아요!")
                            << QStringLiteral("됐어요 Super+. · 안 됐어요 Super+\\");
}

void GuidedWalkthroughTest::followUpThatNeitherPointsNorWaits() {
    QFETCH(QString, question);
    QFETCH(QString, reply);
    QFETCH(QString, bubble);
    QFETCH(QString, message);
    Walkthrough walk(m_backend);
    QVERIFY(walk.signIn());
    QVERIFY(walk.ask(pointsWithMore, question));
    QVERIFY(walk.queueText(reply));
    QVERIFY(walk.clickAndSettle());
    QVERIFY(walk.engine.isAwaitingCompletionConfirmation());
    // The goal must outlive the confirmation, because a "not yet" builds its next prompt from it.
    QCOMPARE(walk.engine.activeGuidedTaskGoal(), std::optional(question));
    QCOMPARE(walk.engine.persistentGuidanceBubbleText(), std::optional(bubble));
    QCOMPARE(walk.engine.chatMessages().last().text, message);
}

void GuidedWalkthroughTest::confirmationAnswers_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("alwaysVisible");
    QTest::newRow("done") << QStringLiteral("done") << false;
    QTest::newRow("done, cursor always visible") << QStringLiteral("done") << true;
    QTest::newRow("not yet") << QStringLiteral("notYet") << false;
}

void GuidedWalkthroughTest::confirmationAnswers() {
    QFETCH(QString, answer);
    QFETCH(bool, alwaysVisible);
    Walkthrough walk(m_backend);
    QVERIFY(walk.signIn());
    walk.engine.setCursorWispAlwaysVisible(alwaysVisible);
    QVERIFY(walk.ask(pointsLast));
    QVERIFY(walk.clickAndSettle());
    QVERIFY(walk.engine.isAwaitingCompletionConfirmation());
    // Puts a bubble in place that "done" has to clear; without it the check for an empty bubble
    // would prove little.
    walk.access().setCompletionBubbleText(QStringLiteral("left over"));
    // Drops the overlay calls made while asking and pointing, so the list compared below holds
    // just what the answer causes.
    walk.overlay->calls.clear();
    LogCapture log;

    // "Done" has no method of its own: stopGuidance() called while the confirmation is open means
    // that the goal was reached, and it logs that instead of a stop.
    if (answer == QLatin1String("done")) {
        walk.engine.stopGuidance();
        QCOMPARE(log.lines().first(), QStringLiteral("✅ Guided task: user confirmed it's done"));
        QCOMPARE(walk.engine.activeGuidedTaskGoal(), std::nullopt);
        QCOMPARE(walk.engine.detectedElementScreenLocation(), std::nullopt);
        QCOMPARE(walk.engine.completionBubbleText(), std::nullopt);
        // The overlay fades out within 0.25 s, unless the user wants the cursor visible at all
        // times; then it isn't touched.
        QCOMPARE(walk.overlay->calls, alwaysVisible ? QStringList() : QStringList{QStringLiteral("fade")});
        if (!alwaysVisible) {
            QCOMPARE(walk.overlay->fadeDurations.last(), seconds(0.25));
            QVERIFY(!walk.engine.isOverlayVisible());
        }
        QCOMPARE(walk.requestCount(), 1);
        return;
    }
    // Not yet: asks for a step at once, without a settle wait, counted as a follow-up step.
    QVERIFY(walk.queueText(QStringLiteral("Also click Cancel. [POINT:512,288:Cancel]")));
    walk.engine.continueAfterNotDone();
    QCOMPARE(log.lines().first(), QStringLiteral("✅ Guided task: user says it's not done yet, continuing"));
    QVERIFY(!walk.engine.isAwaitingCompletionConfirmation());
    QCOMPARE(walk.engine.persistentGuidanceBubbleText(), std::nullopt);
    // The clock isn't advanced before this wait, which is what proves that no settle wait precedes
    // the request.
    QVERIFY(walk.waitForResponse());
    QCOMPARE(walk.requestCount(), 2);
    QVERIFY(walk.lastPrompt().startsWith(QStringLiteral("(you thought the goal was done, but i checked")));
    // The click on the last step sent nothing and wasn't counted, so this request is the first
    // follow-up.
    QCOMPARE(walk.engine.guidedTaskFollowUpStepCount(), 1);
    QCOMPARE(walk.input.installedCount(), 3);
    // Not yet with no confirmation awaited does nothing.
    walk.engine.continueAfterNotDone();
    QVERIFY(walk.waitForResponse());
    QCOMPARE(walk.requestCount(), 2);
}

// The confirmation lasts 10 s. At 9.9 s it is still open; at 9.9 + 0.2 = 10.1 s the walkthrough
// has ended with a log line but no chat message, and the overlay's hide task is set.
void GuidedWalkthroughTest::unansweredConfirmationLeavesQuietly() {
    Walkthrough walk(m_backend);
    QVERIFY(walk.signIn());
    QVERIFY(walk.ask(pointsLast));
    QVERIFY(walk.clickAndSettle());
    const qsizetype messages = walk.engine.chatMessages().size();
    LogCapture log;
    walk.clock.advanceSeconds(9.9);
    QVERIFY(walk.engine.isAwaitingCompletionConfirmation());
    walk.clock.advanceSeconds(0.2);
    QCOMPARE(log.lines(), QStringList{QStringLiteral("✅ Guided task: no confirmation, leaving quietly")});
    QVERIFY(!walk.engine.isAwaitingCompletionConfirmation());
    QCOMPARE(walk.engine.activeGuidedTaskGoal(), std::nullopt);
    QCOMPARE(walk.engine.chatMessages().size(), messages);
    QVERIFY(walk.access().transientHideTask().isSet());
}

void GuidedWalkthroughTest::scrolling() {
    Walkthrough walk(m_backend);
    QVERIFY(walk.signIn());
    // Starts from a last step on purpose: scrolling has to withdraw the pending final click as
    // well as the stale step.
    QVERIFY(walk.ask(pointsLast));
    QVERIFY(walk.engine.isWaitingForFinalGuidedTaskClick());
    LogCapture log;

    // An event without movement in either direction doesn't start the timer.
    walk.input.send(FakeGlobalEventMonitor::scrollWheel(0, 0));
    QVERIFY(!walk.access().guidedTaskScrollSettleTask().isSet());
    // A burst: one recheck 0.7 s after the last event.
    for (int event = 0; event < 3; ++event) {
        // A new event restarts the 0.7 s wait. Events fall at 0, 0.5 and 1.0 s, so 1.5 s after the
        // first one the last is just 0.5 s old and nothing has happened; the further 0.2 s below
        // completes the 0.7 s.
        walk.input.send(FakeGlobalEventMonitor::scrollWheel(0, -1));
        walk.clock.advanceSeconds(0.5);
    }
    QVERIFY(log.lines().filter(QStringLiteral("scrolling stopped")).isEmpty());
    QVERIFY(walk.queueText(QStringLiteral("Scroll down. [MORE] [POINT:512,288:Save]")));
    walk.clock.advanceSeconds(0.2);
    QCOMPARE(log.lines()
                 .filter(QStringLiteral("🧭 Guided task: scrolling stopped, checking the screen again"))
                 .size(),
             1);
    QVERIFY(walk.engine.guidedTaskStepHistory().isEmpty()); // the stale step is gone
    // Otherwise the next click would lead to the confirmation although its target may have moved
    // off the screen.
    QVERIFY(!walk.engine.isWaitingForFinalGuidedTaskClick());
    walk.settle();
    QVERIFY(walk.waitForResponse());

    QCOMPARE(walk.requestCount(), 2);
    QVERIFY(walk.lastPrompt().startsWith(QStringLiteral("(i scrolled (i did not click anything)")));
    // Rechecks have a counter of their own and leave the follow-up count alone, so scrolling
    // doesn't bring the step limit nearer.
    QCOMPARE(walk.engine.guidedTaskFollowUpStepCount(), 0);
    QCOMPARE(walk.engine.guidedTaskScrollRecheckCount(), 1);
    QCOMPARE(walk.engine.conversationHistory().last().userQuestion,
             QStringLiteral("(scrolled — check again please)"));
    // The recheck's reply takes the place of the dropped step, so the history holds one step and
    // not two.
    QCOMPARE(walk.engine.guidedTaskStepHistory().size(), 1);
}

// Twelve rechecks are allowed in a walkthrough. Together with the opening question they make 13
// requests; the next scroll isn't even scheduled, while a click still brings request 14.
void GuidedWalkthroughTest::scrollRechecksStopAfterTwelve() {
    Walkthrough walk(m_backend);
    QVERIFY(walk.signIn());
    QVERIFY(walk.ask(pointsWithMore));
    for (int recheck = 1; recheck <= 12; ++recheck) {
        // The same label and point come back twelve times without being taken for a loop, because
        // a recheck removes the stale step before it asks again.
        QVERIFY(walk.queueText(QStringLiteral("Keep scrolling. [MORE] [POINT:512,288:Scroll area]")));
        // Sideways movement counts as scrolling too.
        walk.input.send(FakeGlobalEventMonitor::scrollWheel(1, 0));
        walk.clock.advanceSeconds(0.7);
        walk.settle();
        QVERIFY(walk.waitForResponse());
        QCOMPARE(walk.engine.guidedTaskScrollRecheckCount(), recheck);
    }
    QCOMPARE(walk.requestCount(), 13);
    walk.input.send(FakeGlobalEventMonitor::scrollWheel(0, 1));
    QVERIFY(!walk.access().guidedTaskScrollSettleTask().isSet());
    // Longer than the 0.7 s scroll wait and the 0.4 s settle wait together, so a recheck would
    // have been sent by now.
    walk.clock.advanceSeconds(2);
    QCOMPARE(walk.requestCount(), 13);
    // Clicks still lead on.
    QVERIFY(walk.queueText(QStringLiteral("Done. [POINT:none]")));
    QVERIFY(walk.clickAndSettle());
    QCOMPARE(walk.requestCount(), 14);
}

// The click comes 0.3 s into the 0.7 s scroll wait. If it left that timer running, a recheck would
// follow the click's own request with a different reason and drop the step just given; the later
// advance of 1.0 s gives such a timer time to fire.
void GuidedWalkthroughTest::clickCancelsAPendingScrollRecheck() {
    Walkthrough walk(m_backend);
    QVERIFY(walk.signIn());
    QVERIFY(walk.ask(pointsWithMore));
    walk.input.send(FakeGlobalEventMonitor::scrollWheel(0, 2));
    walk.clock.advanceSeconds(0.3);
    QVERIFY(walk.queueText(QStringLiteral("Next. [MORE] [POINT:512,288:Save]")));
    QVERIFY(walk.clickAndSettle());
    walk.clock.advanceSeconds(1.0);
    QVERIFY(walk.waitForResponse());
    QCOMPARE(walk.requestCount(), 2);
    QVERIFY(walk.lastPrompt().startsWith(QStringLiteral("(i just did the step")));
    QCOMPARE(walk.engine.guidedTaskScrollRecheckCount(), 0);
}

void GuidedWalkthroughTest::waitingForLoading() {
    Walkthrough walk(m_backend);
    QVERIFY(walk.signIn());
    LogCapture log;
    QVERIFY(walk.ask(QStringLiteral("The page is loading. [WAIT]")));
    QCOMPARE(walk.engine.activeGuidedTaskGoal(), std::optional(goal));
    // While waiting, the reply's spoken text stays in the bubble; the reply that ends the wait
    // clears it.
    QCOMPARE(walk.engine.persistentGuidanceBubbleText(),
             std::optional(QStringLiteral("The page is loading.")));
    QVERIFY(log.contains(QStringLiteral("⏳ Guided task: waiting for loading (1/6)")));
    // Polled, because the change to processing may come a moment after waitForResponse() has
    // returned.
    QTRY_COMPARE(walk.engine.companionState(), CompanionState::processing);
    // Nothing is watched during the wait, so a click can't start a second request beside the
    // automatic check.
    QCOMPARE(walk.input.installedCount(), 0);

    QVERIFY(walk.queueText(QStringLiteral("Now click Save. [MORE] [POINT:512,288:Save]")));
    // The check comes 1.5 s after the reply: none at 1.4 s, and at 1.4 + 0.15 = 1.55 s the settle
    // wait begins.
    walk.clock.advanceSeconds(1.4);
    QCOMPARE(walk.requestCount(), 1);
    walk.clock.advanceSeconds(0.15); // past 1.5 s: the settle wait
    walk.settle();
    QVERIFY(walk.waitForResponse());
    QCOMPARE(walk.requestCount(), 2);
    QVERIFY(walk.lastPrompt().startsWith(QStringLiteral("(you asked me to wait for something to load")));
    // The empty line shows that a wait isn't recorded as a step; the prompt lists what the user
    // was told to do.
    QVERIFY(walk.lastPrompt().contains(QStringLiteral("in order:\n\nlook at my screen")));
    // An automatic check counts as a follow-up step, unlike a scroll recheck. The counter of
    // consecutive waits goes back to 0 as soon as a reply points at something.
    QCOMPARE(walk.engine.guidedTaskFollowUpStepCount(), 1);
    QCOMPARE(walk.engine.guidedTaskConsecutiveWaitCount(), 0);
    QCOMPARE(walk.engine.persistentGuidanceBubbleText(), std::nullopt);
    QCOMPARE(walk.engine.companionState(), CompanionState::idle);
}

// Six waits in a row are allowed. The opening reply is the first and the loop brings numbers 2 to
// 7; the seventh isn't waited for but ends the walkthrough, so exactly seven requests are sent.
void GuidedWalkthroughTest::seventhWaitEndsTheWalkthrough() {
    Walkthrough walk(m_backend);
    QVERIFY(walk.signIn());
    LogCapture log;
    // The wait tag counts even with no spoken text and beside [POINT:none], which alone would mean
    // that there is nothing to point at.
    QVERIFY(walk.ask(QStringLiteral("[WAIT] [POINT:none]")));
    for (int wait = 2; wait <= 7; ++wait) {
        QVERIFY(walk.queueText(QStringLiteral("Still loading, a little more. [WAIT]")));
        walk.clock.advanceSeconds(1.5);
        walk.settle();
        QVERIFY(walk.waitForResponse());
    }
    QCOMPARE(walk.requestCount(), 7);
    QVERIFY(log.contains(QStringLiteral("⏳ Guided task: waiting for loading (6/6)")));
    QVERIFY(log.contains(QStringLiteral("⏳ Guided task: still loading after 6 checks, ending walkthrough")));
    const QString text = QStringLiteral("Still loading. Ask me again once it's ready.");
    QCOMPARE(walk.engine.chatMessages().last().text, text);
    QCOMPARE(walk.engine.activeGuidedTaskGoal(), std::nullopt);
    QCOMPARE(walk.engine.companionState(), CompanionState::idle);
    // The completion bubble stays 3.0 + 44 × 0.05 = 5.2 s.
    QCOMPARE(walk.engine.completionBubbleText(), std::optional(text));
    walk.clock.advanceSeconds(5.15);
    QCOMPARE(walk.engine.completionBubbleText(), std::optional(text));
    // 5.15 + 0.1 = 5.25 s, just past the 5.2 s, so the two checks enclose the moment the bubble
    // goes away.
    walk.clock.advanceSeconds(0.1);
    QCOMPARE(walk.engine.completionBubbleText(), std::nullopt);
}

void GuidedWalkthroughTest::endingWithoutARequestAfterAWaitLeavesTheEngineIdle() {
    // A loop was already warned about; the wait's follow-up then finds the loop again and ends the
    // walkthrough without a request: the engine must not stay busy.
    Walkthrough walk(m_backend);
    QVERIFY(walk.signIn());
    QVERIFY(walk.ask(QStringLiteral("Loading. [WAIT]")));
    // Both entries have the key save@0,0, since 10 / 40 truncates to 0, and so form a loop. The
    // preset warning count of 1 makes the engine end the walkthrough here rather than warn.
    walk.access().recordGuidedTaskStep(QStringLiteral("Save"), QStringLiteral("Click Save."),
                                       QPointF(10, 10));
    walk.access().recordGuidedTaskStep(QStringLiteral("Save"), QStringLiteral("Click Save."),
                                       QPointF(10, 10));
    walk.access().setGuidedTaskLoopWarningCount(1);
    // The clock must not move before the wait has begun, or the 1.5 s would pass before its timer
    // exists.
    QTRY_COMPARE(walk.engine.companionState(), CompanionState::processing);
    walk.clock.advanceSeconds(1.5);
    walk.settle();
    QCOMPARE(walk.requestCount(), 1);
    QCOMPARE(walk.engine.activeGuidedTaskGoal(), std::nullopt);
    QCOMPARE(walk.engine.companionState(), CompanionState::idle);
    QVERIFY(!walk.engine.isGuidanceActive());
}

// Four situations: a request with no text yet, one with some text, watching between steps, and no
// guidance at all. They differ in what happens to the chat when the user stops.
void GuidedWalkthroughTest::stop_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("korean");
    QTest::newRow("processing, nothing streamed yet") << QStringLiteral("empty") << false;
    QTest::newRow("processing, nothing streamed yet, korean") << QStringLiteral("empty") << true;
    QTest::newRow("processing, part of the answer streamed") << QStringLiteral("partial") << false;
    QTest::newRow("idle in a walkthrough") << QStringLiteral("watching") << false;
    QTest::newRow("nothing running") << QStringLiteral("inactive") << false;
}

void GuidedWalkthroughTest::stop() {
    QFETCH(QString, situation);
    QFETCH(bool, korean);
    Walkthrough walk(m_backend);
    QVERIFY(walk.signIn());
    const QString question = korean ? QStringLiteral("파일 저장") : goal;
    if (situation == QLatin1String("empty")) {
        // Holding the reply back for 1.5 s leaves time to stop before any text arrives.
        QVERIFY(m_backend.queueReply(QStringLiteral("chat"), {{QStringLiteral("delayMs"), 1500}}));
        // The point passed here becomes the place the wisp starts from, which the stop has to
        // clear again; without a point that check would show nothing.
        walk.engine.submitQuestion(question, QPointF(1, 1));
    } else if (situation == QLatin1String("partial")) {
        // The 400 ms between chunks leave time to stop after the first text has arrived and before
        // the last.
        QVERIFY(
            walk.queueText(QStringLiteral("Click the Save button"), {{QStringLiteral("chunkDelayMs"), 400}}));
        walk.engine.submitQuestion(question, QPointF(1, 1));
        QTRY_VERIFY(!walk.engine.responseText().isEmpty());
    } else if (situation == QLatin1String("watching")) {
        QVERIFY(walk.ask(pointsWithMore, question));
    }
    // Copied before the stop, so the transcript can be compared with exactly what had been
    // streamed.
    const QString partial = walk.engine.responseText();
    const qsizetype messages = walk.engine.chatMessages().size();
    LogCapture log;
    walk.engine.stopGuidance();

    // Stopping when nothing runs is silent: no log line and no message in the chat.
    if (situation == QLatin1String("inactive")) {
        QVERIFY(log.lines().isEmpty());
        QVERIFY(walk.engine.chatMessages().isEmpty());
        return;
    }
    const QString stopped = korean ? QStringLiteral("안내를 멈췄어요.") : QStringLiteral("Stopped guiding.");
    QCOMPARE(log.lines(), QStringList{QStringLiteral("🛑 Guidance stopped by the user")});
    QCOMPARE(walk.engine.companionState(), CompanionState::idle);
    QCOMPARE(walk.engine.activeGuidedTaskGoal(), std::nullopt);
    QCOMPARE(walk.engine.activeAssistantChatMessageIdentifier(), std::nullopt);
    QCOMPARE(walk.engine.wispLaunchOriginScreenLocation(), std::nullopt);
    QCOMPARE(walk.input.installedCount(), 0);
    const QList<CompanionChatMessage> transcript = walk.engine.chatMessages();
    // An answer message already stands in the chat while a request runs, so the count stays the
    // same. If still empty it takes the "stopped" text; if partly streamed it keeps what it has.
    // Between steps there is no such message, so one is appended.
    if (situation == QLatin1String("empty")) {
        QCOMPARE(transcript.size(), messages);
        QCOMPARE(transcript.last().text, stopped);
        QVERIFY(!transcript.last().isErrorMessage);
    } else if (situation == QLatin1String("partial")) {
        QCOMPARE(transcript.size(), messages);
        QCOMPARE(transcript.last().text, partial);
    } else {
        QCOMPARE(transcript.size(), messages + 1);
        QCOMPARE(transcript.last().text, stopped);
    }
    // The cancelled request changes nothing afterwards.
    QTest::qWait(situation == QLatin1String("watching") ? 0 : 2000);
    QCOMPARE(walk.engine.chatMessages(), transcript);
    // A stop by the user is not a failure and must not be reported as one.
    QVERIFY(!walk.eventNames().contains(QStringLiteral("response_error")));
}

void GuidedWalkthroughTest::inputIsIgnoredWhileBusy() {
    Walkthrough walk(m_backend);
    QVERIFY(walk.signIn());
    QVERIFY(walk.ask(pointsWithMore));
    // Sets the busy state while the monitors are still installed, so the events do reach the
    // engine and it is the state check that has to ignore them.
    walk.access().setCompanionState(CompanionState::processing);
    LogCapture log;
    walk.input.send(FakeGlobalEventMonitor::leftMouseDown());
    walk.input.send(FakeGlobalEventMonitor::scrollWheel(0, 3));
    // Covers the scroll wait of 0.7 s and the settle wait of 0.4 s, so a timer started by either
    // event would have shown itself.
    walk.clock.advanceSeconds(2);
    QVERIFY(log.lines().isEmpty());
    QCOMPARE(walk.input.installedCount(), 3);
    QCOMPARE(walk.requestCount(), 1);
}

// An HTTP error on a follow-up ends the walkthrough instead of trying again. The chat gets an
// error message with the status and the body, and the engine returns to idle, ready for another
// question.
void GuidedWalkthroughTest::failedStepEndsTheWalkthrough() {
    Walkthrough walk(m_backend);
    QVERIFY(walk.signIn());
    QVERIFY(walk.ask(pointsWithMore));
    QVERIFY(m_backend.queueReply(QStringLiteral("chat"), {{QStringLiteral("status"), 503},
                                                          {QStringLiteral("body"), QStringLiteral("busy")}}));
    QVERIFY(walk.clickAndSettle());
    QCOMPARE(walk.engine.activeGuidedTaskGoal(), std::nullopt);
    QVERIFY(walk.engine.chatMessages().last().isErrorMessage);
    QCOMPARE(walk.engine.chatMessages().last().text,
             QStringLiteral("Couldn't get an answer: API Error (503): busy"));
    QCOMPARE(walk.engine.companionState(), CompanionState::idle);
}

// Gives the walkthrough's state values other than its defaults, ends it, and checks what is reset
// and what must stay. A new field that belongs to a single walkthrough should be set and checked
// here as well.
void GuidedWalkthroughTest::endGuidedTaskResetsEverything() {
    Walkthrough walk(m_backend);
    QVERIFY(walk.signIn());
    walk.access().setIsGuidanceInKorean(false);
    // One reply fills several fields at once: the goal, the plan, a recorded step, the target on
    // screen and, having no [MORE], the wait for the final click.
    QVERIFY(walk.ask(QStringLiteral("[PLAN]1. \"Save\"[/PLAN]Click Save. [POINT:512,288:Save]")));
    walk.access().setCompletionBubbleText(QStringLiteral("bubble"));
    walk.access().setGuidedTaskLoopWarningCount(1);
    walk.access().setGuidedTaskFollowUpStepCount(4);
    walk.access().setPersistentGuidanceBubbleText(QStringLiteral("One moment…"));
    walk.access().setIsAwaitingCompletionConfirmation(true);
    walk.access().setCurrentServerConversationIdentifier(QStringLiteral("conv-1"));
    // A scroll normally starts the 0.7 s recheck timer, which must not fire after the walkthrough
    // has ended.
    walk.input.send(FakeGlobalEventMonitor::scrollWheel(0, 1));
    const auto target = walk.engine.detectedElementScreenLocation();
    // Without a target, the later comparison would hold for two empty values and prove nothing.
    QVERIFY(target);

    walk.access().endGuidedTask();
    QCOMPARE(walk.engine.activeGuidedTaskGoal(), std::nullopt);
    QCOMPARE(walk.input.installedCount(), 0);
    QVERIFY(!walk.access().guidedTaskScrollSettleTask().isSet());
    QVERIFY(!walk.access().guidedTaskFollowUpTask().isSet());
    QCOMPARE(walk.engine.guidedTaskFollowUpStepCount(), 0);
    QVERIFY(walk.engine.guidedTaskStepHistory().isEmpty());
    QCOMPARE(walk.engine.guidedTaskLoopWarningCount(), 0);
    QCOMPARE(walk.engine.guidedTaskPlanText(), std::nullopt);
    QCOMPARE(walk.engine.guidedTaskConsecutiveWaitCount(), 0);
    QCOMPARE(walk.engine.guidedTaskScrollRecheckCount(), 0);
    QCOMPARE(walk.engine.currentServerConversationIdentifier(), std::nullopt);
    QCOMPARE(walk.engine.persistentGuidanceBubbleText(), std::nullopt);
    QVERIFY(!walk.engine.isAwaitingCompletionConfirmation());
    QVERIFY(!walk.engine.isWaitingForFinalGuidedTaskClick());
    // Left alone: the target, the completion bubble and the question language.
    QCOMPARE(walk.engine.detectedElementScreenLocation(), target);
    QCOMPARE(walk.engine.completionBubbleText(), std::optional(QStringLiteral("bubble")));
    QVERIFY(!walk.engine.isGuidanceInKorean());
    // Tear-down ends a walkthrough too.
    QVERIFY(walk.ask(pointsWithMore));
    walk.engine.tearDownCompanion();
    QCOMPARE(walk.engine.activeGuidedTaskGoal(), std::nullopt);
    QCOMPARE(walk.input.installedCount(), 0);
}

QTEST_GUILESS_MAIN(GuidedWalkthroughTest)
#include "tst_guidedwalkthrough.moc"
