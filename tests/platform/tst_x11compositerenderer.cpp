// What a capture paints afresh when it leaves windows out: around a whole window, or only around what a
// translucent window of ours draws (the overlay's cursor and bubble), always inside the captured area.
#include "platform/x11/X11CompositeRenderer.h"

#include <QTest>

namespace {

// Frame and client share one id, as for a window that no window manager has put a frame around.
X11TopLevelWindow window(xcb_window_t frame, const QRect& geometry, bool viewable = true) {
    X11TopLevelWindow window;
    window.frame = frame;
    window.client = frame;
    window.nativeGeometry = geometry;
    window.isViewable = viewable;
    window.isInputOutput = true;
    return window;
}

constexpr xcb_window_t panel = 11;
constexpr xcb_window_t overlay = 12;
constexpr xcb_window_t other = 13;

} // namespace

class X11CompositeRendererTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void repaintedRegion_data();
    void repaintedRegion();
};

// Two margins explain the expected numbers. A window left out whole grows by 32 on each side: the
// panel at 1500,40 sized 420 × 640 becomes 1468,8 sized 484 × 704, and the screen's edge at 1920
// cuts the width to 452. A drawn region grows by only 2, so 600,400 sized 40 × 40 becomes 598,398
// sized 44 × 44.
void X11CompositeRendererTest::repaintedRegion_data() {
    QTest::addColumn<X11CompositeRenderer::SkippedFrames>("skipped");
    QTest::addColumn<QRegion>("expected");
    // Left without a value, it stands for the whole window.
    const std::optional<QRegion> whole;
    QTest::newRow("nothing left out") << X11CompositeRenderer::SkippedFrames{} << QRegion();
    // A compositor may draw a window's shadow around it.
    QTest::newRow("a window left out whole, with room for its shadow")
        << X11CompositeRenderer::SkippedFrames{{panel, whole}} << QRegion(1468, 8, 452, 704);
    QTest::newRow("the overlay left out whole: the whole screen")
        << X11CompositeRenderer::SkippedFrames{{overlay, whole}} << QRegion(0, 0, 1920, 1080);
    QTest::newRow("the overlay drawing only its cursor")
        << X11CompositeRenderer::SkippedFrames{{overlay, QRegion(600, 400, 40, 40)}}
        << QRegion(598, 398, 44, 44);
    // Each rectangle grows by itself. The gap between them, from 642 to 648, stays out of the
    // repaint.
    QTest::newRow("the overlay drawing cursor and bubble")
        << X11CompositeRenderer::SkippedFrames{{overlay,
                                                QRegion(600, 400, 40, 40) + QRegion(650, 410, 200, 40)}}
        << QRegion(598, 398, 44, 44) + QRegion(648, 408, 204, 44);
    // An empty region is not the same as a missing one: it says that nothing is drawn, so nothing
    // is repainted.
    QTest::newRow("the overlay drawing nothing")
        << X11CompositeRenderer::SkippedFrames{{overlay, QRegion()}} << QRegion();
    // Grown by 2 it spans -12 to 22 both ways, and clipping leaves 0 to 22.
    QTest::newRow("the overlay's cursor in a corner, clipped to the screen")
        << X11CompositeRenderer::SkippedFrames{{overlay, QRegion(-10, -10, 30, 30)}} << QRegion(0, 0, 22, 22);
    // The first cursor part grows to 1478,598 sized 44 × 44, which lies inside the panel's area,
    // so only the second adds to the result.
    QTest::newRow("panel whole, overlay's cursor over it and beside it")
        << X11CompositeRenderer::SkippedFrames{{panel, whole},
                                               {overlay,
                                                QRegion(1480, 600, 40, 40) + QRegion(300, 300, 40, 40)}}
        << QRegion(1468, 8, 452, 704) + QRegion(298, 298, 44, 44);
}

void X11CompositeRendererTest::repaintedRegion() {
    QFETCH(X11CompositeRenderer::SkippedFrames, skipped);
    QFETCH(QRegion, expected);
    const QRect screen(0, 0, 1920, 1080);
    // The last two windows are never left out. They must add nothing to the result, whether
    // visible or not.
    const QList<X11TopLevelWindow> windows{window(overlay, screen), window(panel, QRect(1500, 40, 420, 640)),
                                           window(other, QRect(100, 100, 800, 600)),
                                           window(14, QRect(0, 0, 300, 300), false)};
    QCOMPARE(X11CompositeRenderer::repaintedRegion(screen, windows, skipped), expected);
}

QTEST_GUILESS_MAIN(X11CompositeRendererTest)

#include "tst_x11compositerenderer.moc"
