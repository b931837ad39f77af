// The glow behind the cursor and its bubble: the fast blur gives what three plain box passes give, a
// wide bubble's glow made from a narrow one is the glow of the wide one, also as a bubble widens letter by
// letter and its glow is made from the narrow one kept, and a glow drawn again from the cache is the same
// glow.
#include "interface/GlowCache.h"
#include "interface/GlowPainter.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <functional>
#include <vector>

namespace {

// Three box passes, each along every row and then down every column, each sample divided on its own.
QImage plainBoxBlur(QImage alpha, const QList<int>& radii) {
    // One pass along rows or columns, writing into the image it reads from. The image came in by
    // value, so the caller's source keeps its pixels.
    const auto pass = [&alpha](int radius, bool rows) {
        const int lines = rows ? alpha.height() : alpha.width();
        const int count = rows ? alpha.width() : alpha.height();
        for (int line = 0; line < lines; ++line) {
            const auto at = [&](int index) -> uchar& {
                return rows ? alpha.scanLine(line)[index] : alpha.scanLine(index)[line];
            };
            // The line is copied before anything is written, because the pass works in place:
            // without the copy, samples already averaged would flow into the sums of their
            // neighbours.
            std::vector<int> source(static_cast<size_t>(count));
            for (int index = 0; index < count; ++index)
                source[size_t(index)] = at(index);
            for (int index = 0; index < count; ++index) {
                int sum = 0;
                for (int offset = -radius; offset <= radius; ++offset) {
                    // Samples beyond the edge count as zero while the divisor stays the full box
                    // width, so the blur fades towards the border instead of repeating the edge.
                    if (index + offset >= 0 && index + offset < count)
                        sum += source[size_t(index + offset)];
                }
                const int width = 2 * radius + 1;
                // Adding half the width rounds to the nearest value: with radius 3 the width is 7,
                // and a sum of 11 gives (11 + 3) / 7 = 2. A box full of 255 gives 255 again, so
                // the byte cannot overflow.
                at(index) = uchar((sum + width / 2) / width);
            }
        }
    };
    // The order of passes matters for an exact comparison, since every pass rounds to whole bytes
    // before the next one reads them.
    for (const int radius : radii) {
        pass(radius, true);
        pass(radius, false);
    }
    return alpha;
}

// The fixed seed makes a failure repeatable. About half the samples are forced to zero, which
// gives the blur many hard edges to work on.
QImage noise(QSize size, quint32 seed) {
    QImage image(size, QImage::Format_Alpha8);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.scanLine(y)[x] = random.bounded(2) ? uchar(random.bounded(256)) : 0;
    }
    return image;
}

QImage painted(QSize size, const std::function<void(QPainter&)>& paint) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this fill two pictures could differ
    // where nothing was painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter);
    return image;
}

} // namespace

// The glow checks share one pattern: the same glow is painted twice into equal transparent images,
// once the quick way and once the plain way, and the images must match in every pixel, with no
// tolerance. The blur beneath is checked in the same manner against plainBoxBlur.
class GlowPainterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void blurIsThreePlainBoxPasses_data();
    void blurIsThreePlainBoxPasses();
    void wideRoundedRectangleGlowIsItsPathsGlow_data();
    void wideRoundedRectangleGlowIsItsPathsGlow();
    void cachedGlowIsTheSameGlow();
    void widenedGlowFromTheKeptOneIsItsPathsGlow_data();
    void widenedGlowFromTheKeptOneIsItsPathsGlow();
};

// A radius r stands for a box 2r + 1 wide, and the variances of the three boxes add up to roughly
// sigma squared. For sigma 4 the widths 7, 7 and 9 give (48 + 48 + 80) / 12, about 14.7, against
// 16.
void GlowPainterTest::blurIsThreePlainBoxPasses_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qreal>("sigma");
    QTest::addColumn<QList<int>>("radii");
    // The box widths three passes use for each sigma.
    QTest::newRow("cursor at rest") << QSize(48, 48) << 4.0 << QList<int>{3, 3, 4};
    QTest::newRow("bubble") << QSize(320, 60) << 3.0 << QList<int>{2, 2, 3};
    // Boxes 13 and 15 wide reach past both ends of every line of a 5 x 9 image, which tries the
    // edge handling on both sides at once.
    QTest::newRow("wider than the image") << QSize(5, 9) << 7.0 << QList<int>{6, 6, 7};
    QTest::newRow("one pixel") << QSize(1, 1) << 2.0 << QList<int>{1, 1, 2};
}

void GlowPainterTest::blurIsThreePlainBoxPasses() {
    QFETCH(QSize, size);
    QFETCH(qreal, sigma);
    QFETCH(QList<int>, radii);
    const QImage source = noise(size, 7);
    QImage fast = source;
    // The blur replaces the pixels of the image it is given, so it gets a copy and the source
    // stays as input for the plain version.
    GlowPainter::blurAlpha(fast, sigma);
    QCOMPARE(fast, plainBoxBlur(source, radii));
}

