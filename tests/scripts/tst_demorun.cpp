// scripts/run without a display, as README tells a user to run it, twice with the same run folder: the
// first run signs in and finishes the onboarding, the second answers the first question without a new
// sign-in. Each run ends with Ctrl+C in its terminal: the application quits in its own way before the
// private desktop goes, and the run's status is 0.
#include "DesktopTools.h"
#include "LaunchedApplication.h"
#include "TerminalJob.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The first run waits for this line and the second must not print it, so both checks rest on the
// same text.
const QString signedIn = QStringLiteral("🔑 Signed in as dev@glimmerbay.local");

// The variables are removed from a copy of this process's environment. That matters most for the
// second run: by then enterDesktop has put the first run's display and bus into this process, and
// the script would otherwise inherit a desktop that is gone.
QProcessEnvironment runEnvironment(const QString& runFolder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "GLIMMERBAY_HEADLESS_DESKTOP"})
        environment.remove(QString::fromLatin1(variable));
    environment.insert(QStringLiteral("GLIMMERBAY_RUN_DIR"), runFolder);
    environment.insert(QStringLiteral("GLIMMERBAY_RUN_BUILD_DIR"), QStringLiteral(GLIMMERBAY_BINARY_DIR));
    return environment;
}

// Gives this process the running demo's display and buses, as `. build/run/headless.env` gives a
// second terminal, so that xdotool and the accessibility reader reach its desktop.
bool enterDesktop(const QString& runFolder) {
    // The file's path travels as "$1" rather than inside the script text, so no character in it
    // can be read as shell syntax. The second "bash" only fills "$0".
    QProcess shell;
    shell.start(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral(". \"$1\" && printf '%s\\n' \"$DISPLAY\" \"$DBUS_SESSION_BUS_ADDRESS\""),
                 QStringLiteral("bash"), runFolder + QStringLiteral("/headless.env")});
    if (!shell.waitForFinished(10000) || shell.exitCode() != 0)
        return false;
    // The output ends with a newline, so splitting it gives the two values and an empty third
    // piece.
    const QList<QByteArray> values = shell.readAllStandardOutput().split('\n');
    if (values.size() < 2 || values[0].isEmpty() || values[1].isEmpty())
        return false;
    qputenv("DISPLAY", values[0]);
    qputenv("DBUS_SESSION_BUS_ADDRESS", values[1]);
    return true;
}

// The demo's application: the glimmerbay process whose home is the run's headless home.
qint64 applicationProcess(const QString& runFolder) {
    // Entries in a process's environ file are separated by NUL bytes and compared whole, so a home
    // that merely begins with this path does not match.
    const QByteArray home = "HOME=" + QFile::encodeName(runFolder) + "/headless-home";
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isNumber = false;
        const qint64 identifier = entry.toLongLong(&isNumber);
        // Entries of /proc that are not numbers are no processes. The executable is compared by
        // its link target, which tells this build's program from another one of the same name.
        if (!isNumber || QFileInfo(QStringLiteral("/proc/%1/exe").arg(identifier)).symLinkTarget() !=
                             QStringLiteral(GLIMMERBAY_BINARY_DIR "/src/glimmerbay"))
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(identifier));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(home))
            return identifier;
    }
    // No process has the identifier 0, so it can stand for "not found".
    return 0;
}

// Polls for up to 30 seconds for a push button of this name in the application's accessibility
// tree. The result of the wait is dropped because the optional says the same: it is empty when the
// time ran out.
std::optional<QRect> waitForElement(qint64 application, const QString& name) {
    std::optional<QRect> element;
    (void)QTest::qWaitFor(
        [&] {
            return (element =
                        Desktop::accessibleElementFrame(application, QStringLiteral("push button"), name))
                .has_value();
        },
        30000);
    return element;
}

// A file that cannot be read gives an empty text, so a check that it contains something fails.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class DemoRunTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondRunAnswersWithoutSigningInAgain();

private:
    // Starts the demo and waits for its application; 0 when either did not come up.
    qint64 startDemo(TerminalJob& run, const QString& runFolder);
    void endWithCtrlC(TerminalJob& run, qint64 application);
};

// The order matters: the script must announce its desktop before headless.env is read, and this
// process must have entered that desktop before the caller looks for buttons or clicks.
qint64 DemoRunTest::startDemo(TerminalJob& run, const QString& runFolder) {
    if (!run.start(QStringLiteral(GLIMMERBAY_SOURCE_DIR "/scripts/run"), {QStringLiteral("--headless")}) ||
        !run.waitForOutput(QStringLiteral("run: headless desktop on DISPLAY="), 180000) ||
        !enterDesktop(runFolder))
        return 0;
    // Stays 0 if the run ends before its application appears; the wait below stops at once in that
    // case instead of using up its 30 seconds.
    qint64 application = 0;
    (void)QTest::qWaitFor(
        [&] { return (application = applicationProcess(runFolder)) != 0 || run.hasFinished(); }, 30000);
    return application;
}

