// Putting the parts of a window that their toolkit reports in other units or from another origin
// where they are drawn: Chromium's pages in a scaled window, LibreOffice's widgets below its native
// menu bar, GTK 4's popovers on their own surfaces.
#include "engine/AccessibilityFrameSpaces.h"

#include <QTest>

Q_DECLARE_METATYPE(std::optional<qreal>)
Q_DECLARE_METATYPE(std::optional<QPointF>)

class AccessibilityFrameSpacesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void webAreaScale_data();
    void webAreaScale();
    void reanchoring_data();
    void reanchoring();
    void popoverSurfaces_data();
    void popoverSurfaces();
};

void AccessibilityFrameSpacesTest::webAreaScale_data() {
    QTest::addColumn<QRectF>("extents");
    QTest::addColumn<qreal>("inheritedScale");
    QTest::addColumn<QRectF>("holder");
    QTest::addColumn<std::optional<qreal>>("expected");

    // Measured: Chromium at device scale 1.5, its web view (4,143 992×553 in its own units) holding a
    // page reported in root pixels.
    const QRectF holder(6, 214.5, 1488, 829.5);
    QTest::newRow("a page in root pixels")
        << QRectF(6, 214, 1488, 830) << 1.5 << holder << std::optional<qreal>(1);
    QTest::newRow("a page at the window's scale")
        << QRectF(4, 143, 992, 553) << 1.5 << holder << std::optional<qreal>();
    QTest::newRow("at scale 2") << QRectF(8, 286, 1984, 1106) << 2.0 << QRectF(8, 286, 1984, 1106)
                                << std::optional<qreal>(1);
    QTest::newRow("an unscaled window is left as it is")
        << QRectF(6, 214, 1488, 830) << 1.0 << holder << std::optional<qreal>();
    QTest::newRow("a holder without a frame")
        << QRectF(6, 214, 1488, 830) << 1.5 << QRectF() << std::optional<qreal>();
}

void AccessibilityFrameSpacesTest::webAreaScale() {
    QFETCH(QRectF, extents);
    QFETCH(qreal, inheritedScale);
    QFETCH(QRectF, holder);
    QFETCH(std::optional<qreal>, expected);
    QCOMPARE(AccessibilityFrameSpaces::webAreaScale(extents, inheritedScale, holder), expected);
}

void AccessibilityFrameSpacesTest::reanchoring_data() {
    QTest::addColumn<QRectF>("frame");
    QTest::addColumn<QRectF>("holder");
    QTest::addColumn<std::optional<QPointF>>("expected");

    // Measured in LibreOffice Writer: its root pane says 0,19 inside the drawing area at 0,44 below
    // the native menu bar; a native panel inside its sidebar already says where it is drawn.
    QTest::newRow("below a native menu bar")
        << QRectF(0, 19, 1920, 1036) << QRectF(0, 44, 1920, 1036) << std::optional<QPointF>(QPointF(0, 25));
    QTest::newRow("a native part inside, moved with the rest")
        << QRectF(1870, 149, 48, 932) << QRectF(1870, 124, 48, 932)
        << std::optional<QPointF>(QPointF(0, -25));
    QTest::newRow("in place") << QRectF(0, 44, 1920, 1036) << QRectF(0, 44, 1920, 1036)
                              << std::optional<QPointF>();
    QTest::newRow("rounding") << QRectF(1, 45, 1919, 1037) << QRectF(0, 44, 1920, 1036)
                              << std::optional<QPointF>();
    QTest::newRow("another size: laid out inside")
        << QRectF(4, 60, 189, 34) << QRectF(0, 58, 1410, 39) << std::optional<QPointF>();
    QTest::newRow("a line has no place to keep")
        << QRectF(0, 19, 1920, 0) << QRectF(0, 44, 1920, 0) << std::optional<QPointF>();
}

void AccessibilityFrameSpacesTest::reanchoring() {
    QFETCH(QRectF, frame);
    QFETCH(QRectF, holder);
    QFETCH(std::optional<QPointF>, expected);
    QCOMPARE(AccessibilityFrameSpaces::reanchoring(frame, holder), expected);
}

void AccessibilityFrameSpacesTest::popoverSurfaces_data() {
    QTest::addColumn<QRectF>("extents");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QRect>("surface");
    QTest::addColumn<bool>("fills");
    QTest::addColumn<QPointF>("origin");

    // Measured: gnome-calculator's mode menu, reported at its button's place (105,6), drawn on a
    // 277×232 surface at 787,328; its "Advanced" item (147,78) is drawn at 829,400.
    QTest::newRow("gnome-calculator's menu")
        << QRectF(105, 6, 277, 232) << 1.0 << QRect(787, 328, 277, 232) << true << QPointF(682, 322);
    QTest::newRow("scaled by 2") << QRectF(105, 6, 277, 232) << 2.0 << QRect(787, 328, 554, 464) << true
                                 << QPointF(577, 316);
    QTest::newRow("a tooltip's surface is not the menu's")
        << QRectF(105, 6, 277, 232) << 1.0 << QRect(865, 353, 121, 30) << false << QPointF(760, 347);
}

void AccessibilityFrameSpacesTest::popoverSurfaces() {
    QFETCH(QRectF, extents);
    QFETCH(qreal, scale);
    QFETCH(QRect, surface);
    QFETCH(bool, fills);
    QFETCH(QPointF, origin);
    QCOMPARE(AccessibilityFrameSpaces::fillsSurface(extents.size(), scale, surface.size()), fills);
    const QPointF placed =
        AccessibilityFrameSpaces::surfaceOrigin(surface.topLeft(), extents.topLeft(), scale);
    QCOMPARE(placed, origin);
    if (fills && scale == 1)
        QCOMPARE(placed + QPointF(147, 78), QPointF(829, 400));
}

QTEST_GUILESS_MAIN(AccessibilityFrameSpacesTest)
#include "tst_accessibilityframespaces.moc"
