// A walkthrough through the real system: xdotool clicks, scrolls and presses Return in the controls
// fixture while tools/dev-backend answers step after step (pointing with and without "[MORE]", a wait,
// a loop, "[POINT:none]"), and the stop and continue hot keys answer the completion confirmation.
#include "CompanionDesktop.h"
#include "SolidColorWindow.h"
#include "interface/StopGuidanceHotKeyManager.h"
#include "platform/x11/X11HotKeyRegistrar.h"

#include <QApplication>

using namespace CompanionDesktopSupport;

namespace {

// The pointing tag for a control, in pixels of the 1024 × 576 screenshot of the 1920 × 1080 screen.
QString pointAt(const ControlsApplication& controls, const QString& key, const QString& label) {
    // The rectangle goes through QRectF because QRect::center() returns whole pixels, which would
    // move the centre of an even-sized control by half a pixel before scaling.
    const QPointF centre = QRectF(controls.control(key)).center();
    // Both axes shrink by the same factor, 8/15, so a centre at (960, 540) becomes
    // "[POINT:512,288:label]". One screenshot pixel covers 1.875 screen pixels, so rounding alone
    // can shift a point by up to 0.94 screen pixels on each axis.
    return QStringLiteral("[POINT:%1,%2:%3]")
        .arg(qRound(centre.x() * 1024 / 1920))
        .arg(qRound(centre.y() * 576 / 1080))
        .arg(label);
}

// Queues one plain text reply for the chat route. The tests queue before they act, and the script
// counts on the replies being served in that order, one for each request.
bool queue(DevBackend& backend, const QString& text) {
    return backend.queueReply(QStringLiteral("chat"), {{QStringLiteral("text"), text}});
}

} // namespace

// Each test gets a fresh desktop, controls window and pair of hot key objects, while the backend
// process is shared by the whole run.
class WalkthroughEndToEndTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void scriptedWalkthrough();
    void stopKeyStopsARunningRequestAndIsGivenBack();
    void keyHeldByAnotherClient();

private:
    // Waits for the nth chat request (counting from 1) and returns its prompt.
    QString promptOfRequest(int number);

    DevBackend m_backend;
    // The fixture whose buttons are clicked; its control positions also supply the coordinates in
    // the queued replies.
    std::unique_ptr<ControlsApplication> m_controls;
    std::unique_ptr<CompanionDesktop> m_desktop;
    std::unique_ptr<X11HotKeyRegistrar> m_registrar;
    // Built from references to the manager in m_desktop and to *m_registrar, so both have to
    // outlive it. Declaring it last gives the same order on destruction as cleanup() does
    // explicitly.
    std::unique_ptr<StopGuidanceHotKeyManager> m_hotKeys;
};

void WalkthroughEndToEndTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    QVERIFY2(m_backend.start(), qPrintable(m_backend.lastError()));
}

// A failing QVERIFY returns from here at once, so the later pointers may still be null when
// cleanup() runs; resetting a null unique_ptr does nothing.
void WalkthroughEndToEndTest::init() {
    m_desktop = std::make_unique<CompanionDesktop>(m_backend);
    QVERIFY(m_desktop->signIn());
    m_controls = std::make_unique<ControlsApplication>();
    QVERIFY(m_controls->start());
    // The replies point at controls by position, so no test begins before "Save" is found showing
    // in the fixture's own process.
    QVERIFY(m_desktop->waitUntilShowing(m_controls->processIdentifier(), QStringLiteral("Save")));
    m_registrar = std::make_unique<X11HotKeyRegistrar>();
    // Only constructed here. Each test calls start() itself, which lets keyHeldByAnotherClient()
    // take the key first.
    m_hotKeys = std::make_unique<StopGuidanceHotKeyManager>(*m_desktop->manager, *m_registrar);
}

void WalkthroughEndToEndTest::cleanup() {
    // The hot key manager goes first because it refers to both the registrar and the desktop's
    // manager.
    m_hotKeys.reset();
    m_registrar.reset();
    m_desktop.reset();
    m_controls.reset();
}

// Polls for up to 15 s and keeps the last list read. On a timeout the result is a null string, so
// a startsWith() check on it fails instead of reading past the end of the list.
QString WalkthroughEndToEndTest::promptOfRequest(int number) {
    QList<QJsonObject> envelopes;
    (void)QTest::qWaitFor(
        [&] {
            envelopes = m_desktop->chatEnvelopes();
            return envelopes.size() >= number;
        },
        15000);
    // The size is tested again because the wait's result is discarded. Request 1 is at index 0.
    return envelopes.size() >= number ? CompanionDesktop::promptOf(envelopes.at(number - 1)) : QString();
}

