// The chat panel's visual pieces: its colours in both appearances, the cards' background, the thinking
// dots, the shimmering question, the composer cursor, and the tray icon.
#include "FakeClock.h"
#include "interface/BrandColors.h"
#include "interface/ChatPanelColors.h"
#include "interface/ChatPanelPainting.h"
#include "interface/FloatingComposerCursorView.h"
#include "interface/ShimmeringText.h"
#include "interface/StatusBarIcon.h"
#include "interface/ThinkingDotsView.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QTest>

#include <cmath>
#include <numbers>

namespace {

// Colour channels as fractions from 0 to 1, the scale that QColor's redF() and its siblings
// return.
struct Expected {
    double red;
    double green;
    double blue;
    double alpha;
};

// Finds a colour by its member's name, so that a data row can carry the name as text. The table
// pairs each name with a pointer to the member, and a colour missing from it cannot be tested by
// name.
QColor field(const ChatPanelColors& colors, const QString& name) {
    const std::pair<const char*, QColor ChatPanelColors::*> fields[] = {
        {"primaryText", &ChatPanelColors::primaryText},
        {"secondaryText", &ChatPanelColors::secondaryText},
        {"errorText", &ChatPanelColors::errorText},
        {"userBubbleTint", &ChatPanelColors::userBubbleTint},
        {"assistantBubbleTint", &ChatPanelColors::assistantBubbleTint},
        {"composerTint", &ChatPanelColors::composerTint},
        {"composerOutline", &ChatPanelColors::composerOutline},
        {"iconForeground", &ChatPanelColors::iconForeground},
        {"disabledButtonFill", &ChatPanelColors::disabledButtonFill},
        {"disabledButtonOutline", &ChatPanelColors::disabledButtonOutline},
        {"stopButtonFill", &ChatPanelColors::stopButtonFill},
    };
    for (const auto& [key, member] : fields) {
        if (name == QLatin1String(key))
            return colors.*member;
    }
    // An unknown name gives an invalid colour, which colorsForEachAppearance reports together with
    // the name.
    return {};
}

// The tolerance is absolute and inclusive. The default leaves room for the rounding in QColor's
// integer channels; tests of plain arithmetic pass a much tighter one.
bool isClose(double a, double b, double tolerance = 1e-3) {
    return std::abs(a - b) <= tolerance;
}

} // namespace

// Qt Test pairs slots by name: it runs the one ending in _data first to fill the table, then the
// test of the same name once for each row. Renaming one of a pair means renaming both.
class ChatPanelVisualsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void colorsForEachAppearance_data();
    void colorsForEachAppearance();
    void anyAppearanceThatIsNotLightIsDark();
    void cardsHideWhatLiesBehindThem_data();
    void cardsHideWhatLiesBehindThem();
    void thinkingDotsSwingInAWave_data();
    void thinkingDotsSwingInAWave();
    void shimmerBandSweepsPastBothEnds_data();
    void shimmerBandSweepsPastBothEnds();
    void shimmerKeepsALongQuestionOnOneLine();
    void composerCursorFadesOutQuicklyAndBackAfterADelay_data();
    void composerCursorFadesOutQuicklyAndBackAfterADelay();
    void composerCursorBobsWithinItsFrame();
    void statusIconIsTheTurnedTriangle();
    void statusIconIsDrawnAtTheRequestedSize_data();
    void statusIconIsDrawnAtTheRequestedSize();
};

