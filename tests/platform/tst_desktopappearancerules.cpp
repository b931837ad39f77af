// How the desktop's own settings are read as "dark?" and "less motion?": the portal's numbers, GNOME's
// colour scheme, theme and animation switch, and KDE's kdeglobals.
#include "platform/xdg/DesktopAppearanceRules.h"

#include <QTest>

using namespace DesktopAppearanceRules;

using Answer = std::optional<bool>;
// Test columns are stored by meta-type, and this declares std::optional<bool> as one. An empty
// Answer is a third outcome beside true and false: the desktop has said nothing about the matter.
Q_DECLARE_METATYPE(Answer)

class DesktopAppearanceRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void portal_data();
    void portal();
    void gnome_data();
    void gnome();
    void kdeGlobals_data();
    void kdeGlobals();
};

// One number feeds two functions, since the portal's settings share the type but not the meaning,
// so every row gives an expected answer for both.
void DesktopAppearanceRulesTest::portal_data() {
    QTest::addColumn<quint32>("value");
    QTest::addColumn<Answer>("dark");
    QTest::addColumn<Answer>("reducedMotion");
    QTest::newRow("0: no preference") << 0u << Answer() << Answer();
    QTest::newRow("1: dark, less motion") << 1u << Answer(true) << Answer(true);
    // As a colour scheme 2 means light, which is a firm false. As a motion setting it lies outside
    // the known values and gives no answer, just as 7 does for both.
    QTest::newRow("2: light") << 2u << Answer(false) << Answer();
    QTest::newRow("unknown value") << 7u << Answer() << Answer();
}

void DesktopAppearanceRulesTest::portal() {
    QFETCH(quint32, value);
    QFETCH(Answer, dark);
    QFETCH(Answer, reducedMotion);
    QCOMPARE(darkFromPortal(value), dark);
    QCOMPARE(reducedMotionFromPortal(value), reducedMotion);
}

void DesktopAppearanceRulesTest::gnome_data() {
    QTest::addColumn<QString>("colorScheme");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<Answer>("dark");
    QTest::newRow("prefer-dark") << "prefer-dark"
                                 << "Adwaita" << Answer(true);
    // A stated preference settles the matter before the theme's name is looked at, so
    // "Adwaita-dark" changes nothing here. With "default" the name is the fallback.
    QTest::newRow("prefer-light beats a dark theme") << "prefer-light"
                                                     << "Adwaita-dark" << Answer(false);
    QTest::newRow("default with a dark theme") << "default"
                                               << "Adwaita-dark" << Answer(true);
    QTest::newRow("no colour-scheme key, dark theme in capitals") << ""
                                                                  << "Yaru-Dark" << Answer(true);
    // A theme that doesn't look dark gives no answer rather than false. In this table false comes
    // from prefer-light alone.
    QTest::newRow("default with a light theme: says nothing") << "default"
                                                              << "Adwaita" << Answer();
    // Guards against a plain search for "dark": the name begins with those letters, but they
    // aren't a part of their own after a hyphen, as in "Adwaita-dark".
    QTest::newRow("a theme with dark inside its name is not dark") << "default"
                                                                   << "Darkish-Blue" << Answer();
}

void DesktopAppearanceRulesTest::gnome() {
    QFETCH(QString, colorScheme);
    QFETCH(QString, theme);
    QFETCH(Answer, dark);
    QCOMPARE(darkFromGnome(colorScheme, theme), dark);
    // The argument says whether animations are on. Off means less motion, while on is merely the
    // usual state and gives no answer instead of false.
    QCOMPARE(reducedMotionFromGnome(false), Answer(true));
    QCOMPARE(reducedMotionFromGnome(true), Answer());
}

void DesktopAppearanceRulesTest::kdeGlobals_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<Answer>("dark");
    QTest::addColumn<Answer>("reducedMotion");
    QTest::newRow("empty") << QByteArray() << Answer() << Answer();
    // The view group comes first and is light, so taking the first BackgroundNormal found would
    // answer wrongly. The window group's 32,35,38 has to decide.
    QTest::newRow("Breeze Dark by its window colour")
        << QByteArray(
               "[Colors:View]\nBackgroundNormal=250,250,250\n[Colors:Window]\nBackgroundNormal=32,35,38\n")
        << Answer(true) << Answer();
    // Also covers spaces around the equals sign and after the commas, which mustn't keep 239, 240,
    // 241 from being read.
    QTest::newRow("light window colour wins over the name")
        << QByteArray(
               "[General]\nColorScheme=MyDarkish\n\n[Colors:Window]\nBackgroundNormal = 239, 240, 241\n")
        << Answer(false) << Answer();
    QTest::newRow("only the scheme's name")
        << QByteArray("[General]\nColorScheme=BreezeDark\n") << Answer(true) << Answer();
    // Unlike a GNOME theme, a scheme name without "dark" in it is a firm false.
    QTest::newRow("a light scheme's name")
        << QByteArray("[General]\nColorScheme=BreezeLight\n") << Answer(false) << Answer();
    // ColorScheme counts only under [General]. A factor of 0.5 makes animations shorter but leaves
    // them on, so it gives no answer; the next row's 0 does.
    QTest::newRow("the key in another group does not count")
        << QByteArray("[Other]\nColorScheme=BreezeDark\n[KDE]\nAnimationDurationFactor=0.5\n") << Answer()
        << Answer();
    QTest::newRow("animations off") << QByteArray("[KDE]\nAnimationDurationFactor=0\n") << Answer()
                                    << Answer(true);
}

void DesktopAppearanceRulesTest::kdeGlobals() {
    QFETCH(QByteArray, contents);
    QFETCH(Answer, dark);
    QFETCH(Answer, reducedMotion);
    QCOMPARE(darkFromKdeGlobals(contents), dark);
    QCOMPARE(reducedMotionFromKdeGlobals(contents), reducedMotion);
}

QTEST_GUILESS_MAIN(DesktopAppearanceRulesTest)
#include "tst_desktopappearancerules.moc"
