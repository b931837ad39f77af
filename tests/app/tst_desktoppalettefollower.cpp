// The application's palette follows the desktop's colour scheme as it changes, tool tips included:
// they take the panel's colours of either appearance, never the style's pale yellow, and a faint rim
// rather than a hard frame.
#include "FakeDesktopAppearance.h"
#include "app/DesktopPaletteFollower.h"
#include "app/PanelToolTipStyle.h"
#include "app/SettingsPalette.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>
#include <QToolTip>

class DesktopPaletteFollowerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void toolTipsFollowTheColourScheme();
    void toolTipPanelHasAFaintRim_data();
    void toolTipPanelHasAFaintRim();
};

void DesktopPaletteFollowerTest::toolTipsFollowTheColourScheme() {
    FakeDesktopAppearance appearance;
    QLabel window(QStringLiteral("Glimmerbay"));
    window.show();
    DesktopPaletteFollower follower(appearance);

    const auto toolTip = [](QPalette::ColorRole role) { return QToolTip::palette().color(role); };
    QVERIFY(!follower.isDark());
    QCOMPARE(toolTip(QPalette::ToolTipBase), QColor(0xF6, 0xF6, 0xF8));
    QCOMPARE(toolTip(QPalette::ToolTipText), QColor::fromRgbF(0, 0, 0, 0.85f));
    // Everything else of the light appearance is the style's own.
    QCOMPARE(QApplication::palette().color(QPalette::Window),
             QApplication::style()->standardPalette().color(QPalette::Window));

    appearance.setDark(true);
    QVERIFY(follower.isDark());
    QCOMPARE(toolTip(QPalette::ToolTipBase), SettingsPalette::darkAppearance().color(QPalette::ToolTipBase));
    QCOMPARE(window.palette().color(QPalette::Window),
             SettingsPalette::darkAppearance().color(QPalette::Window));

    appearance.setDark(false);
    QCOMPARE(toolTip(QPalette::ToolTipBase), QColor(0xF6, 0xF6, 0xF8));
}

void DesktopPaletteFollowerTest::toolTipPanelHasAFaintRim_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void DesktopPaletteFollowerTest::toolTipPanelHasAFaintRim() {
    QFETCH(bool, dark);
    const QPalette palette = dark
                                 ? SettingsPalette::darkAppearance()
                                 : SettingsPalette::lightAppearance(QApplication::style()->standardPalette());
    PanelToolTipStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
    QImage image(60, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOption option;
    option.rect = image.rect();
    option.palette = palette;
    style.drawPrimitive(QStyle::PE_PanelTipLabel, &option, &painter);
    painter.end();
    const QColor fill = palette.color(QPalette::ToolTipBase);
    QCOMPARE(image.pixelColor(30, 10), fill);
    // The rim stays within a few levels of the fill: no dark frame on light, no bright one on dark.
    const QColor rim = image.pixelColor(30, 0);
    QVERIFY(rim.alpha() == 255);
    QVERIFY2(std::abs(rim.lightness() - fill.lightness()) <= 40 && rim != fill, qPrintable(rim.name()));
}

QTEST_MAIN(DesktopPaletteFollowerTest)
#include "tst_desktoppalettefollower.moc"