void ChatPanelVisualsTest::colorsForEachAppearance_data() {
    QTest::addColumn<ChatPanelColorScheme>("scheme");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("red");
    QTest::addColumn<double>("green");
    QTest::addColumn<double>("blue");
    QTest::addColumn<double>("alpha");
    // The values stream into the columns from left to right, so their order and types must match
    // the addColumn calls above. That is why the name is converted to QString. The row is titled
    // after both parts, as in "light primaryText".
    const auto add = [](ChatPanelColorScheme scheme, const char* name, Expected expected) {
        const char* appearance = scheme == ChatPanelColorScheme::light ? "light" : "dark";
        QTest::addRow("%s %s", appearance, name) << scheme << QString::fromLatin1(name) << expected.red
                                                 << expected.green << expected.blue << expected.alpha;
    };
    using enum ChatPanelColorScheme;
    // Both schemes list the same eleven names that field() knows. A colour added there needs a row
    // in each scheme to be checked in both.
    add(light, "primaryText", {0, 0, 0, 0.85});
    add(light, "secondaryText", {0, 0, 0, 0.4});
    add(light, "errorText", {0.8, 0.15, 0.15, 1});
    add(light, "userBubbleTint", {0.86, 0.86, 0.86, 0.7});
    add(light, "assistantBubbleTint", {1, 1, 1, 0.72});
    add(light, "composerTint", {1, 1, 1, 0.75});
    add(light, "composerOutline", {0, 0, 0, 0.1});
    add(light, "iconForeground", {0, 0, 0, 0.55});
    add(light, "disabledButtonFill", {0, 0, 0, 0.06});
    add(light, "disabledButtonOutline", {0, 0, 0, 0.1});
    add(light, "stopButtonFill", {0, 0, 0, 0.07});
    add(dark, "primaryText", {1, 1, 1, 1});
    add(dark, "secondaryText", {1, 1, 1, 0.45});
    add(dark, "errorText", {1.0, 0.6, 0.6, 1});
    add(dark, "userBubbleTint", {0.38, 0.38, 0.38, 0.6});
    add(dark, "assistantBubbleTint", {0.16, 0.16, 0.16, 0.62});
    add(dark, "composerTint", {0.2, 0.2, 0.2, 0.5});
    add(dark, "composerOutline", {1, 1, 1, 0.12});
    add(dark, "iconForeground", {1, 1, 1, 0.7});
    add(dark, "disabledButtonFill", {1, 1, 1, 0.1});
    add(dark, "disabledButtonOutline", {1, 1, 1, 0.15});
    add(dark, "stopButtonFill", {1, 1, 1, 0.14});
}

void ChatPanelVisualsTest::colorsForEachAppearance() {
    QFETCH(ChatPanelColorScheme, scheme);
    QFETCH(QString, name);
    QFETCH(double, red);
    QFETCH(double, green);
    QFETCH(double, blue);
    QFETCH(double, alpha);
    const QColor color = field(ChatPanelColors::forScheme(scheme), name);
    // Checked before the channels, because an invalid QColor still returns numbers for them and a
    // misspelt name would look like a wrong shade.
    QVERIFY2(color.isValid(), qPrintable(name));
    QVERIFY(isClose(color.redF(), red) && isClose(color.greenF(), green) && isClose(color.blueF(), blue));
    QVERIFY(isClose(color.alphaF(), alpha));
}

void ChatPanelVisualsTest::anyAppearanceThatIsNotLightIsDark() {
    QPalette palette;
    // Only the Window role changes between the two checks, so the scheme has to follow from it.
    // The samples lie far apart: 236 of 255 in each channel, then 42 to 46.
    palette.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEC));
    QCOMPARE(ChatPanelColors::schemeOf(palette), ChatPanelColorScheme::light);
    palette.setColor(QPalette::Window, QColor(0x2A, 0x2A, 0x2E));
    QCOMPARE(ChatPanelColors::schemeOf(palette), ChatPanelColorScheme::dark);
    // An error reads in the light red on dark panels and in the dark red on light ones.
    QCOMPARE(ChatPanelColors::forScheme(ChatPanelColorScheme::dark).errorText,
             QColor::fromRgbF(1.0f, 0.6f, 0.6f));
    QCOMPARE(ChatPanelColors::forScheme(ChatPanelColorScheme::light).errorText,
             QColor::fromRgbF(0.8f, 0.15f, 0.15f));
}

void ChatPanelVisualsTest::cardsHideWhatLiesBehindThem_data() {
    QTest::addColumn<ChatPanelColorScheme>("scheme");
    QTest::addColumn<QString>("tint");
    for (const ChatPanelColorScheme scheme : {ChatPanelColorScheme::light, ChatPanelColorScheme::dark}) {
        for (const char* tint : {"composerTint", "userBubbleTint", "assistantBubbleTint"})
            QTest::addRow("%s %s", scheme == ChatPanelColorScheme::light ? "light" : "dark", tint)
                << scheme << QString::fromLatin1(tint);
    }
}

