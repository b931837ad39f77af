// The real application in the headless desktop: a first launch puts its icon in the tray and opens the
// settings window; a plain second launch hands over to it and ends without starting anything; the tray
// menu's "Settings…" brings the window back; and quitting by SIGTERM, SIGINT or the tray menu runs
// the quit sequence and ends the process cleanly, after which the next launch starts afresh. A first
// launch is taken through the onboarding: sign-in through the desktop's browser and the glimmerbay://
// hand-over, the Screen Recording "Allow", "Get started", and the pointer tour at the tray icon.
#include "DesktopTools.h"
#include "DevBackend.h"
#include "ForeignWindow.h"
#include "LaunchedApplication.h"
#include "SignedInUser.h"
#include "TestSupport.h"
#include "interface/BrandColors.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

namespace {

const QString application = QStringLiteral(GLIMMERBAY_BINARY_DIR "/src/glimmerbay");

using Desktop::chooseFromTrayMenu;
using Desktop::clickAt;
using Desktop::run;
using Desktop::setSessionAccessibility;
using Desktop::xdotool;

const QSize settingsWindowSize(480, 640);

// Plays the user's browser for xdg-open: asks the sign-in address, and opens where it redirects (the
// glimmerbay:// callback) as the desktop would.
const char* const browserScript = R"(#!/usr/bin/python3
import subprocess, sys, urllib.error, urllib.request

class Stay(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *arguments, **options):
        return None

try:
    urllib.request.build_opener(Stay).open(sys.argv[1], timeout=10)
    sys.exit(1)
except urllib.error.HTTPError as reply:
    location = reply.headers.get("Location")
if not location:
    sys.exit(1)
subprocess.run(["xdg-open", location], check=True)
)";

// Pixels of the companion's yellow in an area of the screen, the tray icon itself left out.
int companionYellowPixels(const QRect& area, const QRect& icon) {
    const QString path = QDir(TestSupport::artifactsFolder()).filePath(QStringLiteral("yellow-probe.png"));
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    const QImage screen(path);
    const QColor yellow = BrandColors::brandYellow();
    int count = 0;
    const QRect inside = area.intersected(screen.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (icon.contains(x, y))
                continue;
            const QColor pixel = screen.pixelColor(x, y);
            if (std::abs(pixel.red() - yellow.red()) < 24 && std::abs(pixel.green() - yellow.green()) < 24 &&
                std::abs(pixel.blue() - yellow.blue()) < 40)
                ++count;
        }
    }
    QFile::remove(path);
    return count;
}

void saveScreen(const QString& name) {
    run(QStringLiteral("import"),
        {QStringLiteral("-window"), QStringLiteral("root"),
         QDir(TestSupport::artifactsFolder()).filePath(name + QStringLiteral(".png"))});
}

// Our own close button sits 18 from the left and 22 from the top of the window.
bool closeSettingsWindow(const QRect& window) {
    return xdotool({QStringLiteral("mousemove"), QString::number(window.left() + 18 + 7),
                    QString::number(window.top() + 22 + 7), QStringLiteral("click"), QStringLiteral("1")});
}

} // namespace

class ApplicationLaunchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void launchReopenAndQuit_data();
    void launchReopenAndQuit();
    void firstLaunchThroughTheOnboarding();
    void secondLaunchBringsTheWindowAboveOthers();
};

void ApplicationLaunchTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
}

void ApplicationLaunchTest::launchReopenAndQuit_data() {
    QTest::addColumn<QString>("quitBy");
    QTest::newRow("SIGTERM") << QStringLiteral("SIGTERM");
    QTest::newRow("SIGINT") << QStringLiteral("SIGINT");
    QTest::newRow("tray menu") << QStringLiteral("menu");
}

