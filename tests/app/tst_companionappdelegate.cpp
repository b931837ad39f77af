// The application delegate: what launch creates and in which order, whether the settings window opens
// at start, the login item registered once, the visibility-mode relay, reopening, and the quit order.
#include "EngineFixture.h"
#include "FakeFrontmostApplicationMonitor.h"
#include "FakeHotKeyRegistrar.h"
#include "FakeTaskbarPresence.h"
#include "PermissionFakes.h"
#include "app/CompanionAppDelegate.h"
#include "app/SettingsWindow.h"
#include "interface/StatusItem.h"
#include "interface/StopGuidanceHotKeyManager.h"
#include "platform/LoginItemService.h"
#include "platform/WebContentAccessibilitySwitch.h"
#include "shared/DefaultsKeys.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

namespace {

using Journal = std::shared_ptr<QStringList>;

// A tray icon without a tray. Every call of setVisible is written to the journal, even one that
// changes nothing, so a repeated show would appear as an extra entry. The journal is a shared
// pointer, so the item can be owned elsewhere and still write to the fixture's list.
class JournalStatusItem final : public StatusItem {
    Q_OBJECT

public:
    explicit JournalStatusItem(Journal journal)
        : m_journal(std::move(journal)) {}

    bool isVisible() const override { return m_visible; }
    void setVisible(bool visible) override {
        m_visible = visible;
        m_journal->append(visible ? QStringLiteral("status item shown")
                                  : QStringLiteral("status item hidden"));
    }
    // A hidden icon has no place, so callers get an empty optional. The shown one covers y 1058 to
    // 1080, entirely below the visible frame, which ends at 1056.
    std::optional<QRectF> iconFrame() const override {
        if (!m_visible)
            return std::nullopt;
        return QRectF(1880, 1058, 22, 22);
    }
    std::optional<QRectF> screenVisibleFrame() const override { return QRectF(0, 0, 1920, 1056); }
    // The point is ignored because the fake has a single screen.
    std::optional<QRectF> screenVisibleFrameAt(QPointF) const override { return screenVisibleFrame(); }

private:
    Journal m_journal;
    bool m_visible = false;
};

// The status and the failure switch are public, so a test can set the state that the delegate
// finds. An attempt is journaled before its outcome is decided, so a failed registration still
// leaves its entry.
class JournalLoginItem final : public LoginItemService {
public:
    explicit JournalLoginItem(Journal journal)
        : m_journal(std::move(journal)) {}

    Status status() const override { return currentStatus; }
    Result<void> registerItem() override {
        m_journal->append(QStringLiteral("login item registered"));
        // The status stays as it was on failure. The message text matters: the delegate's warning
        // ends with it, and loginItemIsRegisteredOnlyOnce compares that line in full.
        if (failing)
            return Error{QStringLiteral("XdgAutostartLoginItem"), -1, QStringLiteral("Cannot write entry")};
        currentStatus = Status::enabled;
        return {};
    }
    Result<void> unregisterItem() override {
        m_journal->append(QStringLiteral("login item unregistered"));
        currentStatus = Status::notRegistered;
        return {};
    }

    Status currentStatus = Status::notRegistered;
    bool failing = false;

private:
    Journal m_journal;
};

// Reports success on each call and leaves only a journal entry, so nothing on the test machine is
// switched.
class JournalWebContentSwitch final : public WebContentAccessibilitySwitch {
public:
    explicit JournalWebContentSwitch(Journal journal)
        : m_journal(std::move(journal)) {}
    bool switchOn() override {
        m_journal->append(QStringLiteral("web content switched on"));
        return true;
    }

private:
    Journal m_journal;
};

// Hands the keys to a recording registrar and notes what else had happened when they were given back.
class JournalHotKeys final : public HotKeyRegistrar {
public:
    // The state comes as a function, not a string, because it has to be read at the moment a key
    // is given back and not when the fixture is built.
    JournalHotKeys(Journal journal, std::function<QString()> state)
        : m_journal(std::move(journal))
        , m_state(std::move(state)) {}

