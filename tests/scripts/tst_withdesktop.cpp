// scripts/with-desktop as a terminal runs it: its settings service, keyring and folders are private to
// it, Ctrl+C reaches the command alone while the desktop stays up under it, the command's status is
// the script's, and at the end every process it started has gone and nothing else has.
#include "TerminalJob.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

struct RunningProcess {
    qint64 identifier = 0;
    QString name;
    // Ticks since boot: a process identifier used again later belongs to another process.
    QString startTime;
    friend bool operator==(const RunningProcess&, const RunningProcess&) = default;
};

QByteArray readProcFile(qint64 identifier, const char* name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(identifier).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::optional<RunningProcess> runningProcess(qint64 identifier) {
    const QByteArray stat = readProcFile(identifier, "stat");
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    // After the name: state, then fields 4 onwards; the start time is field 22.
    const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
    if (fields.size() < 20 || fields.first() == "Z")
        return std::nullopt;
    return RunningProcess{identifier,
                          QString::fromUtf8(stat.mid(stat.indexOf('(') + 1, nameEnd - stat.indexOf('(') - 1)),
                          QString::fromLatin1(fields.at(19))};
}

// The living processes whose environment holds the variable setting.
QList<RunningProcess> processesCarrying(const QByteArray& setting) {
    QList<RunningProcess> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isNumber = false;
        const qint64 identifier = entry.toLongLong(&isNumber);
        if (!isNumber || !readProcFile(identifier, "environ").split('\0').contains(setting))
            continue;
        if (const auto process = runningProcess(identifier))
            found.append(*process);
    }
    return found;
}

bool isStillRunning(const RunningProcess& process) {
    return runningProcess(process.identifier) == std::optional(process);
}

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

} // namespace

class WithDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepsToItselfAndStopsExactlyWhatItStarted();
};

void WithDesktopTest::keepsToItselfAndStopsExactlyWhatItStarted() {
    // The user's own home and folders, which nothing may touch.
    QTemporaryDir own;
    const QString home = own.filePath(QStringLiteral("home"));
    const QString runtime = own.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QTemporaryDir exchange;
    const QString markValue = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray mark = "GLIMMERBAY_TEST_MARK=" + markValue.toLatin1();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "GLIMMERBAY_HEADLESS_DESKTOP"})
        environment.remove(QString::fromLatin1(variable));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("GLIMMERBAY_TEST_MARK"), markValue);
    environment.insert(QStringLiteral("EXCHANGE"), exchange.path());

    // A process of the user's that carries the same environment but was not started by the script.
    QProcess bystander;
    bystander.setProcessEnvironment(environment);
    bystander.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(bystander.waitForStarted());
    const auto bystanderProcess = runningProcess(bystander.processId());
    QVERIFY(bystanderProcess);

    // The command changes a setting and stores a secret, then waits for Ctrl+C; once it has come, it
    // checks that the desktop is still there and ends with a status of its own.
    const QString command = QStringLiteral(
        "gsettings set org.gnome.desktop.interface color-scheme prefer-dark && "
        "gsettings get org.gnome.desktop.interface color-scheme >\"$EXCHANGE/scheme\" && "
        "printf secret | secret-tool store --label test service glimmerbay-test account test && "
        "trap 'touch \"$EXCHANGE/interrupted\"' INT && touch \"$EXCHANGE/ready\" && "
        "while [ ! -e \"$EXCHANGE/interrupted\" ]; do sleep 0.1; done; "
        "xdpyinfo >/dev/null && gsettings get org.gnome.desktop.interface color-scheme >/dev/null && "
        "[ \"$(secret-tool lookup service glimmerbay-test account test)\" = secret ] && "
        "touch \"$EXCHANGE/alive\"; exit 3");
    TerminalJob job(environment);
    QVERIFY(job.start(QStringLiteral(GLIMMERBAY_SOURCE_DIR "/scripts/with-desktop"),
                      {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), command}));
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return QFile::exists(exchange.filePath(QStringLiteral("ready"))) || job.hasFinished(); },
            120000),
        qPrintable(job.output()));
    QVERIFY2(!job.hasFinished(), qPrintable(job.output()));
    QCOMPARE(readText(exchange.filePath(QStringLiteral("scheme"))), QStringLiteral("'prefer-dark'"));

    QList<RunningProcess> started = processesCarrying(mark);
    started.removeIf(
        [&](const RunningProcess& process) { return process.identifier == bystander.processId(); });
    QSet<QString> names;
    for (const RunningProcess& process : started)
        names.insert(process.name);
    // The daemons, those that forked away and those the buses started on demand among them.
    for (const char* daemon : {"Xvfb", "dbus-daemon", "openbox", "picom", "trayer", "gnome-keyring-d",
                               "dconf-service", "at-spi2-registr"})
        QVERIFY2(names.contains(QString::fromLatin1(daemon)),
                 qPrintable(QStringList(names.values()).join(u' ')));

    QVERIFY(job.pressCtrlC());
    QVERIFY2(job.waitForFinished(60000), qPrintable(job.output()));
    QVERIFY2(QFile::exists(exchange.filePath(QStringLiteral("alive"))), qPrintable(job.output()));
    QCOMPARE(job.exitStatus(), QProcess::NormalExit);
    QCOMPARE(job.exitCode(), 3);

    for (const RunningProcess& process : std::as_const(started))
        QVERIFY2(
            !isStillRunning(process),
            qPrintable(QStringLiteral("%1 (%2) was left running").arg(process.name).arg(process.identifier)));
    QList<RunningProcess> left = processesCarrying(mark);
    QCOMPARE(left, QList<RunningProcess>{*bystanderProcess});

    // Nothing was written to the user's own folders: no settings database, no keyring.
    QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QCOMPARE(QDir(runtime).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    bystander.kill();
    bystander.waitForFinished();
}

QTEST_GUILESS_MAIN(WithDesktopTest)
#include "tst_withdesktop.moc"
