// The window list and the frontmost application agree with the real windows of the headless desktop;
// our own windows never make this process the frontmost application.
#include "FixtureProcess.h"
#include "SolidColorWindow.h"
#include "TestSupport.h"

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11FrontmostApplicationMonitor.h"
#include "platform/x11/X11WindowList.h"
#include "shared/BuildConfig.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {

// The window manager's word for the active window, read apart from the code under test.
quint32 activeWindowOfTheDesktop() {
    QProcess process;
    // xprop prints a single line whose last space-separated word is the window id in hex; base 16
    // accepts the 0x prefix, so a line ending in 0x1a00003 gives 27262979. Text that doesn't parse
    // gives 0.
    process.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    // A program that can't be started also lands here, since waitForFinished then returns false.
    // The 0 matches no real window, so a comparison with a window id simply fails.
    if (!process.waitForFinished(10000))
        return 0;
    const QString text = QString::fromLatin1(process.readAllStandardOutput()).trimmed();
    return text.section(u' ', -1).toUInt(nullptr, 16);
}

// Activated, and still active once the window manager has settled the windows that mapped before.
bool activateWithWindowManager(quint32 window) {
    QProcess process;
    // With --sync, xdotool returns only after the activation has happened, so a finished process
    // with exit code 0 means the window was active at least once.
    process.start(QStringLiteral("xdotool"),
                  {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return false;
    // The fixed pause has to come before the poll: qWaitFor returns at its first success, so
    // without the pause it could pass just before a window mapped earlier takes the activation
    // away.
    QTest::qWait(100);
    return QTest::qWaitFor([window] { return activeWindowOfTheDesktop() == window; }, 5000);
}

// Returns a copy of the first entry with this number. The index is written only on a match, so a
// caller's starting value survives when the window is not listed.
std::optional<WindowInfo> findWindow(const QList<WindowInfo>& windows, quint32 windowNumber,
                                     int* index = nullptr) {
    for (int position = 0; position < windows.size(); ++position) {
        if (windows[position].windowNumber == windowNumber) {
            if (index)
                *index = position;
            return windows[position];
        }
    }
    return std::nullopt;
}

QString ownApplicationIdentifier() {
    return QString::fromLatin1(BuildConfig::bundleIdentifier);
}

} // namespace

class WindowListDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void listsWindowsFrontToBackWithOwners();
    void reportsLayerByWindowKind_data();
    // Qt Test pairs this slot with its _data slot by name and runs it once per row. Renaming only
    // one of them leaves QFETCH without its columns.
    void reportsLayerByWindowKind();
    void frontmostApplicationFollowsActivation_data();
    void frontmostApplicationFollowsActivation();

private:
    // Opened once in initTestCase and shared by the window lists and monitors that the tests
    // create for themselves.
    std::shared_ptr<X11Connection> m_connection;
};

void WindowListDesktopTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    m_connection = std::make_shared<X11Connection>();
    // A failure here makes Qt Test skip the test functions, so they can use the connection without
    // checking it again.
    QVERIFY(m_connection->isConnected());
}

