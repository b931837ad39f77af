// With two screens side by side, the capture takes the display under the pointer.
#include "AwaitTask.h"
#include "FixtureProcess.h"
#include "SolidColorWindow.h"
#include "TestSupport.h"

#include "engine/ScreenCapture.h"
#include "platform/qt/QtScreenProvider.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11ScreenCaptureSource.h"
#include "shared/BuildConfig.h"

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <memory>

namespace {

// Clearly different colours, so that a capture of the wrong screen can't pass the comparison.
const QColor leftRed(0xd0, 0x30, 0x30);
const QColor rightBlue(0x30, 0x50, 0xd0);

// Moves the real X pointer and reports success only if xdotool ended within ten seconds with exit
// code 0.
bool movePointer(QPoint qtPoint) {
    QProcess process;
    process.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(qtPoint.x()), QString::number(qtPoint.y())});
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

} // namespace

class DualScreenCaptureTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void capturesTheDisplayUnderThePointer_data();
    void capturesTheDisplayUnderThePointer();
};

void DualScreenCaptureTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    // Skipping in initTestCase skips the test functions as well, so both data rows are left out on
    // a desktop with one screen.
    if (QGuiApplication::screens().size() != 2)
        QSKIP("needs two screens: scripts/with-desktop --screens 2");
}

void DualScreenCaptureTest::capturesTheDisplayUnderThePointer_data() {
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QRectF>("frame");
    QTest::addColumn<QColor>("color");
    // Both pointer positions lie beside the coloured windows, not on them: x = 300 is left of 660,
    // and 2200 is left of 2580. The display therefore has to be found from the pointer's screen,
    // not from the window under it.
    QTest::newRow("left screen") << QPoint(300, 700) << QRectF(0, 0, 1920, 1080) << leftRed;
    QTest::newRow("right screen") << QPoint(2200, 700) << QRectF(1920, 0, 1920, 1080) << rightBlue;
}

void DualScreenCaptureTest::capturesTheDisplayUnderThePointer() {
    QFETCH(QPoint, pointer);
    QFETCH(QRectF, frame);
    QFETCH(QColor, color);
    // Each screen shows a window of its own colour around the middle.
    FixtureProcess leftWindow(QStringLiteral("capture-window"), QStringLiteral("glimmerbay-capture-window"),
                              {QStringLiteral("--color"), leftRed.name(), QStringLiteral("--rect"),
                               QStringLiteral("660,340,600,400")});
    QVERIFY2(leftWindow.waitUntilReady(), qPrintable(leftWindow.errorText()));
    // The same place on the right screen: 1920 + 660 = 2580. Both windows stay open for both rows,
    // so each capture has a wrong colour it could have picked up.
    FixtureProcess rightWindow(QStringLiteral("capture-window"), QStringLiteral("glimmerbay-capture-window"),
                               {QStringLiteral("--color"), rightBlue.name(), QStringLiteral("--rect"),
                                QStringLiteral("2580,340,600,400")});
    QVERIFY2(rightWindow.waitUntilReady(), qPrintable(rightWindow.errorText()));
    QVERIFY(movePointer(pointer));

    auto connection = std::make_shared<X11Connection>();
    X11ScreenCaptureSource source(connection, QString::fromLatin1(BuildConfig::bundleIdentifier));
    QtScreenProvider screens;
    ScreenCapture capture(source, screens, QString::fromLatin1(BuildConfig::bundleIdentifier));
    const auto result = TestSupport::awaitTask(capture.captureScreens(true));
    QVERIFY(result.hasValue());
    // One capture although two screens are connected: the other display must not be in the result.
    QCOMPARE(result->size(), 1);
    const CompanionScreenCapture& screenshot = result->first();
    QCOMPARE(screenshot.displayFrame, frame);
    QVERIFY(screenshot.isCursorScreen);
    // The 1920 by 1080 display is scaled to a width of 1024 with its proportions kept: 1080 * 1024
    // / 1920 = 576.
    QCOMPARE(screenshot.screenshotWidthInPixels, 1024);
    QCOMPARE(screenshot.screenshotHeightInPixels, 576);

    const QImage image = QImage::fromData(screenshot.imageData, "JPEG");
    // Saved before the colour is checked, so a failing run leaves its picture too; the row "left
    // screen" becomes dualscreen-capture-left-screen.png.
    image.save(TestSupport::artifactsFolder() +
               QStringLiteral("/dualscreen-capture-%1.png")
                   .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
    // Pixel (512, 288) corresponds to (960, 540) on the display, the middle of the 600 by 400
    // window. JPEG is lossy, so the colour has to be close, not equal.
    const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
    QVERIFY2(colorsAreClose(middle, color), qPrintable(middle.name()));
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    DualScreenCaptureTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dualscreen_capture.moc"
