// The stop and continue hot keys, held only while they mean something, over a recording registrar.
#include "EngineFixture.h"
#include "FakeHotKeyRegistrar.h"
#include "interface/StopGuidanceHotKeyManager.h"

#include <QCoreApplication>
#include <QTest>

#include <functional>

namespace {

using Change = std::function<void(CompanionManagerTestAccess&)>;

// These three builders return closures that hold their argument by value, so a data row can list
// engine changes before any fixture exists; nothing touches an engine until apply() runs the
// closure.
Change state(CompanionState value) {
    return [value](CompanionManagerTestAccess& access) { access.setCompanionState(value); };
}
// A missing goal is nullopt, not an empty string. The text itself is a placeholder: the tests
// depend on whether a goal is there.
Change goal(bool present) {
    return [present](CompanionManagerTestAccess& access) {
        access.setActiveGuidedTaskGoal(present ? std::optional(QStringLiteral("Save my file"))
                                               : std::nullopt);
    };
}
Change awaiting(bool value) {
    return [value](CompanionManagerTestAccess& access) { access.setIsAwaitingCompletionConfirmation(value); };
}

// Ties the hot key manager to the test engine. The registrar is a member declared before hotKeys,
// so it outlives the manager that was handed a reference to it.
struct HotKeyFixture : EngineFixture {
    FakeHotKeyRegistrar registrar;
    std::unique_ptr<StopGuidanceHotKeyManager> hotKeys;

    // make() has to come first, because the hot key manager is built over *manager.
    HotKeyFixture() {
        make();
        hotKeys = std::make_unique<StopGuidanceHotKeyManager>(*manager, registrar);
    }
    ~HotKeyFixture() {
        // Takes things down in the reverse order of construction: the hot key manager was given
        // the engine, so it goes before it. The last turn of the event loop lets queued events run
        // while the registrar, a member, still exists.
        hotKeys.reset();
        manager.reset();
        QCoreApplication::processEvents();
    }
    // A change of the engine, and the manager's turn of the event loop.
    void apply(const Change& change) {
        // Each change gets a turn of its own, so goal(true) followed by goal(false) can be
        // expected as a register and an unregister.
        CompanionManagerTestAccess engine = access();
        change(engine);
        QCoreApplication::processEvents();
    }
};

} // namespace

// Lets a QTest data column carry a list of changes. The macro specialises a Qt template, so it has
// to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(QList<Change>)

class StopGuidanceHotKeyManagerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void registrationFollowsTheEngine_data();
    void registrationFollowsTheEngine();
    void startMatchesTheEngineAtOnce();
    void pressingTheKeys();
    void keyHeldElsewhere_data();
    void keyHeldElsewhere();
    void stopGivesBothKeysBack();
};

void StopGuidanceHotKeyManagerTest::registrationFollowsTheEngine_data() {
    QTest::addColumn<QList<Change>>("changes");
    QTest::addColumn<QStringList>("calls");
    const QString registerStop = QStringLiteral("register ⌘.");
    const QString unregisterStop = QStringLiteral("unregister ⌘.");
    // Processing registers the key. The goal arriving and processing ending cause no call, since
    // one of the two reasons to hold the key remains throughout; goal(false) removes the last one
    // and gives the key back.
    QTest::newRow("a question: held while processing, then while the walkthrough runs")
        << QList<Change>{state(CompanionState::processing), goal(true), state(CompanionState::idle),
                         goal(false)}
        << QStringList{registerStop, unregisterStop};
    QTest::newRow("an answer without a walkthrough")
        << QList<Change>{state(CompanionState::processing), state(CompanionState::idle)}
        << QStringList{registerStop, unregisterStop};
    // Here the two reasons follow each other with a gap: the goal registers and releases, then
    // processing registers afresh. The row ends while busy, so no second unregister is expected.
    QTest::newRow("busy again after idle registers again")
        << QList<Change>{goal(true), goal(false), state(CompanionState::processing)}
        << QStringList{registerStop, unregisterStop, registerStop};
    // The two keys are independent. Stop stays registered from goal(true) to goal(false), while
    // the continue key comes and goes inside that span with the awaited confirmation.
    QTest::newRow("continue key while a confirmation is awaited")
        << QList<Change>{goal(true), awaiting(true), awaiting(false), goal(false)}
        << QStringList{registerStop, QStringLiteral("register ⌘\\"), QStringLiteral("unregister ⌘\\"),
                       unregisterStop};
}

void StopGuidanceHotKeyManagerTest::registrationFollowsTheEngine() {
    QFETCH(QList<Change>, changes);
    QFETCH(QStringList, calls);
    HotKeyFixture fixture;
    fixture.hotKeys->start();
    for (const Change& change : changes)
        fixture.apply(change);
    // Compares the whole recorded list in order, so a repeated register or a superfluous
    // unregister fails as surely as a missing one.
    QCOMPARE(fixture.registrar.calls, calls);
}

void StopGuidanceHotKeyManagerTest::startMatchesTheEngineAtOnce() {
    HotKeyFixture fixture;
    // Uses the setters directly instead of apply(), so no event loop turn runs. start() must
    // therefore read the engine's present state itself rather than wait for a change, and it takes
    // the stop key before the continue key.
    CompanionManagerTestAccess access = fixture.access();
    access.setActiveGuidedTaskGoal(QStringLiteral("Save my file"));
    access.setIsAwaitingCompletionConfirmation(true);
    QVERIFY(fixture.registrar.calls.isEmpty()); // nothing before start()
    fixture.hotKeys->start();
    QCOMPARE(fixture.registrar.calls,
             (QStringList{QStringLiteral("register ⌘."), QStringLiteral("register ⌘\\")}));
    QVERIFY(fixture.hotKeys->isStopHotKeyRegistered() && fixture.hotKeys->isContinueHotKeyRegistered());
}