    Result<Registration> registerHotKey(const HotKey& hotKey, QObject* context,
                                        std::function<void()> handler) override {
        return keys.registerHotKey(hotKey, context, std::move(handler));
    }
    // The entry is written before the key is released, with the state as it is at that moment. Had
    // the engine stopped earlier, its traces would already be in the text.
    void unregisterHotKey(Registration registration) override {
        m_journal->append(QStringLiteral("hot key given back; ") + m_state());
        keys.unregisterHotKey(registration);
    }

    // Public so that a test can ask whether a certain key is held at the moment.
    FakeHotKeyRegistrar keys;

private:
    Journal m_journal;
    std::function<QString()> m_state;
};

// The delegate over an engine on fakes; every step that launch and quit take lands in one journal.
struct DelegateFixture {
    // Declared first because members are initialized in order of declaration, and the fakes below
    // copy this pointer in their initializers.
    Journal journal = std::make_shared<QStringList>();
    PermissionFakes permissions;
    EngineFixture engine;
    FakeTaskbarPresence taskbar;
    FakeFrontmostApplicationMonitor frontmost;
    JournalWebContentSwitch webContent{journal};
    JournalLoginItem loginItem{journal};
    // The function reads the delegate, so it may run only after make(). Building the fixture
    // merely stores it.
    JournalHotKeys hotKeys{journal, [this] { return stateAtQuit(); }};
    // Not owned: the factory in make() hands the item over and keeps this pointer for the tests.
    // It is null until launch asks for a status item.
    JournalStatusItem* statusItem = nullptr;
    int rootViewsBuilt = 0;
    std::unique_ptr<CompanionAppDelegate> delegate;

    DelegateFixture() {
        // Only lines with one of these prefixes reach the journal, so other logging cannot upset
        // the exact comparisons. The engine's start line is replaced by a fixed text, which keeps
        // the rest of that line out of the expected lists.
        Log::setSinkForTesting([this](const QString& line) {
            if (line.startsWith(QStringLiteral("🎯")) || line.startsWith(QStringLiteral("⚠️")))
                journal->append(line);
            else if (line.startsWith(QStringLiteral("🔑 Glimmerbay start")))
                journal->append(QStringLiteral("engine started"));
        });
        // Analytics events are not log lines, so app_opened is added here with its version, as
        // "app_opened 1.4.2". That places it in order among the other steps.
        QObject::connect(&engine.analytics, &AnalyticsClient::eventRecorded, &engine.analytics,
                         [this](const QString& name, const QVariantMap& properties) {
                             if (name == QLatin1String("app_opened"))
                                 journal->append(name + u' ' +
                                                 properties.value(QStringLiteral("app_version")).toString());
                         });
        // Set before the delegate is made, so an application is already in front at launch and no
        // activation has to be simulated.
        frontmost.setFrontmostApplication(
            RunningApplication{4242, QStringLiteral("org.example.Browser"), {}});
    }
    // The delegate goes first, while the fakes it points to are still alive and its last log lines
    // still have a journal. The sink captures this fixture, so it has to be removed before the
    // members are destroyed, or a later log line would write into a dead object.
    ~DelegateFixture() {
        delegate.reset();
        Log::setSinkForTesting({});
    }

    UserDefaults& defaults() { return engine.defaults.defaults(); }
    // Needs a delegate, so make() or launch() must have run.
    CompanionManagerTestAccess access() { return {delegate->companionManager()}; }

