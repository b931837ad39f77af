// The application's palette follows the desktop's colour scheme as it changes, tool tips included:
// they take the panel's colours of either appearance, never the style's pale yellow.
#include "FakeDesktopAppearance.h"
#include "app/DesktopPaletteFollower.h"
#include "app/SettingsPalette.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QTest>
#include <QToolTip>

class DesktopPaletteFollowerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void toolTipsFollowTheColourScheme();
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

QTEST_MAIN(DesktopPaletteFollowerTest)
#include "tst_desktoppalettefollower.moc"