void StopGuidanceHotKeyManagerTest::pressingTheKeys() {
    HotKeyFixture fixture;
    fixture.hotKeys->start();
    CompanionManagerTestAccess access = fixture.access();
    // The chat message below is compared in English, so the guidance language has to be fixed
    // first.
    access.setIsGuidanceInKorean(false);
    fixture.apply(goal(true));

    // ⌘. in a running walkthrough stops it, and the key is given back.
    LogCapture log;
    QVERIFY(fixture.registrar.press(StopGuidanceHotKeyManager::stopHotKey));
    QCOMPARE(log.lines().first(), QStringLiteral("🛑 ⌘. pressed"));
    QVERIFY(log.contains(QStringLiteral("🛑 Guidance stopped by the user")));
    QCOMPARE(fixture.manager->chatMessages().last().text, QStringLiteral("Stopped guiding."));
    // The key is given back on a later turn of the event loop, not inside the press, so the
    // registration is checked after one.
    QCoreApplication::processEvents();
    QVERIFY(!fixture.registrar.isRegistered(StopGuidanceHotKeyManager::stopHotKey));

    // ⌘. while a confirmation is awaited means done; ⌘\ means not yet.
    fixture.apply(goal(true));
    // The continue key needs an awaited confirmation to be registered; the goal alone would bring
    // in just the stop key.
    fixture.apply(awaiting(true));
    log.clear();
    QVERIFY(fixture.registrar.press(StopGuidanceHotKeyManager::continueHotKey));
    // value() gives an empty string when a line is missing, so too short a log shows up as a
    // failed comparison instead of an out-of-range access.
    QCOMPARE(log.lines().value(0), QStringLiteral("▶️ ⌘\\ pressed"));
    QCOMPARE(log.lines().value(1), QStringLiteral("✅ Guided task: user says it's not done yet, continuing"));
    QCoreApplication::processEvents();
    QVERIFY(!fixture.registrar.isRegistered(StopGuidanceHotKeyManager::continueHotKey));

    fixture.apply(goal(true));
    // The "not yet" answer ended the waiting, which is why the continue key was released above. It
    // has to be set again before the other answer can be tried.
    fixture.apply(awaiting(true));
    log.clear();
    QVERIFY(fixture.registrar.press(StopGuidanceHotKeyManager::stopHotKey));
    QCOMPARE(log.lines().value(1), QStringLiteral("✅ Guided task: user confirmed it's done"));
    QCOMPARE(fixture.manager->activeGuidedTaskGoal(), std::nullopt);
}

void StopGuidanceHotKeyManagerTest::keyHeldElsewhere_data() {
    QTest::addColumn<bool>("continueKey");
    QTest::newRow("⌘.") << false;
    QTest::newRow("⌘\\") << true;
}

void StopGuidanceHotKeyManagerTest::keyHeldElsewhere() {
    QFETCH(bool, continueKey);
    HotKeyFixture fixture;
    const HotKey key =
        continueKey ? StopGuidanceHotKeyManager::continueHotKey : StopGuidanceHotKeyManager::stopHotKey;
    // Each key is driven by a condition of its own. Awaiting is set without any goal, so in that
    // row the continue key is wanted and the stop key is not.
    const Change on = continueKey ? awaiting(true) : state(CompanionState::processing);
    const Change off = continueKey ? awaiting(false) : state(CompanionState::idle);
    fixture.registrar.heldElsewhere = {key};
    fixture.hotKeys->start();
    LogCapture log;
    fixture.apply(on);
    // Exactly one line: the refused key is reported once, and the other key is not attempted.
    QCOMPARE(log.lines(),
             QStringList{continueKey ? QStringLiteral("⚠️ Continue hotkey: failed to register ⌘\\ (10)")
                                     : QStringLiteral("⚠️ Stop hotkey: failed to register ⌘. (10)")});
    QVERIFY(!fixture.registrar.isRegistered(key));

    // Tried again only when the value turns false and then true again.
    fixture.registrar.heldElsewhere.clear();
    fixture.apply(off);
    QVERIFY(!fixture.registrar.isRegistered(key));
    fixture.apply(on);
    QVERIFY(fixture.registrar.isRegistered(key));
}

// Covers stop() in three positions: before start(), after it, and repeated.
void StopGuidanceHotKeyManagerTest::stopGivesBothKeysBack() {
    HotKeyFixture fixture;
    fixture.hotKeys->stop(); // never started: harmless
    // A key that was never taken must not be unregistered either, so the registrar sees no call at
    // all.
    QVERIFY(fixture.registrar.calls.isEmpty());
    fixture.hotKeys->start();
    fixture.apply(goal(true));
    fixture.apply(awaiting(true));
    fixture.hotKeys->stop();
    fixture.hotKeys->stop();
    QVERIFY(!fixture.registrar.isRegistered(StopGuidanceHotKeyManager::stopHotKey));
    QVERIFY(!fixture.registrar.isRegistered(StopGuidanceHotKeyManager::continueHotKey));
    // Drops the calls made so far, so that the final check counts just what happens after stop().
    fixture.registrar.calls.clear();
    // No longer following the engine.
    fixture.apply(awaiting(false));
    fixture.apply(goal(false));
    // While started, this change would register the stop key, as the first data row shows. An
    // empty call list here proves the manager has let go of the engine.
    fixture.apply(state(CompanionState::processing));
    QVERIFY(fixture.registrar.calls.isEmpty());
}

QTEST_GUILESS_MAIN(StopGuidanceHotKeyManagerTest)
#include "tst_stopguidancehotkeymanager.moc"