void WindowListDesktopTest::listsWindowsFrontToBackWithOwners() {
    // The two rectangles overlap from (300, 250) to (500, 450), so the stacking order matters on
    // the screen as well as in the list.
    FixtureProcess back(QStringLiteral("capture-window"), QStringLiteral("glimmerbay-capture-window"),
                        {QStringLiteral("--rect"), QStringLiteral("100,150,400,300")});
    QVERIFY2(back.waitUntilReady(), qPrintable(back.errorText()));
    FixtureProcess front(QStringLiteral("capture-window"), QStringLiteral("glimmerbay-capture-window"),
                         {QStringLiteral("--rect"), QStringLiteral("300,250,400,300"),
                          QStringLiteral("--opacity"), QStringLiteral("0.5")});
    QVERIFY2(front.waitUntilReady(), qPrintable(front.errorText()));
    // Activating the back window first and the front one last settles the order, whichever of the
    // two the window manager put on top when they mapped.
    QVERIFY(activateWithWindowManager(back.windowIdentifier()));
    QVERIFY(activateWithWindowManager(front.windowIdentifier()));

    const X11WindowList list(m_connection);
    const QList<WindowInfo> windows = list.onScreenWindows();
    int frontIndex = -1;
    int backIndex = -1;
    const std::optional<WindowInfo> frontWindow = findWindow(windows, front.windowIdentifier(), &frontIndex);
    const std::optional<WindowInfo> backWindow = findWindow(windows, back.windowIdentifier(), &backIndex);
    // This check must precede the order check: a missing front window would leave its index at -1,
    // which is less than any listed position and would pass as being in front.
    QVERIFY(frontWindow && backWindow);
    QVERIFY2(frontIndex < backIndex, "front to back");

    QCOMPARE(frontWindow->ownerProcessIdentifier, std::optional<qint64>(front.processIdentifier()));
    QCOMPARE(backWindow->ownerProcessIdentifier, std::optional<qint64>(back.processIdentifier()));
    QCOMPARE(frontWindow->layer, std::optional<int>(0));
    QCOMPARE(backWindow->layer, std::optional<int>(0));
    // Bounds hold the client area together with the window manager's frame (top-left coordinates).
    QVERIFY(backWindow->bounds && backWindow->bounds->contains(QRectF(100, 150, 400, 300)));
    QVERIFY(frontWindow->bounds && frontWindow->bounds->contains(QRectF(300, 250, 400, 300)));
    // Containing the client area would also hold for bounds without a frame; being taller than the
    // 300 requested shows that the frame is counted.
    QVERIFY(backWindow->bounds->height() > 300);
    QCOMPARE(backWindow->alpha, 1.0);
    // The tolerance leaves room for rounding of the stored opacity: 0.498 passes, while a window
    // reported as opaque, 1.0, fails.
    QVERIFY2(qAbs(frontWindow->alpha - 0.5) < 0.01, qPrintable(QString::number(frontWindow->alpha)));
}

void WindowListDesktopTest::reportsLayerByWindowKind_data() {
    // Flags travel through the table as plain int and are turned back into Qt::WindowFlags when
    // the window is made.
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("layer");
    QTest::newRow("normal window") << int(Qt::Window) << 0;
    QTest::newRow("dialog") << int(Qt::Dialog) << 0;
    // Lacking a frame must not lift a window by itself; only the tool, bypass and tool tip rows
    // expect a higher layer.
    QTest::newRow("frameless panel") << int(Qt::Window | Qt::FramelessWindowHint) << 0;
    QTest::newRow("tool window") << int(Qt::Tool) << int(WindowList::floatingLayer);
    QTest::newRow("window-manager bypass")
        << int(Qt::Window | Qt::X11BypassWindowManagerHint) << int(WindowList::popUpMenuLayer);
    QTest::newRow("tool tip") << int(Qt::ToolTip) << int(WindowList::popUpMenuLayer);
}

void WindowListDesktopTest::reportsLayerByWindowKind() {
    QFETCH(int, flags);
    QFETCH(int, layer);
    SolidColorWindow window(Qt::darkCyan, Qt::WindowFlags(flags));
    window.setGeometry(400, 400, 200, 120);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const X11WindowList list(m_connection);
    std::optional<WindowInfo> info;
    // Exposure doesn't guarantee that the list already has the window, so each try reads the list
    // afresh. The assignment inside the condition keeps the matching entry for the comparisons
    // below.
    QTRY_VERIFY_WITH_TIMEOUT(
        (info = findWindow(list.onScreenWindows(), static_cast<quint32>(window.windowHandle()->winId()))),
        5000);
    QCOMPARE(info->layer, std::optional<int>(layer));
    QCOMPARE(info->ownerProcessIdentifier, std::optional<qint64>(QCoreApplication::applicationPid()));
}

void WindowListDesktopTest::frontmostApplicationFollowsActivation_data() {
    QTest::addColumn<int>("ownFlags");
    QTest::newRow("a window of ours") << int(Qt::Window);
    QTest::newRow("a frameless panel of ours") << int(Qt::Window | Qt::FramelessWindowHint);
    QTest::newRow("a dialog of ours") << int(Qt::Dialog);
}

