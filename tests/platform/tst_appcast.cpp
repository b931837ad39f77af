/*
 * Tests reading an update feed and choosing an update from it. Feed text goes through
 * Appcast::parse, which gives either a list of items or an error, and the tables separate a
 * readable feed with nothing usable in it from one that cannot be read. Version ordering is tested
 * by itself, in both directions, and then through newestUpdate, which picks from items built
 * directly without any XML.
 */
#include "platform/Appcast.h"

#include <QTest>

namespace {

// Wraps item markup in a complete feed that binds the sparkle prefix, so a row can concentrate on
// its items. Rows that test the root or the namespace write their own document instead.
QByteArray feed(const QByteArray& items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
           "<channel><title>Glimmerbay</title>\n" +
           items + "</channel></rss>\n";
}

// "version|display version|download|page" per item.
QStringList describe(const QList<AppcastItem>& items) {
    // Flattening each item to one string lets a single comparison cover all four values and print
    // them readably on failure. The page comes from downloadPage(), so its fallback is tested
    // along with the parsing.
    QStringList lines;
    for (const AppcastItem& item : items) {
        // The form of arg() with several values replaces them all in one pass, so a percent sign
        // inside a URL is not taken for a placeholder.
        lines.append(QStringLiteral("%1|%2|%3|%4")
                         .arg(item.version, item.displayVersion, item.downloadURL.toString(),
                              item.downloadPage().toString()));
    }
    return lines;
}

// The first and last fields stay empty, since the update choice is tested by version alone.
AppcastItem item(const QString& version) {
    return {QString(), version, version, QUrl(QStringLiteral("https://glimmerbay.app/d/") + version), QUrl()};
}

} // namespace

class AppcastTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsesItemsWithVersionAndEnclosure_data();
    void parsesItemsWithVersionAndEnclosure();
    void unreadableFeedsAreErrors_data();
    void unreadableFeedsAreErrors();
    void comparesVersions_data();
    void comparesVersions();
    void newestUpdateIsTheHighestVersionAboveTheRunningOne_data();
    void newestUpdateIsTheHighestVersionAboveTheRunningOne();
};