// Failed checks return from this function only, so a caller with more to do must ask
// QTest::currentTestFailed() afterwards.
void DemoRunTest::endWithCtrlC(TerminalJob& run, qint64 application) {
    QVERIFY(run.pressCtrlC());
    QVERIFY2(run.waitForFinished(60000), qPrintable(run.output()));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QVERIFY2(run.exitCode() == 0, qPrintable(run.output()));
    // This message would mean that the display went away while the application was still using it.
    QVERIFY2(!run.output().contains(QStringLiteral("X11 connection broke")), qPrintable(run.output()));
    // The script's end is not enough: the application itself must have left /proc as well.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(application)));
}

void DemoRunTest::secondRunAnswersWithoutSigningInAgain() {
    QTemporaryDir runFolder;
    const QString folder = runFolder.path();

    {
        // The inner scope destroys the first job before the second starts, so the two never share
        // the run folder at the same time.
        TerminalJob first(runEnvironment(folder));
        const qint64 application = startDemo(first, folder);
        QVERIFY2(application != 0, qPrintable(first.output()));
        // README's steps: "Continue with Google", then "Allow" beside Screen Recording, then "Get started".
        const auto google = waitForElement(application, QStringLiteral("Continue with Google"));
        QVERIFY2(google, qPrintable(first.output()));
        QVERIFY(Desktop::clickAt(google->center()));
        QVERIFY2(first.waitForOutput(signedIn, 30000), qPrintable(first.output()));
        const auto allow = waitForElement(application, QStringLiteral("Allow"));
        QVERIFY2(allow, qPrintable(first.output()));
        QVERIFY(Desktop::clickAt(allow->center()));
        // The button disappears once the permission counts as given; only then is the last step
        // looked for.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !Desktop::accessibleElementFrame(application, QStringLiteral("push button"),
                                                        QStringLiteral("Allow"));
            },
            15000));
        const auto getStarted = waitForElement(application, QStringLiteral("Get started"));
        QVERIFY2(getStarted, qPrintable(first.output()));
        QVERIFY(Desktop::clickAt(getStarted->center()));
        const QString settingsPath =
            folder + QStringLiteral("/headless-home/.config/glimmerbay/glimmerbay.ini");
        // The click returns before the application has stored anything, so the file is polled.
        // Ending the run earlier could leave the second one facing the onboarding again.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return QSettings(settingsPath, QSettings::IniFormat)
                    .value(QStringLiteral("hasCompletedOnboarding"))
                    .toBool();
            },
            15000));
        endWithCtrlC(first, application);
        if (QTest::currentTestFailed())
            return;
    }
    // What the backend keeps of the sessions holds no token and is the user's alone.
    const QFileInfo sessions(folder + QStringLiteral("/dev-backend-sessions.json"));
    QVERIFY(sessions.exists());
    // Masking leaves just the read bits of group and others, and none may remain: mode 0600 gives
    // nothing and passes, 0640 leaves ReadGroup and fails.
    QCOMPARE(sessions.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());

    // The same folder is handed over again, which is how the sign-in and the finished onboarding
    // reach this run.
    TerminalJob second(runEnvironment(folder));
    const qint64 application = startDemo(second, folder);
    QVERIFY2(application != 0, qPrintable(second.output()));
    std::optional<QRect> icon;
    QVERIFY2(QTest::qWaitFor([&] { return (icon = Desktop::trayIcon(application)).has_value(); }, 30000),
             qPrintable(second.output()));
    QVERIFY(Desktop::clickAt(icon->center()));
    // xdotool types into whatever has the keyboard focus, so the click on the tray icon gets a
    // second to take effect.
    QTest::qWait(1000);
    QVERIFY(Desktop::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                              QStringLiteral("where is the link button")}));
    QVERIFY(Desktop::xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    QVERIFY2(second.waitForOutput(QStringLiteral("🧠 Raw model response: "), 60000),
             qPrintable(second.output()));

    // Taken once the model has answered, so the lines that must be absent are looked for over the
    // whole way from the start to the answer.
    const QString output = second.output();
    QVERIFY2(!output.contains(signedIn), qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral("Please sign in first")), qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral("Refresh token rejected")), qPrintable(output));
    const QString backendLog = readText(folder + QStringLiteral("/dev-backend.log"));
    // Checked first because it also proves that the log was read: with an empty text the next
    // check, which wants something absent, would pass without meaning anything.
    QVERIFY2(backendLog.contains(QStringLiteral("POST /functions/v1/chat -> 200")), qPrintable(backendLog));
    QVERIFY2(!backendLog.contains(QStringLiteral("/auth/v1/authorize")), qPrintable(backendLog));
    endWithCtrlC(second, application);
}

QTEST_GUILESS_MAIN(DemoRunTest)
#include "tst_demorun.moc"
