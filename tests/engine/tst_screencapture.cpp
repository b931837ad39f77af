/*
 * Drives ScreenCapture with a fake capture source and fake screens, and checks which display is
 * picked, the pixel size asked for, the windows left out and the errors returned. A test loads
 * both fakes with displays and screens that share identifiers, places the pointer, then calls
 * capture(), which builds a new ScreenCapture and waits for its task. Assertions read the returned
 * records as well as the requests the fake source logged. The fakes are members, so init()
 * replaces them to keep one row's log and failures out of the next. Displays use top-left
 * coordinates while screens and the pointer use bottom-left ones, and shareable() converts between
 * the two.
 */
#include "AwaitTask.h"
#include "FakeScreenCaptureSource.h"
#include "FakeScreenProvider.h"

#include "engine/ScreenCapture.h"

#include <QBuffer>
#include <QImageWriter>
#include <QTest>

namespace {

// Default for the `own` argument of capture(), so windows whose application carries this id are
// the ones expected to be left out.
const QString ownIdentifier = QStringLiteral("com.glimmerbay.app");

// A display and the screen that describes it: frame in global bottom-left points, the display's
// own frame in top-left points.
struct TestDisplay {
    // Ties the ShareableDisplay and the ScreenDescriptor built from one TestDisplay together;
    // without a shared identifier the screen's frame would not be found.
    quint32 identifier;
    QRectF frame;
};

// Flips the y axis: rightDisplay has its bottom at 100 and is 800 high, so its top-left y is 1080
// - 100 - 800 = 180. A lone display of another height must pass that height as primaryHeight, or
// its top would not land at 0.
ShareableDisplay shareable(const TestDisplay& display, qreal primaryHeight = 1080) {
    const QRectF topLeft(display.frame.x(), primaryHeight - display.frame.y() - display.frame.height(),
                         display.frame.width(), display.frame.height());
    // int() cuts toward zero, so a height of 982.6 is listed as 982 points while the rectangle
    // keeps the fraction.
    return {display.identifier, topLeft, int(display.frame.width()), int(display.frame.height())};
}

ScreenDescriptor screen(const TestDisplay& display) {
    return {display.frame, display.identifier, QStringLiteral("screen-%1").arg(display.identifier), 1.0};
}

RunningApplication application(qint64 pid, const QString& identifier) {
    return {pid, identifier, identifier};
}

// Builds the expected bytes with Qt's own JPEG writer. The comparison is byte for byte, so a
// different quality or format in the engine makes it fail even if the picture looks the same.
QByteArray jpegAtQuality70(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(70);
    writer.write(image);
    return bytes;
}

// The two displays share the edge x = 1920. The right one spans x 1920 to 3200 and y 100 to 900,
// which leaves a strip below y = 100 that belongs to neither; the pointer rows depend on these
// numbers.
const TestDisplay leftDisplay{11, QRectF(0, 0, 1920, 1080)};
const TestDisplay rightDisplay{22, QRectF(1920, 100, 1280, 800)};

} // namespace

class ScreenCaptureTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void sizesTheImageByTheLongestEdge_data();
    void sizesTheImageByTheLongestEdge();
    void capturesTheDisplayUnderThePointer_data();
    void capturesTheDisplayUnderThePointer();
    void capturesEveryDisplayInCaptureOrder();
    void leavesOwnWindowsOut_data();
    void leavesOwnWindowsOut();
    void takesTheFrameFromTheMatchingScreen();
    void reportsFailures_data();
    void reportsFailures();

private:
    // The defaults fit most tests: only the pointer's display, with our own id known. awaitTask
    // turns the coroutine's task into a plain result, which keeps the tests synchronous.
    Result<QList<CompanionScreenCapture>> capture(bool cursorScreenOnly = true,
                                                  std::optional<QString> own = ownIdentifier) {
        ScreenCapture screenCapture(m_source, m_screens, std::move(own));
        return TestSupport::awaitTask(screenCapture.captureScreens(cursorScreenOnly));
    }

    // Kept between calls of capture() within one test, so a test can change just the pointer and
    // capture again.
    FakeScreenCaptureSource m_source;
    FakeScreenProvider m_screens;
};

// QtTest runs this before each test function and each data row. Fresh fakes drop the request log,
// injected errors and the during-capture callback, which is why tests can expect exact request
// counts.
void ScreenCaptureTest::init() {
    m_source = FakeScreenCaptureSource();
    m_screens = FakeScreenProvider();
}