// Eight replies meet eight requests: the question, the click on Save, the scroll, Return, the end
// of the wait, the second click on Save, the click on Cancel, and "not yet". A step that sent one
// request too many or too few would shift every later reply.
void WalkthroughEndToEndTest::scriptedWalkthrough() {
    CompanionDesktop& desktop = *m_desktop;
    CompanionManager& engine = *desktop.manager;
    const ControlsApplication& controls = *m_controls;
    m_hotKeys->start();
    QVERIFY(moveMouse(controls.centre(QStringLiteral("background"))));
    // Kept in a variable because the same text must come back from guidedTaskPlanText() without
    // its [PLAN] tags.
    const QString plan = QStringLiteral("1. Click \"Save\"\n2. Click \"Search\"\n3. Click \"Cancel\"");
    QVERIFY(queue(m_backend, QStringLiteral("[PLAN]") + plan + QStringLiteral("[/PLAN]Click Save. [MORE] ") +
                                 pointAt(controls, QStringLiteral("saveButton"), QStringLiteral("Save"))));
    QVERIFY(queue(m_backend, QStringLiteral("Click the search field. [MORE] ") +
                                 pointAt(controls, QStringLiteral("searchField"), QStringLiteral("Search"))));
    // Answers the scroll recheck and points at the search field again, so the step stays the same
    // but now asks for Return.
    QVERIFY(queue(m_backend, QStringLiteral("Type in the search field, then press Return. [MORE] ") +
                                 pointAt(controls, QStringLiteral("searchField"), QStringLiteral("Search"))));
    QVERIFY(queue(m_backend, QStringLiteral("The results are loading. [WAIT]")));
    // With this reply the elements pointed at are Save, Search, Search, Save; the return to Save
    // is what makes the next request carry the loop warning.
    QVERIFY(queue(m_backend, QStringLiteral("Click Save again. [MORE] ") +
                                 pointAt(controls, QStringLiteral("saveButton"), QStringLiteral("Save"))));
    QVERIFY(
        queue(m_backend, QStringLiteral("Click Cancel. [MORE] ") +
                             pointAt(controls, QStringLiteral("cancelButton"), QStringLiteral("Cancel"))));
    QVERIFY(queue(m_backend, QStringLiteral("All done. [POINT:none]")));
    // This reply has a target but no "[MORE]", which marks it as the last step: its click ends in
    // the confirmation and not in a ninth request.
    QVERIFY(
        queue(m_backend, QStringLiteral("Open the Advanced tab to finish. ") +
                             pointAt(controls, QStringLiteral("advancedTab"), QStringLiteral("Advanced"))));
    LogCapture log;

    // 1. The question points at Save and opens the walkthrough with its plan.
    engine.submitQuestion(QStringLiteral("Save my settings"), std::nullopt);
    QTRY_VERIFY(m_hotKeys->isStopHotKeyRegistered());
    QVERIFY(desktop.waitForResponse());
    QCOMPARE(engine.guidedTaskPlanText(), std::optional(plan));
    // Input made before the watch is on would go unnoticed, so each step waits for this before it
    // clicks, scrolls or presses a key.
    QTRY_VERIFY(desktop.access().isWatchingForInput());
    QVERIFY(
        QLineF(*engine.detectedElementScreenLocation(), controls.globalCentre(QStringLiteral("saveButton")))
            .length() <= 1);

    // Our own windows (a stand-in for the chat panel) are never watched.
    SolidColorWindow panel(QColor(0x30, 0x30, 0x40));
    // Covers x 1300 to 1599 and y 600 to 799, so the click at (1450, 700) lands in its middle.
    panel.setGeometry(1300, 600, 300, 200);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(clickAt(QPoint(1450, 700)));
    desktop.input.synchronize();
    // Nothing signals that a click was ignored, so a fixed time passes before the request count
    // and the log are checked.
    QTest::qWait(800);
    QCOMPARE(desktop.chatEnvelopes().size(), 1);
    QVERIFY(log.lines().filter(QStringLiteral("click detected")).isEmpty());
    panel.hide();

    // 2. A click on Save: the next step after the settle wait.
    QVERIFY(clickAt(controls.centre(QStringLiteral("saveButton"))));
    QVERIFY(promptOfRequest(2).startsWith(QStringLiteral("(i just did the step you pointed at")));
    QVERIFY(desktop.waitForResponse());
    QVERIFY(log.contains(QStringLiteral("🧭 Guided task: click detected, asking for the next step")));
    QTRY_VERIFY(desktop.access().isWatchingForInput());

    // 3. Scrolling over the application: a recheck 0.7 s after the wheel stops.
    QVERIFY(clickAt(controls.centre(QStringLiteral("background")), 5));
    // Button 5 is the wheel turning down in X11. This second notch follows straight after the
    // first, so both end in a single recheck, which the count of 1 below confirms.
    QVERIFY(clickAt(controls.centre(QStringLiteral("background")), 5));
    QVERIFY(promptOfRequest(3).startsWith(QStringLiteral("(i scrolled (i did not click anything)")));
    QVERIFY(desktop.waitForResponse());
    QCOMPARE(engine.guidedTaskScrollRecheckCount(), 1);
    QTRY_VERIFY(desktop.access().isWatchingForInput());

    // 4. Return in the application (it has the focus since the click on Save): the page loads.
    QVERIFY(pressKey(QStringLiteral("Return")));
    QVERIFY(promptOfRequest(4).startsWith(QStringLiteral("(i just did the step you pointed at")));
    QVERIFY(log.contains(QStringLiteral("🧭 Guided task: Enter pressed")));
    QVERIFY(desktop.waitForResponse());
    QVERIFY(log.contains(QStringLiteral("⏳ Guided task: waiting for loading (1/6)")));
    // The bubble shows the reply's sentence without the "[WAIT]" tag.
    QCOMPARE(engine.persistentGuidanceBubbleText(),
             std::optional(QStringLiteral("The results are loading.")));

    // 5. After 1.5 s and the settle wait the walkthrough asks again.
    QVERIFY(promptOfRequest(5).startsWith(QStringLiteral("(you asked me to wait for something to load")));
    QVERIFY(desktop.waitForResponse());
    QTRY_VERIFY(desktop.access().isWatchingForInput());

    // 6. Save a second time is a loop: the model is warned in this request.
    QVERIFY(clickAt(controls.centre(QStringLiteral("saveButton"))));
    const QString loopPrompt = promptOfRequest(6);
    QVERIFY(
        loopPrompt.contains(QStringLiteral("\nWARNING: your last steps are repeating the same elements")));
    QVERIFY(log.contains(QStringLiteral("🧭 Guided task: loop detected, warning the model")));
    QVERIFY(desktop.waitForResponse());

    QTRY_VERIFY(desktop.access().isWatchingForInput());

    // 7. Cancel, and "[POINT:none]" in a step: the completion confirmation, answered "not yet" with ⌘\.
    QVERIFY(clickAt(controls.centre(QStringLiteral("cancelButton"))));
    // Reply 6 moved on to Cancel, so the warning must not be repeated in this request.
    QVERIFY(!promptOfRequest(7).contains(QStringLiteral("WARNING")));
    QVERIFY(desktop.waitForResponse());
    QTRY_VERIFY(engine.isAwaitingCompletionConfirmation());
    // The continue key is held only while the confirmation is open; it is checked to be released
    // again after the answer.
    QTRY_VERIFY(m_hotKeys->isContinueHotKeyRegistered());
    QCOMPARE(engine.persistentGuidanceBubbleText(), std::optional(QStringLiteral("All done.")));
    QCOMPARE(engine.chatMessages().last().text, QStringLiteral("Done Super+. · Not yet Super+\\"));
    QVERIFY(pressKey(QStringLiteral("super+backslash")));
    QVERIFY(promptOfRequest(8).startsWith(QStringLiteral("(you thought the goal was done, but i checked")));
    QVERIFY(log.contains(QStringLiteral("▶️ ⌘\\ pressed")));
    QVERIFY(desktop.waitForResponse());
    QTRY_VERIFY(!m_hotKeys->isContinueHotKeyRegistered());
    // Reply 8 came without "[MORE]", so the engine now waits for one last click.
    QVERIFY(engine.isWaitingForFinalGuidedTaskClick());

    // 8. The last step's click leads to the confirmation itself, answered "done" with ⌘.
    QTRY_VERIFY(desktop.access().isWatchingForInput());
    QVERIFY(clickAt(controls.centre(QStringLiteral("advancedTab"))));
    QTRY_VERIFY_WITH_TIMEOUT(engine.isAwaitingCompletionConfirmation(), 5000);
    // This sentence is in none of the queued replies: the engine supplies it when the last click,
    // not the model, leads to the confirmation.
    QCOMPARE(engine.persistentGuidanceBubbleText(), std::optional(QStringLiteral("Looks like it's done!")));
    QTRY_VERIFY(m_hotKeys->isContinueHotKeyRegistered());
    // The stop key means "done" while the confirmation is open; during a running request the same
    // key stops the guidance.
    QVERIFY(pressKey(QStringLiteral("super+period")));
    QTRY_VERIFY(log.contains(QStringLiteral("✅ Guided task: user confirmed it's done")));
    QVERIFY(log.contains(QStringLiteral("🛑 ⌘. pressed")));
    QCOMPARE(engine.activeGuidedTaskGoal(), std::nullopt);
    QVERIFY(!engine.isOverlayVisible());
    QTRY_VERIFY(!m_hotKeys->isStopHotKeyRegistered() && !m_hotKeys->isContinueHotKeyRegistered());

    // Still eight, so neither the final click nor the "done" answer asked the model anything.
    QCOMPARE(desktop.chatEnvelopes().size(), 8);
    QStringList placeholders;
    for (const ConversationExchange& exchange : engine.conversationHistory())
        placeholders.append(exchange.userQuestion);
    // The history keeps a short placeholder in place of the long prompt. Return, the end of the
    // wait and "not yet" are all recorded as clicks; only the scroll has its own text.
    QCOMPARE(
        placeholders,
        (QStringList{
            QStringLiteral("Save my settings"), QStringLiteral("(clicked — next step please)"),
            QStringLiteral("(scrolled — check again please)"), QStringLiteral("(clicked — next step please)"),
            QStringLiteral("(clicked — next step please)"), QStringLiteral("(clicked — next step please)"),
            QStringLiteral("(clicked — next step please)"), QStringLiteral("(clicked — next step please)")}));
}

