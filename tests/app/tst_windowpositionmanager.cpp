// The once-per-run permission prompts as the pages and the engine share them: the first request
// raises the prompt, every later one from any caller opens the settings pane.
#include "EngineFixture.h"
#include "PermissionFakes.h"
#include "app/WindowPositionManager.h"

#include <QTest>

// The flags that say a prompt was shown live in PermissionPrompts, not in WindowPositionManager,
// so managers built over the same prompts object see each other's requests. The tests count what
// reaches the fakes: requests for access and opened settings panes.
class WindowPositionManagerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void accessibilityAllow_data();
    void accessibilityAllow();
    void accessibilityFlagIsSharedByThePages();
    void screenRecordingFlagIsSharedWithTheEngine_data();
    void screenRecordingFlagIsSharedWithTheEngine();
};

// The test makes three requests. Without trust the first raises the prompt and the other two each
// open the pane, hence 1 and 2.
void WindowPositionManagerTest::accessibilityAllow_data() {
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<int>("trustRequests");
    QTest::addColumn<int>("panesOpened");
    QTest::newRow("granted: nothing, however often") << true << 0 << 0;
    QTest::newRow("not granted: prompt once, then the pane") << false << 1 << 2;
}

void WindowPositionManagerTest::accessibilityAllow() {
    QFETCH(bool, trusted);
    QFETCH(int, trustRequests);
    QFETCH(int, panesOpened);
    PermissionFakes fakes;
    fakes.accessibility.trusted = trusted;
    WindowPositionManager links(fakes.prompts);

    links.requestAccessibilityPermission();
    QCOMPARE(fakes.accessibility.trustRequestCount, trustRequests);
    // Checked after the first request alone, since the totals at the end would not show that the
    // prompt came before the pane.
    QVERIFY(fakes.settings.openedPanes.isEmpty());
    links.requestAccessibilityPermission();
    links.requestAccessibilityPermission();
    QCOMPARE(fakes.accessibility.trustRequestCount, trustRequests);
    // Parentheses, not braces: this builds panesOpened copies of the pane, so two when not granted
    // and an empty list when granted.
    QCOMPARE(fakes.settings.openedPanes,
             QList<SystemSettingsPane>(panesOpened, SystemSettingsPane::accessibility));
    // The flag records a prompt that was really raised, so requests made with access already
    // granted leave it unset.
    QCOMPARE(fakes.prompts.hasShownAccessibilityPrompt(), !trusted);
    QVERIFY(!fakes.prompts.hasShownScreenRecordingPrompt());
}

void WindowPositionManagerTest::accessibilityFlagIsSharedByThePages() {
    PermissionFakes fakes;
    fakes.accessibility.trusted = false;
    WindowPositionManager onboarding(fakes.prompts);
    WindowPositionManager settingsPage(fakes.prompts);
    onboarding.requestAccessibilityPermission();
    settingsPage.requestAccessibilityPermission();
    QCOMPARE(fakes.accessibility.trustRequestCount, 1);
    QCOMPARE(fakes.settings.openedPanes, QList<SystemSettingsPane>{SystemSettingsPane::accessibility});

    // A new run starts with the prompt again.
    PermissionPrompts nextRun(&fakes.settings, &fakes.capture, &fakes.accessibility);
    // The fakes are the same ones and keep counting, so the new prompt takes the total from 1 to 2
    // while the single opened pane stays at 1.
    WindowPositionManager(nextRun).requestAccessibilityPermission();
    QCOMPARE(fakes.accessibility.trustRequestCount, 2);
    QCOMPARE(fakes.settings.openedPanes.size(), 1);
}

void WindowPositionManagerTest::screenRecordingFlagIsSharedWithTheEngine_data() {
    QTest::addColumn<bool>("engineFirst");
    QTest::newRow("engine, then settings page") << true;
    QTest::newRow("settings page, then engine") << false;
}

// Whichever side asks first raises the prompt and the other side gets the pane, so both rows
// expect the same counts.
void WindowPositionManagerTest::screenRecordingFlagIsSharedWithTheEngine() {
    QFETCH(bool, engineFirst);
    PermissionFakes fakes;
    fakes.capture.setPreflightAccess(false);
    EngineFixture fixture;
    CompanionManager& engine = fakes.makeEngine(fixture);
    WindowPositionManager settingsPage(fakes.prompts);

    if (engineFirst)
        engine.requestScreenRecordingPermission();
    else
        settingsPage.promptForScreenRecording();
    QCOMPARE(fakes.capture.accessRequestCount(), 1);
    // Asked through the page even when the engine raised the prompt, which shows that both use one
    // flag.
    QVERIFY(settingsPage.hasShownScreenRecordingPrompt());
    QVERIFY(fakes.settings.openedPanes.isEmpty());

    if (engineFirst)
        settingsPage.promptForScreenRecording();
    else
        engine.requestScreenRecordingPermission();
    QCOMPARE(fakes.capture.accessRequestCount(), 1);
    QCOMPARE(fakes.settings.openedPanes, QList<SystemSettingsPane>{SystemSettingsPane::screenRecording});
}

// Runs without a GUI application, so tests added here must not create widgets.
QTEST_GUILESS_MAIN(WindowPositionManagerTest)
#include "tst_windowpositionmanager.moc"
