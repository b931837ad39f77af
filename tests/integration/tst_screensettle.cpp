// The screen-settle wait on the real screen: ready soon after its 0.4 s minimum on a still screen,
// waiting while another application animates, and not delayed by our own overlay flying.
#include "CompanionDesktop.h"
#include "FixtureProcess.h"

#include <QApplication>
#include <QRegularExpression>

using namespace CompanionDesktopSupport;

namespace {

// The seconds of the "ready" line, or a negative number when there is none.
double readySeconds(const QStringList& lines) {
    // The one capture is the number with its single decimal, so "⏳ Screen ready after 0.4s" gives
    // 0.4. The anchors keep a longer message that merely contains this text from matching.
    static const QRegularExpression ready(QStringLiteral("^⏳ Screen ready after (\\d+\\.\\d)s$"));
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = ready.match(line);
        if (match.hasMatch())
            return match.captured(1).toDouble();
    }
    // Each row's lower bound is above zero, so a missing line fails the range check in settles()
    // and prints the captured log.
    return -1;
}

} // namespace

class ScreenSettleDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void settles_data();
    void settles();

private:
    DevBackend m_backend;
};

void ScreenSettleDesktopTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
}

void ScreenSettleDesktopTest::settles_data() {
    QTest::addColumn<int>("blinkMilliseconds");
    QTest::addColumn<bool>("overlayFlies");
    QTest::addColumn<double>("atLeast");
    QTest::addColumn<double>("below");
    QTest::newRow("still screen") << 0 << false << 0.4 << 1.5;
    // The test pauses 300 ms between the window being ready and the wait starting, so the measured
    // time may come out shorter than the animation; hence 2.5 and not 3.0.
    QTest::newRow("another application animates for 3 s") << 3000 << false << 2.5 << 8.0;
    // The bounds are those of the still screen, so a flight that held up the wait would push the
    // time past 1.5.
    QTest::newRow("our overlay flying does not count") << 0 << true << 0.4 << 1.5;
}

void ScreenSettleDesktopTest::settles() {
    QFETCH(int, blinkMilliseconds);
    QFETCH(bool, overlayFlies);
    QFETCH(double, atLeast);
    QFETCH(double, below);
    CompanionDesktop desktop(m_backend);
    FixtureProcess window(QStringLiteral("capture-window"), QStringLiteral("glimmerbay-capture-window"),
                          {QStringLiteral("--color"), QStringLiteral("#2266cc"), QStringLiteral("--rect"),
                           QStringLiteral("300,300,700,500"), QStringLiteral("--blink-ms"),
                           QString::number(blinkMilliseconds)});
    QVERIFY2(window.waitUntilReady(), qPrintable(window.errorText()));
    QVERIFY(moveMouse(QPoint(600, 500)));
    QTest::qWait(300); // the window manager's own drawing of the new window is done

    if (overlayFlies) {
        desktop.manager->setCursorWispAlwaysVisible(true);
        for (OverlayWindow* overlayWindow : desktop.overlay->overlayWindows())
            QVERIFY(QTest::qWaitForWindowExposed(overlayWindow));
        QTest::qWait(300);
        const QRectF screen = QtDesktopGeometry::globalFromQt(QRectF(QtDesktopGeometry::primaryGeometry()));
        desktop.access().setDetectedElement(QPointF(1700, 150), screen, QStringLiteral("Somewhere far away"));
        desktop.access().setActiveGuidedTaskGoal(QStringLiteral("Fly"));
        // The wait has to begin while the flight is running; otherwise this row would only repeat
        // the still screen.
        QTRY_VERIFY(desktop.viewAt(QPointF(1700, 150))->isFlightRunning());
    }

    // Capturing starts before the task, so the "ready" line cannot be missed.
    LogCapture log;
    // The lambda keeps its own copy of the access object, and mutable lets it call non-const
    // methods on that copy.
    TaskHandle wait = TaskHandle::start([access = desktop.access()](CancellationToken token) mutable {
        return access.waitForScreenToSettle(token);
    });
    // The limit is above the largest upper bound of 8 s, so a wait of 9 s still ends here and
    // fails below with its log.
    QTRY_VERIFY_WITH_TIMEOUT(wait.isFinished(), 10000);
    const double seconds = readySeconds(log.lines());
    QVERIFY2(seconds >= atLeast && seconds < below, qPrintable(log.lines().join(u'\n')));
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    ScreenSettleDesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screensettle.moc"