void WalkthroughEndToEndTest::stopKeyStopsARunningRequestAndIsGivenBack() {
    CompanionManager& engine = *m_desktop->manager;
    ForeignWindow foreign;
    QVERIFY(foreign.start(QStringLiteral("stop-key-target"), QRect(1100, 500, 400, 300)));
    // The foreign window needs the keyboard focus, as it is the one that must receive the key once
    // it is released.
    QVERIFY(foreign.activate());
    m_hotKeys->start();
    // The 4 s delay keeps the request open long enough for the key press to interrupt it.
    QVERIFY(m_backend.queueReply(QStringLiteral("chat"), {{QStringLiteral("delayMs"), 4000}}));
    LogCapture log;

    engine.submitQuestion(QStringLiteral("Where is Save?"), std::nullopt);
    QTRY_VERIFY(m_hotKeys->isStopHotKeyRegistered());
    // Waits until the backend has received the request, so that the key stops a request under way
    // and not one still being prepared.
    QTRY_VERIFY(!m_desktop->backend.requests(QStringLiteral("chat")).isEmpty());
    QVERIFY(pressKey(QStringLiteral("super+period")));
    QTRY_VERIFY(log.contains(QStringLiteral("🛑 Guidance stopped by the user")));
    QVERIFY(log.contains(QStringLiteral("🛑 ⌘. pressed")));
    QCOMPARE(engine.companionState(), CompanionState::idle);
    QCOMPARE(engine.chatMessages().last().text, QStringLiteral("Stopped guiding."));

    // Given back: the combination reaches the focused application again.
    QTRY_VERIFY(!m_hotKeys->isStopHotKeyRegistered());
    // Keysym 0x2e is the full stop. Comparing with the count from before the press keeps earlier
    // key events from satisfying the check.
    const int periodsBefore = foreign.count(QStringLiteral("(keysym 0x2e, period)"));
    QVERIFY(pressKey(QStringLiteral("super+period")));
    QTRY_VERIFY(foreign.count(QStringLiteral("(keysym 0x2e, period)")) > periodsBefore);
    // Still one line after two presses: the second went to the window and not to the hot key.
    QCOMPARE(log.lines().filter(QStringLiteral("⌘. pressed")).size(), 1);
}

