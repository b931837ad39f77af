/*
 * Checks how a stored language preference and the system's preferred languages decide which of two
 * texts is shown, and tests two text helpers, one that looks for Hangul and one that counts
 * characters. Functions ending in _data fill a table, and Qt Test runs the function of the same
 * name once per row, where QFETCH takes each value by column name and type. The preference tests
 * build their own ScratchDefaults inside the test body, so one row's setting never sits in the
 * object another row reads.
 */
#include "TestSupport.h"
#include "shared/DefaultsKeys.h"
#include "shared/Language.h"

#include <QTest>

class LanguageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void preferenceReadsOnlyExactRawValues_data();
    void preferenceReadsOnlyExactRawValues();
    void localizedResolvesSystemFromPreferredLanguages_data();
    void localizedResolvesSystemFromPreferredLanguages();
    void localizedFollowsSettingAtEveryCall();
    void hangulDetection_data();
    void hangulDetection();
    void characterCountCountsGraphemeClusters_data();
    void characterCountCountsGraphemeClusters();
};

void LanguageTest::preferenceReadsOnlyExactRawValues_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected");
    // An invalid QVariant stands for a key that was never written; the test body skips the write
    // for it.
    QTest::newRow("missing") << QVariant() << int(AppLanguagePreference::system);
    QTest::newRow("korean") << QVariant(QStringLiteral("korean")) << int(AppLanguagePreference::korean);
    QTest::newRow("english") << QVariant(QStringLiteral("english")) << int(AppLanguagePreference::english);
    QTest::newRow("system") << QVariant(QStringLiteral("system")) << int(AppLanguagePreference::system);
    // The comparison is case-sensitive: "Korean" is no known raw value, so it reads as system and
    // not as korean.
    QTest::newRow("capital K") << QVariant(QStringLiteral("Korean")) << int(AppLanguagePreference::system);
    QTest::newRow("ko") << QVariant(QStringLiteral("ko")) << int(AppLanguagePreference::system);
    // QVariant::toString turns a list of exactly one string into that string, so a reader that
    // only converted the value would see "korean" here. The expected result needs a check of the
    // stored type first.
    QTest::newRow("not a string") << QVariant(QStringList{QStringLiteral("korean")})
                                  << int(AppLanguagePreference::system);
}

void LanguageTest::preferenceReadsOnlyExactRawValues() {
    QFETCH(QVariant, stored);
    QFETCH(int, expected);
    ScratchDefaults defaults;
    if (stored.isValid())
        defaults->setRawValue(DefaultsKeys::appLanguagePreference, stored);
    QCOMPARE(int(currentAppLanguagePreference(defaults.defaults())), expected);
}

void LanguageTest::localizedResolvesSystemFromPreferredLanguages_data() {
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("expected");
    // Only the first entry decides: this list and the "en-US first" row hold the same two
    // languages in opposite order and give opposite texts.
    QTest::newRow("ko-KR first") << QStringList{QStringLiteral("ko-KR"), QStringLiteral("en-US")}
                                 << QStringLiteral("한국어");
    // A script subtag stands between language and region here, so a comparison with "ko-KR" alone
    // would miss it.
    QTest::newRow("ko-Kore-KR") << QStringList{QStringLiteral("ko-Kore-KR")} << QStringLiteral("한국어");
    QTest::newRow("ko") << QStringList{QStringLiteral("ko")} << QStringLiteral("한국어");
    QTest::newRow("en-US first") << QStringList{QStringLiteral("en-US"), QStringLiteral("ko-KR")}
                                 << QStringLiteral("English");
    QTest::newRow("empty list") << QStringList{} << QStringLiteral("English");
    // The language tag is matched with its case, so "KO-kr" does not count as Korean and falls to
    // English.
    QTest::newRow("KO upper case") << QStringList{QStringLiteral("KO-kr")} << QStringLiteral("English");
}

