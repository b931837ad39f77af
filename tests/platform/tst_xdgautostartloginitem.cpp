// The login item as an XDG autostart entry: written and removed in the user's folder, a system entry
// hidden instead of removed, the state read back from what the files say, and a quoted Exec line.
#include "platform/xdg/XdgAutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(LoginItemService::Status)

namespace {

using Status = LoginItemService::Status;
// Serves as the file name in both the user's and the system's autostart folder. The equal names
// are what let a user entry override the system one.
const QString entryId = QStringLiteral("com.glimmerbay.app.desktop");

// Gives an empty string when the file can't be opened, so a test that reads a file it didn't write
// has to check for that.
QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// QVERIFY needs a function returning void and leaves only this helper when it fails; the calling
// test then goes on with the failure recorded.
void writeFile(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

} // namespace

class XdgAutostartLoginItemTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void registerWritesTheEntryAndUnregisterRemovesIt();
    void systemEntryIsHiddenRatherThanRemoved();
    void installedSystemEntryIsOffForEveryRunner();
    void entryIsInstalledWhereItIsLookedFor();
    void statusOfEntry_data();
    void statusOfEntry();
    void executablePathIsQuoted();
    void unwritableFolderIsReported();

private:
    std::unique_ptr<QTemporaryDir> m_home;
    // Only a path at first. The folder comes into being when a test writes an entry there.
    QString m_system;
};

// Points both lookups into the temporary folder, so the real login items are neither read nor
// changed. Running before each test, it also undoes the changes that the install test makes to
// XDG_CONFIG_DIRS.
void XdgAutostartLoginItemTest::init() {
    m_home = std::make_unique<QTemporaryDir>();
    m_system = m_home->filePath(QStringLiteral("etc-xdg"));
    qputenv("XDG_CONFIG_HOME", m_home->filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CONFIG_DIRS", m_system.toUtf8());
}

void XdgAutostartLoginItemTest::registerWritesTheEntryAndUnregisterRemovesIt() {
    XdgAutostartLoginItem item(entryId, QStringLiteral("Glimmerbay"), QStringLiteral("/usr/bin/glimmerbay"));
    const QString path = m_home->filePath(QStringLiteral("config/autostart/") + entryId);
    QCOMPARE(item.userEntryPath(), path);
    QCOMPARE(item.status(), Status::notRegistered);
    QVERIFY(!item.isEnabled());

    QVERIFY(item.registerItem());
    QCOMPARE(readAll(path), QStringLiteral("[Desktop Entry]\nType=Application\nName=Glimmerbay\n"
                                           "Exec=/usr/bin/glimmerbay\nTerminal=false\n"
                                           "X-GNOME-Autostart-enabled=true\n"));
    QCOMPARE(item.status(), Status::enabled);
    // Registering again must succeed and leave the item enabled, so callers needn't ask for the
    // status first.
    QVERIFY(item.registerItem());
    QCOMPARE(item.status(), Status::enabled);

    // Switched off in the desktop's own startup settings: read back as off.
    writeFile(path, readAll(path).replace(QStringLiteral("enabled=true"), QStringLiteral("enabled=false")));
    // The file is still there, so this is disabled and not notRegistered: a user's choice to
    // switch it off stays distinct from never having registered.
    QCOMPARE(item.status(), Status::disabled);

    QVERIFY(item.unregisterItem());
    QVERIFY(!QFile::exists(path));
    QCOMPARE(item.status(), Status::notRegistered);
    // Removing what is already gone counts as success.
    QVERIFY(item.unregisterItem());
}

// Runners other than GNOME's (openbox's xdg-autostart, dex, systemd's generator) honour only Hidden.
void XdgAutostartLoginItemTest::installedSystemEntryIsOffForEveryRunner() {
    // Reads the entry generated in the build folder, so the build has to have run first. A missing
    // file would read as empty, which the next check catches.
    const QString installed = readAll(QStringLiteral(GLIMMERBAY_BINARY_DIR "/src/autostart/") + entryId);
    QVERIFY(!installed.isEmpty());
    QVERIFY2(installed.split(u'\n').contains(QStringLiteral("Hidden=true")), qPrintable(installed));
    QCOMPARE(XdgAutostartLoginItem::statusOfEntry(installed), Status::disabled);
}

// Installed into the system's XDG configuration folder whatever the prefix: the folder that autostart
// runners read, and that the lookup reads when the session names no other.
void XdgAutostartLoginItemTest::entryIsInstalledWhereItIsLookedFor() {
    QTemporaryDir destination;
    QProcess install;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // CMake puts DESTDIR in front of absolute install paths, so /etc/xdg lands in the temporary
    // folder and no special rights are needed.
    environment.insert(QStringLiteral("DESTDIR"), destination.path());
    install.setProcessEnvironment(environment);
    // Error output joins the normal output, so readAll() below can show why an install failed.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("cmake"),
                  {QStringLiteral("--install"), QStringLiteral(GLIMMERBAY_BINARY_DIR),
                   QStringLiteral("--prefix"), QStringLiteral("/usr/local"), QStringLiteral("--component"),
                   QStringLiteral("autostart")});
    QVERIFY(install.waitForFinished(60000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    QVERIFY(QFile::exists(destination.filePath(QStringLiteral("etc/xdg/autostart/") + entryId)));
    // The /usr/local prefix must not be put before the configuration folder, since runners don't
    // look there.
    QVERIFY(!QFileInfo::exists(destination.filePath(QStringLiteral("usr/local/etc"))));

    // With the variable unset, Qt has to fall back to the standard folders, which proves that
    // /etc/xdg is searched by default. The variable is then set to the installed copy so that the
    // item finds that one.
    qunsetenv("XDG_CONFIG_DIRS");
    QVERIFY(QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)
                .contains(QStringLiteral("/etc/xdg")));
    qputenv("XDG_CONFIG_DIRS", destination.filePath(QStringLiteral("etc/xdg")).toUtf8());
    XdgAutostartLoginItem item(entryId, QStringLiteral("Glimmerbay"),
                               QStringLiteral("/usr/local/bin/glimmerbay"));
    // Found, and off until the application registers itself.
    QCOMPARE(item.status(), Status::disabled);
}

void XdgAutostartLoginItemTest::systemEntryIsHiddenRatherThanRemoved() {
    const QString systemEntry = m_system + QStringLiteral("/autostart/") + entryId;
    writeFile(systemEntry, QStringLiteral("[Desktop Entry]\nType=Application\nExec=glimmerbay\n"));
    XdgAutostartLoginItem item(entryId, QStringLiteral("Glimmerbay"), QStringLiteral("/usr/bin/glimmerbay"));
    QCOMPARE(item.status(), Status::enabled);

    // The system's file isn't the user's to delete. A user entry of the same name with Hidden=true
    // takes precedence and switches it off.
    QVERIFY(item.unregisterItem());
    QVERIFY(QFile::exists(systemEntry));
    QCOMPARE(readAll(item.userEntryPath()),
             QStringLiteral("[Desktop Entry]\nType=Application\nName=Glimmerbay\nHidden=true\n"));
    QCOMPARE(item.status(), Status::disabled);

    // Replaces the hiding entry with a full one, so the same user file now switches the item on.
    QVERIFY(item.registerItem());
    QCOMPARE(item.status(), Status::enabled);
}

void XdgAutostartLoginItemTest::statusOfEntry_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Status>("status");
    QTest::newRow("plain entry") << "[Desktop Entry]\nType=Application\nExec=glimmerbay\n" << Status::enabled;
    QTest::newRow("hidden") << "[Desktop Entry]\nExec=glimmerbay\nHidden=true\n" << Status::disabled;
    // The value counts, not the mere presence of the key.
    QTest::newRow("hidden false") << "[Desktop Entry]\nExec=glimmerbay\nHidden=false\n" << Status::enabled;
    QTest::newRow("switched off by GNOME") << "[Desktop Entry]\nX-GNOME-Autostart-enabled = false\n"
                                           << Status::disabled;
    // Only keys under [Desktop Entry] count, so a Hidden in a later group doesn't switch the item
    // off.
    QTest::newRow("keys of another group") << "[Desktop Entry]\nExec=glimmerbay\n[Desktop Action quit]\n"
                                              "Hidden=true\n"
                                           << Status::enabled;
    QTest::newRow("comments") << "# Hidden=true\n[Desktop Entry]\nExec=glimmerbay\n" << Status::enabled;
    // Without the main group the Exec line belongs to nothing, and the entry counts as off.
    QTest::newRow("no main group") << "Exec=glimmerbay\n" << Status::disabled;
    QTest::newRow("empty file") << "" << Status::disabled;
}

