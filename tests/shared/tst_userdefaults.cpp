/*
 * Tests the settings store, from typed reads and saved files to change signals and registered
 * defaults, and the rule for which URLs may be used. Tests of values within one run use a
 * ScratchDefaults, while those about the file itself open a UserDefaults on an INI file in a
 * temporary folder. That folder is removed with its contents when the test function ends, so each
 * run begins without a file.
 */
#include "TestSupport.h"
#include "shared/NetworkPolicy.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

class UserDefaultsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void booleansReadTheirDefaultWhenMissingOrWronglyTyped_data();
    void booleansReadTheirDefaultWhenMissingOrWronglyTyped();
    void valuesSurviveAReopen();
    void handEditedBooleansReadAsMeant_data();
    void handEditedBooleansReadAsMeant();
    void writesAnnounceTheirKey();
    void registeredDefaultsFillMissingValues();
    void networkPolicyAcceptsHttpsAndLoopbackOnly_data();
    void networkPolicyAcceptsHttpsAndLoopbackOnly();
};

void UserDefaultsTest::booleansReadTheirDefaultWhenMissingOrWronglyTyped_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("expected");
    QTest::newRow("missing") << QVariant() << false;
    QTest::newRow("true") << QVariant(true) << true;
    QTest::newRow("false") << QVariant(false) << false;
    // QVariant::toBool would make true of both "yes" and the number 2. The store takes neither as
    // a Boolean and gives the default instead, which is false when the caller names none.
    QTest::newRow("a string") << QVariant(QStringLiteral("yes")) << false;
    // Of the numbers only 1 and 0 count as Booleans.
    QTest::newRow("the number 1") << QVariant(1) << true;
    QTest::newRow("the number 0") << QVariant(0) << false;
    QTest::newRow("another number") << QVariant(2) << false;
}

void UserDefaultsTest::booleansReadTheirDefaultWhenMissingOrWronglyTyped() {
    QFETCH(QVariant, stored);
    QFETCH(bool, expected);
    ScratchDefaults defaults;
    // The invalid value of the "missing" row is not written, so the key is really absent.
    if (stored.isValid())
        defaults->setRawValue(QStringLiteral("flag"), stored);
    QCOMPARE(defaults->boolValue(QStringLiteral("flag")), expected);
}

// Values typed into the file by hand are text. Accepted are 1, 0, and true or false in any of the
// letter cases tried here, also with spaces around them.
void UserDefaultsTest::handEditedBooleansReadAsMeant_data() {
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("expected");
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("TRUE") << QByteArray("TRUE") << true;
    QTest::newRow("False") << QByteArray("False") << false;
    QTest::newRow(" true ") << QByteArray(" true ") << true;
}

void UserDefaultsTest::handEditedBooleansReadAsMeant() {
    QFETCH(QByteArray, written);
    QFETCH(bool, expected);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("d.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Keys under [General] are read by their bare name, so this line is found as "flag".
    file.write("[General]\nflag=" + written + "\n");
    // QFile buffers its writes; closing puts the text on disk before the store opens the same
    // path.
    file.close();
    const UserDefaults defaults(path);
    // The opposite default, so that a value read as "not a Boolean" shows.
    QCOMPARE(defaults.boolValue(QStringLiteral("flag"), !expected), expected);
}

void UserDefaultsTest::valuesSurviveAReopen() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("d.ini"));
    {
        // This store is destroyed at the end of the block, so the values read below can only come
        // from the file. Nothing asks for a save, so the store has to write by itself, at the
        // latest when it goes.
        UserDefaults defaults(path);
        defaults.setBool(QStringLiteral("hasCompletedOnboarding"), true);
        defaults.setString(QStringLiteral("appVisibilityMode"), QStringLiteral("menuBarAndDock"));
        defaults.setInteger(QStringLiteral("count"), 42);
    }
    UserDefaults reopened(path);
    QVERIFY(reopened.boolValue(QStringLiteral("hasCompletedOnboarding")));
    QCOMPARE(reopened.stringValue(QStringLiteral("appVisibilityMode")), QStringLiteral("menuBarAndDock"));
    QCOMPARE(reopened.integerValue(QStringLiteral("count")), 42);
    // A string that was never stored reads as no value, which is different from an empty text.
    QVERIFY(!reopened.stringValue(QStringLiteral("missing")));
}

void UserDefaultsTest::writesAnnounceTheirKey() {
    ScratchDefaults defaults;
    // The spy records only what is emitted after it is connected, so it has to come before the
    // writes.
    QSignalSpy changes(&defaults.defaults(), &UserDefaults::valueChanged);
    defaults->setString(QStringLiteral("appLanguagePreference"), QStringLiteral("korean"));
    // Removing a key is announced like a write, which makes the second signal.
    defaults->remove(QStringLiteral("appLanguagePreference"));
    QCOMPARE(changes.count(), 2);
    // The first index picks the signal, the second its argument: the key that changed.
    QCOMPARE(changes.at(0).at(0).toString(), QStringLiteral("appLanguagePreference"));
}

void UserDefaultsTest::registeredDefaultsFillMissingValues() {
    ScratchDefaults defaults;
    // A registered value answers only while nothing is stored under the key; the 5 written below
    // takes precedence over this 0.
    defaults->registerDefaults({{QStringLiteral("NSInitialToolTipDelay"), 0}});
    QCOMPARE(defaults->integerValue(QStringLiteral("NSInitialToolTipDelay")), 0);
    defaults->setInteger(QStringLiteral("NSInitialToolTipDelay"), 5);
    QCOMPARE(defaults->integerValue(QStringLiteral("NSInitialToolTipDelay")), 5);
}

// https is accepted with a remote host, plain http only when the host is this machine, and other
// schemes not even then, as the ftp row shows.
void UserDefaultsTest::networkPolicyAcceptsHttpsAndLoopbackOnly_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("https") << QStringLiteral("https://example.supabase.co/") << true;
    QTest::newRow("http loopback v4") << QStringLiteral("http://127.0.0.1:54321/") << true;
    QTest::newRow("http localhost") << QStringLiteral("http://localhost:8080") << true;
    // The brackets belong to the URL's notation, not to the address: QUrl::host() gives "::1".
    QTest::newRow("http loopback v6") << QStringLiteral("http://[::1]:8080/") << true;
    QTest::newRow("http remote") << QStringLiteral("http://example.com/") << false;
    // The host merely begins with the loopback address and is really a name under example.com. A
    // test on the start of the host would accept it, so the whole host has to be compared.
    QTest::newRow("http lookalike") << QStringLiteral("http://127.0.0.1.example.com/") << false;
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/") << false;
    // An empty URL has neither scheme nor host and is refused.
    QTest::newRow("empty") << QString() << false;
}

void UserDefaultsTest::networkPolicyAcceptsHttpsAndLoopbackOnly() {
    QFETCH(QString, url);
    QFETCH(bool, accepted);
    QCOMPARE(isSecureOrLoopback(QUrl(url)), accepted);
}

QTEST_GUILESS_MAIN(UserDefaultsTest)
#include "tst_userdefaults.moc"
