// Captures the real screen of the headless desktop: windows of another process appear, ours never do
// (while staying on screen), the wallpaper shows beneath, and the window list and the frontmost
// application agree with the real windows.
#include "AwaitTask.h"
#include "DesktopTools.h"
#include "FixtureProcess.h"
#include "OverlayDesktop.h"
#include "SolidColorWindow.h"
#include "TestSupport.h"

#include "engine/ScreenCapture.h"
#include "platform/qt/QtDesktopGeometry.h"
#include "platform/qt/QtScreenProvider.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11ScreenCaptureSource.h"
#include "shared/BuildConfig.h"

#include <QApplication>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace {

// The three colours lie far apart, so a check that allows some difference cannot take one for
// another. The closest two, green and blue, still differ by 106 in the green channel and 140 in
// the blue.
const QColor fixtureGreen(0x22, 0xaa, 0x44);
const QColor ownMagenta(0xe0, 0x10, 0xc0);
const QColor wallpaperBlue(0x20, 0x40, 0xd0);

QString describe(QColor color) {
    return color.name();
}

// Sets the root's wallpaper properties to a pixmap of one colour while it lives.
class Wallpaper {
public:
    // Fills a small pixmap and publishes its id in the root window's `_XROOTPMAP_ID` property. The
    // root window itself is not painted, so only clients that look up the property learn of the
    // wallpaper.
    explicit Wallpaper(QColor color) {
        xcb_connection_t* c = m_connection.connection();
        const xcb_screen_t* screen = m_connection.screen();
        m_pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, screen->root_depth, m_pixmap, screen->root, 64, 64);
        const xcb_gcontext_t gc = xcb_generate_id(c);
        // rgb() gives 0xAARRGGBB and the mask drops the alpha: wallpaperBlue, 0xff2040d0, becomes
        // the pixel value 0x2040d0. Using it directly as a pixel value relies on a root visual
        // with eight bits each of red, green and blue in that order.
        const quint32 foreground = color.rgb() & 0xffffff;
        xcb_create_gc(c, gc, m_pixmap, XCB_GC_FOREGROUND, &foreground);
        const xcb_rectangle_t whole{0, 0, 64, 64};
        xcb_poly_fill_rectangle(c, m_pixmap, gc, 1, &whole);
        xcb_free_gc(c, gc);
        // Format 32 with one item: the property's value is the pixmap's id, not its pixels. The
        // pixmap therefore has to exist for as long as the property names it.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, m_connection.atom("_XROOTPMAP_ID"),
                            XCB_ATOM_PIXMAP, 32, 1, &m_pixmap);
        // Waits for the server before the constructor returns. The capture source reads through a
        // different connection, and without this round trip it could look before the property is
        // set.
        xcb_aux_sync();
    }
    // Undoes the constructor in reverse: the property goes first and the pixmap after it, so that
    // no client is pointed at a pixmap already freed. The members outlive this body, so the
    // connection is still there for these requests.
    ~Wallpaper() {
        xcb_delete_property(m_connection.connection(), m_connection.root(),
                            m_connection.atom("_XROOTPMAP_ID"));
        xcb_free_pixmap(m_connection.connection(), m_pixmap);
        xcb_aux_sync();
    }

private:
    // Asks for the input focus only to wait for the reply. The server handles one connection's
    // requests in order, so once this reply is here, everything sent before it has been carried
    // out.
    void xcb_aux_sync() {
        XcbReply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(
            m_connection.connection(), xcb_get_input_focus(m_connection.connection()), nullptr));
    }
    // A connection of its own, apart from the test's. The pixmap belongs to it on the server and
    // would vanish with it, so it is kept as a member for the object's whole life.
    X11Connection m_connection;
    xcb_pixmap_t m_pixmap = 0;
};

} // namespace

