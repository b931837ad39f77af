// The real application in the headless desktop: a first launch puts its icon in the tray and opens the
// settings window; a plain second launch hands over to it and ends without starting anything; the tray
// menu's "Settings…" brings the window back; and quitting by SIGTERM, SIGINT or the tray menu runs
// the quit sequence and ends the process cleanly, after which the next launch starts afresh. A first
// launch is taken through the onboarding: sign-in through the desktop's browser and the glimmerbay://
// hand-over, the Screen Recording "Allow", "Get started", and the pointer tour at the tray icon.
#include "AwaitTask.h"
#include "DesktopTools.h"
#include "DevBackend.h"
#include "TestSupport.h"
#include "backend/SupabaseSessionStore.h"
#include "interface/BrandColors.h"
#include "platform/linux/KeychainSecretStore.h"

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

using Desktop::run;
using Desktop::setSessionAccessibility;
using Desktop::xdotool;

// The shown windows of a process, in root coordinates.
QList<QRect> shownWindows(qint64 processIdentifier) {
    QList<QRect> windows;
    const QStringList identifiers =
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--pid"), QString::number(processIdentifier)})
            .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& identifier : identifiers) {
        const QStringList lines = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                                  QStringLiteral("--shell"), identifier})
                                      .split(u'\n', Qt::SkipEmptyParts);
        QMap<QString, int> values;
        for (const QString& line : lines)
            values.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
        windows.append(QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                             values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT"))));
    }
    return windows;
}

std::optional<QRect> shownWindowOfSize(qint64 processIdentifier, QSize size) {
    for (const QRect& window : shownWindows(processIdentifier)) {
        if (window.size() == size)
            return window;
    }
    return std::nullopt;
}

// The tray icon: a small window of ours that the tray holds at the top of the screen.
std::optional<QRect> trayIcon(qint64 processIdentifier) {
    for (const QRect& window : shownWindows(processIdentifier)) {
        if (window.width() <= 32 && window.height() <= 32 && window.top() < 40)
            return window;
    }
    return std::nullopt;
}

const QSize settingsWindowSize(480, 640);

// One run of glimmerbay with its own settings, data and runtime folders.
class LaunchedApplication {
public:
    explicit LaunchedApplication(const QTemporaryDir& folders, const QUrl& backend = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!backend.isEmpty())
            environment.insert(QStringLiteral("GLIMMERBAY_BACKEND_BASE_URL"), backend.toString());
        // No desktop environment: xdg-open goes by the handlers registered in these folders.
        environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        for (const auto& [variable, folder] :
             {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
              std::pair{"XDG_RUNTIME_DIR", "runtime"}}) {
            const QString path = folders.filePath(QString::fromLatin1(folder));
            QDir().mkpath(path);
            QFile::setPermissions(path,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            environment.insert(QString::fromLatin1(variable), path);
        }
        m_process.setProcessEnvironment(environment);
        // The sanitizers report on the error output.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~LaunchedApplication() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool start(const QStringList& arguments = {}) {
        m_process.start(application, arguments);
        return m_process.waitForStarted(10000);
    }
    qint64 processIdentifier() const { return m_process.processId(); }
    QProcess& process() { return m_process; }

    QString output() {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output;
    }
    bool waitForOutput(const QString& line, int timeoutMs = 20000) {
        return QTest::qWaitFor([&] { return output().contains(line); }, timeoutMs);
    }

private:
    QProcess m_process;
    QString m_output;
};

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