void ChatPanelVisualsTest::cardsHideWhatLiesBehindThem() {
    QFETCH(ChatPanelColorScheme, scheme);
    QFETCH(QString, tint);
    // Nothing blurs the desktop behind a card: over red text, black or white, the card must come out
    // the same within a few levels, or what lies behind reads through as ghost text.
    const QColor tintColor = field(ChatPanelColors::forScheme(scheme), tint);
    QList<QColor> results;
    // Each backdrop is opaque and gets a fresh image, so that no card is painted over an earlier
    // one.
    for (const QColor behind : {QColor(Qt::red), QColor(Qt::black), QColor(Qt::white), QColor(Qt::blue)}) {
        QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
        image.fill(behind);
        QPainter painter(&image);
        QPainterPath card;
        card.addRect(0, 0, 8, 8);
        ChatPanelPainting::paintTintedGlassBackground(painter, card, tintColor, scheme);
        // Painting has to be finished before the pixel is read back. The sample at (4, 4) lies
        // well inside the 8 by 8 card, away from its edges.
        painter.end();
        results.append(image.pixelColor(4, 4));
    }
    for (const QColor& result : std::as_const(results)) {
        const QColor& first = results.constFirst();
        // The largest difference in a single channel from the card painted over red. One coat of
        // the dark composerTint, with alpha 0.5, would let half the backdrop through: about 128
        // levels between black and white, far over the 3 allowed.
        const int difference =
            std::max({std::abs(result.red() - first.red()), std::abs(result.green() - first.green()),
                      std::abs(result.blue() - first.blue())});
        QVERIFY2(difference <= 3, qPrintable(QStringLiteral("%1 levels").arg(difference)));
    }
}

// The rows fit 0.675 + 0.325 * sin(4 * time - 0.6 * index), which stays between 0.35 and 1. At
// time pi / 8 the first dot's angle is pi / 2, hence 1.0; at 3 * pi / 8 it is 3 * pi / 2, hence
// 0.35. At the start the second dot is at about 0.49 and the third at about 0.37.
void ChatPanelVisualsTest::thinkingDotsSwingInAWave_data() {
    QTest::addColumn<double>("time");
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("expected");
    const double pi = std::numbers::pi;
    QTest::newRow("start, first dot: middle of its swing") << 0.0 << 0 << 0.675;
    QTest::newRow("start, second dot: a little lower") << 0.0 << 1 << 0.675 + 0.325 * std::sin(-0.6);
    QTest::newRow("start, third dot: lower still") << 0.0 << 2 << 0.675 + 0.325 * std::sin(-1.2);
    QTest::newRow("a quarter turn: brightest") << pi / 8 << 0 << 1.0;
    QTest::newRow("three quarters: faintest") << 3 * pi / 8 << 0 << 0.35;
    QTest::newRow("one full cycle later: as at the start") << pi / 2 << 0 << 0.675;
}

void ChatPanelVisualsTest::thinkingDotsSwingInAWave() {
    QFETCH(double, time);
    QFETCH(int, index);
    QFETCH(double, expected);
    QVERIFY(isClose(ThinkingDotsView::dotOpacity(time, index), expected, 1e-9));
    // Rising through the middle at the start of each cycle.
    QVERIFY(ThinkingDotsView::dotOpacity(0.01, 0) > ThinkingDotsView::dotOpacity(0, 0));
    FakeClock clock;
    ThinkingDotsView dots(clock);
    QCOMPARE(dots.sizeHint(), QSize(28, 18));
}

// With a sweep of 1.6 s and a band share of 0.35, a text 200 wide has a reach of 70 on either
// side. The centre thus travels 340, from -70 to 270. At 3.6 s the third sweep is a quarter done:
// -70 + 85 = 15.
void ChatPanelVisualsTest::shimmerBandSweepsPastBothEnds_data() {
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("expected");
    QTest::newRow("starts wholly before the text") << 0.0 << 200.0 << -70.0;
    QTest::newRow("halfway: over the middle") << 0.8 << 200.0 << 100.0;
    QTest::newRow("just before the end: wholly past the text") << 1.6 - 1e-9 << 200.0 << 270.0;
    QTest::newRow("then jumps back") << 1.6 << 200.0 << -70.0;
    QTest::newRow("every sweep alike") << 3.2 + 0.4 << 200.0 << 15.0;
    // The reach is a share of the width, so it shrinks to nothing along with the text and the
    // centre stays at 0.
    QTest::newRow("empty text: no band") << 0.8 << 0.0 << 0.0;
}

void ChatPanelVisualsTest::shimmerBandSweepsPastBothEnds() {
    QFETCH(double, time);
    QFETCH(double, width);
    QFETCH(double, expected);
    // The row just before the end stops about 2e-7 short of 270, which the tolerance of 1e-6 has
    // to let through.
    QVERIFY(isClose(ShimmeringText::bandCentre(time, width, 1.6, 0.35), expected, 1e-6));
}

