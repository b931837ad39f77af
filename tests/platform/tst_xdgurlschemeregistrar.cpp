/*
 * Checks how an executable's path is written into a desktop entry and how a URL scheme gets its
 * handler. The first test feeds paths through a table and compares the quoted text, or an empty
 * result for a path that must be refused. The second registers a scheme in temporary data and
 * config folders, reads the entry back, and asks xdg-mime which handler is the default. The
 * folders are set through the environment before the registrar is built, and the xdg-mime process
 * inherits them.
 */
#include "TestSupport.h"
#include "platform/linux/XdgURLSchemeRegistrar.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class XdgURLSchemeRegistrarTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void execArgumentQuotesWhatTheDesktopWouldSplit_data();
    void execArgumentQuotesWhatTheDesktopWouldSplit();
    void registrationWritesTheHandlerAndMakesItTheDefault();
};

void XdgURLSchemeRegistrarTest::execArgumentQuotesWhatTheDesktopWouldSplit_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("plain") << QStringLiteral("/opt/glimmerbay/bin/glimmerbay")
                           << std::optional<QString>(QStringLiteral("/opt/glimmerbay/bin/glimmerbay"));
    QTest::newRow("space") << QStringLiteral("/home/a b/glimmerbay")
                           << std::optional<QString>(QStringLiteral("\"/home/a b/glimmerbay\""));
    // Two layers of escaping add up. Quoting an Exec argument puts a backslash before $, ` and ",
    // and the string rules of desktop entries then double each backslash, so $x ends up in the
    // file as \\$x.
    QTest::newRow("dollar, backtick, quote")
        << QStringLiteral("/tmp/$x`y\"z/glimmerbay")
        << std::optional<QString>(QStringLiteral("\"/tmp/\\\\$x\\\\`y\\\\\"z/glimmerbay\""));
    // The same two layers turn one backslash into two and then into four.
    QTest::newRow("backslash") << QStringLiteral("/tmp/a\\b")
                               << std::optional<QString>(QStringLiteral("\"/tmp/a\\\\\\\\b\""));
    // A percent sign starts a field code such as %u in an Exec line, so a literal one is doubled.
    QTest::newRow("percent") << QStringLiteral("/tmp/100%/glimmerbay")
                             << std::optional<QString>(QStringLiteral("\"/tmp/100%%/glimmerbay\""));
    QTest::newRow("relative") << QStringLiteral("bin/glimmerbay") << std::optional<QString>();
    // A line break would end the Exec line and let the rest of the path be read as another key, so
    // no argument is given.
    QTest::newRow("line break") << QStringLiteral("/tmp/a\nExec=evil") << std::optional<QString>();
}

void XdgURLSchemeRegistrarTest::execArgumentQuotesWhatTheDesktopWouldSplit() {
    QFETCH(QString, path);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(XdgURLSchemeRegistrar::execArgument(path), expected);
}

void XdgURLSchemeRegistrarTest::registrationWritesTheHandlerAndMakesItTheDefault() {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    XdgURLSchemeRegistrar registrar(QStringLiteral("com.glimmerbay.test.desktop"),
                                    QStringLiteral("Glimmerbay"));
    const QString scheme = QStringLiteral("glimmerbay");
    QVERIFY(!registrar.isRegistered(scheme, QStringLiteral("/opt/my apps/glimmerbay")));
    const Result<void> result =
        registrar.registerScheme(QStringLiteral("glimmerbay"), QStringLiteral("/opt/my apps/glimmerbay"));
    // The error may be read only when the result failed, hence the conditional inside the message.
    QVERIFY2(result, qPrintable(result ? QString() : result.error().description));

    QFile entry(home.filePath(QStringLiteral("data/applications/com.glimmerbay.test.desktop")));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // %u stays outside the quotes, so the desktop replaces it with the URL as an argument of its
    // own.
    QVERIFY(text.contains(QStringLiteral("\nExec=\"/opt/my apps/glimmerbay\" %u\n")));
    QVERIFY(text.contains(QStringLiteral("\nMimeType=x-scheme-handler/glimmerbay;\n")));
    // A later launch of the same executable has nothing to do; one elsewhere registers itself.
    QVERIFY(registrar.isRegistered(scheme, QStringLiteral("/opt/my apps/glimmerbay")));
    QVERIFY(!registrar.isRegistered(scheme, QStringLiteral("/usr/bin/glimmerbay")));

    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/glimmerbay")});
    QVERIFY(query.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(query.readAllStandardOutput()).trimmed(),
             QStringLiteral("com.glimmerbay.test.desktop"));

    // A scheme name cannot contain a space, so the registration has to fail.
    QVERIFY(!registrar.registerScheme(QStringLiteral("Glimmer Bay"), QStringLiteral("/opt/glimmerbay")));
}

QTEST_GUILESS_MAIN(XdgURLSchemeRegistrarTest)
#include "tst_xdgurlschemeregistrar.moc"
