// The overlay covers the whole display, yet a resting cursor and its bubble cover a few hundred pixels
// of it: once the drawing is still, the buffer's blank memory goes back to the system, what shows on
// screen stays the same, and the cursor draws as before when it flies on. Kept hidden for the next
// question, the window has that memory touched again as the user opens the panel.
#include "OverlayDesktop.h"

#include <QApplication>
#include <QFile>

namespace {

// Shared memory this process has resident (the windows' buffers shared with the X server).
qint64 sharedResidentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("RssShmem:"))
            return line.mid(9).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The window's buffer: four bytes per device pixel.
qint64 windowBufferKilobytes(const QWidget& window) {
    const qreal scale = window.devicePixelRatioF();
    return qint64(window.width()) * window.height() * 4 * qRound(scale * scale) / 1024;
}

} // namespace

class OverlayMemoryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { GLIMMERBAY_REQUIRE_DESKTOP(); }
    void restingCursorGivesBackBlankMemoryAndKeepsItsDrawing();
    void hiddenOverlayTouchesItsMemoryAgainBeforeTheNextQuestion();
};

void OverlayMemoryTest::restingCursorGivesBackBlankMemoryAndKeepsItsDrawing() {
    QScreen* screen = QGuiApplication::primaryScreen();
    BackdropWindow backdrop(screen->geometry());
    backdrop.show();
    QVERIFY(QTest::qWaitForWindowExposed(&backdrop));

    DesktopOverlayFixture fixture;
    fixture.access().setIsGuidanceInKorean(false);
    OverlayDesktop::moveMouse(QPoint(700, 500));
    fixture.manager->setCursorWispAlwaysVisible(true);
    OverlayWindow* window = fixture.overlay->overlayWindows().first();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    BlueCursorView& view = fixture.viewOn(0);
    fixture.clock.advanceSeconds(1);

    const QPointF exportButton =
        QRectF(backdrop.buttonRect(2)).translated(screen->geometry().topLeft()).center();
    fixture.pointAt(exportButton, screen, QStringLiteral("Click Export to save a copy"));
    fixture.access().setActiveGuidedTaskGoal(QStringLiteral("Export the note"));
    fixture.clock.advanceSeconds(2);
    QCOMPARE(view.wispNavigationMode(), WispNavigationMode::pointingAtTarget);
    OverlayDesktop::letTheScreenCatchUp(300);
    // The cursor and its bubble, with room for their glow.
    const auto drawnNow = [&view] {
        const QSizeF size = view.navigationBubbleSize();
        const QRectF bubble(view.bubblePosition(size) - QPointF(size.width(), size.height()) / 2, size);
        const QRectF cursor(view.cursorPosition() - QPointF(30, 30), QSizeF(60, 60));
        return bubble.united(cursor).toAlignedRect().adjusted(-24, -24, 24, 24);
    };
    const QRect drawn = drawnNow();
    // The screen's image is in device pixels.
    const qreal scale = screen->devicePixelRatio();
    const QRect drawnPixels(drawn.topLeft() * scale, drawn.size() * scale);
    QVERIFY(!drawn.isEmpty());
    const QImage shownBefore = OverlayDesktop::grab(screen).copy(drawnPixels);
    QVERIFY(OverlayDesktop::yellowCentroid(shownBefore, shownBefore.rect()));
    const qint64 sharedBefore = sharedResidentKilobytes();

    // Still for longer than the overlay waits before giving memory back.
    QTest::qWait(1500);
    OverlayDesktop::letTheScreenCatchUp();
    const qint64 sharedAfter = sharedResidentKilobytes();
    const qint64 bufferKilobytes = windowBufferKilobytes(*window);
    QVERIFY2(sharedBefore - sharedAfter >= bufferKilobytes * 3 / 4,
             qPrintable(QStringLiteral("shared memory %1 kB before, %2 kB after; the buffer is %3 kB")
                            .arg(sharedBefore)
                            .arg(sharedAfter)
                            .arg(bufferKilobytes)));
    const QImage shownAfter = OverlayDesktop::grab(screen).copy(drawnPixels);
    if (shownAfter != shownBefore) {
        OverlayDesktop::saveArtifacts(shownBefore, QStringLiteral("overlay-memory-before"),
                                      shownBefore.rect());
        OverlayDesktop::saveArtifacts(shownAfter, QStringLiteral("overlay-memory-after"), shownAfter.rect());
    }
    QVERIFY(shownAfter == shownBefore);

    // Flying on, the cursor and its bubble draw where the memory went back, and leave nothing behind.
    const QPointF elsewhere(screen->geometry().left() + 1300, screen->geometry().top() + 760);
    fixture.pointAt(elsewhere, screen, QStringLiteral("Click here next"));
    fixture.clock.advanceSeconds(2);
    QCOMPARE(view.wispNavigationMode(), WispNavigationMode::pointingAtTarget);
    OverlayDesktop::letTheScreenCatchUp(300);
    const QImage image = OverlayDesktop::grab(screen);
    const QSizeF size = view.navigationBubbleSize();
    const QPointF centre = view.bubblePosition(size);
    OverlayDesktop::saveArtifacts(
        image, QStringLiteral("overlay-memory-flown-on"),
        QRect(((view.cursorPosition() - QPointF(60, 60)) * scale).toPoint(), QSize(600, 150) * scale));
    QVERIFY(OverlayDesktop::isSolidBrandYellow(image.pixel((view.cursorPosition() * scale).toPoint())));
    QVERIFY(OverlayDesktop::isSolidBrandYellow(
        image.pixel(((centre - QPointF(size.width() / 2 - 4, 0)) * scale).toPoint())));
    QVERIFY(!OverlayDesktop::yellowCentroid(image, drawnPixels));
}

void OverlayMemoryTest::hiddenOverlayTouchesItsMemoryAgainBeforeTheNextQuestion() {
    DesktopOverlayFixture fixture;
    OverlayDesktop::moveMouse(QPoint(700, 500));
    fixture.manager->setCursorWispAlwaysVisible(true);
    OverlayWindow* window = fixture.overlay->overlayWindows().first();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    fixture.clock.advanceSeconds(1);
    OverlayDesktop::letTheScreenCatchUp(300);
    const qint64 bufferKilobytes = windowBufferKilobytes(*window);
    QTest::qWait(1500);
    QVERIFY(window->hasGivenBackMemory());

    // Hidden, it waits as the spare the next question shows; opening the panel prepares it.
    fixture.manager->setCursorWispAlwaysVisible(false);
    QVERIFY(fixture.overlay->overlayWindows().isEmpty());
    const qint64 sharedHidden = sharedResidentKilobytes();
    fixture.overlay->prepareOverlay({window->screen()});
    fixture.clock.advanceSeconds(0.5);
    const qint64 sharedPrepared = sharedResidentKilobytes();
    QVERIFY2(sharedPrepared - sharedHidden >= bufferKilobytes * 3 / 4,
             qPrintable(QStringLiteral("shared memory %1 kB hidden, %2 kB prepared; the buffer is %3 kB")
                            .arg(sharedHidden)
                            .arg(sharedPrepared)
                            .arg(bufferKilobytes)));
    QVERIFY(!window->hasGivenBackMemory());

    // The next question takes that very window.
    fixture.manager->setCursorWispAlwaysVisible(true);
    QCOMPARE(fixture.overlay->overlayWindows().first(), window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    OverlayMemoryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_overlaymemory.moc"