    // The environment holds plain pointers to the fixture's members, so they have to outlive the
    // delegate. The delegate, the engine and the panel share one store, one hub and one clock:
    // advancing engine.clock moves the delayed steps of them all.
    void make() {
        CompanionAppDelegateEnvironment environment;
        environment.userDefaults = &defaults();
        environment.notifications = &engine.notifications;
        environment.clock = &engine.clock;
        environment.analytics = &engine.analytics;
        environment.shortVersionString = QStringLiteral("1.4.2");
        environment.taskbarPresence = &taskbar;
        environment.hotKeys = &hotKeys;
        environment.loginItem = &loginItem;
        // This assignment replaces the whole companion environment, so the three permission fakes
        // have to be set after it.
        environment.companion = engine.environment();
        environment.companion.screenCapture = &permissions.capture;
        environment.companion.accessibilityPermission = &permissions.accessibility;
        environment.companion.permissionPrompts = &permissions.prompts;
        // The same accessibility fake serves the engine and the enabler, so the two cannot
        // disagree about the permission.
        environment.chromiumAccessibility = {&frontmost, &permissions.accessibility, &webContent, 99};
        environment.menuBarPanel.userDefaults = &defaults();
        environment.menuBarPanel.notifications = &engine.notifications;
        environment.menuBarPanel.clock = &engine.clock;
        environment.menuBarPanel.screens = &engine.screens;
        environment.menuBarPanel.frontmostApplication = &frontmost;
        // The entry is written before the item is built, which puts "status item made" ahead of
        // the "status item shown" that the item writes itself.
        environment.menuBarPanel.makeStatusItem = [this] {
            journal->append(QStringLiteral("status item made"));
            auto item = std::make_unique<JournalStatusItem>(journal);
            statusItem = item.get();
            return item;
        };
        // Called when the settings window needs its content, so the counter and the journal entry
        // show both when the window was made and whether it was built twice. A plain label stands
        // in for the real content, and neither argument is used.
        environment.makeSettingsRootView = [this](CompanionManager&, std::function<void(AppVisibilityMode)>) {
            ++rootViewsBuilt;
            journal->append(QStringLiteral("settings window made"));
            return new QLabel(QStringLiteral("content"));
        };
        environment.makeUpdater = [this] { journal->append(QStringLiteral("updater created")); };
        delegate = std::make_unique<CompanionAppDelegate>(std::move(environment));
    }

    // Makes the delegate only if the test has not done so, so a test may look at it before launch.
    // The two stages run in this order because the taskbar is settled in the first one, before the
    // second creates anything visible.
    void launch() {
        if (!delegate)
            make();
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
    }

    // Everything set up so that no window opens at launch.
    void setReady() {
        // Screen recording is missing from these flags because it is answered by
        // permissions.capture and not by the store. The last flag has no part in the window
        // decision: it keeps the login item from being registered.
        defaults().setBool(DefaultsKeys::hasCompletedFirstRunOnboarding, true);
        defaults().setBool(DefaultsKeys::hasCompletedOnboarding, true);
        defaults().setBool(DefaultsKeys::hasScreenContentPermission, true);
        defaults().setBool(DefaultsKeys::hasRegisteredLoginItemOnce, true);
    }

    // Null has two causes: launch has not finished and there is no manager, or the manager has not
    // made its window yet.
    SettingsWindow* window() const {
        return delegate->settingsWindowManager() ? delegate->settingsWindowManager()->settingsWindow()
                                                 : nullptr;
    }
    bool isWindowShown() const { return window() && window()->isVisible(); }

    // Lists the overlay calls made since they were last cleared. With a running engine and a
    // cleared list the result is "browsers watched: yes, overlay: " with nothing after it, and a
    // hide that came too early would show up at the end.
    QString stateAtQuit() {
        const bool observing = delegate->chromiumAccessibilityEnabler().isObservingApplicationActivation();
        return QStringLiteral("browsers watched: ") +
               (observing ? QStringLiteral("yes") : QStringLiteral("no")) + QStringLiteral(", overlay: ") +
               engine.overlay->calls.join(u',');
    }
};

} // namespace