// Makes the script above the handler of web addresses in the launch's own folders.
bool installBrowser(const QTemporaryDir& folders) {
    const QString script = folders.filePath(QStringLiteral("browser.py"));
    QFile scriptFile(script);
    if (!scriptFile.open(QIODevice::WriteOnly) || scriptFile.write(browserScript) < 0)
        return false;
    scriptFile.close();
    scriptFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString applications = folders.filePath(QStringLiteral("data/applications"));
    QDir().mkpath(applications);
    QFile entry(applications + QStringLiteral("/test-browser.desktop"));
    if (!entry.open(QIODevice::WriteOnly))
        return false;
    entry.write("[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + script.toUtf8() +
                " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    QDir().mkpath(folders.filePath(QStringLiteral("config")));
    QFile defaults(folders.filePath(QStringLiteral("config/mimeapps.list")));
    if (!defaults.open(QIODevice::WriteOnly))
        return false;
    defaults.write("[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
                   "x-scheme-handler/https=test-browser.desktop\n");
    return true;
}

// The screen frame of a showing element of the process, found by role and name on the accessibility
// bus, as the user would see and click it.
const char* const findElementScript = R"(
import sys, pyatspi
pid, role, name = int(sys.argv[1]), sys.argv[2], sys.argv[3]
def find(node, depth):
    if node is None or depth > 40:
        return None
    try:
        if node.name == name and node.getRoleName() == role and \
                node.getState().contains(pyatspi.STATE_SHOWING):
            return node
        for child in node:
            found = find(child, depth + 1)
            if found:
                return found
    except Exception:
        return None
    return None
for application in pyatspi.Registry.getDesktop(0):
    try:
        if application is None or application.get_process_id() != pid:
            continue
    except Exception:
        continue
    element = find(application, 0)
    if element:
        extents = element.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(extents.x, extents.y, extents.width, extents.height)
        sys.exit(0)
sys.exit(1)
)";

std::optional<QRect> accessibleElement(qint64 processIdentifier, const QString& role, const QString& name) {
    const QStringList numbers =
        run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(findElementScript),
                                                 QString::number(processIdentifier), role, name})
            .split(u' ', Qt::SkipEmptyParts);
    if (numbers.size() != 4)
        return std::nullopt;
    const QRect frame(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(), numbers[3].toInt());
    if (frame.isEmpty())
        return std::nullopt;
    return frame;
}