void XdgAutostartLoginItemTest::statusOfEntry() {
    QFETCH(QString, text);
    QFETCH(Status, status);
    QCOMPARE(XdgAutostartLoginItem::statusOfEntry(text), status);
}

void XdgAutostartLoginItemTest::executablePathIsQuoted() {
    XdgAutostartLoginItem spaced(entryId, QStringLiteral("Glimmerbay"),
                                 QStringLiteral("/opt/My Apps/glimmerbay"));
    // The space makes the quotes necessary. A plain path such as /usr/bin/glimmerbay is written
    // without them, as the register test shows.
    QVERIFY(spaced.desktopEntry()->contains(QStringLiteral("\nExec=\"/opt/My Apps/glimmerbay\"\n")));
    XdgAutostartLoginItem sneaky(entryId, QStringLiteral("Glimmerbay"),
                                 QStringLiteral("/opt/app$(rm -rf ~)/glimmerbay"));
    // The file holds two backslashes before the dollar sign, one for each layer of reading: the
    // desktop entry's string escapes turn them into one, and the Exec quoting then takes that one
    // with the dollar as a literal dollar.
    QVERIFY(
        sneaky.desktopEntry()->contains(QStringLiteral("\nExec=\"/opt/app\\\\$(rm -rf ~)/glimmerbay\"\n")));
    // A path that would break out of its line is refused.
    XdgAutostartLoginItem broken(entryId, QStringLiteral("Glimmerbay"),
                                 QStringLiteral("/opt/app\nHidden=true/glimmerbay"));
    // The line break would make Hidden=true a key of its own. No entry text is produced,
    // registering fails, and no file is left behind.
    QVERIFY(!broken.desktopEntry());
    QVERIFY(!broken.registerItem());
    QCOMPARE(broken.status(), Status::notRegistered);
}

void XdgAutostartLoginItemTest::unwritableFolderIsReported() {
    // The autostart "folder" is a file.
    writeFile(m_home->filePath(QStringLiteral("config/autostart")), QStringLiteral("not a folder"));
    // A plain file in the folder's place makes writing fail whatever rights the test runs with,
    // which taking away permissions would not do for root.
    XdgAutostartLoginItem item(entryId, QStringLiteral("Glimmerbay"), QStringLiteral("/usr/bin/glimmerbay"));
    const Result<void> registered = item.registerItem();
    QVERIFY(!registered);
    // The domain names where the error arose, and the status below must still say that nothing was
    // registered.
    QCOMPARE(registered.error().domain, QStringLiteral("XdgAutostartLoginItem"));
    QCOMPARE(item.status(), Status::notRegistered);
}

QTEST_GUILESS_MAIN(XdgAutostartLoginItemTest)
#include "tst_xdgautostartloginitem.moc"