void GlowPainterTest::wideRoundedRectangleGlowIsItsPathsGlow_data() {
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<qreal>("radius");
    QTest::newRow("a typed bubble at rest") << QSizeF(243.6, 31.2) << 1.0 << 6.0;
    QTest::newRow("popping in at half size") << QSizeF(180.3, 31.2) << 0.5 << 14.0;
    QTest::newRow("on its way to full size") << QSizeF(97.9, 31.2) << 0.83 << 8.72;
    QTest::newRow("on a display at twice the density") << QSizeF(301.25, 45.0) << 2.0 << 6.0;
    // With corners of 10 on both sides only 10 of the 30 points of width are straight, too little
    // to take a piece out of the middle.
    QTest::newRow("too narrow to cut") << QSizeF(30.0, 31.2) << 1.0 << 6.0;
}

void GlowPainterTest::wideRoundedRectangleGlowIsItsPathsGlow() {
    QFETCH(QSizeF, size);
    QFETCH(qreal, scale);
    QFETCH(qreal, radius);
    constexpr qreal corner = 10;
    const QColor color(255, 214, 10, 190);
    // Leaves 40 points round the shape for the glow. At scale 1 a size of 243.6 x 31.2 gives 324 x
    // 111, and 326 x 113 with the two spare pixels for rounding.
    const QSize canvas = (size + QSizeF(80, 80)).toSize() * scale + QSize(2, 2);
    const auto place = [&](QPainter& painter) {
        painter.scale(scale, scale);
        // The shift is made in scaled units and is not a whole number, so the shape's edges fall
        // between pixels: at scale 0.5 it starts at x = 20.15.
        painter.translate(40.3, 40.6);
    };
    const QImage fromRectangle = painted(canvas, [&](QPainter& painter) {
        place(painter);
        GlowPainter::paintRoundedRect(painter, size, corner, color, radius);
    });
    const QImage fromPath = painted(canvas, [&](QPainter& painter) {
        place(painter);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), size), corner, corner);
        GlowPainter::paint(painter, path, color, radius);
    });
    QCOMPARE(fromRectangle, fromPath);
}

void GlowPainterTest::cachedGlowIsTheSameGlow() {
    GlowCache cache;
    QPainterPath triangle;
    triangle.addPolygon(QPolygonF({QPointF(0, -9), QPointF(8, 5), QPointF(-8, 5), QPointF(0, -9)}));
    const auto draw = [&](GlowCache* withCache) {
        return painted(QSize(80, 80), [&](QPainter& painter) {
            painter.translate(40, 40);
            // Turning after the shift rotates the triangle round its own origin at the centre of
            // the canvas.
            painter.rotate(-35);
            GlowPainter::paint(painter, triangle, QColor(255, 214, 10), 8, withCache);
        });
    };
    // The reference is drawn without a cache. Of the two draws after it, the first meets an empty
    // cache and the second one that has already served this glow; both must match.
    const QImage fresh = draw(nullptr);
    QCOMPARE(draw(&cache), fresh);
    QCOMPARE(draw(&cache), fresh);
}

void GlowPainterTest::widenedGlowFromTheKeptOneIsItsPathsGlow_data() {
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QList<qreal>>("widths");
    // The widths grow by small steps and by a jump, and then return to 121 after 240, so a glow
    // kept from a wider bubble must not spoil a narrower one.
    QTest::newRow("typed at rest") << 1.0 << QList<qreal>{120, 121, 129, 240, 121};
    QTest::newRow("twice the density") << 2.0 << QList<qreal>{120, 121, 163};
    QTest::newRow("between whole pixels") << 0.83 << QList<qreal>{120, 120.5, 121.7, 200};
}

void GlowPainterTest::widenedGlowFromTheKeptOneIsItsPathsGlow() {
    QFETCH(qreal, scale);
    QFETCH(QList<qreal>, widths);
    constexpr qreal corner = 10;
    constexpr qreal height = 31;
    constexpr qreal radius = 6;
    const QColor color(255, 214, 10, 190);
    // One cache serves all widths of the row. Creating it inside the loop would leave nothing to
    // widen from, and the check would no longer cover the kept glow.
    GlowCache cache;
    for (const qreal width : widths) {
        const QSize canvas = (QSizeF(width, height) + QSizeF(80, 80)).toSize() * scale + QSize(2, 2);
        const auto place = [&](QPainter& painter) {
            painter.scale(scale, scale);
            painter.translate(40, 40);
        };
        const QImage widened = painted(canvas, [&](QPainter& painter) {
            place(painter);
            GlowPainter::paintRoundedRect(painter, QSizeF(width, height), corner, color, radius, &cache);
        });
        const QImage fromPath = painted(canvas, [&](QPainter& painter) {
            place(painter);
            QPainterPath path;
            path.addRoundedRect(QRectF(0, 0, width, height), corner, corner);
            GlowPainter::paint(painter, path, color, radius);
        });
        // A row draws several widths, so the message names the one that failed.
        QVERIFY2(widened == fromPath, qPrintable(QString::number(width)));
    }
}

QTEST_MAIN(GlowPainterTest)

#include "tst_glowpainter.moc"
