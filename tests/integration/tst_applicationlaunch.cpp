// The real application in the headless desktop: a first launch puts its icon in the tray and opens the
// settings window; a plain second launch hands over to it and ends without starting anything; the tray
// menu's "Settings…" brings the window back; and quitting by SIGTERM, SIGINT or the tray menu runs
// the quit sequence and ends the process cleanly, after which the next launch starts afresh.
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

namespace {

const QString application = QStringLiteral(GLIMMERBAY_BINARY_DIR "/src/glimmerbay");

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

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
    explicit LaunchedApplication(const QTemporaryDir& folders) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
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

    bool start() {
        m_process.start(application, {});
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

QTEST_MAIN(ApplicationLaunchTest)
#include "tst_applicationlaunch.moc"