// Each test, and each data row, builds its own DelegateFixture, so the store, the journal and the
// fake clock start afresh. Delays pass by advancing that clock, while the QTRY macros wait for
// work that goes through the real event loop.
class CompanionAppDelegateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstLaunchCreatesEverythingInOrder();
    void settingsWindowOpensAtLaunchUnlessEverythingIsReady_data();
    void settingsWindowOpensAtLaunchUnlessEverythingIsReady();
    void loginItemIsRegisteredOnlyOnce_data();
    void loginItemIsRegisteredOnlyOnce();
    void visibilityModeChangeSetsTheTaskbarAndKeepsTheStatusItem_data();
    void visibilityModeChangeSetsTheTaskbarAndKeepsTheStatusItem();
    void reopenShowsTheSettingsWindowOrBringsItToTheFront();
    void quitGivesTheHotKeysBackBeforeTheEngineStops();
};

// Walks through launch one stage at a time instead of calling launch(), to check what exists
// before, between and after the two stages. Nothing is stored beforehand, so this is the path of a
// new user.
void CompanionAppDelegateTest::firstLaunchCreatesEverythingInOrder() {
    DelegateFixture fixture;
    fixture.make();
    // Before launch: the engine and the enabler exist, the three managers don't.
    QVERIFY(!fixture.delegate->menuBarPanelManager());
    QVERIFY(!fixture.delegate->settingsWindowManager());
    QVERIFY(!fixture.delegate->stopGuidanceHotKeyManager());
    QCOMPARE(fixture.delegate->chromiumAccessibilityEnabler().processIdentifiersAlreadyEnabled().size(), 0);

    fixture.delegate->applicationWillFinishLaunching();
    // A missing mode means the tray icon alone, settled before any window exists.
    QCOMPARE(fixture.taskbar.changes, QList<bool>{false});
    // The first stage may set the taskbar but must not log, record or create anything that the
    // journal would notice.
    QVERIFY(fixture.journal->isEmpty());

    fixture.delegate->applicationDidFinishLaunching();
    // The whole list is compared, so an extra or repeated step fails as well as a wrong order. The
    // tray icon is shown before the engine starts, and the updater comes last.
    QCOMPARE(*fixture.journal, (QStringList{
                                   QStringLiteral("🎯 Glimmerbay: Starting..."),
                                   QStringLiteral("🎯 Glimmerbay: Version 1.4.2"),
                                   QStringLiteral("app_opened 1.4.2"),
                                   QStringLiteral("status item made"),
                                   QStringLiteral("status item shown"),
                                   QStringLiteral("engine started"),
                                   QStringLiteral("web content switched on"),
                                   QStringLiteral("login item registered"),
                                   QStringLiteral("🎯 Glimmerbay: Registered as login item"),
                                   QStringLiteral("updater created"),
                               }));
    // Nothing was stored, so the 0 can only come from launch itself, which
    // InitialToolTipDelayStyle then reads as its delay.
    QCOMPARE(fixture.defaults().integerValue(DefaultsKeys::initialToolTipDelay), std::optional<qint64>(0));
    QVERIFY(fixture.delegate->menuBarPanelManager());
    QVERIFY(fixture.delegate->stopGuidanceHotKeyManager());
    QVERIFY(fixture.delegate->chromiumAccessibilityEnabler().isObservingApplicationActivation());
    QVERIFY(fixture.access().isPermissionPollRunning());
    QVERIFY(fixture.defaults().boolValue(DefaultsKeys::hasRegisteredLoginItemOnce));
    // The engine asks the delegate for the tray icon's place.
    const auto location = fixture.delegate->menuBarPanelManager()->menuBarIconScreenLocation();
    QVERIFY(location);
    QCOMPARE(fixture.access().menuBarIconScreenLocation(), location);

    // The window comes 0.2 s later, made on its first show.
    QVERIFY(fixture.delegate->settingsWindowManager());
    QVERIFY(!fixture.window());
    // 0.19 s is just short of the delay and another 0.01 s completes the 0.2 s, so the pair of
    // checks pins the moment from both sides without real waiting.
    fixture.engine.clock.advanceSeconds(0.19);
    QVERIFY(!fixture.window());
    fixture.engine.clock.advanceSeconds(0.01);
    QVERIFY(fixture.isWindowShown());
    QCOMPARE(fixture.journal->last(), QStringLiteral("settings window made"));
}

