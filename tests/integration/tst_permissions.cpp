// The engine's permissions against the real desktop: the accessibility switch of the session seen by
// the 1.5 s poll, the Accessibility "Allow" switching it back on, and the screen-content test capture
// of the real screen.
#include "BasicEnvironment.h"
#include "DesktopTools.h"
#include "PermissionsDesktop.h"
#include "TestSupport.h"
#include "engine/CompanionManager.h"
#include "engine/PermissionPrompts.h"
#include "platform/AnalyticsClient.h"
#include "platform/atspi/AtspiAccessibilityPermission.h"
#include "platform/qt/QtScreenProvider.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11ScreenCaptureSource.h"
#include "platform/xdg/XdgSystemSettingsLauncher.h"
#include "shared/BuildConfig.h"
#include "shared/DefaultsKeys.h"
#include "shared/NotificationHub.h"
#include "shared/SystemClock.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>

#include <memory>

namespace {

// Blocks until the session bus answers. A failed call comes back as an error message rather than
// an exception, so callers have to cope with a reply that lacks the expected value.
QDBusMessage callAccessibilityBus(const QString& method, const QVariantList& arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

using Desktop::setSessionAccessibility;
using PermissionsDesktop::AccessibilityRestorer;
using PermissionsDesktop::pollBoundMilliseconds;

// Answered after every earlier message of this connection, a switch sent just before included.
bool sessionAccessibility() {
    const QDBusMessage reply = callAccessibilityBus(
        QStringLiteral("Get"), {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")});
    // `Get` wraps the property in a D-Bus variant, hence the two steps to reach the bool. An empty
    // reply, or one whose first argument is not such a variant, reads as false.
    return !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

// A manager on the real desktop with the services it runs on. `manager` is declared last because
// its constructor needs an environment built from the members above it.
struct DesktopEngine {
    ScratchDefaults defaults;
    NotificationHub notifications;
    AnalyticsClient analytics;
    SystemClock clock;
    QtScreenProvider screens;
    DesktopPermissions permissions;
    std::unique_ptr<CompanionManager> manager;

    DesktopEngine() {
        CompanionEnvironment environment =
            basicEnvironment(defaults.defaults(), notifications, analytics, clock, screens);
        // Has to happen before the manager is built, since the environment is handed over in its
        // constructor.
        permissions.addTo(environment);
        manager = std::make_unique<CompanionManager>(environment);
    }
    // The manager goes first, while the other members still exist. Events it left in the queue are
    // then delivered before those members are destroyed in their turn.
    ~DesktopEngine() {
        manager->tearDownCompanion();
        manager.reset();
        QCoreApplication::processEvents();
    }
};

} // namespace

class PermissionsDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void accessibilitySwitchIsSeenByThePoll();
    void screenContentTestCaptureSucceeds();
};

void PermissionsDesktopTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    // The headless desktop names no desktop environment: its settings panes don't exist.
    qunsetenv("XDG_CURRENT_DESKTOP");
}

void PermissionsDesktopTest::accessibilitySwitchIsSeenByThePoll() {
    // Declared before the engine, so it is destroyed after it, when the manager no longer runs.
    AccessibilityRestorer restorer;
    DesktopEngine engine;
    CompanionManager& manager = *engine.manager;
    manager.startCompanion();
    // Checked without waiting: the session must start with accessibility on, and `startCompanion`
    // must already have read it.
    QVERIFY(manager.hasAccessibilityPermission());

    QVERIFY(setSessionAccessibility(false));
    QTRY_VERIFY_WITH_TIMEOUT(!manager.hasAccessibilityPermission(), pollBoundMilliseconds);

    // The first "Allow" of the run switches accessibility on for the session.
    engine.permissions.prompts.requestAccessibilityPermission();
    QVERIFY(engine.permissions.prompts.hasShownAccessibilityPrompt());
    QTRY_VERIFY_WITH_TIMEOUT(manager.hasAccessibilityPermission(), pollBoundMilliseconds);

    // The next one only opens the settings, which this desktop doesn't have.
    QVERIFY(setSessionAccessibility(false));
    // The manager has to see the switch go off before the second request, so that the request
    // starts from a denied state.
    QTRY_VERIFY_WITH_TIMEOUT(!manager.hasAccessibilityPermission(), pollBoundMilliseconds);
    // Capturing starts only here because the comparison below is exact: a line logged by the
    // earlier steps would fail it.
    LogCapture log;
    engine.permissions.prompts.requestAccessibilityPermission();
    QCOMPARE(log.lines(),
             QStringList{QStringLiteral(
                 "⚠️ System Settings: no Accessibility settings on this desktop (unknown)")});
    // Asks the bus itself, as the manager's own answer can lag behind by one poll.
    QVERIFY(!sessionAccessibility());
}

void PermissionsDesktopTest::screenContentTestCaptureSucceeds() {
    DesktopEngine engine;
    CompanionManager& manager = *engine.manager;
    LogCapture log;
    manager.startCompanion();
    QVERIFY(manager.hasScreenRecordingPermission());
    QVERIFY(!manager.hasScreenContentPermission());

    manager.requestScreenContentPermission();
    // The capture finishes asynchronously. The end of the request alone doesn't prove success, so
    // the log and the permission are checked after it.
    QTRY_VERIFY(!manager.isRequestingScreenContent());
    QVERIFY2(log.contains(QStringLiteral(
                 "🔑 Screen content capture result — width: 320, height: 240, didCapture: true")),
             qPrintable(log.lines().join(u'\n')));
    QVERIFY(manager.hasScreenContentPermission());
    // The grant must also reach the stored defaults, not just the manager's state in memory.
    QVERIFY(engine.defaults->boolValue(DefaultsKeys::hasScreenContentPermission));
}

QTEST_MAIN(PermissionsDesktopTest)
#include "tst_permissions.moc"