void ChatPanelVisualsTest::shimmerKeepsALongQuestionOnOneLine() {
    FakeClock clock;
    // The question is both too wide for 200 pixels and broken by a newline, so the shown text
    // needs shortening and joining at once.
    const QString question = QStringLiteral(
        "How do I change the default printer for every application\nand keep it after a restart?");
    ShimmeringText shimmer(question, Qt::black, 1.6, 0.35, clock);
    // The width has to be set before the shown text is read, since it decides how much of the
    // question fits.
    shimmer.resize(200, 20);
    const QString shown = shimmer.displayedText();
    // 0x2026 is the single ellipsis character, not three full stops.
    QVERIFY(shown.endsWith(QChar(0x2026)));
    QVERIFY(!shown.contains(QLatin1Char('\n')));
    QVERIFY(shimmer.displayedTextWidth() <= 200);
    QVERIFY(shimmer.sizeHint().height() >= 20);
    // The band lines up with the text as drawn, not as stored.
    shimmer.setText(QStringLiteral("Short"));
    QCOMPARE(shimmer.displayedText(), QStringLiteral("Short"));
    QCOMPARE(shimmer.displayedTextWidth(),
             QFontMetricsF(shimmer.font()).horizontalAdvance(QStringLiteral("Short")));
}

// outWorkingFor is how many seconds the cursor stays out before it is called back; a negative
// value leaves it out. The times count from the last change of state, not from the start of the
// test.
void ChatPanelVisualsTest::composerCursorFadesOutQuicklyAndBackAfterADelay_data() {
    QTest::addColumn<double>("outWorkingFor");
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<QList<double>>("opacities");
    // -1 stands for "strictly between 0 and 1".
    QTest::newRow("goes out: gone 0.12 s later")
        << -1.0 << QList<double>{0.06, 0.12, 1.0} << QList<double>{-1, 0, 0};
    // After 1 s the cursor is long gone, so it holds at 0. The fade then runs from 0.3 s to 0.7 s,
    // which puts 0.5 s halfway through it.
    QTest::newRow("comes back: holds 0.3 s, then fades in, whole at 0.7 s")
        << 1.0 << QList<double>{0.0, 0.29, 0.5, 0.7} << QList<double>{0, 0, -1, 1};
    // 0.06 s is half of the 0.12 s fade, so the cursor is called back while still partly visible.
    QTest::newRow("comes back halfway through going out: holds that opacity first")
        << 0.06 << QList<double>{0.0, 0.29, 0.7} << QList<double>{-1, -1, 1};
}

void ChatPanelVisualsTest::composerCursorFadesOutQuicklyAndBackAfterADelay() {
    QFETCH(double, outWorkingFor);
    QFETCH(QList<double>, times);
    QFETCH(QList<double>, opacities);
    FakeClock clock;
    // The clock does not stand at zero when the cursor is made, so a fade timed from the clock's
    // zero instead of from the change would fail.
    clock.advanceSeconds(10);
    FloatingComposerCursorView cursor(false, 13, clock);
    QCOMPARE(cursor.presentedOpacity(), 1.0);
    cursor.setOutWorking(true);
    double held = -1;
    if (outWorkingFor >= 0) {
        clock.advanceSeconds(outWorkingFor);
        // Read before the cursor is called back, while the clock stands still, so this is the very
        // opacity it has to hold.
        held = cursor.presentedOpacity();
        cursor.setOutWorking(false);
    }
    double elapsed = 0;
    for (qsizetype index = 0; index < times.size(); ++index) {
        // The times are totals while the clock moves in steps, so only the difference is added:
        // going from 0.29 to 0.5 advances it by 0.21.
        clock.advanceSeconds(times[index] - elapsed);
        elapsed = times[index];
        const double opacity = cursor.presentedOpacity();
        if (opacities[index] < 0)
            QVERIFY2(opacity > 0 && opacity < 1, qPrintable(QString::number(times[index])));
        else
            QVERIFY2(isClose(opacity, opacities[index]), qPrintable(QString::number(times[index])));
        // While held, the opacity is the one it had when the change came.
        if (held > 0 && times[index] < 0.3)
            QVERIFY(isClose(opacity, held));
    }
}