// The last four rows each take one condition away from the ready, tray-only row, which shows that
// every one of them is enough to open the window.
void CompanionAppDelegateTest::settingsWindowOpensAtLaunchUnlessEverythingIsReady_data() {
    QTest::addColumn<bool>("firstRunOnboardingDone");
    QTest::addColumn<bool>("onboardingDone");
    QTest::addColumn<bool>("screenRecording");
    QTest::addColumn<bool>("screenContent");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("inTaskbar");
    QTest::newRow("first launch") << false << false << false << false << QString() << true << false;
    QTest::newRow("ready, tray only")
        << true << true << true << true << QStringLiteral("menuBar") << false << false;
    QTest::newRow("ready, mode never chosen") << true << true << true << true << QString() << false << false;
    // Here everything is ready and the window still opens, because the mode with a taskbar entry
    // opens it on its own account.
    QTest::newRow("ready, tray and taskbar")
        << true << true << true << true << QStringLiteral("menuBarAndDock") << true << true;
    // The stored value differs from the valid one only in its capital M, so the comparison has to
    // respect case.
    QTest::newRow("ready, unknown mode counts as tray only")
        << true << true << true << true << QStringLiteral("MenuBarAndDock") << false << false;
    QTest::newRow("first-run onboarding not finished")
        << false << true << true << true << QStringLiteral("menuBar") << true << false;
    QTest::newRow("onboarding not finished")
        << true << false << true << true << QStringLiteral("menuBar") << true << false;
    QTest::newRow("screen recording missing")
        << true << true << false << true << QStringLiteral("menuBar") << true << false;
    QTest::newRow("screen content not confirmed yet")
        << true << true << true << false << QStringLiteral("menuBar") << true << false;
}

void CompanionAppDelegateTest::settingsWindowOpensAtLaunchUnlessEverythingIsReady() {
    QFETCH(bool, firstRunOnboardingDone);
    QFETCH(bool, onboardingDone);
    QFETCH(bool, screenRecording);
    QFETCH(bool, screenContent);
    QFETCH(QString, mode);
    QFETCH(bool, opens);
    QFETCH(bool, inTaskbar);
    DelegateFixture fixture;
    fixture.defaults().setBool(DefaultsKeys::hasCompletedFirstRunOnboarding, firstRunOnboardingDone);
    fixture.defaults().setBool(DefaultsKeys::hasCompletedOnboarding, onboardingDone);
    fixture.defaults().setBool(DefaultsKeys::hasScreenContentPermission, screenContent);
    fixture.permissions.capture.setPreflightAccess(screenRecording);
    // A null string leaves the key out of the store, which is how a mode that was never chosen
    // looks. Writing an empty string would test a different case.
    if (!mode.isNull())
        fixture.defaults().setString(DefaultsKeys::appVisibilityMode, mode);

    fixture.launch();
    QCOMPARE(fixture.taskbar.showsInTaskbar(), inTaskbar);
    // The tray icon has to be visible in every row, including the one that also shows the
    // application in the taskbar.
    QVERIFY(fixture.statusItem && fixture.statusItem->isVisible());
    fixture.engine.clock.advanceSeconds(0.19);
    QVERIFY(!fixture.window());
    fixture.engine.clock.advanceSeconds(0.01);
    QCOMPARE(fixture.isWindowShown(), opens);
    // Five more seconds show that the decision is final: no window turns up late, and the one that
    // opened was built once.
    fixture.engine.clock.advanceSeconds(5);
    QCOMPARE(fixture.isWindowShown(), opens);
    QCOMPARE(fixture.rootViewsBuilt, opens ? 1 : 0);
}

