// Which settings program opens which pane on which desktop, and that it really starts, detached, with
// exactly those arguments and without a shell.
#include "TestSupport.h"
#include "platform/xdg/XdgSystemSettingsLauncher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Command = XdgSystemSettingsLauncher::Command;
using OptionalCommand = std::optional<Command>;

// Sets environment variables for as long as it lives.
class EnvironmentOverride {
public:
    // Only the first call for a name records the value to go back to. In nothingToOpenIsLogged
    // XDG_CURRENT_DESKTOP is set to "GNOME" and later to "", yet what is restored is the value
    // from before the test, not "GNOME".
    void set(const char* name, const QByteArray& value) {
        if (!m_saved.contains(name))
            m_saved.insert(name,
                           qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qputenv(name, value);
    }
    // Runs on an early return from a failed check too, so one row's environment does not leak into
    // the next. A variable that was not set before is unset again rather than left empty, since
    // programs may tell the two apart.
    ~EnvironmentOverride() {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value())
                qputenv(it.key().constData(), *it.value());
            else
                qunsetenv(it.key().constData());
        }
    }

private:
    // An empty optional means the variable was not set at all; an optional holding an empty array
    // means it was set to nothing.
    QHash<QByteArray, std::optional<QByteArray>> m_saved;
};

// An executable that writes its arguments, one a line, to NAME.arguments beside itself.
void writeRecordingProgram(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The shell's printf repeats its format for each argument, so the single argument
    // "universal-access" is recorded as that word and one newline, and a second argument would
    // show as a second line. "$0" is the path the script was started by, which puts the record
    // beside it.
    file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.arguments\"\n");
    // Closing flushes the script to disk, and Linux refuses to execute a file that is still open
    // for writing.
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

} // namespace

// QTest keeps the values of a data table by their meta type, so the enumeration is declared as one
// before it serves as a column.
Q_DECLARE_METATYPE(SystemSettingsPane)

class XdgSystemSettingsLauncherTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commandForEachDesktop_data();
    void commandForEachDesktop();
    void startsTheProgramWithFixedArguments_data();
    void startsTheProgramWithFixedArguments();
    void nothingToOpenIsLogged();
};

// Each row describes a made-up machine: the desktop's name, the programs installed and the panel
// entries present. An empty expected command means that there is nothing to open.
void XdgSystemSettingsLauncherTest::commandForEachDesktop_data() {
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QStringList>("executables");
    QTest::addColumn<QStringList>("panels");
    QTest::addColumn<SystemSettingsPane>("pane");
    QTest::addColumn<OptionalCommand>("expected");

    const QStringList gnome{QStringLiteral("gnome-control-center")};
    const QStringList gnomePanels{QStringLiteral("gnome-privacy-panel.desktop"),
                                  QStringLiteral("gnome-universal-access-panel.desktop")};
    const Command gnomePrivacy{QStringLiteral("/usr/bin/gnome-control-center"), {QStringLiteral("privacy")}};
    const Command gnomeAccess{QStringLiteral("/usr/bin/gnome-control-center"),
                              {QStringLiteral("universal-access")}};
    // The KDE rows differ only in the program; the module it is asked to show stays the same.
    const auto kde = [](const QString& program) {
        return Command{QStringLiteral("/usr/bin/") + program, {QStringLiteral("kcm_access")}};
    };
    const auto screen = SystemSettingsPane::screenRecording;
    const auto access = SystemSettingsPane::accessibility;

    QTest::newRow("GNOME, screen recording")
        << "GNOME" << gnome << gnomePanels << screen << OptionalCommand(gnomePrivacy);
    QTest::newRow("GNOME, accessibility")
        << "GNOME" << gnome << gnomePanels << access << OptionalCommand(gnomeAccess);
    QTest::newRow("Ubuntu's GNOME") << "ubuntu:GNOME" << gnome << gnomePanels << access
                                    << OptionalCommand(gnomeAccess);
    // The program is installed, but the entry for the wanted panel is not. The other panel's entry
    // must not count in its place.
    QTest::newRow("GNOME without a privacy panel")
        << "GNOME" << gnome << QStringList{QStringLiteral("gnome-universal-access-panel.desktop")} << screen
        << OptionalCommand();
    QTest::newRow("GNOME without its settings")
        << "GNOME" << QStringList() << gnomePanels << access << OptionalCommand();
    // Both programs are installed here, so the row also fixes the preference: systemsettings wins
    // over kcmshell6.
    QTest::newRow("Plasma 6, accessibility")
        << "KDE" << QStringList{QStringLiteral("systemsettings"), QStringLiteral("kcmshell6")}
        << QStringList() << access << OptionalCommand(kde(QStringLiteral("systemsettings")));
    QTest::newRow("older Plasma, accessibility")
        << "KDE" << QStringList{QStringLiteral("systemsettings5")} << QStringList() << access
        << OptionalCommand(kde(QStringLiteral("systemsettings5")));
    QTest::newRow("Plasma with only kcmshell")
        << "KDE" << QStringList{QStringLiteral("kcmshell5")} << QStringList() << access
        << OptionalCommand(kde(QStringLiteral("kcmshell5")));
    // No command is expected even though the program is there: on KDE only the accessibility pane
    // has one in this table.
    QTest::newRow("Plasma, screen recording") << "KDE" << QStringList{QStringLiteral("systemsettings")}
                                              << QStringList() << screen << OptionalCommand();
    // GNOME's program and panels are all present, so this row shows that the desktop's name
    // decides, not what happens to be installed.
    QTest::newRow("other desktop") << "XFCE" << gnome << gnomePanels << access << OptionalCommand();
    QTest::newRow("no desktop named") << "" << gnome << gnomePanels << access << OptionalCommand();
}

