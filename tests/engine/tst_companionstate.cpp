/*
 * Drives a CompanionManager and checks the state it shows to the rest of the program: transcript,
 * guidance, pointing bubbles, overlay and start-up. Each test builds its own EngineFixture, and
 * make() creates the manager, so settings read at creation have to be stored in the fixture's
 * defaults first. Steps internal to the engine go through the access object taken after make();
 * public ones are called on the manager. Results are read back from the manager's getters, its
 * signals, the log and the calls recorded by the fixture's overlay.
 */
#include "EngineFixture.h"
#include "PermissionFakes.h"
#include "shared/DefaultsKeys.h"

#include <QTest>

class CompanionStateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsWithTheInitialState();
    void transcriptKeepsTheLastFortyMessages();
    void activeAssistantMessageFollowsResponseTextAndErrors();
    void updatingAMessagePushedOutOfTheWindowChangesNothing();
    void guidanceIsActiveWhileProcessingOrWithAGoal_data();
    void guidanceIsActiveWhileProcessingOrWithAGoal();
    void clearDetectedElementLeavesTheOtherBubbles();
    void alwaysVisibleSettingShowsAndHidesTheOverlay();
    void alwaysVisibleIsReadFromSettings();
    void startLogsAndShowsOverlayOnlyWhenEverythingIsReady_data();
    void startLogsAndShowsOverlayOnlyWhenEverythingIsReady();
    void tearDownWithNothingRunningIsHarmless();
};

// Creating the manager must have no visible effect: the overlay has received no call at all, not
// even a hide. Guidance in Korean is the default when no setting has been stored.
void CompanionStateTest::startsWithTheInitialState() {
    EngineFixture fixture;
    CompanionManager& manager = fixture.make();
    QCOMPARE(manager.companionState(), CompanionState::idle);
    QVERIFY(manager.isGuidanceInKorean());
    QVERIFY(manager.chatMessages().isEmpty());
    QVERIFY(!manager.isOverlayVisible());
    QVERIFY(!manager.detectedElementScreenLocation());
    QVERIFY(fixture.overlay->calls.isEmpty());
}

// Sends "0" to "44". With room for 40, the first five drop out and "5" to "44" remain, which is
// sent.mid(5).
void CompanionStateTest::transcriptKeepsTheLastFortyMessages() {
    EngineFixture fixture;
    fixture.make();
    auto access = fixture.access();
    QList<CompanionChatMessage> sent;
    for (int index = 0; index < 45; ++index) {
        sent.append(CompanionChatMessage::fromUser(QString::number(index)));
        access.appendChatMessage(sent.last());
        // Checked after each append, so the list is trimmed as part of adding a message and the
        // newest one is never the one dropped.
        QVERIFY(fixture.manager->chatMessages().size() <= CompanionManager::maximumChatMessages);
        QCOMPARE(fixture.manager->chatMessages().last(), sent.last());
    }
    QCOMPARE(fixture.manager->chatMessages(), sent.mid(5));
}

// The active message is tied to the response by its identifier: setting the response text or an
// error rewrites that message in place instead of adding a new one.
void CompanionStateTest::activeAssistantMessageFollowsResponseTextAndErrors() {
    EngineFixture fixture;
    fixture.make();
    auto access = fixture.access();
    const auto answer = CompanionChatMessage::fromCompanion(QString());
    access.appendChatMessage(CompanionChatMessage::fromUser(QStringLiteral("question")));
    access.appendChatMessage(answer);
    // Without this the response text would have no message to go to. The identifier is taken from
    // the same object that was appended.
    access.setActiveAssistantChatMessageIdentifier(answer.id);

    access.setResponseText(QStringLiteral("Partial"));
    QCOMPARE(fixture.manager->chatMessages().last().text, QStringLiteral("Partial"));
    QVERIFY(!fixture.manager->chatMessages().last().isErrorMessage);

    access.setResponseErrorMessage(QStringLiteral("Couldn't get an answer: x"));
    QCOMPARE(fixture.manager->chatMessages().last().text, QStringLiteral("Couldn't get an answer: x"));
    QVERIFY(fixture.manager->chatMessages().last().isErrorMessage);

    // A nil error leaves the message alone; a new text clears the error flag.
    access.setResponseErrorMessage(std::nullopt);
    QVERIFY(fixture.manager->chatMessages().last().isErrorMessage);
    access.setResponseText(QStringLiteral("Fresh"));
    QCOMPARE(fixture.manager->chatMessages().last().text, QStringLiteral("Fresh"));
    QVERIFY(!fixture.manager->chatMessages().last().isErrorMessage);
    // The user's question comes before the answer and must keep its text through all these
    // updates.
    QCOMPARE(fixture.manager->chatMessages().first().text, QStringLiteral("question"));
}