void ChatPanelVisualsTest::composerCursorBobsWithinItsFrame() {
    const double pi = std::numbers::pi;
    // The three values fit 2.5 * sin(2.4 * time): pi / 4.8 gives an angle of pi / 2 and so 2.5,
    // and three times as long gives -2.5. One full bob takes about 2.6 s.
    QVERIFY(isClose(FloatingComposerCursorView::bobOffset(0), 0));
    QVERIFY(isClose(FloatingComposerCursorView::bobOffset(pi / 4.8), 2.5));
    QVERIFY(isClose(FloatingComposerCursorView::bobOffset(3 * pi / 4.8), -2.5));
    QCOMPARE(FloatingComposerCursorView::frameSize(13), QSizeF(17, 20));
    // The view reaches past its layout frame so that the glow and the bobbing are never cut off.
    FakeClock clock;
    QWidget parent;
    FloatingComposerCursorView cursor(false, 13, clock, &parent);
    cursor.placeOver(QRectF(18, 17, 17, 20));
    // Sharing the centre (26.5, 27) means the extra room is equal on opposite sides, so the cursor
    // is drawn where the layout put it.
    QCOMPARE(QRectF(cursor.geometry()).center(), QRectF(18, 17, 17, 20).center());
    QVERIFY(cursor.geometry().contains(QRect(18, 17, 17, 20)));
    // The view covers more than its frame, so it must let clicks through to the widgets beneath
    // it.
    QVERIFY(cursor.testAttribute(Qt::WA_TransparentForMouseEvents));
}

void ChatPanelVisualsTest::statusIconIsTheTurnedTriangle() {
    // The three corners, in the design square with y pointing down.
    const QPolygonF corners = StatusBarIcon::designPath().toFillPolygon();
    // The second number of each corner is measured upwards, and 18 minus it turns it to point
    // down: 18 - 14.9590 = 3.0410.
    const QList<QPointF> expected{{4.8275, 18 - 14.9590}, {5.9256, 18 - 2.4070}, {16.2469, 18 - 9.6340}};
    // A closed triangle lists its first corner again at the end, so there are four points and only
    // three to compare. Rounded corners would add points and fail here.
    QCOMPARE(corners.size(), 4);
    for (int index = 0; index < 3; ++index)
        QVERIFY2(QLineF(corners.at(index), expected.at(index)).length() < 1e-3,
                 qPrintable(QString::number(index)));
}

void ChatPanelVisualsTest::statusIconIsDrawnAtTheRequestedSize_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<double>("scale");
    QTest::newRow("22 pt tray") << 22 << 1.0;
    QTest::newRow("22 pt tray at twice the resolution") << 22 << 2.0;
    QTest::newRow("16 pt tray") << 16 << 1.0;
    QTest::newRow("48 pt") << 48 << 1.5;
}

void ChatPanelVisualsTest::statusIconIsDrawnAtTheRequestedSize() {
    QFETCH(int, size);
    QFETCH(double, scale);
    const QIcon icon = StatusBarIcon::makeStatusBarIconImage();
    // The size is in logical units and the scale multiplies it, while the pixmap's own size counts
    // device pixels: 22 at 2.0 gives 44, and 48 at 1.5 gives 72.
    const QPixmap pixmap = icon.pixmap(QSize(size, size), scale);
    // Drawn for the resolution, not scaled from a smaller picture.
    QCOMPARE(pixmap.size(), QSize(int(std::ceil(size * scale)), int(std::ceil(size * scale))));
    const QImage image = pixmap.toImage();
    // The triangle's centre is the brand yellow; its rim is dark; the corners are empty.
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    // rgb() leaves out the alpha, so only the colour is compared. It must match exactly, which
    // needs a flat fill at the centre with no shading.
    QCOMPARE(centre.rgb(), BrandColors::brandYellow().rgb());
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(image.pixelColor(image.width() - 1, image.height() - 1).alpha(), 0);
    int darkPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor color = image.pixelColor(x, y);
            // An empty pixel reads as black with alpha 0, so lightness alone would count the whole
            // background as rim. The alpha limit also drops the faint pixels of smoothed edges.
            darkPixels += color.alpha() > 200 && color.lightness() < 80 ? 1 : 0;
        }
    }
    QVERIFY(darkPixels > 0);
}

// The widgets, fonts and pixmaps used above need a running application object, which this macro
// creates before it runs the tests.
QTEST_MAIN(ChatPanelVisualsTest)
#include "tst_chatpanelvisuals.moc"
