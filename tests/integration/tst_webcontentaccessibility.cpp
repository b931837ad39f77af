// Web-content accessibility on the real desktop: the session's screen-reader signal is switched on as
// applications become active, each application once, and only a switch that took effect counts.
#include "FixtureProcess.h"
#include "ForeignWindow.h"
#include "TestSupport.h"
#include "engine/ChromiumAccessibilityEnabler.h"
#include "platform/atspi/AtspiAccessibilityPermission.h"
#include "platform/atspi/AtspiScreenReaderSwitch.h"
#include "platform/x11/X11FrontmostApplicationMonitor.h"
#include "shared/BuildConfig.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>

namespace {

// Makes a blocking call on the session bus to the properties of the accessibility bus object. A
// failure comes back as an error message, not as an exception.
QDBusMessage statusCall(const QString& method, const QVariantList& arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

// An error reply reads as "off": without a QDBusVariant among its arguments the conversion yields
// an empty variant, and toBool() on that is false.
bool screenReaderEnabled() {
    const QDBusMessage reply = statusCall(
        QStringLiteral("Get"), {QStringLiteral("org.a11y.Status"), QStringLiteral("ScreenReaderEnabled")});
    return !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

// The value is wrapped in QDBusVariant because the D-Bus Set method takes a variant, not a bare
// boolean. The reply is dropped, so a caller that needs certainty reads the property back.
void setScreenReaderEnabled(bool on) {
    statusCall(QStringLiteral("Set"),
               {QStringLiteral("org.a11y.Status"), QStringLiteral("ScreenReaderEnabled"),
                QVariant::fromValue(QDBusVariant(on))});
}

} // namespace

class WebContentAccessibilityTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void switchedOnAsApplicationsBecomeActive();
};

void WebContentAccessibilityTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    // The property belongs to the session and may have been left on; starting from "off" is what
    // makes the later check for "on" meaningful.
    setScreenReaderEnabled(false);
    QVERIFY(!screenReaderEnabled());
}

// Leaves the signal off for whatever runs next in the same session.
void WebContentAccessibilityTest::cleanupTestCase() {
    setScreenReaderEnabled(false);
}

void WebContentAccessibilityTest::switchedOnAsApplicationsBecomeActive() {
    // The two fixture windows span x 200 to 500 and 700 to 1000, so neither covers the other.
    FixtureProcess first(QStringLiteral("capture-window"), QStringLiteral("glimmerbay-capture-window"),
                         {QStringLiteral("--rect"), QStringLiteral("200,200,300,200")});
    QVERIFY2(first.waitUntilReady(), qPrintable(first.errorText()));
    auto x11 = std::make_shared<X11Connection>();
    X11FrontmostApplicationMonitor frontmost(x11, QString::fromUtf8(BuildConfig::bundleIdentifier));
    // The emptiness test comes first because there may be no frontmost application yet, and the
    // optional must not be dereferenced then.
    QTRY_VERIFY(frontmost.frontmostApplication() &&
                frontmost.frontmostApplication()->processIdentifier == first.processIdentifier());
    // Copied, because the monitor reports the second application once that becomes active.
    const RunningApplication firstApplication = *frontmost.frontmostApplication();
    AtspiAccessibilityPermission permission;
    AtspiScreenReaderSwitch webContentSwitch;
    // Receives pointers to the three objects above, so it is declared after them and destroyed
    // before them.
    ChromiumAccessibilityEnabler enabler(
        {&frontmost, &permission, &webContentSwitch, QCoreApplication::applicationPid()});
    LogCapture log;

    // The application already in front is switched on at once.
    enabler.startObservingApplicationActivation();
    // Checked without waiting: the switch has to be on by the time the start call returns.
    QVERIFY(screenReaderEnabled());
    QCOMPARE(log.lines(), QStringList{QStringLiteral("♿️ Web content accessibility enabled for ") +
                                      firstApplication.localizedName});

    // Another application becoming active is switched on too, and the first one only once.
    FixtureProcess second(QStringLiteral("capture-window"), QStringLiteral("glimmerbay-capture-window"),
                          {QStringLiteral("--rect"), QStringLiteral("700,200,300,200")});
    QVERIFY2(second.waitUntilReady(), qPrintable(second.errorText()));
    // Opening the second window makes it active. Both processes run the same program, so two
    // entries show that applications are told apart by process and not by name.
    QTRY_COMPARE(enabler.processIdentifiersAlreadyEnabled().size(), 2);
    QVERIFY(enabler.processIdentifiersAlreadyEnabled().contains(second.processIdentifier()));
    // Brings the first application back to the front, the case in which it might be enabled a
    // second time.
    QVERIFY(Desktop::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                              QString::number(first.windowIdentifier())}));
    QTRY_COMPARE(frontmost.frontmostApplication()->processIdentifier, firstApplication.processIdentifier);
    // Leaves time for an unwanted third log line to appear before the lines are counted.
    QTest::qWait(200);
    QCOMPARE(log.lines().size(), 2);

    // Ends the observation while the monitor and the switch still exist.
    enabler.stopObservingApplicationActivation();
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    WebContentAccessibilityTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webcontentaccessibility.moc"