// The journal column holds the exact lines of the first call. A disabled entry is registered like
// a missing one, while an enabled one is left alone and logs nothing.
void CompanionAppDelegateTest::loginItemIsRegisteredOnlyOnce_data() {
    QTest::addColumn<bool>("registeredBefore");
    QTest::addColumn<LoginItemService::Status>("status");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<QStringList>("journal");
    const QString registered = QStringLiteral("login item registered");
    QTest::newRow("first launch") << false << LoginItemService::Status::notRegistered << false
                                  << QStringList{registered,
                                                 QStringLiteral("🎯 Glimmerbay: Registered as login item")};
    QTest::newRow("first launch, entry switched off")
        << false << LoginItemService::Status::disabled << false
        << QStringList{registered, QStringLiteral("🎯 Glimmerbay: Registered as login item")};
    QTest::newRow("first launch, already starting at login")
        << false << LoginItemService::Status::enabled << false << QStringList{};
    QTest::newRow("first launch, the entry cannot be written")
        << false << LoginItemService::Status::notRegistered << true
        << QStringList{
               registered,
               QStringLiteral("⚠️ Glimmerbay: Failed to register as login item: Cannot write entry")};
    QTest::newRow("later launch after the user removed it")
        << true << LoginItemService::Status::notRegistered << false << QStringList{};
}

void CompanionAppDelegateTest::loginItemIsRegisteredOnlyOnce() {
    QFETCH(bool, registeredBefore);
    QFETCH(LoginItemService::Status, status);
    QFETCH(bool, failing);
    QFETCH(QStringList, journal);
    DelegateFixture fixture;
    fixture.defaults().setBool(DefaultsKeys::hasRegisteredLoginItemOnce, registeredBefore);
    fixture.loginItem.currentStatus = status;
    fixture.loginItem.failing = failing;
    fixture.make();

    // Called directly and without a launch, so the journal holds the lines of this step and
    // nothing else.
    fixture.delegate->registerLoginItemOnce();
    QCOMPARE(*fixture.journal, journal);
    // The flag is set in each row, even where registering failed or was not needed.
    QVERIFY(fixture.defaults().boolValue(DefaultsKeys::hasRegisteredLoginItemOnce));

    // Never retried, whatever happened.
    fixture.journal->clear();
    // In the failing row the status is still notRegistered at this point, so only the flag can
    // hold back a second attempt.
    fixture.delegate->registerLoginItemOnce();
    QCOMPARE(*fixture.journal, QStringList{});
}

void CompanionAppDelegateTest::visibilityModeChangeSetsTheTaskbarAndKeepsTheStatusItem_data() {
    QTest::addColumn<AppVisibilityMode>("mode");
    QTest::addColumn<bool>("inTaskbar");
    QTest::newRow("tray only") << AppVisibilityMode::menuBar << false;
    QTest::newRow("tray and taskbar") << AppVisibilityMode::menuBarAndDock << true;
}

// The stored mode with a taskbar entry makes the window open although everything is ready. The
// icon is then hidden by hand and the list of changes emptied, so what follows can only come from
// the mode change.
void CompanionAppDelegateTest::visibilityModeChangeSetsTheTaskbarAndKeepsTheStatusItem() {
    QFETCH(AppVisibilityMode, mode);
    QFETCH(bool, inTaskbar);
    DelegateFixture fixture;
    fixture.setReady();
    fixture.defaults().setString(DefaultsKeys::appVisibilityMode, QStringLiteral("menuBarAndDock"));
    fixture.launch();
    fixture.engine.clock.advanceSeconds(0.2);
    QVERIFY(fixture.isWindowShown());
    fixture.statusItem->setVisible(false);
    fixture.taskbar.changes.clear();

    fixture.delegate->settingsWindowManager()->handleAppVisibilityModeChange(mode);
    // Exactly one change is expected, even in the row where the new mode equals the stored one.
    QCOMPARE(fixture.taskbar.changes, QList<bool>{inTaskbar});
    QVERIFY(fixture.statusItem->isVisible());
    // Retried while events are processed, so the window may come back after the handler has
    // returned.
    QTRY_VERIFY(fixture.isWindowShown());
}