void ScreenCaptureTest::sizesTheImageByTheLongestEdge_data() {
    QTest::addColumn<QSizeF>("screenSize");
    QTest::addColumn<QSize>("pixelSize");
    QTest::addColumn<QSize>("pointSize");
    // The longer edge becomes 1024 and the other is scaled by the same factor: 982 * 1024 / 1512 =
    // 665.06, cut to 665.
    QTest::newRow("1512x982") << QSizeF(1512, 982) << QSize(1024, 665) << QSize(1512, 982);
    // 1117 * 1024 / 1728 = 661.93, so rounding would give 662 and fail this row.
    QTest::newRow("1728x1117 truncates, never rounds")
        << QSizeF(1728, 1117) << QSize(1024, 661) << QSize(1728, 1117);
    QTest::newRow("1440x900") << QSizeF(1440, 900) << QSize(1024, 640) << QSize(1440, 900);
    // Here the height is the longer edge: 1080 * 1024 / 1920 = 576.
    QTest::newRow("portrait 1080x1920") << QSizeF(1080, 1920) << QSize(576, 1024) << QSize(1080, 1920);
    // A display smaller than 1024 is scaled up, not left at its own size.
    QTest::newRow("square") << QSizeF(1000, 1000) << QSize(1024, 1024) << QSize(1000, 1000);
    // The height comes to 665 whether the fraction is dropped before or after scaling, so this row
    // pins the truncation of the point size only.
    QTest::newRow("fractional frame truncated")
        << QSizeF(1512.8, 982.6) << QSize(1024, 665) << QSize(1512, 982);
}

void ScreenCaptureTest::sizesTheImageByTheLongestEdge() {
    QFETCH(QSizeF, screenSize);
    QFETCH(QSize, pixelSize);
    QFETCH(QSize, pointSize);
    const TestDisplay display{5, QRectF(QPointF(0, 0), screenSize)};
    // The display is its own primary, so its height is passed in and its top-left y comes out as
    // 0.
    m_source.setContent({{shareable(display, screenSize.height())}, {}});
    m_screens.screenList = {screen(display)};
    // Inside the display of each row, so the record is the pointer's screen.
    m_screens.mouse = {10, 10};

    const auto result = capture();
    QVERIFY(result.hasValue());
    QCOMPARE(result->size(), 1);
    QCOMPARE(m_source.captureRequests().size(), 1);
    QCOMPARE(m_source.captureRequests().first().pixelSize, pixelSize);

    const CompanionScreenCapture& record = result->first();
    QCOMPARE(record.screenshotWidthInPixels, pixelSize.width());
    QCOMPARE(record.screenshotHeightInPixels, pixelSize.height());
    QCOMPARE(record.displayWidthInPoints, pointSize.width());
    QCOMPARE(record.displayHeightInPoints, pointSize.height());
    // The frame comes from the screen untruncated: the fractional row expects 1512.8 x 982.6 here
    // although its point size is 1512 x 982.
    QCOMPARE(record.displayFrame, display.frame);
    QCOMPARE(record.label, QStringLiteral("user's screen (cursor is here)"));
    QCOMPARE(record.imageData, jpegAtQuality70(m_source.imageFor(display.identifier, pixelSize)));
    // Decoding the bytes proves the size of the picture itself, not just the numbers reported
    // beside it.
    QCOMPARE(QImage::fromData(record.imageData, "JPEG").size(), pixelSize);
}

void ScreenCaptureTest::capturesTheDisplayUnderThePointer_data() {
    QTest::addColumn<bool>("rightListedFirst");
    QTest::addColumn<QPointF>("mouse");
    QTest::addColumn<quint32>("captured");
    QTest::addColumn<bool>("isCursorScreen");
    QTest::newRow("pointer on the first") << false << QPointF(500, 500) << leftDisplay.identifier << true;
    QTest::newRow("pointer on the second") << false << QPointF(2500, 500) << rightDisplay.identifier << true;
    // This point is also on the left display's maximum x edge, so exactly one display may claim
    // it.
    QTest::newRow("minimum edges are inside")
        << false << QPointF(1920, 100) << rightDisplay.identifier << true;
    // x = 3200 is 1920 + 1280, just past the right display. With no display under the pointer, the
    // first one listed is captured and isCursorScreen is false.
    QTest::newRow("maximum edges are outside")
        << false << QPointF(3200, 500) << leftDisplay.identifier << false;
    QTest::newRow("pointer in a gap: platform order")
        << false << QPointF(2500, 50) << leftDisplay.identifier << false;
    QTest::newRow("pointer outside, other order")
        << true << QPointF(-10, -10) << rightDisplay.identifier << false;
}