// Forty further messages push the answer out, but its identifier is still set as the active one.
// The update has to look for that identifier and do nothing if it is gone; writing to the last
// message instead would overwrite one of the user's.
void CompanionStateTest::updatingAMessagePushedOutOfTheWindowChangesNothing() {
    EngineFixture fixture;
    fixture.make();
    auto access = fixture.access();
    const auto answer = CompanionChatMessage::fromCompanion(QStringLiteral("old"));
    access.appendChatMessage(answer);
    access.setActiveAssistantChatMessageIdentifier(answer.id);
    for (int index = 0; index < CompanionManager::maximumChatMessages; ++index)
        access.appendChatMessage(CompanionChatMessage::fromUser(QString::number(index)));
    const auto before = fixture.manager->chatMessages();
    // Passes both a new text and the error flag, so a change to either in a wrong message would
    // make the lists differ.
    access.updateActiveAssistantMessage(QStringLiteral("new"), true);
    QCOMPARE(fixture.manager->chatMessages(), before);
}

// The four rows are the full truth table of an "or": either processing or a goal is enough by
// itself.
void CompanionStateTest::guidanceIsActiveWhileProcessingOrWithAGoal_data() {
    QTest::addColumn<bool>("processing");
    QTest::addColumn<bool>("goal");
    QTest::addColumn<bool>("active");
    QTest::newRow("idle, no goal") << false << false << false;
    QTest::newRow("processing, no goal") << true << false << true;
    QTest::newRow("idle with a goal") << false << true << true;
    QTest::newRow("processing with a goal") << true << true << true;
}

void CompanionStateTest::guidanceIsActiveWhileProcessingOrWithAGoal() {
    QFETCH(bool, processing);
    QFETCH(bool, goal);
    QFETCH(bool, active);
    EngineFixture fixture;
    fixture.make();
    auto access = fixture.access();
    access.setCompanionState(processing ? CompanionState::processing : CompanionState::idle);
    // Without a goal the setter is not called, so those rows run with the manager's initial state.
    if (goal)
        access.setActiveGuidedTaskGoal(QStringLiteral("open settings"));
    QCOMPARE(fixture.manager->isGuidanceActive(), active);
}

// Clearing a pointing resets the location, the display frame and the bubble text together, and
// leaves the completion and guidance bubbles alone because they belong to other steps.
void CompanionStateTest::clearDetectedElementLeavesTheOtherBubbles() {
    EngineFixture fixture;
    CompanionManager& manager = fixture.make();
    auto access = fixture.access();
    access.setDetectedElement({10, 20}, {0, 0, 100, 100}, QStringLiteral("Click Save."));
    access.setCompletionBubbleText(QStringLiteral("done"));
    access.setPersistentGuidanceBubbleText(QStringLiteral("One moment…"));

    // The connections are made after the element has been set, so only the signals from clearing
    // are recorded. Comparing the whole list checks their order and that each is sent once.
    QStringList order;
    connect(&manager, &CompanionManager::detectedElementScreenLocationChanged, &manager,
            [&] { order << QStringLiteral("location"); });
    connect(&manager, &CompanionManager::detectedElementDisplayFrameChanged, &manager,
            [&] { order << QStringLiteral("frame"); });
    connect(&manager, &CompanionManager::detectedElementBubbleTextChanged, &manager,
            [&] { order << QStringLiteral("bubble"); });
    manager.clearDetectedElement();

    QCOMPARE(order,
             (QStringList{QStringLiteral("location"), QStringLiteral("frame"), QStringLiteral("bubble")}));
    QVERIFY(!manager.detectedElementScreenLocation() && !manager.detectedElementDisplayFrame() &&
            !manager.detectedElementBubbleText());
    QCOMPARE(manager.completionBubbleText(), QStringLiteral("done"));
    QCOMPARE(manager.persistentGuidanceBubbleText(), QStringLiteral("One moment…"));
}

// Follows the setting through its three effects: the manager's own flag, the stored value and the
// overlay. Both directions act at once, without startCompanion() having been called.
void CompanionStateTest::alwaysVisibleSettingShowsAndHidesTheOverlay() {
    EngineFixture fixture;
    CompanionManager& manager = fixture.make();
    // No screen permission, not onboarded: turning it on still shows the overlay.
    manager.setCursorWispAlwaysVisible(true);
    QVERIFY(manager.isCursorWispAlwaysVisible());
    QVERIFY(manager.isOverlayVisible());
    QVERIFY(fixture.defaults->boolValue(DefaultsKeys::isCursorWispAlwaysVisible));
    QCOMPARE(fixture.overlay->calls, QStringList{QStringLiteral("show")});
    QCOMPARE(fixture.overlay->shownOn.last(), fixture.screens.screenList);

    // Off in the middle of a pointing: hidden at once.
    fixture.access().setDetectedElement({10, 20}, {0, 0, 1920, 1080}, QStringLiteral("Here"));
    manager.setCursorWispAlwaysVisible(false);
    QVERIFY(!manager.isOverlayVisible());
    // The fallback given here is true, so the check passes only if false was really stored; a
    // missing key would read as true and fail.
    QVERIFY(!fixture.defaults->boolValue(DefaultsKeys::isCursorWispAlwaysVisible, true));
    QCOMPARE(fixture.overlay->calls, (QStringList{QStringLiteral("show"), QStringLiteral("hide")}));
}