void AppcastTest::parsesItemsWithVersionAndEnclosure_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("version elements and a link")
        << feed("<item><title>Glimmerbay 1.2</title><link>https://glimmerbay.app/releases/1.2</link>"
                "<sparkle:version>1.2.0</sparkle:version><sparkle:shortVersionString>1.2</"
                "sparkle:shortVersionString>"
                "<enclosure url=\"https://glimmerbay.app/d/1.2.tar.gz\" length=\"10\" "
                "type=\"application/gzip\"/>"
                "</item>")
        << QStringList{QStringLiteral(
               "1.2.0|1.2|https://glimmerbay.app/d/1.2.tar.gz|https://glimmerbay.app/releases/1.2")};
    // With no link to show, the page falls back to the download address, which is why the URL
    // appears twice.
    QTest::newRow("versions on the enclosure, no link")
        << feed("<item><enclosure url=\"https://glimmerbay.app/d/2.tar.gz\" sparkle:version=\"200\" "
                "sparkle:shortVersionString=\"2.0\"/></item>")
        << QStringList{
               QStringLiteral("200|2.0|https://glimmerbay.app/d/2.tar.gz|https://glimmerbay.app/d/2.tar.gz")};
    // The display version is absent in both places here, so it falls back to the version: 3.1
    // appears twice.
    QTest::newRow("element version wins over the enclosure's")
        << feed("<item><sparkle:version>3.1</sparkle:version>"
                "<enclosure url=\"https://glimmerbay.app/d/3.tar.gz\" sparkle:version=\"3.0\"/></item>")
        << QStringList{
               QStringLiteral("3.1|3.1|https://glimmerbay.app/d/3.tar.gz|https://glimmerbay.app/d/3.tar.gz")};
    // What counts is the namespace address a prefix is bound to, not the prefix's spelling.
    QTest::newRow("other namespace prefix bound to the same vocabulary")
        << QByteArray("<rss xmlns:s=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><item>"
                      "<s:version>4</s:version><enclosure "
                      "url=\"https://glimmerbay.app/d/4\"/></item></channel></rss>")
        << QStringList{QStringLiteral("4|4|https://glimmerbay.app/d/4|https://glimmerbay.app/d/4")};
    // No version, no enclosure, a remote plain http download (6) and a file address (7) each cost
    // the item its place. Items 8 and 9 have good downloads but links that are not https, so they
    // stay, with the page falling back to the download.
    QTest::newRow("several items, unusable ones left out")
        << feed("<item><title>no version</title><enclosure url=\"https://glimmerbay.app/d/x\"/></item>"
                "<item><sparkle:version>5</sparkle:version><title>no enclosure</title></item>"
                "<item><sparkle:version>6</sparkle:version><enclosure "
                "url=\"http://mirror.example.com/6\"/></item>"
                "<item><sparkle:version>7</sparkle:version><enclosure url=\"file:///tmp/7\"/></item>"
                "<item><sparkle:version>8</sparkle:version><link>javascript:alert(1)</link>"
                "<enclosure url=\"https://glimmerbay.app/d/8\"/></item>"
                "<item><sparkle:version>9</sparkle:version><link>http://glimmerbay.app/9</link>"
                "<enclosure url=\"https://glimmerbay.app/d/9\"/></item>")
        << QStringList{QStringLiteral("8|8|https://glimmerbay.app/d/8|https://glimmerbay.app/d/8"),
                       QStringLiteral("9|9|https://glimmerbay.app/d/9|https://glimmerbay.app/d/9")};
    // Plain http is accepted when the host is loopback, unlike the mirror download in the row
    // above.
    QTest::newRow("loopback download")
        << feed("<item><sparkle:version>1.1</sparkle:version>"
                "<enclosure url=\"http://127.0.0.1:8000/d/1.1\"/></item>")
        << QStringList{QStringLiteral("1.1|1.1|http://127.0.0.1:8000/d/1.1|http://127.0.0.1:8000/d/1.1")};
    // A bare version element is not the vocabulary's, so the item counts as having no version. The
    // feed is still readable: an empty list, not an error.
    QTest::newRow("version without the vocabulary's namespace")
        << QByteArray(
               "<rss><channel><item><version>2</version><enclosure url=\"https://glimmerbay.app/d/2\"/>"
               "</item></channel></rss>")
        << QStringList{};
    QTest::newRow("empty channel") << feed("") << QStringList{};
}

void AppcastTest::parsesItemsWithVersionAndEnclosure() {
    QFETCH(QByteArray, document);
    QFETCH(QStringList, expected);
    const auto items = Appcast::parse(document);
    // The message argument may be evaluated even when the check passes, so error() is reached
    // through a condition and never asked for on a good result.
    QVERIFY2(items.hasValue(), items.hasValue() ? "" : qPrintable(items.error().description));
    QCOMPARE(describe(*items), expected);
}

void AppcastTest::unreadableFeedsAreErrors_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("empty") << QByteArray();
    // This is well-formed XML, so it has to be refused for not being a feed; a syntax check alone
    // would let it through.
    QTest::newRow("HTML page") << QByteArray("<html><body>Not here</body></html>");
    // The declaration line takes 39 bytes and the rss tag runs to byte 126, so a cut at 120 falls
    // inside that tag, before any item.
    QTest::newRow("cut off") << feed("<item><sparkle:version>2</sparkle:version>").left(120);
    QTest::newRow("unclosed item") << QByteArray("<rss><channel><item><title>x</title></channel></rss>");
    QTest::newRow("JSON") << QByteArray("{\"version\": \"2.0\"}");
}

void AppcastTest::unreadableFeedsAreErrors() {
    QFETCH(QByteArray, document);
    const auto items = Appcast::parse(document);
    QVERIFY(!items.hasValue());
    QCOMPARE(items.error().domain, QStringLiteral("Appcast"));
    // Malformed XML and a well-formed page of the wrong kind share one code, so callers have a
    // single case to handle.
    QCOMPARE(items.error().code, -3);
}