void ScreenCaptureTest::capturesTheDisplayUnderThePointer() {
    QFETCH(bool, rightListedFirst);
    QFETCH(QPointF, mouse);
    QFETCH(quint32, captured);
    QFETCH(bool, isCursorScreen);
    QList<ShareableDisplay> displays{shareable(leftDisplay), shareable(rightDisplay)};
    // Only the source's list is swapped while the screens keep their order, so the last row shows
    // that the fallback follows the source's list.
    if (rightListedFirst)
        std::swap(displays[0], displays[1]);
    m_source.setContent({displays, {}});
    m_screens.screenList = {screen(leftDisplay), screen(rightDisplay)};
    m_screens.mouse = mouse;

    const auto result = capture();
    QVERIFY(result.hasValue());
    QCOMPARE(result->size(), 1);
    QCOMPARE(m_source.captureRequests().size(), 1);
    QCOMPARE(m_source.captureRequests().first().display.displayIdentifier, captured);
    const CompanionScreenCapture& record = result->first();
    QCOMPARE(record.displayFrame,
             captured == leftDisplay.identifier ? leftDisplay.frame : rightDisplay.frame);
    QCOMPARE(record.isCursorScreen, isCursorScreen);
    // The label is the same in the fallback rows, where isCursorScreen is false; the flag alone
    // tells the two cases apart.
    QCOMPARE(record.label, QStringLiteral("user's screen (cursor is here)"));

    // What work that runs before the capture expects of it, from the screens alone.
    const std::optional<CompanionScreenCapture> expected =
        ScreenCapture(m_source, m_screens, ownIdentifier).expectedCursorCapture();
    // With the pointer on a display the prediction must equal the real record in everything but
    // the image. Otherwise there is no prediction, even though the capture itself falls back to a
    // display.
    if (isCursorScreen) {
        CompanionScreenCapture withoutImage = record;
        withoutImage.imageData.clear();
        QCOMPARE(expected, std::optional(withoutImage));
    } else {
        QCOMPARE(expected, std::nullopt);
    }
}

void ScreenCaptureTest::capturesEveryDisplayInCaptureOrder() {
    // Without cursorScreenOnly every display is captured, the pointer's first; one that encodes to
    // nothing is skipped, and the pointer moving meanwhile changes nothing.
    const TestDisplay third{33, QRectF(-800, 0, 800, 600)};
    // Listed as left, third, right with the pointer on the right one, so the expected order is
    // right, left, third: the pointer's display moves to the front and the others keep their
    // order.
    m_source.setContent({{shareable(leftDisplay), shareable(third), shareable(rightDisplay)}, {}});
    m_screens.screenList = {screen(leftDisplay), screen(rightDisplay), screen(third)};
    m_screens.mouse = {2500, 500};
    m_source.setCapturesNullImage(third.identifier);
    // Moves the pointer onto the left display mid-capture. A second read of the position would
    // mark the wrong record, and the read count at the end guards against that too.
    m_source.setDuringCapture([this] { m_screens.mouse = {100, 100}; });

    const auto result = capture(false);
    QVERIFY(result.hasValue());
    QCOMPARE(m_source.captureRequests().size(), 3);
    QCOMPARE(m_source.captureRequests()[0].display.displayIdentifier, rightDisplay.identifier);
    QCOMPARE(m_source.captureRequests()[1].display.displayIdentifier, leftDisplay.identifier);
    QCOMPARE(m_source.captureRequests()[2].display.displayIdentifier, third.identifier);
    // Three requests but two records: the null picture was asked for and then dropped without
    // failing the whole capture.
    QCOMPARE(result->size(), 2);
    QCOMPARE(result->at(0).displayFrame, rightDisplay.frame);
    QVERIFY(result->at(0).isCursorScreen);
    QCOMPARE(result->at(1).displayFrame, leftDisplay.frame);
    QVERIFY(!result->at(1).isCursorScreen);
    QCOMPARE(m_screens.mouseLocationReads, 1);
}

void ScreenCaptureTest::leavesOwnWindowsOut_data() {
    QTest::addColumn<std::optional<QString>>("own");
    QTest::addColumn<QList<quint32>>("excluded");
    // Window 4 lies at x = 1950 on the right display while the left one is captured, so our
    // windows are excluded wherever they are.
    QTest::newRow("windows with our application id") << std::optional(ownIdentifier) << QList<quint32>{1, 4};
    // A missing id matches a missing owner, which singles out window 3. Window 5 has an owner and
    // stays in the picture.
    QTest::newRow("no id of our own: windows without an owner")
        << std::optional<QString>() << QList<quint32>{3};
}