void ApplicationLaunchTest::launchReopenAndQuit() {
    QFETCH(QString, quitBy);
    QTemporaryDir folders;
    LaunchedApplication first(application, folders);
    QVERIFY(first.start());
    QVERIFY2(first.waitForOutput(QStringLiteral("🎯 Glimmerbay: Version 0.1.0\n")),
             qPrintable(first.output()));
    const qsizetype starting = first.output().indexOf(QStringLiteral("🎯 Glimmerbay: Starting...\n"));
    QVERIFY(starting >= 0 && starting < first.output().indexOf(QStringLiteral("🎯 Glimmerbay: Version")));
    const qint64 pid = first.processIdentifier();

    // First launch: the icon in the tray, and the settings window a moment later.
    std::optional<QRect> icon;
    QVERIFY(QTest::qWaitFor([&] { return (icon = first.trayIcon()).has_value(); }, 15000));
    std::optional<QRect> window;
    QVERIFY(QTest::qWaitFor(
        [&] { return (window = first.shownWindowOfSize(settingsWindowSize)).has_value(); }, 15000));
    QTest::qWait(300);
    saveScreen(QStringLiteral("application-first-launch"));

    // A plain second launch hands over: the running instance shows its window again.
    QVERIFY(closeSettingsWindow(*window));
    QTRY_VERIFY_WITH_TIMEOUT(!first.shownWindowOfSize(settingsWindowSize), 10000);
    LaunchedApplication second(application, folders);
    QVERIFY(second.start());
    QVERIFY(second.process().waitForFinished(20000));
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY2(!second.output().contains(QStringLiteral("Starting")), qPrintable(second.output()));
    QTRY_VERIFY_WITH_TIMEOUT((window = first.shownWindowOfSize(settingsWindowSize)).has_value(), 10000);

    // An address too long to hand over: the later launch says why and leaves the instance alone.
    LaunchedApplication refused(application, folders);
    QVERIFY(refused.start({QStringLiteral("glimmerbay://auth-callback?code=") + QString(70000, u'x')}));
    QVERIFY(refused.process().waitForFinished(20000));
    QCOMPARE(refused.process().exitCode(), 1);
    QVERIFY2(refused.output().contains(
                 QStringLiteral("⚠️ Glimmerbay: The address was not passed to the running "
                                "instance: it is longer than 65536 bytes")),
             qPrintable(refused.output()));
    QVERIFY(first.process().state() == QProcess::Running);

    // The tray menu's "Settings…" brings it back too.
    QVERIFY(closeSettingsWindow(*window));
    QTRY_VERIFY_WITH_TIMEOUT(!first.shownWindowOfSize(settingsWindowSize), 10000);
    QVERIFY(chooseFromTrayMenu(*icon, {QStringLiteral("Down"), QStringLiteral("Return")}));
    QTRY_VERIFY_WITH_TIMEOUT(first.shownWindowOfSize(settingsWindowSize).has_value(), 10000);

    if (quitBy == QLatin1String("SIGTERM"))
        QCOMPARE(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
    else if (quitBy == QLatin1String("SIGINT"))
        QCOMPARE(::kill(static_cast<pid_t>(pid), SIGINT), 0);
    else
        QVERIFY(chooseFromTrayMenu(*icon, {QStringLiteral("Up"), QStringLiteral("Return")}));
    QVERIFY(first.process().waitForFinished(20000));
    QCOMPARE(first.process().exitStatus(), QProcess::NormalExit);
    QVERIFY2(first.process().exitCode() == 0, qPrintable(first.output()));

    // Nothing is left holding the session: the next launch is a new instance.
    LaunchedApplication next(application, folders);
    QVERIFY(next.start());
    QVERIFY2(next.waitForOutput(QStringLiteral("🎯 Glimmerbay: Starting...")), qPrintable(next.output()));
    QCOMPARE(::kill(static_cast<pid_t>(next.processIdentifier()), SIGTERM), 0);
    QVERIFY(next.process().waitForFinished(20000));
    QCOMPARE(next.process().exitCode(), 0);
}

void ApplicationLaunchTest::firstLaunchThroughTheOnboarding() {
    // A local backend on a free port, named to the application through its environment.
    DevBackend backend;
    QVERIFY2(backend.start(), qPrintable(backend.lastError()));
    QVERIFY(SignedInUser::forgetSession());
    // Accessibility on before the launch, so that the application's own controls can be found.
    QVERIFY(setSessionAccessibility(true));
    QTemporaryDir folders;
    QVERIFY(LaunchedApplication::installBrowser(folders, browserScript));

    LaunchedApplication launched(application, folders, backend.baseURL());
    QVERIFY(launched.start());
    const qint64 pid = launched.processIdentifier();
    std::optional<QRect> icon;
    QVERIFY2(QTest::qWaitFor([&] { return (icon = launched.trayIcon()).has_value(); }, 15000),
             qPrintable(launched.output()));
    QVERIFY(
        QTest::qWaitFor([&] { return launched.shownWindowOfSize(settingsWindowSize).has_value(); }, 15000));

    // Sign-in: the browser opens the backend's page, which hands the sign-in back through glimmerbay://
    // to a second launch, which passes it to this instance.
    std::optional<QRect> google;
    QVERIFY(QTest::qWaitFor(
        [&] {
            return (google = launched.accessibleElement(QStringLiteral("push button"),
                                                        QStringLiteral("Continue with Google")))
                .has_value();
        },
        15000));
    QTest::qWait(1000);
    saveScreen(QStringLiteral("application-onboarding-1-sign-in"));
    QVERIFY(clickAt(google->center()));
    QVERIFY2(launched.waitForOutput(QStringLiteral("🔑 Signed in as dev@glimmerbay.local")),
             qPrintable(launched.output()));

    // Permissions: Screen Recording is confirmed by a test capture; accessibility is on already.
    std::optional<QRect> allow;
    QVERIFY(QTest::qWaitFor(
        [&] {
            return (allow =
                        launched.accessibleElement(QStringLiteral("push button"), QStringLiteral("Allow")))
                .has_value();
        },
        15000));
    QTest::qWait(500);
    saveScreen(QStringLiteral("application-onboarding-2-permissions"));
    QVERIFY(clickAt(allow->center()));
    QVERIFY(QTest::qWaitFor(
        [&] { return !launched.accessibleElement(QStringLiteral("push button"), QStringLiteral("Allow")); },
        10000));

    // "Get started" by Return: the cursor flies to the tray icon and says where to click.
    const QRect around(icon->left() - 420, icon->top(), 420 + icon->width(), 260);
    const int yellowBefore = companionYellowPixels(around, *icon);
    QTest::qWait(500);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    QVERIFY2(
        QTest::qWaitFor([&] { return companionYellowPixels(around, *icon) > yellowBefore + 300; }, 10000),
        qPrintable(launched.output()));
    QTest::qWait(1500);
    saveScreen(QStringLiteral("application-onboarding-3-pointer-tour"));

    QCOMPARE(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
    QVERIFY(launched.process().waitForFinished(20000));
    QVERIFY2(launched.process().exitCode() == 0, qPrintable(launched.output()));
    QVERIFY2(!launched.output().contains(QStringLiteral("⚠️ Onboarding")), qPrintable(launched.output()));
    QSettings stored(folders.filePath(QStringLiteral("config/glimmerbay/glimmerbay.ini")),
                     QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("hasCompletedFirstRunOnboarding")).toBool(), true);
    QCOMPARE(stored.value(QStringLiteral("hasCompletedOnboarding")).toBool(), true);
    QVERIFY(SignedInUser::forgetSession());
}

// The window manager refuses a plain activation from an application in the background: the running
// instance asks as a user action does.
void ApplicationLaunchTest::secondLaunchBringsTheWindowAboveOthers() {
    QTemporaryDir folders;
    LaunchedApplication first(application, folders);
    QVERIFY(first.start());
    std::optional<QRect> window;
    QVERIFY2(QTest::qWaitFor(
                 [&] { return (window = first.shownWindowOfSize(settingsWindowSize)).has_value(); }, 15000),
             qPrintable(first.output()));
    QTest::qWait(500);

    // Another application over it, and in front.
    ForeignWindow other;
    QVERIFY(other.start(QStringLiteral("other application"), window->adjusted(-40, -40, 40, 40)));
    QVERIFY(other.activate());
    const auto activeWindowProcess = [] {
        return run(QStringLiteral("xdotool"),
                   {QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")})
            .trimmed();
    };
    QTRY_VERIFY_WITH_TIMEOUT(activeWindowProcess() != QString::number(first.processIdentifier()), 5000);

    LaunchedApplication second(application, folders);
    QVERIFY(second.start());
    QVERIFY(second.process().waitForFinished(20000));
    QCOMPARE(second.process().exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(activeWindowProcess(), QString::number(first.processIdentifier()), 10000);
    // Above the other window in the window manager's stacking order.
    const auto stackingPlace = [](qulonglong window) {
        const QString stacking = run(QStringLiteral("xprop"),
                                     {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
        const QStringList windows = stacking.section(u'#', 1).split(u',', Qt::SkipEmptyParts);
        for (qsizetype index = 0; index < windows.size(); ++index) {
            if (windows.at(index).trimmed().toULongLong(nullptr, 16) == window)
                return index;
        }
        return qsizetype(-1);
    };
    const QString ours = run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed();
    const qsizetype ourPlace = stackingPlace(ours.toULongLong());
    const qsizetype otherPlace = stackingPlace(other.windowIdentifier().toULongLong(nullptr, 0));
    QVERIFY2(ourPlace > otherPlace && otherPlace >= 0,
             qPrintable(QStringLiteral("%1 %2").arg(ourPlace).arg(otherPlace)));
    saveScreen(QStringLiteral("application-second-launch-in-front"));

    QCOMPARE(::kill(static_cast<pid_t>(first.processIdentifier()), SIGTERM), 0);
    QVERIFY(first.process().waitForFinished(20000));
    QCOMPARE(first.process().exitCode(), 0);
}

QTEST_MAIN(ApplicationLaunchTest)
#include "tst_applicationlaunch.moc"
