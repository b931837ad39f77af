// The desktop's browser through xdg-open (a stand-in script on PATH): a browser that could not be
// opened is reported whenever the opener says so, however long it took; one that stays in the
// foreground holds nothing up, and one that ends well reports nothing.
#include "platform/linux/DesktopBrowserOpener.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class DesktopBrowserOpenerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void reportsWhetherTheBrowserOpened_data();
    void reportsWhetherTheBrowserOpened();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QByteArray m_path;
};

void DesktopBrowserOpenerTest::init() {
    m_folder = std::make_unique<QTemporaryDir>();
    m_path = qgetenv("PATH");
    qputenv("PATH", m_folder->path().toUtf8() + ':' + m_path);
}

void DesktopBrowserOpenerTest::cleanup() {
    qputenv("PATH", m_path);
}

void DesktopBrowserOpenerTest::reportsWhetherTheBrowserOpened_data() {
    QTest::addColumn<QByteArray>("behaviour");
    QTest::addColumn<bool>("opened");
    QTest::newRow("opened") << QByteArray("exit 0") << true;
    // What xdg-open says when it finds no browser.
    QTest::newRow("no browser") << QByteArray("echo 'xdg-open: no method available' >&2; exit 3") << false;
    // Under load xdg-open took seconds to give up.
    QTest::newRow("no browser, after a long while") << QByteArray("sleep 3; exit 4") << false;
    QTest::newRow("browser in the foreground, then closed") << QByteArray("sleep 3") << true;
}

void DesktopBrowserOpenerTest::reportsWhetherTheBrowserOpened() {
    QFETCH(QByteArray, behaviour);
    QFETCH(bool, opened);
    const QString asked = m_folder->filePath(QStringLiteral("asked"));
    const QString ended = m_folder->filePath(QStringLiteral("ended"));
    QFile script(m_folder->filePath(QStringLiteral("xdg-open")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s' \"$1\" > '" + asked.toUtf8() + "'\ntrap \"touch '" + ended.toUtf8() +
                 "'\" EXIT\n" + behaviour + "\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QUrl url(QStringLiteral("http://127.0.0.1:54321/auth/v1/"
                                  "authorize?provider=google&redirect_to=glimmerbay%3A%2F%2Fauth-callback"));
    DesktopBrowserOpener browser;
    QObject context;
    int failures = 0;
    browser.openURL(url, &context, [&failures] { ++failures; });
    // It never waits for the opener.
    if (behaviour.startsWith("sleep"))
        QVERIFY(!QFile::exists(ended));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ended), 15000);
    QTest::qWait(200);
    QCOMPARE(failures, opened ? 0 : 1);
    QFile record(asked);
    QVERIFY(record.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(record.readAll()), url.toString(QUrl::FullyEncoded));
}

QTEST_GUILESS_MAIN(DesktopBrowserOpenerTest)
#include "tst_desktopbrowseropener.moc"