void ScreenCaptureTest::leavesOwnWindowsOut() {
    QFETCH(std::optional<QString>, own);
    QFETCH(QList<quint32>, excluded);
    const QList<ShareableWindow> windows{
        {1, QRectF(0, 0, 100, 100), application(100, ownIdentifier)},
        {2, QRectF(0, 0, 100, 100), application(200, QStringLiteral("org.gtk.WidgetFactory"))},
        {3, QRectF(0, 0, 100, 100), std::nullopt},
        {4, QRectF(1950, 0, 100, 100), application(100, ownIdentifier)},
        {5, QRectF(0, 0, 100, 100), application(300, QString())},
    };
    m_source.setContent({{shareable(leftDisplay), shareable(rightDisplay)}, windows});
    m_screens.screenList = {screen(leftDisplay), screen(rightDisplay)};
    m_screens.mouse = {10, 10};

    QVERIFY(capture(true, own).hasValue());
    QCOMPARE(m_source.captureRequests().size(), 1);
    QCOMPARE(m_source.captureRequests().first().excludedWindows, excluded);
}

void ScreenCaptureTest::takesTheFrameFromTheMatchingScreen() {
    // TestDisplay 7 has no screen: its own top-left origin and point size stand in, unconverted. Two
    // screens claim display 22: the later one wins.
    const ShareableDisplay orphan{7, QRectF(100, 50, 800, 600), 800, 600};
    // If this one won, the second capture below would report a frame at x = 5000.
    const ScreenDescriptor earlier{QRectF(5000, 0, 640, 480), rightDisplay.identifier,
                                   QStringLiteral("earlier"), 1.0};
    m_source.setContent({{orphan, shareable(rightDisplay)}, {}});
    m_screens.screenList = {earlier, screen(rightDisplay)};

    // Inside the orphan's raw rectangle, y 50 to 650. Flipped against a height of 1080 it would
    // span y 430 to 1030 and miss the pointer.
    m_screens.mouse = {150, 100};
    auto result = capture();
    QVERIFY(result.hasValue());
    QCOMPARE(result->first().displayFrame, QRectF(100, 50, 800, 600));
    QVERIFY(result->first().isCursorScreen);
    QCOMPARE(result->first().displayWidthInPoints, 800);

    // Now on the right display and beyond the orphan's right edge at x = 900.
    m_screens.mouse = {2000, 200};
    result = capture();
    QVERIFY2(result.hasValue(), result.hasValue() ? "" : qPrintable(result.error().debugDescription()));
    QCOMPARE(result->first().displayFrame, rightDisplay.frame);
    QVERIFY(result->first().isCursorScreen);
}

void ScreenCaptureTest::reportsFailures_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<Error>("expected");
    // Serves as both the injected and the expected error, so a changed domain, code or message on
    // the way through fails the row.
    const Error platform{QString::fromLatin1(ScreenCaptureSource::errorDomain), -1,
                         QStringLiteral("Screen capture is not available in this session")};
    QTest::newRow("listing fails: unchanged") << "listing" << platform;
    QTest::newRow("no display") << "no display"
                                << Error{QStringLiteral("CompanionScreenCapture"), -1,
                                         QStringLiteral("No display available for capture")};
    QTest::newRow("screenshot fails: unchanged") << "screenshot" << platform;
    // Code -2 means displays were listed but none gave a picture, as opposed to -1 for an empty
    // list.
    const Error nothingCaptured{QStringLiteral("CompanionScreenCapture"), -2,
                                QStringLiteral("Failed to capture any screen")};
    QTest::newRow("encoding yields nothing") << "encoding" << nothingCaptured;
    QTest::newRow("display without area") << "empty display" << nothingCaptured;
}

void ScreenCaptureTest::reportsFailures() {
    QFETCH(QString, failure);
    QFETCH(Error, expected);
    // Starts from a setup that would succeed; the branches below then spoil one thing each, with
    // "encoding" handled by the final else.
    m_source.setContent({{shareable(leftDisplay)}, {}});
    m_screens.screenList = {screen(leftDisplay)};
    if (failure == QLatin1String("listing"))
        m_source.setContentError(expected);
    else if (failure == QLatin1String("no display"))
        m_source.setContent({});
    else if (failure == QLatin1String("screenshot"))
        m_source.setCaptureError(leftDisplay.identifier, expected);
    else if (failure == QLatin1String("empty display"))
        m_source.setContent({{ShareableDisplay{leftDisplay.identifier, QRectF(), 0, 0}}, {}});
    else
        m_source.setCapturesNullImage(leftDisplay.identifier);

    const auto result = capture();
    QVERIFY(!result.hasValue());
    QCOMPARE(result.error(), expected);
}

QTEST_GUILESS_MAIN(ScreenCaptureTest)
#include "tst_screencapture.moc"