// The cases share one connection and, where they build none of their own, one capture source. What
// that source keeps from an earlier case is thus still there in the next, as in a long-running
// application.
class ScreenCaptureDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void listsDisplaysAndWindowOwners();
    void ownWindowsNeverAppear_data();
    void ownWindowsNeverAppear();
    void capturesAtRequestedPixelSize_data();
    void capturesAtRequestedPixelSize();
    void rootColorShowsBeneathOwnWindows();
    void followsChangesBetweenCaptures_data();
    void followsChangesBetweenCaptures();
    void ourOverlayNeverAppearsWhereItDraws();
    void sourceGoneBeforeItsCaptureEnds();

private:
    QList<quint32> ownWindowsOf(const ShareableContent& content) const;
    // Shared with the source and with the further sources some cases build, so it stays open even
    // while one of those is destroyed.
    std::shared_ptr<X11Connection> m_connection;
    // Built in initTestCase. Qt Test runs no other case if that one fails, so the cases use it
    // without a null check.
    std::unique_ptr<X11ScreenCaptureSource> m_source;
    QtScreenProvider m_screens;
};

void ScreenCaptureDesktopTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    m_connection = std::make_shared<X11Connection>();
    QVERIFY(m_connection->isConnected());
    m_source = std::make_unique<X11ScreenCaptureSource>(m_connection,
                                                        QString::fromLatin1(BuildConfig::bundleIdentifier));
    QVERIFY(m_source->preflightAccess());
}

// Puts a window of ours over one of another process, lists the content once, then finds both by
// window identifier and compares their order, owners and frame with what is known of the real
// windows.
void ScreenCaptureDesktopTest::listsDisplaysAndWindowOwners() {
    FixtureProcess fixture(QStringLiteral("capture-window"), QStringLiteral("glimmerbay-capture-window"),
                           {QStringLiteral("--rect"), QStringLiteral("200,200,400,300")});
    QVERIFY2(fixture.waitUntilReady(), qPrintable(fixture.errorText()));
    SolidColorWindow own(ownMagenta);
    own.setGeometry(300, 300, 200, 150);
    own.show();
    QVERIFY(QTest::qWaitForWindowExposed(&own));
    own.raise();
    own.activateWindow();

    const auto content = TestSupport::awaitTask(m_source->shareableContent());
    QVERIFY(content.hasValue());
    // The equal count and the contains check below work together: the count rules out an extra
    // display, the loop a missing or wrongly described one.
    QCOMPARE(content->displays.size(), QGuiApplication::screens().size());
    for (const QScreen* screen : QGuiApplication::screens()) {
        const ShareableDisplay expected{QtDesktopGeometry::displayIdentifier(screen),
                                        QtDesktopGeometry::topLeftFromQt(QRectF(screen->geometry())),
                                        screen->geometry().width(), screen->geometry().height()};
        QVERIFY(content->displays.contains(expected));
    }

    // Gives the position in the list, or -1 when the window is not listed. Both results are
    // checked for -1 before they are compared, since a missing window of ours would otherwise pass
    // as being in front: -1 is less than any index.
    const auto indexOf = [&](quint32 windowIdentifier) {
        for (int index = 0; index < content->windows.size(); ++index) {
            if (content->windows[index].windowIdentifier == windowIdentifier)
                return index;
        }
        return -1;
    };
    const int fixtureIndex = indexOf(fixture.windowIdentifier());
    // windowHandle() is null until the widget has a native window, so this comes after show(). The
    // identifier is that of the client window, not of the frame the window manager puts around it.
    const int ownIndex = indexOf(static_cast<quint32>(own.windowHandle()->winId()));
    QVERIFY(fixtureIndex >= 0);
    QVERIFY(ownIndex >= 0);
    QVERIFY2(ownIndex < fixtureIndex, "front to back: ours was raised last");

    const ShareableWindow& other = content->windows[fixtureIndex];
    QVERIFY(other.owningApplication.has_value());
    QCOMPARE(other.owningApplication->processIdentifier, fixture.processIdentifier());
    QCOMPARE(other.owningApplication->applicationIdentifier, QStringLiteral("CaptureWindowFixture"));
    // The frame holds the client area and the window manager's decorations around it.
    QVERIFY2(other.frame.contains(QRectF(200, 200, 400, 300)), qPrintable(QDebug::toString(other.frame)));
    // A frame equal to the bare client area would pass the check above. Being higher than the 300
    // asked for shows that the decorations are counted too.
    QVERIFY(other.frame.height() > 300);

    const ShareableWindow& ours = content->windows[ownIndex];
    QVERIFY(ours.owningApplication.has_value());
    QCOMPARE(ours.owningApplication->processIdentifier, QCoreApplication::applicationPid());
    QCOMPARE(ours.owningApplication->applicationIdentifier,
             QString::fromLatin1(BuildConfig::bundleIdentifier));
}

