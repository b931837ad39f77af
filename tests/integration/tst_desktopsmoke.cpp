// Proves that the headless desktop is real: windows are drawn and can be captured, the Secret
// Service keeps secrets, and the accessibility registry sees applications.
#include "TestSupport.h"

#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <qt6keychain/keychain.h>

namespace {

// Fills its whole area with one colour, so a test may sample a pixel anywhere inside it and expect
// exactly that colour.
class SolidWindow : public QWidget {
public:
    explicit SolidWindow(QColor color)
        : m_color(color) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

// Turns an asynchronous keychain job into a blocking call: a local event loop runs until the job
// reports that it has finished. Auto-delete is switched off because the callers keep their jobs on
// the stack and still read the error text or the secret from them afterwards.
template <typename Job> bool runJob(Job& job) {
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.setAutoDelete(false);
    job.start();
    loop.exec();
    return job.error() == QKeychain::NoError;
}

} // namespace

class DesktopSmokeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { GLIMMERBAY_REQUIRE_DESKTOP(); }
    void windowAppearsInRootCapture();
    void secretServiceStoresAndReads();
    void accessibilityRegistryListsThisApplication();
};

void DesktopSmokeTest::windowAppearsInRootCapture() {
    const QColor magenta(0xE0, 0x10, 0xC0);
    SolidWindow window(magenta);
    window.resize(240, 160);
    window.move(300, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Taken from the shown window rather than from the requested (300, 300), since a window
    // manager may place it elsewhere.
    const QPoint centre = window.mapToGlobal(window.rect().center());

    QColor seen;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // Grabbed anew on each try, because an exposed window may not have reached the screen
            // yet. The global point serves directly as a pixel index, which fits a primary screen
            // that starts at (0, 0) and is not scaled.
            const QImage root = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            seen = root.pixelColor(centre);
            return seen == magenta;
        }(),
        5000);
    QCOMPARE(seen, magenta);
}

void DesktopSmokeTest::secretServiceStoresAndReads() {
    const QString service = QStringLiteral("com.glimmerbay.desktop-smoke");
    QKeychain::WritePasswordJob write(service);
    write.setKey(QStringLiteral("probe"));
    write.setTextData(QStringLiteral("it works"));
    QVERIFY2(runJob(write), qPrintable(write.errorString()));

    // A separate job reads the entry back, so the text must come from the Secret Service and not
    // from the job that wrote it.
    QKeychain::ReadPasswordJob read(service);
    read.setKey(QStringLiteral("probe"));
    QVERIFY2(runJob(read), qPrintable(read.errorString()));
    QCOMPARE(read.textData(), QStringLiteral("it works"));

    QKeychain::DeletePasswordJob remove(service);
    remove.setKey(QStringLiteral("probe"));
    QVERIFY(runJob(remove));
}

void DesktopSmokeTest::accessibilityRegistryListsThisApplication() {
    // Our own application must answer the registry while the listing runs, so the event loop keeps
    // turning while another process asks.
    QWidget window;
    window.setWindowTitle(QStringLiteral("smoke"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QString listing;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QProcess python;
            python.start(
                QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import pyatspi\n"
                                "print('\\n'.join(a.name for a in pyatspi.Registry.getDesktop(0) if a))")});
            // If Python can't be started, the state falls back to NotRunning and the loop ends;
            // the listing is then empty and the outer check tries again.
            while (python.state() != QProcess::NotRunning)
                QTest::qWait(20);
            listing = QString::fromUtf8(python.readAllStandardOutput());
            // Whole lines are compared, so another application whose name merely contains this one
            // doesn't count.
            return listing.split(u'\n').contains(QCoreApplication::applicationName());
        }(),
        10000);
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("glimmerbay-desktop-smoke"));
    DesktopSmokeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktopsmoke.moc"