// The order is that of a relative to b: 1 when a is newer, -1 when it is older, 0 when they are
// equal.
void AppcastTest::comparesVersions_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("same") << "1.2.3"
                          << "1.2.3" << 0;
    // Parts missing from the shorter version count as zero.
    QTest::newRow("trailing zero") << "1.0"
                                   << "1.0.0" << 0;
    QTest::newRow("patch") << "1.0.1"
                           << "1.0" << 1;
    // Parts compare as numbers, 10 above 9; as text "1.10" would sort below "1.9".
    QTest::newRow("numeric, not textual") << "1.10"
                                          << "1.9" << 1;
    QTest::newRow("major") << "2"
                           << "10" << -1;
    // Letters after the number mark a pre-release, which comes before the plain version even
    // though its text is longer.
    QTest::newRow("beta before release") << "1.0b1"
                                         << "1.0" << -1;
    QTest::newRow("beta dash before release") << "1.0-beta"
                                              << "1.0" << -1;
    // The number after the letters is numeric too, so b2 comes before b10.
    QTest::newRow("beta numbers") << "1.0b2"
                                  << "1.0b10" << -1;
    QTest::newRow("rc after beta") << "1.0rc1"
                                   << "1.0b3" << 1;
    QTest::newRow("next patch after beta") << "1.0.1"
                                           << "1.0b1" << 1;
    QTest::newRow("letters ignore case") << "1.0RC1"
                                         << "1.0rc1" << 0;
    // Too many digits for a 64-bit integer, so a plain conversion would fail; the comparison must
    // still find it larger.
    QTest::newRow("huge number") << "99999999999999999999999"
                                 << "1" << 1;
    QTest::newRow("v prefix") << "v1.2"
                              << "1.2" << 0;
    QTest::newRow("V prefix, newer") << "V1.3"
                                     << "1.2" << 1;
    QTest::newRow("build metadata") << "1.2+45"
                                    << "1.2" << 0;
    QTest::newRow("build metadata with letters") << "v1.2.0+build.7.gabc"
                                                 << "1.2" << 0;
    // Dropping "+5" leaves 1.2b1, which is still a beta and so still below 1.2.
    QTest::newRow("build metadata on a beta") << "1.2b1+5"
                                              << "1.2" << -1;
}

void AppcastTest::comparesVersions() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(Appcast::compareVersions(a, b), order);
    // The reverse comparison must give the exact opposite, which a sort or a search for the
    // highest version relies on.
    QCOMPARE(Appcast::compareVersions(b, a), -order);
}

void AppcastTest::newestUpdateIsTheHighestVersionAboveTheRunningOne_data() {
    QTest::addColumn<QString>("versions"); // comma-separated
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("expected");
    QTest::newRow("newest first") << "0.3.0,0.2.0,0.1.0"
                                  << "0.1.0"
                                  << "0.3.0";
    // The answer is neither the first item nor the textually largest, which would be 0.9.1.
    QTest::newRow("unordered") << "0.2.0,0.10.0,0.9.1"
                               << "0.1.0"
                               << "0.10.0";
    // 0.1 equals 0.1.0, and an equal version is not an update. An empty expected value stands for
    // no update.
    QTest::newRow("only older and equal") << "0.1.0,0.0.9,0.1"
                                          << "0.1.0" << QString();
    // 0.1.0b4 ranks below 0.1.0, so someone on the release is not offered its own beta.
    QTest::newRow("pre-release of the running version") << "0.1.0b4"
                                                        << "0.1.0" << QString();
    QTest::newRow("no items") << ""
                              << "0.1.0" << QString();
}

void AppcastTest::newestUpdateIsTheHighestVersionAboveTheRunningOne() {
    QFETCH(QString, versions);
    QFETCH(QString, current);
    QFETCH(QString, expected);
    QList<AppcastItem> items;
    // Splitting an empty string would otherwise yield one empty part, and the "no items" row would
    // test an item with no version instead of an empty list.
    for (const QString& version : versions.split(u',', Qt::SkipEmptyParts))
        items.append(item(version));
    const auto newest = Appcast::newestUpdate(items, current);
    // No update is folded into a null string so that one column can express both outcomes.
    QCOMPARE(newest ? newest->version : QString(), expected);
}

QTEST_GUILESS_MAIN(AppcastTest)
#include "tst_appcast.moc"