void LanguageTest::localizedResolvesSystemFromPreferredLanguages() {
    QFETCH(QStringList, preferred);
    QFETCH(QString, expected);
    // No preference is written, which reads as system, so the preferred list alone picks the text.
    ScratchDefaults defaults(preferred);
    QCOMPARE(localized(defaults.defaults(), QStringLiteral("한국어"), QStringLiteral("English")), expected);
}

void LanguageTest::localizedFollowsSettingAtEveryCall() {
    ScratchDefaults defaults({QStringLiteral("ko-KR")});
    // Each call asks localized again with the same store, so an answer kept from an earlier call
    // would fail the comparisons after a write.
    const auto pick = [&] {
        return localized(defaults.defaults(), QStringLiteral("ko"), QStringLiteral("en"));
    };
    QCOMPARE(pick(), QStringLiteral("ko"));
    // The explicit setting wins over the preferred list, which still says ko-KR.
    defaults->setString(DefaultsKeys::appLanguagePreference, QStringLiteral("english"));
    QCOMPARE(pick(), QStringLiteral("en"));
    defaults->setString(DefaultsKeys::appLanguagePreference, QStringLiteral("korean"));
    QCOMPARE(pick(), QStringLiteral("ko"));
}

void LanguageTest::hangulDetection_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("syllables") << QStringLiteral("설정을 열어 줘") << true;
    // A single Hangul character among Latin text is enough. This one lies in the compatibility
    // jamo block, apart from both the syllables and the U+1100 jamo.
    QTest::newRow("latin with one compatibility jamo") << QStringLiteral("open ㅋ settings") << true;
    QTest::newRow("jamo") << QString(QChar(0x1100)) << true;
    // U+D7A3 is the last Hangul syllable and U+D7A4 the code point right after it, so these two
    // rows pin the upper end of the range to the exact value.
    QTest::newRow("last syllable") << QString(QChar(0xD7A3)) << true;
    QTest::newRow("after syllables") << QString(QChar(0xD7A4)) << false;
    QTest::newRow("kana") << QStringLiteral("ひらがなカタカナ") << false;
    QTest::newRow("han") << QStringLiteral("打开设置") << false;
    QTest::newRow("empty") << QString() << false;
}

void LanguageTest::hangulDetection() {
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(containsHangul(text), expected);
}

void LanguageTest::characterCountCountsGraphemeClusters_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    // The thumb and its skin tone are two code points in four UTF-16 units but one character; with
    // the space, "o" and "k" that makes 4, while QString::size() would give 7.
    QTest::newRow("thumbs up with skin tone, space, two letters") << QStringLiteral("👍🏽 ok") << 4;
    QTest::newRow("hangul") << QStringLiteral("안녕") << 2;
    QTest::newRow("combining accent") << QStringLiteral("e\u0301") << 1;
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("CR LF is one") << QStringLiteral("a\r\nb") << 3;
    // The line break must not join the accents around it: accented e, CR LF, accented e are 3
    // characters in 6 UTF-16 units.
    QTest::newRow("CR LF beside a mark") << QStringLiteral("e\u0301\r\ne\u0301") << 3;
    QTest::newRow("letters with marks in turn") << QStringLiteral("a\u0301b\u0301c") << 3;
    QTest::newRow("keycap on an ASCII digit") << QStringLiteral("1\uFE0F\u20E3 ok") << 4;
    // Each flag is a pair of regional indicators, so four code points in a row must be split two
    // by two.
    QTest::newRow("flags") << QStringLiteral("🇰🇷🇯🇵") << 2;
    // Three people and two joiners form one character; the space, "h" and "i" bring the count to
    // 4.
    QTest::newRow("a family joined by ZWJ, then text") << QStringLiteral("👨\u200D👩\u200D👧 hi") << 4;
}

void LanguageTest::characterCountCountsGraphemeClusters() {
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(characterCount(text), expected);
}

// Runs on a QCoreApplication, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(LanguageTest)
#include "tst_language.moc"