// The setting is stored before make(), since the manager picks it up when it is created. A value
// of the wrong type, here the string "yes", counts as off and is not converted.
void CompanionStateTest::alwaysVisibleIsReadFromSettings() {
    EngineFixture fixture;
    fixture.defaults->setBool(DefaultsKeys::isCursorWispAlwaysVisible, true);
    QVERIFY(fixture.make().isCursorWispAlwaysVisible());
    EngineFixture wronglyTyped;
    wronglyTyped.defaults->setString(DefaultsKeys::isCursorWispAlwaysVisible, QStringLiteral("yes"));
    QVERIFY(!wronglyTyped.make().isCursorWispAlwaysVisible());
}

// The overlay appears at start only if all three conditions hold. After the first row each one
// switches off a single condition, so a check dropped from the start-up code makes exactly one row
// fail.
void CompanionStateTest::startLogsAndShowsOverlayOnlyWhenEverythingIsReady_data() {
    QTest::addColumn<bool>("onboarded");
    QTest::addColumn<bool>("permissions");
    QTest::addColumn<bool>("alwaysVisible");
    QTest::addColumn<bool>("shown");
    QTest::newRow("everything") << true << true << true << true;
    QTest::newRow("not onboarded") << false << true << true << false;
    QTest::newRow("no permissions") << true << false << true << false;
    QTest::newRow("not always visible") << true << true << false << false;
}

void CompanionStateTest::startLogsAndShowsOverlayOnlyWhenEverythingIsReady() {
    QFETCH(bool, onboarded);
    QFETCH(bool, permissions);
    QFETCH(bool, alwaysVisible);
    QFETCH(bool, shown);
    // Declared before the fixture so that it is destroyed after it: the engine made below works
    // with these fakes.
    PermissionFakes fakes;
    EngineFixture fixture;
    // The false case leaves the key unset, which is how a first start looks, so a missing value
    // has to count as not onboarded.
    if (onboarded)
        fixture.defaults->setBool(DefaultsKeys::hasCompletedOnboarding, true);
    fixture.defaults->setBool(DefaultsKeys::isCursorWispAlwaysVisible, alwaysVisible);
    // The permissions come from the first refresh: the capture preflight and the stored test capture.
    fakes.capture.setPreflightAccess(permissions);
    // Both sources get the same value because the screen permission and the screen content
    // permission are separate, and the expected log line shows them both.
    fixture.defaults->setBool(DefaultsKeys::hasScreenContentPermission, permissions);
    CompanionManager& manager = fakes.makeEngine(fixture);

    LogCapture log;
    manager.startCompanion();
    // The marker %1 stands twice and arg() fills both places with the permissions value, while %2
    // takes the onboarding one. The "not onboarded" row therefore expects true, true, false.
    const QString expected =
        QStringLiteral("🔑 Glimmerbay start — screen: %1, screenContent: %1, onboarded: %2")
            .arg(permissions ? QStringLiteral("true") : QStringLiteral("false"),
                 onboarded ? QStringLiteral("true") : QStringLiteral("false"));
    QVERIFY2(log.contains(expected), qPrintable(log.lines().join(u'\n')));
    QCOMPARE(manager.isOverlayVisible(), shown);
    QCOMPARE(fixture.overlay->calls.contains(QStringLiteral("show")), shown);
    // Polling for permissions runs in each row, even when the overlay stays hidden, and tearing
    // down has to stop it.
    QVERIFY(fixture.access().isPermissionPollRunning());
    manager.tearDownCompanion();
    QVERIFY(!fixture.access().isPermissionPollRunning());
}

// Tears down twice without a start, so the call must cope both with nothing to stop and with
// having been made before.
void CompanionStateTest::tearDownWithNothingRunningIsHarmless() {
    EngineFixture fixture;
    CompanionManager& manager = fixture.make();
    manager.tearDownCompanion();
    manager.tearDownCompanion();
    QCOMPARE(manager.companionState(), CompanionState::idle);
    QVERIFY(!manager.isOverlayVisible());
}

QTEST_GUILESS_MAIN(CompanionStateTest)
#include "tst_companionstate.moc"