void XdgSystemSettingsLauncherTest::commandForEachDesktop() {
    QFETCH(QString, desktop);
    QFETCH(QStringList, executables);
    QFETCH(QStringList, panels);
    QFETCH(SystemSettingsPane, pane);
    QFETCH(OptionalCommand, expected);
    // The lookup answers from the row alone, so the result does not depend on the desktop or the
    // programs of the machine running the test.
    XdgSystemSettingsLauncher::Lookup lookup;
    // "ubuntu:GNOME" becomes the two names "ubuntu" and "GNOME". Skipping empty parts makes "" an
    // empty list rather than a list with one empty name.
    lookup.desktopNames = desktop.split(u':', Qt::SkipEmptyParts);
    lookup.findExecutable = [&](const QString& name) {
        return executables.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
    };
    lookup.hasApplicationEntry = [&](const QString& name) { return panels.contains(name); };
    const OptionalCommand command = XdgSystemSettingsLauncher::commandFor(pane, lookup);
    // A mismatch ends the test here, so the command is dereferenced below only when it holds a
    // value.
    QCOMPARE(command.has_value(), expected.has_value());
    if (expected) {
        QCOMPARE(command->program, expected->program);
        QCOMPARE(command->arguments, expected->arguments);
    }
}

void XdgSystemSettingsLauncherTest::startsTheProgramWithFixedArguments_data() {
    QTest::addColumn<QByteArray>("desktop");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("argument");
    QTest::newRow("GNOME") << QByteArray("GNOME") << QStringLiteral("gnome-control-center")
                           << QStringLiteral("universal-access");
    QTest::newRow("KDE") << QByteArray("KDE") << QStringLiteral("systemsettings")
                         << QStringLiteral("kcm_access");
}

void XdgSystemSettingsLauncherTest::startsTheProgramWithFixedArguments() {
    QFETCH(QByteArray, desktop);
    QFETCH(QString, program);
    QFETCH(QString, argument);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A folder name that a shell would split and expand.
    const QString bin = folder.filePath(QStringLiteral("bin $(touch injected)"));
    QVERIFY(QDir().mkpath(bin));
    writeRecordingProgram(bin + u'/' + program);
    const QString applications = folder.filePath(QStringLiteral("data/applications"));
    QVERIFY(QDir().mkpath(applications));
    // An empty file will do: the entry's presence is what matters, not its contents. The KDE row
    // gets it as well, though its command needs no panel entry.
    QFile entry(applications + QStringLiteral("/gnome-universal-access-panel.desktop"));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.close();

    // Declared after the temporary folder, so the old environment is back before the folder is
    // deleted.
    EnvironmentOverride environment;
    environment.set("XDG_CURRENT_DESKTOP", desktop);
    // The recording program's folder comes first, so it is found before an installed settings
    // program of the same name.
    environment.set("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");
    environment.set("XDG_DATA_HOME", QFile::encodeName(folder.filePath(QStringLiteral("data"))));

    XdgSystemSettingsLauncher launcher;
    QVERIFY(launcher.openPane(SystemSettingsPane::accessibility));
    QFile arguments(bin + u'/' + program + QStringLiteral(".arguments"));
    // The program runs detached, so there is no process object to wait for and its record is
    // polled instead. The shell creates the file before printf fills it, hence the check of the
    // size as well as of existence.
    QTRY_VERIFY(arguments.exists() && arguments.size() > 0);
    QVERIFY(arguments.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(arguments.readAll()), argument + u'\n');
    // Had a shell expanded the folder's name, its touch command would have left this file in the
    // current folder.
    QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("injected"))));
}

void XdgSystemSettingsLauncherTest::nothingToOpenIsLogged() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A program in the current folder is never taken from a relative entry of PATH.
    writeRecordingProgram(folder.filePath(QStringLiteral("gnome-control-center")));
    QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("applications"))));
    QFile entry(folder.filePath(QStringLiteral("applications/gnome-universal-access-panel.desktop")));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.close();
    // The current folder belongs to the whole process, so it is remembered here and put back
    // before the final comparisons.
    const QString previousFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    EnvironmentOverride environment;
    environment.set("XDG_CURRENT_DESKTOP", "GNOME");
    // Both entries are relative. With the current folder set above, "." would lead straight to the
    // executable written there, and the panel entry exists too, so only the refusal of relative
    // entries can make openPane fail.
    environment.set("PATH", ".:bin");
    environment.set("XDG_DATA_HOME", QFile::encodeName(folder.path()));

    LogCapture log;
    XdgSystemSettingsLauncher launcher;
    QVERIFY(!launcher.openPane(SystemSettingsPane::accessibility));
    // An empty name stands for a session that names no desktop; the log line then says "unknown"
    // in its place.
    environment.set("XDG_CURRENT_DESKTOP", "");
    QVERIFY(!launcher.openPane(SystemSettingsPane::screenRecording));
    // Comes before the comparison because a failing QCOMPARE returns at once, which would leave
    // the process inside a folder about to be deleted.
    QVERIFY(QDir::setCurrent(previousFolder));
    // The whole list is compared, so each failed call must log exactly one line, in the order of
    // the calls.
    QCOMPARE(log.lines(),
             (QStringList{
                 QStringLiteral("⚠️ System Settings: no Accessibility settings on this desktop (GNOME)"),
                 QStringLiteral(
                     "⚠️ System Settings: no Screen Recording settings on this desktop (unknown)")}));
    // The recording program leaves this file whenever it runs, so its absence shows that it was
    // not started.
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("gnome-control-center.arguments"))));
}

QTEST_GUILESS_MAIN(XdgSystemSettingsLauncherTest)
#include "tst_xdgsystemsettingslauncher.moc"