void ScreenCaptureDesktopTest::ownWindowsNeverAppear_data() {
    QTest::addColumn<bool>("bypassesWindowManager");
    QTest::addColumn<bool>("withWallpaper");
    QTest::addColumn<QRect>("ownGeometry");
    const QRect halfOverFixture(500, 300, 300, 200);
    QTest::newRow("managed window") << false << false << halfOverFixture;
    QTest::newRow("managed window, wallpaper") << false << true << halfOverFixture;
    QTest::newRow("window-manager bypass, wallpaper") << true << true << halfOverFixture;
    // Like the overlay: nothing of the screen can be read as shown.
    QTest::newRow("window-manager bypass covering the screen, wallpaper")
        << true << true << QRect(0, 0, 1920, 1080);
}

// Proves first, from the real screen, that our window is painted, then captures and looks at two
// points beneath it. Without the first step a capture taken before our window was drawn would pass
// for the wrong reason.
void ScreenCaptureDesktopTest::ownWindowsNeverAppear() {
    QFETCH(bool, bypassesWindowManager);
    QFETCH(bool, withWallpaper);
    QFETCH(QRect, ownGeometry);
    // Declared before the windows so that it is destroyed after them: the wallpaper stays in place
    // for as long as anything of this case is on screen.
    std::unique_ptr<Wallpaper> wallpaper;
    if (withWallpaper)
        wallpaper = std::make_unique<Wallpaper>(wallpaperBlue);

    FixtureProcess fixture(QStringLiteral("capture-window"), QStringLiteral("glimmerbay-capture-window"),
                           {QStringLiteral("--color"), fixtureGreen.name(), QStringLiteral("--rect"),
                            QStringLiteral("200,200,400,300")});
    QVERIFY2(fixture.waitUntilReady(), qPrintable(fixture.errorText()));

    // Ours over the fixture and over the bare background.
    SolidColorWindow own(ownMagenta, bypassesWindowManager
                                         ? Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint
                                         : Qt::WindowFlags());
    own.setGeometry(ownGeometry);
    own.show();
    QVERIFY(QTest::qWaitForWindowExposed(&own));
    own.raise();
    // Both points lie inside ours in every row. The fixture's client area ends at x 599 and ours
    // begins at x 500 or further left, so x 550 has the fixture beneath it and x 750 only the
    // background.
    const QPoint overFixture(550, 350);
    const QPoint overBackground(750, 450);
    QTRY_VERIFY_WITH_TIMEOUT(
        colorsAreClose(QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixelColor(overFixture),
                       ownMagenta),
        5000);

    ScreenCapture capture(*m_source, m_screens, QString::fromLatin1(BuildConfig::bundleIdentifier));
    auto result = TestSupport::awaitTask(capture.captureScreens(true));
    // The conditional keeps error() from being asked for when the result holds a value.
    QVERIFY2(result.hasValue(), result.hasValue() ? "" : qPrintable(result.error().debugDescription()));
    QCOMPARE(result->size(), 1);
    const CompanionScreenCapture& screenshot = result->first();
    const QImage image = QImage::fromData(screenshot.imageData, "JPEG");
    // Data that cannot be decoded gives a null image of size 0 by 0, which fails here, before its
    // pixels are read. JPEG also alters colours slightly, which is why the checks below ask for
    // close colours and not equal ones.
    QCOMPARE(image.size(), QSize(screenshot.screenshotWidthInPixels, screenshot.screenshotHeightInPixels));
    image.save(TestSupport::artifactsFolder() +
               QStringLiteral("/capture-own-windows-%1.png")
                   .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').remove(u',')));

    // Finds the screenshot's pixel for a point on the screen. The frame's y grows upwards and the
    // image's downwards, so y is measured from the frame's top edge. With a 1920 by 1080 frame at
    // the origin and an image of 1024 by 576, Qt's (550, 350) has global y 730 and lands on x 293,
    // y (1080 - 730) * 576 / 1080 = 186.
    const auto pixelAt = [&](QPoint qtPoint) {
        const QRectF frame = screenshot.displayFrame;
        const QPointF global = QtDesktopGeometry::globalFromQt(QPointF(qtPoint));
        const int x = int((global.x() - frame.x()) * image.width() / frame.width());
        const int y = int((frame.y() + frame.height() - global.y()) * image.height() / frame.height());
        return image.pixelColor(x, y);
    };
    QVERIFY2(colorsAreClose(pixelAt(overFixture), fixtureGreen), qPrintable(describe(pixelAt(overFixture))));
    // In a negated check a wide tolerance is the stricter one: shades near magenta fail as well.
    // Without a wallpaper the background's colour is not known here, so the absence of ours is all
    // that can be asked.
    QVERIFY2(!colorsAreClose(pixelAt(overBackground), ownMagenta, 60),
             qPrintable(describe(pixelAt(overBackground))));
    if (withWallpaper)
        QVERIFY2(colorsAreClose(pixelAt(overBackground), wallpaperBlue),
                 qPrintable(describe(pixelAt(overBackground))));

    // Still on screen afterwards, never hidden.
    QVERIFY(own.isVisible());
    QVERIFY(own.windowHandle()->isExposed());
    // isVisible() and isExposed() give Qt's view of the window; this asks the screen itself
    // whether it is still painted there.
    QVERIFY(colorsAreClose(QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixelColor(overFixture),
                           ownMagenta));
}

void ScreenCaptureDesktopTest::capturesAtRequestedPixelSize_data() {
    QTest::addColumn<QSize>("pixelSize");
    // Whether a fresh source made its memory ready ahead, as when the chat panel opens.
    QTest::addColumn<bool>("preparedAhead");
    QTest::newRow("screenshot") << QSize(1024, 576) << false;
    // Neither this size nor 256 by 160 has the screen's 16:9 shape. The image must still have
    // exactly the requested size: from 1920 by 1080 to 320 by 240 is a factor of 6 across but 4.5
    // down.
    QTest::newRow("permission test capture") << QSize(320, 240) << false;
    QTest::newRow("settle thumbnail") << QSize(256, 160) << false;
    QTest::newRow("full resolution") << QSize(1920, 1080) << false;
    QTest::newRow("screenshot, memory made ready ahead") << QSize(1024, 576) << true;
    QTest::newRow("full resolution, memory made ready ahead") << QSize(1920, 1080) << true;
}

// Captures a screen filled by the fixture at the row's size, either from the shared source or from
// a fresh one prepared beforehand, and checks the size and one pixel.
void ScreenCaptureDesktopTest::capturesAtRequestedPixelSize() {
    QFETCH(QSize, pixelSize);
    QFETCH(bool, preparedAhead);
    FixtureProcess fixture(QStringLiteral("capture-window"), QStringLiteral("glimmerbay-capture-window"),
                           {QStringLiteral("--color"), fixtureGreen.name(), QStringLiteral("--rect"),
                            QStringLiteral("0,0,1920,1080")});
    QVERIFY2(fixture.waitUntilReady(), qPrintable(fixture.errorText()));
    // Where none of ours is left out the capture is the screen as shown, which a compositor updates a
    // moment after the window drew.
    QTRY_VERIFY_WITH_TIMEOUT(
        colorsAreClose(QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixelColor(960, 810),
                       fixtureGreen),
        5000);
    // Filled only in the rows that prepare ahead. It lives to the end of the case because the
    // reference below may refer to it.
    std::optional<X11ScreenCaptureSource> prepared;
    if (preparedAhead) {
        prepared.emplace(m_connection, QString::fromLatin1(BuildConfig::bundleIdentifier));
        prepared->prepareForCapture();
    }
    X11ScreenCaptureSource& source = prepared ? *prepared : *m_source;
    const auto content = TestSupport::awaitTask(source.shareableContent());
    QVERIFY(content.hasValue());
    QVERIFY(!content->displays.isEmpty());

    // The list of windows to leave out is empty, since this case shows no window of ours.
    const auto image =
        TestSupport::awaitTask(source.captureDisplay(content->displays.first(), {}, pixelSize));
    QVERIFY(image.hasValue());
    QCOMPARE(image->size(), pixelSize);
    // The window fills the screen below its title bar, so the lower middle is the fixture's colour.
    const QColor seen = image->pixelColor(pixelSize.width() / 2, pixelSize.height() * 3 / 4);
    // The pixel is the same spot of the screen at every size: halfway across and three quarters
    // down is (960, 810) on the screen, the point awaited above, and (128, 120) in the 256 by 160
    // image.
    QVERIFY2(colorsAreClose(seen, fixtureGreen), qPrintable(describe(seen)));
}

void ScreenCaptureDesktopTest::rootColorShowsBeneathOwnWindows() {
    // No wallpaper pixmap, only the root's own colour; a compositor may paint its own colour instead, so
    // the screen itself says what the background looks like.
    const QColor rootRed(0xc0, 0x30, 0x20);
    Desktop::run(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), rootRed.name()});
    // A scope guard, because a failing check returns from the function at once; the root's colour
    // is put back on that path too.
    const auto restore =
        qScopeGuard([] { Desktop::run(QStringLiteral("xsetroot"), {QStringLiteral("-def")}); });
    // This point stays uncovered throughout, while the next one lies inside our window, which
    // spans x 1400 to 1699 and y 600 to 849.
    const QPoint bare(150, 900);
    const QPoint underOwn(1500, 700);
    // Assigned inside the retried condition below, so it ends up holding the first colour seen
    // that is not black. Both points of the capture are later compared with it, not with rootRed.
    QColor onScreen;
    QTRY_VERIFY_WITH_TIMEOUT(
        (onScreen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixelColor(bare)) != Qt::black,
        5000);

    SolidColorWindow own(ownMagenta);
    own.setGeometry(1400, 600, 300, 250);
    own.show();
    QVERIFY(QTest::qWaitForWindowExposed(&own));
    own.raise();
    QTRY_VERIFY_WITH_TIMEOUT(
        colorsAreClose(QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixelColor(underOwn),
                       ownMagenta),
        5000);

    ScreenCapture capture(*m_source, m_screens, QString::fromLatin1(BuildConfig::bundleIdentifier));
    auto result = TestSupport::awaitTask(capture.captureScreens(true));
    QVERIFY(result.hasValue());
    const QImage image = QImage::fromData(result->first().imageData, "JPEG");
    // Scales straight from Qt's coordinates, with no turning of y, and takes the screen to be 1920
    // by 1080 at the origin. In an image of 1024 by 576, (1500, 700) becomes (800, 373).
    const auto pixelAt = [&](QPoint qtPoint) {
        return image.pixelColor(qtPoint.x() * image.width() / 1920, qtPoint.y() * image.height() / 1080);
    };
    QVERIFY2(colorsAreClose(pixelAt(bare), onScreen), qPrintable(describe(pixelAt(bare))));
    QVERIFY2(colorsAreClose(pixelAt(underOwn), onScreen), qPrintable(describe(pixelAt(underOwn))));
}

