// The shared design pieces: colours from hexadecimal strings, the cursor's triangle, keycaps and the
// pointing-hand cursor over buttons.
#include "interface/BrandColors.h"
#include "interface/KeyboardKeycapView.h"
#include "interface/KeyboardShortcutKeycapsView.h"
#include "interface/PointerCursorView.h"
#include "interface/Triangle.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

// Qt Test calls the private slots in the order they are declared, and a slot with a _data partner
// runs once for every row the partner adds, fetching the row's columns by name. The colour,
// triangle and keycap checks compare plain numbers, the key row is also painted into an image, and
// the last check works on a real button.
class DesignPiecesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void colorFromHexReadsTheLeadingHexNumber_data();
    void colorFromHexReadsTheLeadingHexNumber();
    void brandColours();
    void triangleIsEquilateralAroundTheCentre_data();
    void triangleIsEquilateralAroundTheCentre();
    void keycapIsSquareUntilTheLabelNeedsMore_data();
    void keycapIsSquareUntilTheLabelNeedsMore();
    void keycapRowPlacesKeysTwoPointsApart();
    void pointerCursorKeepsTheButtonsClicks();
};

void DesignPiecesTest::colorFromHexReadsTheLeadingHexNumber_data() {
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QColor>("expected");
    const QColor yellow(255, 214, 10);
    QTest::newRow("number sign") << QStringLiteral("#FFD60A") << yellow;
    QTest::newRow("no number sign") << QStringLiteral("FFD60A") << yellow;
    QTest::newRow("lower case") << QStringLiteral("#ffd60a") << yellow;
    QTest::newRow("surrounding spaces") << QStringLiteral("  #FFD60A  ") << yellow;
    QTest::newRow("trailing newline") << QStringLiteral("#FFD60A\n") << yellow;
    QTest::newRow("0x prefix") << QStringLiteral("0xFFD60A") << yellow;
    QTest::newRow("number signs anywhere") << QStringLiteral("#FF#D6#0A") << yellow;
    // The digits are read as one number, so FFF is 0x000FFF: red 0x00, green 0x0F (15), blue 0xFF
    // (255). A CSS-like reading would give white instead.
    QTest::newRow("three digits, no shorthand") << QStringLiteral("FFF") << QColor(0, 15, 255);
    // 0x80FFD60A has four bytes and the low three are the colour. The 80 is not taken as an alpha
    // either, since the check expects 255 for every row.
    QTest::newRow("leading byte ignored") << QStringLiteral("80FFD60A") << yellow;
    QTest::newRow("not hexadecimal") << QStringLiteral("GG0000") << QColor(0, 0, 0);
    QTest::newRow("empty") << QString() << QColor(0, 0, 0);
    QTest::newRow("lone number sign") << QStringLiteral("#") << QColor(0, 0, 0);
    QTest::newRow("stops at the first space") << QStringLiteral("FF D6 0A") << QColor(0, 0, 255);
    // Reading ends at the Z with 0x12345, which splits into the bytes 01, 23 and 45, or 1, 35 and
    // 69.
    QTest::newRow("stops at the first other character") << QStringLiteral("12345Z") << QColor(1, 35, 69);
    // Eighteen digits do not fit into 64 bits. The value is then all ones, so the colour is white
    // and not the last six digits DEF012, which would be (222, 240, 18).
    QTest::newRow("more than 16 digits: all ones")
        << QStringLiteral("123456789ABCDEF012") << QColor(255, 255, 255);
    QTest::newRow("16 digits fit") << QStringLiteral("00000000001A1A1A") << QColor(26, 26, 26);
    // What counts is the value and not the number of characters: the zeros add nothing, so this
    // long string still fits into 64 bits.
    QTest::newRow("leading zeros do not overflow") << QStringLiteral("0000000000000000000FFD60A") << yellow;
}

void DesignPiecesTest::colorFromHexReadsTheLeadingHexNumber() {
    QFETCH(QString, hex);
    QFETCH(QColor, expected);
    const QColor color = BrandColors::colorFromHex(hex);
    QCOMPARE(color.red(), expected.red());
    QCOMPARE(color.green(), expected.green());
    QCOMPARE(color.blue(), expected.blue());
    QCOMPARE(color.alpha(), 255);
}

// Comparing whole QColor values covers the alpha and the colour model too, not just the three
// channels. 0xD6 is 214 and 0x1A is 26, the numbers the rows above use in decimal.
void DesignPiecesTest::brandColours() {
    QCOMPARE(BrandColors::brandYellow(), QColor(0xFF, 0xD6, 0x0A));
    QCOMPARE(BrandColors::brandBlack(), QColor(0x1A, 0x1A, 0x1A));
}

void DesignPiecesTest::triangleIsEquilateralAroundTheCentre_data() {
    QTest::addColumn<QRectF>("rect");
    QTest::newRow("16 x 16") << QRectF(0, 0, 16, 16);
    QTest::newRow("wide: the shorter side counts") << QRectF(10, 20, 40, 12);
    QTest::newRow("centred on the origin") << QRectF(-8, -8, 16, 16);
}