// The argument tells the delegate whether windows are visible. With false the settings window is
// shown and made if necessary. With true nothing is made, but a window that is already open comes
// to the front.
void CompanionAppDelegateTest::reopenShowsTheSettingsWindowOrBringsItToTheFront() {
    DelegateFixture fixture;
    fixture.setReady();
    fixture.make();
    // Before launch has finished there is no window manager to ask.
    QVERIFY(fixture.delegate->applicationShouldHandleReopen(false));
    fixture.launch();
    // One second is well past the 0.2 s at which a launch would have opened the window, so the
    // next check shows that this one opens none.
    fixture.engine.clock.advanceSeconds(1);
    QVERIFY(!fixture.window());
    QVERIFY(!fixture.delegate->applicationShouldTerminateAfterLastWindowClosed());

    QVERIFY(fixture.delegate->applicationShouldHandleReopen(true));
    QVERIFY(!fixture.window());
    QVERIFY(fixture.delegate->applicationShouldHandleReopen(false));
    QVERIFY(fixture.isWindowShown());
    SettingsWindow* first = fixture.window();

    // Closing only hides the window: the next reopen shows the same object, and its content is not
    // built again.
    first->close();
    QVERIFY(!fixture.isWindowShown());
    QVERIFY(fixture.delegate->applicationShouldHandleReopen(false));
    QVERIFY(fixture.isWindowShown());
    QCOMPARE(fixture.window(), first);
    QCOMPARE(fixture.rootViewsBuilt, 1);

    // Open but behind another window: a second launch brings it to the front.
    QWidget other;
    other.resize(200, 200);
    other.show();
    other.activateWindow();
    // The other window has to be active first, or the last check could pass without the delegate
    // doing anything. Activation goes through the window system, so both checks wait for it.
    QTRY_COMPARE(QApplication::activeWindow(), &other);
    QVERIFY(fixture.delegate->applicationShouldHandleReopen(true));
    QTRY_COMPARE(QApplication::activeWindow(), first);
}

// Uses the text that JournalHotKeys records at the release to prove the order, then checks that
// everything else has stopped by the time applicationWillTerminate returns.
void CompanionAppDelegateTest::quitGivesTheHotKeysBackBeforeTheEngineStops() {
    DelegateFixture fixture;
    fixture.setReady();
    fixture.launch();
    // A walkthrough runs: the stop key is held.
    fixture.access().setActiveGuidedTaskGoal(QStringLiteral("Open the settings"));
    // The key is taken in response to the goal, possibly in a later turn of the event loop, hence
    // the retry.
    QTRY_VERIFY(fixture.hotKeys.keys.isRegistered(StopGuidanceHotKeyManager::stopHotKey));
    // Emptied together with the journal, so that any overlay call in the recorded text belongs to
    // the quit itself.
    fixture.engine.overlay->calls.clear();
    fixture.journal->clear();

    fixture.delegate->applicationWillTerminate();
    // A single entry is expected: the key is given back once, while browsers are still watched and
    // the overlay is untouched. The hide checked below therefore came after it.
    QCOMPARE(*fixture.journal,
             QStringList{QStringLiteral("hot key given back; browsers watched: yes, overlay: ")});
    QVERIFY(!fixture.delegate->chromiumAccessibilityEnabler().isObservingApplicationActivation());
    QVERIFY(fixture.engine.overlay->calls.contains(QStringLiteral("hide")));
    QCOMPARE(fixture.delegate->companionManager().activeGuidedTaskGoal(), std::nullopt);
    QVERIFY(!fixture.access().isPermissionPollRunning());
    // The engine's state changing afterwards takes no key any more.
    fixture.access().setCompanionState(CompanionState::processing);
    // Delivers updates that were queued by the state change, so a key taken late would be noticed
    // by the last check.
    QCoreApplication::processEvents();
    QVERIFY(!fixture.hotKeys.keys.isRegistered(StopGuidanceHotKeyManager::stopHotKey));
}

// The moc output is included below because this .cpp itself declares classes with Q_OBJECT: the
// test and JournalStatusItem.
QTEST_MAIN(CompanionAppDelegateTest)
#include "tst_companionappdelegate.moc"