void WindowListDesktopTest::frontmostApplicationFollowsActivation() {
    QFETCH(int, ownFlags);
    FixtureProcess first(QStringLiteral("capture-window"), QStringLiteral("glimmerbay-capture-window"),
                         {QStringLiteral("--rect"), QStringLiteral("100,100,300,200")});
    QVERIFY2(first.waitUntilReady(), qPrintable(first.errorText()));
    FixtureProcess second(QStringLiteral("capture-window"), QStringLiteral("glimmerbay-capture-window"),
                          {QStringLiteral("--rect"), QStringLiteral("100,400,300,200")});
    QVERIFY2(second.waitUntilReady(), qPrintable(second.errorText()));
    SolidColorWindow own(Qt::darkYellow, Qt::WindowFlags(ownFlags));
    own.setGeometry(600, 100, 300, 200);
    own.show();
    QVERIFY(QTest::qWaitForWindowExposed(&own));
    const auto ownWindow = static_cast<quint32>(own.windowHandle()->winId());
    // Both fixtures share the same name and identifier, so only the process identifier tells the
    // first application from the second in the comparisons.
    const auto application = [](const FixtureProcess& fixture) {
        return RunningApplication{fixture.processIdentifier(), QStringLiteral("CaptureWindowFixture"),
                                  QStringLiteral("CaptureWindowFixture")};
    };

    // Started while our own window is active: no application yet.
    QVERIFY(activateWithWindowManager(ownWindow));
    X11FrontmostApplicationMonitor monitor(m_connection, ownApplicationIdentifier());
    QCOMPARE(monitor.frontmostApplication(), std::nullopt);
    QVERIFY(monitor.isOwnApplicationActive());
    // The spy is attached after the monitor is built, so its count covers only the activations
    // that follow.
    QSignalSpy activations(&monitor, &FrontmostApplicationMonitor::applicationActivated);

    QVERIFY(activateWithWindowManager(first.windowIdentifier()));
    // Polled because the announcement arrives through the event loop.
    QTRY_COMPARE(activations.size(), 1);
    QCOMPARE(activations.at(0).at(0).value<RunningApplication>(), application(first));
    QCOMPARE(monitor.frontmostApplication(), std::optional(application(first)));
    QVERIFY(!monitor.isOwnApplicationActive());

    // Our window taking the keys leaves the user's application frontmost, unannounced.
    QVERIFY(activateWithWindowManager(ownWindow));
    QCOMPARE(monitor.frontmostApplication(), std::optional(application(first)));
    QVERIFY(monitor.isOwnApplicationActive());
    // The count is already 1, so a polling comparison would pass at once; the wait gives an
    // unwanted announcement time to arrive.
    QTest::qWait(200);
    QCOMPARE(activations.size(), 1);

    // Another application, then back to the first: each change of application is announced once.
    QVERIFY(activateWithWindowManager(second.windowIdentifier()));
    QTRY_COMPARE(activations.size(), 2);
    QCOMPARE(activations.at(1).at(0).value<RunningApplication>(), application(second));
    // Passing through our own window adds nothing to the count: the second application made it 2,
    // and the return to the first makes it 3, not 4.
    QVERIFY(activateWithWindowManager(ownWindow));
    QVERIFY(activateWithWindowManager(first.windowIdentifier()));
    QTRY_COMPARE(activations.size(), 3);
    QCOMPARE(activations.at(2).at(0).value<RunningApplication>(), application(first));
    QTest::qWait(200);
    QCOMPARE(activations.size(), 3);

    // A monitor started while another application is active has it at once.
    const X11FrontmostApplicationMonitor later(m_connection, ownApplicationIdentifier());
    // No activation follows this monitor's creation, so the value must come from what it read
    // while being built.
    QCOMPARE(later.frontmostApplication(), std::optional(application(first)));
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    WindowListDesktopTest test;
    // The exit code is the number of failed tests, so 0 means success.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowlist.moc"