bool clickAt(QPoint point) {
    return xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

bool forgetStoredSession() {
    return TestSupport::awaitTask(
               KeychainSecretStore().remove(SupabaseSessionStore::service, SupabaseSessionStore::account))
        .hasValue();
}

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

// Opens the tray icon's context menu and picks an item by its place in the menu.
bool chooseFromTrayMenu(const QRect& icon, const QStringList& keys) {
    if (!xdotool({QStringLiteral("mousemove"), QString::number(icon.center().x()),
                  QString::number(icon.center().y()), QStringLiteral("click"), QStringLiteral("3")}))
        return false;
    QTest::qWait(500);
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")};
    arguments.append(keys);
    return xdotool(arguments);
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
    LaunchedApplication first(folders);
    QVERIFY(first.start());
    QVERIFY2(first.waitForOutput(QStringLiteral("🎯 Glimmerbay: Version 0.1.0\n")),
             qPrintable(first.output()));
    const qsizetype starting = first.output().indexOf(QStringLiteral("🎯 Glimmerbay: Starting...\n"));
    QVERIFY(starting >= 0 && starting < first.output().indexOf(QStringLiteral("🎯 Glimmerbay: Version")));
    const qint64 pid = first.processIdentifier();

    // First launch: the icon in the tray, and the settings window a moment later.
    std::optional<QRect> icon;
    QVERIFY(QTest::qWaitFor([&] { return (icon = trayIcon(pid)).has_value(); }, 15000));
    std::optional<QRect> window;
    QVERIFY(QTest::qWaitFor([&] { return (window = shownWindowOfSize(pid, settingsWindowSize)).has_value(); },
                            15000));
    QTest::qWait(300);
    saveScreen(QStringLiteral("application-first-launch"));

    // A plain second launch hands over: the running instance shows its window again.
    QVERIFY(closeSettingsWindow(*window));
    QTRY_VERIFY_WITH_TIMEOUT(!shownWindowOfSize(pid, settingsWindowSize), 10000);
    LaunchedApplication second(folders);
    QVERIFY(second.start());
    QVERIFY(second.process().waitForFinished(20000));
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY2(!second.output().contains(QStringLiteral("Starting")), qPrintable(second.output()));
    QTRY_VERIFY_WITH_TIMEOUT((window = shownWindowOfSize(pid, settingsWindowSize)).has_value(), 10000);

    // An address too long to hand over: the later launch says why and leaves the instance alone.
    LaunchedApplication refused(folders);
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
    QTRY_VERIFY_WITH_TIMEOUT(!shownWindowOfSize(pid, settingsWindowSize), 10000);
    QVERIFY(chooseFromTrayMenu(*icon, {QStringLiteral("Down"), QStringLiteral("Return")}));
    QTRY_VERIFY_WITH_TIMEOUT(shownWindowOfSize(pid, settingsWindowSize).has_value(), 10000);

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
    LaunchedApplication next(folders);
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
    QVERIFY(forgetStoredSession());
    // Accessibility on before the launch, so that the application's own controls can be found.
    QVERIFY(setSessionAccessibility(true));
    QTemporaryDir folders;
    QVERIFY(installBrowser(folders));

    LaunchedApplication application(folders, backend.baseURL());
    QVERIFY(application.start());
    const qint64 pid = application.processIdentifier();
    std::optional<QRect> icon;
    QVERIFY2(QTest::qWaitFor([&] { return (icon = trayIcon(pid)).has_value(); }, 15000),
             qPrintable(application.output()));
    QVERIFY(QTest::qWaitFor([&] { return shownWindowOfSize(pid, settingsWindowSize).has_value(); }, 15000));

    // Sign-in: the browser opens the backend's page, which hands the sign-in back through glimmerbay://
    // to a second launch, which passes it to this instance.
    std::optional<QRect> google;
    QVERIFY(QTest::qWaitFor(
        [&] {
            return (google = accessibleElement(pid, QStringLiteral("push button"),
                                               QStringLiteral("Continue with Google")))
                .has_value();
        },
        15000));
    QTest::qWait(1000);
    saveScreen(QStringLiteral("application-onboarding-1-sign-in"));
    QVERIFY(clickAt(google->center()));
    QVERIFY2(application.waitForOutput(QStringLiteral("🔑 Signed in as dev@glimmerbay.local")),
             qPrintable(application.output()));

    // Permissions: Screen Recording is confirmed by a test capture; accessibility is on already.
    std::optional<QRect> allow;
    QVERIFY(QTest::qWaitFor(
        [&] {
            return (allow = accessibleElement(pid, QStringLiteral("push button"), QStringLiteral("Allow")))
                .has_value();
        },
        15000));
    QTest::qWait(500);
    saveScreen(QStringLiteral("application-onboarding-2-permissions"));
    QVERIFY(clickAt(allow->center()));
    QVERIFY(QTest::qWaitFor(
        [&] { return !accessibleElement(pid, QStringLiteral("push button"), QStringLiteral("Allow")); },
        10000));

    // "Get started" by Return: the cursor flies to the tray icon and says where to click.
    const QRect around(icon->left() - 420, icon->top(), 420 + icon->width(), 260);
    const int yellowBefore = companionYellowPixels(around, *icon);
    QTest::qWait(500);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    QVERIFY2(
        QTest::qWaitFor([&] { return companionYellowPixels(around, *icon) > yellowBefore + 300; }, 10000),
        qPrintable(application.output()));
    QTest::qWait(1500);
    saveScreen(QStringLiteral("application-onboarding-3-pointer-tour"));

    QCOMPARE(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
    QVERIFY(application.process().waitForFinished(20000));
    QVERIFY2(application.process().exitCode() == 0, qPrintable(application.output()));
    QVERIFY2(!application.output().contains(QStringLiteral("⚠️ Onboarding")),
             qPrintable(application.output()));
    QSettings stored(folders.filePath(QStringLiteral("config/glimmerbay/glimmerbay.ini")),
                     QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("hasCompletedFirstRunOnboarding")).toBool(), true);
    QCOMPARE(stored.value(QStringLiteral("hasCompletedOnboarding")).toBool(), true);
    QVERIFY(forgetStoredSession());
}

QTEST_MAIN(ApplicationLaunchTest)
#include "tst_applicationlaunch.moc"