// Picks our windows by process identifier, in the order of the list. A window without a known
// owner is not counted as ours, so it is not left out of a capture; with no window of ours the
// result is empty.
QList<quint32> ScreenCaptureDesktopTest::ownWindowsOf(const ShareableContent& content) const {
    QList<quint32> own;
    for (const ShareableWindow& window : content.windows) {
        if (window.owningApplication &&
            window.owningApplication->processIdentifier == QCoreApplication::applicationPid())
            own.append(window.windowIdentifier);
    }
    return own;
}

enum class Change { otherWindowMovedAway, ownWindowMoved, ownWindowShownAfterListing };
// Lets the enum travel through the data table, whose cells are stored by meta type.
Q_DECLARE_METATYPE(Change)

void ScreenCaptureDesktopTest::followsChangesBetweenCaptures_data() {
    QTest::addColumn<Change>("change");
    QTest::newRow("the window beneath ours moved away") << Change::otherWindowMovedAway;
    QTest::newRow("our window moved") << Change::ownWindowMoved;
    QTest::newRow("our window shown after the content was listed") << Change::ownWindowShownAfterListing;
}

// What is known of the windows is kept between captures; whatever changes in between shows in the next.
void ScreenCaptureDesktopTest::followsChangesBetweenCaptures() {
    QFETCH(Change, change);
    FixtureProcess fixture(QStringLiteral("capture-window"), QStringLiteral("glimmerbay-capture-window"),
                           {QStringLiteral("--color"), fixtureGreen.name(), QStringLiteral("--rect"),
                            QStringLiteral("520,340,200,150")});
    QVERIFY2(fixture.waitUntilReady(), qPrintable(fixture.errorText()));
    SolidColorWindow own(ownMagenta);
    // Covers the fixture's client area, x 520 to 719 and y 340 to 489, completely. The fixture's
    // green at beneathOwn can then come only from a capture that leaves ours out, not from the
    // screen as shown.
    own.setGeometry(500, 300, 300, 250);
    own.show();
    QVERIFY(QTest::qWaitForWindowExposed(&own));
    own.raise();
    const auto onScreen = [](QPoint point) {
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixelColor(point);
    };
    const QPoint beneathOwn(620, 440);
    QTRY_VERIFY_WITH_TIMEOUT(colorsAreClose(onScreen(beneathOwn), ownMagenta), 5000);

    // At the screen's own size a point on the screen is also the pixel in the image, so the checks
    // below need no conversion.
    const QSize fullSize = QGuiApplication::primaryScreen()->geometry().size();
    // Lists the content anew on each call and leaves out our windows found in that listing, unless
    // the caller hands in a list. A failed listing or capture gives a null image.
    const auto captureWithoutOwn = [&](const QList<quint32>* excluded = nullptr) -> QImage {
        const auto content = TestSupport::awaitTask(m_source->shareableContent());
        if (!content || content->displays.isEmpty())
            return {};
        const auto image = TestSupport::awaitTask(m_source->captureDisplay(
            content->displays.first(), excluded ? *excluded : ownWindowsOf(*content), fullSize));
        return image ? *image : QImage();
    };
    // Besides checking the starting state, this capture gives the source something to remember.
    // The change made next then tests that stale knowledge is not used again.
    const QImage before = captureWithoutOwn();
    QVERIFY(!before.isNull());
    QVERIFY2(colorsAreClose(before.pixelColor(beneathOwn), fixtureGreen),
             qPrintable(describe(before.pixelColor(beneathOwn))));

    QImage after;
    std::unique_ptr<SolidColorWindow> second;
    // Lies inside each window once it has been placed there: the fixture moved to (1200, 700)
    // reaches x 1399 and y 849, and ours at (1150, 650) reaches x 1449 and y 899.
    const QPoint elsewhere(1300, 800);
    switch (change) {
    case Change::otherWindowMovedAway:
        Desktop::run(QStringLiteral("xdotool"),
                     {QStringLiteral("windowmove"), QString::number(fixture.windowIdentifier()),
                      QStringLiteral("1200"), QStringLiteral("700")});
        QTRY_VERIFY_WITH_TIMEOUT(colorsAreClose(onScreen(elsewhere), fixtureGreen), 5000);
        after = captureWithoutOwn();
        QVERIFY2(colorsAreClose(after.pixelColor(elsewhere), fixtureGreen),
                 qPrintable(describe(after.pixelColor(elsewhere))));
        // The fixture is gone from under our window, so its colour here would be a leftover of the
        // earlier capture.
        QVERIFY2(!colorsAreClose(after.pixelColor(beneathOwn), fixtureGreen, 60),
                 qPrintable(describe(after.pixelColor(beneathOwn))));
        break;
    // Only our window moves, which uncovers the fixture. That ours is missing at its new place as
    // well is left to the loop after the switch.
    case Change::ownWindowMoved:
        own.move(1150, 650);
        QTRY_VERIFY_WITH_TIMEOUT(colorsAreClose(onScreen(elsewhere), ownMagenta), 5000);
        after = captureWithoutOwn();
        QVERIFY2(colorsAreClose(after.pixelColor(beneathOwn), fixtureGreen),
                 qPrintable(describe(after.pixelColor(beneathOwn))));
        break;
    case Change::ownWindowShownAfterListing: {
        const auto content = TestSupport::awaitTask(m_source->shareableContent());
        QVERIFY(content.hasValue());
        // Taken before the second window exists, so it cannot name it. The capture below is given
        // this outdated list, and the second window must be absent all the same.
        const QList<quint32> excluded = ownWindowsOf(*content);
        second = std::make_unique<SolidColorWindow>(ownMagenta);
        second->setGeometry(1150, 650, 300, 250);
        second->show();
        QVERIFY(QTest::qWaitForWindowExposed(second.get()));
        QTRY_VERIFY_WITH_TIMEOUT(colorsAreClose(onScreen(elsewhere), ownMagenta), 5000);
        const auto image =
            TestSupport::awaitTask(m_source->captureDisplay(content->displays.first(), excluded, fullSize));
        QVERIFY(image.hasValue());
        after = *image;
        break;
    }
    }
    QVERIFY(!after.isNull());
    // Holds for every change: ours shows neither where it was at first nor where something was
    // moved or opened.
    for (const QPoint point : {beneathOwn, elsewhere})
        QVERIFY2(!colorsAreClose(after.pixelColor(point), ownMagenta, 60),
                 qPrintable(describe(after.pixelColor(point))));
}