void WalkthroughEndToEndTest::keyHeldByAnotherClient() {
    X11HotKeyRegistrar otherClient;
    int othersPresses = 0;
    // Takes the combination before m_hotKeys starts. X11 lets only one client grab a key
    // combination, and a second attempt fails with BadAccess, error 10, the number in the log line
    // below.
    const auto held = otherClient.registerHotKey(StopGuidanceHotKeyManager::stopHotKey, this,
                                                 [&othersPresses] { ++othersPresses; });
    QVERIFY(held.hasValue());
    m_hotKeys->start();
    LogCapture log;
    // Sets the goal directly, so the stop key is wanted without any chat request or queued reply.
    m_desktop->access().setActiveGuidedTaskGoal(QStringLiteral("Save my settings"));
    QTRY_VERIFY(log.contains(QStringLiteral("⚠️ Stop hotkey: failed to register ⌘. (10)")));
    QVERIFY(!m_hotKeys->isStopHotKeyRegistered());
    QVERIFY(pressKey(QStringLiteral("super+period")));
    QTRY_COMPARE(othersPresses, 1);
    // The press went to the other client, so the walkthrough's goal is untouched.
    QCOMPARE(m_desktop->manager->activeGuidedTaskGoal(), std::optional(QStringLiteral("Save my settings")));
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    WalkthroughEndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_walkthroughendtoend.moc"