void DesignPiecesTest::triangleIsEquilateralAroundTheCentre() {
    QFETCH(QRectF, rect);
    const QPolygonF outline = Triangle::path(rect).toFillPolygon();
    QCOMPARE(outline.size(), 4); // closed: the first point repeats
    const QPointF apex = outline.at(0);
    const QPointF left = outline.at(1);
    const QPointF right = outline.at(2);
    // The side is the shorter edge of the rectangle. For the 40 x 12 row it is 12, so the triangle
    // is about 10.39 high, and with its centroid at y = 26 the apex lies at about 19.07, slightly
    // above the rectangle's top edge at 20.
    const double side = std::min(rect.width(), rect.height());
    // The three pairs go once round the outline. The lengths come from square roots, so they are
    // compared with a tolerance rather than exactly.
    for (const auto& [a, b] : {std::pair{apex, left}, std::pair{left, right}, std::pair{right, apex}})
        QVERIFY(std::abs(QLineF(a, b).length() - side) < 1e-9);
    const QPointF centroid = (apex + left + right) / 3;
    QVERIFY(QLineF(centroid, rect.center()).length() < 1e-9);
    QCOMPARE(apex.x(), rect.center().x());
    // In Qt's coordinates y grows downwards, so a smaller y means that the apex points up.
    QVERIFY(apex.y() < left.y());
    QCOMPARE(left.y(), right.y());
}

void DesignPiecesTest::keycapIsSquareUntilTheLabelNeedsMore_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("square");
    QTest::newRow("period") << QStringLiteral(".") << true;
    QTest::newRow("backslash") << QStringLiteral("\\") << true;
    QTest::newRow("return") << QStringLiteral("return") << false;
}

void DesignPiecesTest::keycapIsSquareUntilTheLabelNeedsMore() {
    QFETCH(QString, label);
    QFETCH(bool, square);
    for (const qreal height : {16.0, 22.0}) {
        const QSizeF size = KeyboardKeycapView::measure(label, height);
        QCOMPARE(size.height(), height);
        // The width is measured in the font the keycap uses at this height, so the check holds
        // whatever font is installed. A keycap is the label plus 8, but no narrower than it is
        // high: at 16 the label may be 8 wide before the key stops being square, at 22 it may be
        // 14.
        const qreal labelWidth =
            QFontMetricsF(KeyboardKeycapView::labelFont(height)).horizontalAdvance(label);
        QCOMPARE(size.width(), std::max(height, labelWidth + 8));
        // Makes sure the row's label really falls on the side of the limit it was chosen for;
        // otherwise the width check could pass without trying that case.
        QCOMPARE(labelWidth > height - 8, !square);
    }
}

void DesignPiecesTest::keycapRowPlacesKeysTwoPointsApart() {
    const QStringList labels{QStringLiteral("⌘"), QStringLiteral(".")};
    const QList<QRectF> frames = KeyboardShortcutKeycapsView::keyFrames(labels, 16, QPointF(5, 7));
    QCOMPARE(frames.size(), 2);
    const QSizeF command = KeyboardKeycapView::measure(labels.at(0), 16);
    QCOMPARE(frames.at(0), QRectF(QPointF(5, 7), command));
    // The second key starts after the first one's width and a gap of 2. Its label is a period, so
    // it is a plain 16 x 16 square.
    QCOMPARE(frames.at(1), QRectF(5 + command.width() + 2, 7, 16, 16));
    // The gap stands only between keys: two keys count one gap, with none after the last.
    QCOMPARE(KeyboardShortcutKeycapsView::measure(labels, 16), QSizeF(command.width() + 2 + 16, 16));
    // Equal labels are separate keys; an empty row takes no room.
    QCOMPARE(
        KeyboardShortcutKeycapsView::keyFrames({QStringLiteral("⌘"), QStringLiteral("⌘")}, 16, {}).size(), 2);
    QCOMPARE(KeyboardShortcutKeycapsView::measure({}, 16), QSizeF(0, 0));
    QCOMPARE(KeyboardShortcutKeycapsView({}, Qt::black, 16).sizeHint(), QSize(0, 0));

    // Drawn as little keys: the lower lip is darker than the faint fill.
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    // An opaque white ground lets the translucent fill show as a light grey, so the two pixels
    // below can be compared by brightness.
    image.fill(Qt::white);
    QPainter painter(&image);
    KeyboardShortcutKeycapsView::paint(painter, QPointF(2, 2), labels, Qt::black, 16);
    painter.end();
    // The key is 16 high from y = 2, so row 17 is its bottom row, where the lip is, and (4, 10)
    // lies in the fill left of the label. A lower grey value is darker.
    QVERIFY(qGray(image.pixel(10, 17)) < qGray(image.pixel(4, 10)));
}

void DesignPiecesTest::pointerCursorKeepsTheButtonsClicks() {
    QPushButton button(QStringLiteral("Ask"));
    button.resize(120, 32);
    PointerCursorView::attach(button);
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
    QSignalSpy clicked(&button, &QPushButton::clicked);
    // The point is the middle of the 120 x 32 button. Exactly one click must come through:
    // attaching the cursor may neither swallow nor double it.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(60, 16));
    QCOMPARE(clicked.count(), 1);
    // The shape covers the whole button as it changes size.
    button.resize(300, 60);
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
}

// The application object has to exist before any widget or font metrics are used. The result of
// qExec, the number of failures, becomes the exit code, so a failing run ends with a nonzero code.
int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    DesignPiecesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_designpieces.moc"
