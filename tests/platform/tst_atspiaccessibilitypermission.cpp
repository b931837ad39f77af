// Whether accessibility is on, as the bus launcher says, against a launcher of the test's own on a
// private session bus: a launcher that is slow to answer leaves the last answer standing, while a
// real change of the switch still comes through.
#include "platform/atspi/AtspiAccessibilityPermission.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

// org.a11y.Bus: the IsEnabled switch and the bus address (the private bus itself). While stalled it
// takes calls and answers none.
class FakeLauncher final : public QDBusVirtualObject {
public:
    explicit FakeLauncher(QString address)
        : m_address(std::move(address)) {}

    std::atomic<bool> isEnabled = true;
    std::atomic<bool> isStalled = false;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (isStalled)
            return true;
        if (message.member() == QLatin1String("GetAddress")) {
            connection.send(message.createReply(m_address));
            return true;
        }
        if (message.member() == QLatin1String("Get")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(bool(isEnabled)))));
            return true;
        }
        return false;
    }

private:
    QString m_address;
};

} // namespace

class AtspiAccessibilityPermissionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void aSlowLauncherLeavesTheAnswerStanding();

private:
    QProcess m_bus;
    QString m_address;
    QThread m_launcherThread;
    FakeLauncher* m_launcher = nullptr;
};

void AtspiAccessibilityPermissionTest::initTestCase() {
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    QVERIFY(m_bus.waitForStarted());
    QTRY_VERIFY(m_bus.canReadLine());
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();

    // The launcher answers on a thread of its own, as another process would, while the permission's
    // first check blocks this one.
    m_launcherThread.start();
    QDBusConnection service = QDBusConnection::connectToBus(m_address, QStringLiteral("launcher"));
    QVERIFY(service.isConnected());
    m_launcher = new FakeLauncher(m_address);
    m_launcher->moveToThread(&m_launcherThread);
    QVERIFY(service.registerVirtualObject(QStringLiteral("/org/a11y/bus"), m_launcher));
    QVERIFY(service.registerService(QStringLiteral("org.a11y.Bus")));
}

void AtspiAccessibilityPermissionTest::cleanupTestCase() {
    QDBusConnection::disconnectFromBus(QStringLiteral("launcher"));
    m_launcherThread.quit();
    m_launcherThread.wait();
    delete m_launcher;
    m_bus.kill();
    m_bus.waitForFinished();
}

void AtspiAccessibilityPermissionTest::aSlowLauncherLeavesTheAnswerStanding() {
    QDBusConnection client = QDBusConnection::connectToBus(m_address, QStringLiteral("client"));
    AtspiAccessibilityPermission permission(nullptr, client);
    QVERIFY(permission.isProcessTrusted());

    // Past the recheck interval the launcher stops answering: the recheck times out, and says nothing.
    m_launcher->isStalled = true;
    QTest::qWait(AtspiAccessibilityPermission::recheckAfterMilliseconds + 100);
    QVERIFY(permission.isProcessTrusted());
    QTest::qWait(AtspiAccessibilityPermission::callTimeoutMilliseconds * 2);
    QVERIFY(permission.isProcessTrusted());

    // A switch turned off while the launcher answers again is heard at the next recheck.
    m_launcher->isStalled = false;
    m_launcher->isEnabled = false;
    QTest::qWait(AtspiAccessibilityPermission::recheckAfterMilliseconds + 100);
    permission.isProcessTrusted();
    QTRY_VERIFY(!permission.isProcessTrusted());
}

QTEST_GUILESS_MAIN(AtspiAccessibilityPermissionTest)
#include "tst_atspiaccessibilitypermission.moc"
