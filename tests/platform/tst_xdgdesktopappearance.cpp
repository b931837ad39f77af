// The desktop's appearance read from the user's configuration folder, live: KDE's kdeglobals written,
// replaced and removed while the reader watches. (The portal and GSettings have their own sources;
// here neither states anything.)
#include "platform/xdg/XdgDesktopAppearance.h"

#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool writeAtomically(const QString& path, const QByteArray& contents) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.commit();
}

} // namespace

class XdgDesktopAppearanceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void followsKdeGlobalsLive();

private:
    QTemporaryDir m_config;
};

void XdgDesktopAppearanceTest::initTestCase() {
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    // No desktop session behind the test: GSettings keeps its defaults in memory, no portal answers.
    qputenv("GSETTINGS_BACKEND", "memory");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void XdgDesktopAppearanceTest::followsKdeGlobalsLive() {
    const QString kdeGlobals = m_config.filePath(QStringLiteral("kdeglobals"));
    QVERIFY(writeAtomically(kdeGlobals, "[General]\nColorScheme=BreezeDark\n"));
    XdgDesktopAppearance appearance;
    QVERIFY(appearance.prefersDarkAppearance());
    QVERIFY(!appearance.prefersReducedMotion());
    int changes = 0;
    QObject context;
    appearance.watchChanges(&context, [&changes] { ++changes; });

    // KDE writes the file anew (a rename): still followed.
    QVERIFY(writeAtomically(kdeGlobals,
                            "[General]\nColorScheme=BreezeLight\n[KDE]\nAnimationDurationFactor=0\n"));
    QTRY_VERIFY(!appearance.prefersDarkAppearance());
    QVERIFY(appearance.prefersReducedMotion());
    QCOMPARE(changes, 1);

    QVERIFY(writeAtomically(kdeGlobals, "[Colors:Window]\nBackgroundNormal=20,20,24\n"));
    QTRY_VERIFY(appearance.prefersDarkAppearance());
    QVERIFY(!appearance.prefersReducedMotion());

    // Gone: nobody states a preference, so light.
    QVERIFY(QFile::remove(kdeGlobals));
    QTRY_VERIFY(!appearance.prefersDarkAppearance());
}

QTEST_GUILESS_MAIN(XdgDesktopAppearanceTest)
#include "tst_xdgdesktopappearance.moc"