// The real overlay as a question has it, over another application: nothing of the cursor or its glow
// shows in a capture, neither where it is now nor where the compositor may still be showing it.
void ScreenCaptureDesktopTest::ourOverlayNeverAppearsWhereItDraws() {
    FixtureProcess fixture(QStringLiteral("capture-window"), QStringLiteral("glimmerbay-capture-window"),
                           {QStringLiteral("--color"), fixtureGreen.name(), QStringLiteral("--rect"),
                            QStringLiteral("200,200,1200,700")});
    QVERIFY2(fixture.waitUntilReady(), qPrintable(fixture.errorText()));
    // Declared before the source, which is given a pointer to its window system, and therefore
    // destroyed after it.
    DesktopOverlayFixture overlay;
    X11ScreenCaptureSource source(m_connection, QString::fromLatin1(BuildConfig::bundleIdentifier),
                                  &overlay.realWindowSystem);
    ScreenCapture capture(source, m_screens, QString::fromLatin1(BuildConfig::bundleIdentifier));
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize fullSize = screen->geometry().size();
    const auto captureNow = [&]() -> QImage {
        const auto content = TestSupport::awaitTask(source.shareableContent());
        if (!content || content->displays.isEmpty())
            return {};
        const auto image = TestSupport::awaitTask(
            source.captureDisplay(content->displays.first(), ownWindowsOf(*content), fullSize));
        return image ? *image : QImage();
    };
    // Wants only the number of yellow pixels; the centre that the helper works out is dropped.
    const auto yellowIn = [](const QImage& image) {
        int count = 0;
        OverlayDesktop::yellowCentroid(image, image.rect(), &count);
        return count;
    };

    // This point and the later target at (1100, 400) are both inside the fixture's x 200 to 1399
    // and y 200 to 899, so what lies behind the overlay there should be plain green.
    OverlayDesktop::moveMouse(QPoint(600, 500));
    overlay.manager->setCursorWispAlwaysVisible(true);
    overlay.advanceFrames(60);
    // Yellow must be on the real screen first; otherwise finding none in the capture would prove
    // nothing.
    QTRY_VERIFY_WITH_TIMEOUT(yellowIn(OverlayDesktop::grab(screen)) > 20, 5000);
    const QImage resting = captureNow();
    QVERIFY(!resting.isNull());
    resting.save(TestSupport::artifactsFolder() + QStringLiteral("/capture-with-overlay-resting.png"));
    QCOMPARE(yellowIn(resting), 0);
    // Where the cursor is drawn the application's window is seen.
    const QPoint cursor = overlay.viewOn(0).presentedCursorPosition().toPoint();
    QVERIFY2(colorsAreClose(resting.pixelColor(cursor), fixtureGreen),
             qPrintable(describe(resting.pixelColor(cursor))));

    // Pointing at something with a bubble, captured the moment it is drawn and a moment after.
    overlay.access().setActiveGuidedTaskGoal(QStringLiteral("Save the file"));
    overlay.pointAt(QPointF(1100, 400), screen, QStringLiteral("Click the green area"));
    // Captures at frames 0, 20, 40, 60, 80 and 100, so the cursor is met at several stages of its
    // way. Events are processed after each step so that Qt can carry out the drawing it asked for.
    for (int frame = 0; frame < 120; ++frame) {
        overlay.advanceFrames(1);
        QCoreApplication::processEvents();
        if (frame % 20 == 0) {
            const QImage during = captureNow();
            QVERIFY(!during.isNull());
            QVERIFY2(yellowIn(during) == 0, qPrintable(QStringLiteral("frame %1").arg(frame)));
        }
    }
    // Asks for ten times the yellow of the resting check before the last capture, again to be sure
    // that there is something on screen to leave out.
    QTRY_VERIFY_WITH_TIMEOUT(yellowIn(OverlayDesktop::grab(screen)) > 200, 5000);
    const QImage pointing = captureNow();
    pointing.save(TestSupport::artifactsFolder() + QStringLiteral("/capture-with-overlay-pointing.png"));
    QCOMPARE(yellowIn(pointing), 0);
    // Counting yellow says nothing of parts of the bubble in other colours, so a point at the
    // bubble's position is checked for the fixture's green.
    const QPoint bubble =
        overlay.viewOn(0).bubblePosition(overlay.viewOn(0).navigationBubbleSize()).toPoint();
    QVERIFY2(colorsAreClose(pointing.pixelColor(bubble), fixtureGreen),
             qPrintable(describe(pointing.pixelColor(bubble))));
    overlay.manager->setCursorWispAlwaysVisible(false);
}

// The application quitting while a capture runs: the capture ends after the source it came from.
void ScreenCaptureDesktopTest::sourceGoneBeforeItsCaptureEnds() {
    // A source of its own, since it is destroyed midway and the shared one must stay.
    auto source = std::make_unique<X11ScreenCaptureSource>(
        m_connection, QString::fromLatin1(BuildConfig::bundleIdentifier));
    const auto content = TestSupport::awaitTask(source->shareableContent());
    QVERIFY(content.hasValue());
    QVERIFY(!content->displays.isEmpty());
    // The task is kept and not awaited. A QCoro task starts running when it is called, so the
    // capture may be under way when the source is destroyed.
    QCoro::Task<Result<QImage>> capture =
        source->captureDisplay(content->displays.first(), {}, QSize(640, 360));
    source.reset();
    // Waits in the event loop until the task has finished. Whether it ends with an image or an
    // error is left open; it must only end, without needing the destroyed source.
    QTRY_VERIFY_WITH_TIMEOUT(capture.isReady(), 5000);
}

// The application object comes first, so the test object with its screen provider is created after
// it and destroyed before it.
int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    ScreenCaptureDesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screencapture.moc"
