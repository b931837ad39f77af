// What an error reply says to the user, whatever the server put in it.
#include "backend/HttpErrorDetail.h"

#include <QTest>

class HttpErrorDetailTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void describe_data();
    void describe();
    void readable_data();
    void readable();
};

// Each row streams its values in the order of the columns and with exactly their types. Qt Test
// checks this only at run time, so a new column needs a value in every row.
void HttpErrorDetailTest::describe_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("reasonPhrase");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("korean");
    const QString noDetails = QStringLiteral("(no details from the server)");
    const QString noDetailsKorean = QStringLiteral("(서버가 자세한 내용을 보내지 않았어요)");

    QTest::newRow("JSON as it is") << 400 << QByteArray(R"({"error":"invalid_grant"})")
                                   << QByteArray("application/json") << QStringLiteral("Bad Request")
                                   << QStringLiteral(R"({"error":"invalid_grant"})")
                                   << QStringLiteral(R"({"error":"invalid_grant"})");
    // The carriage return goes and the line feed stays, \x01 vanishes, the tab turns into a space
    // and the final line break is trimmed. The hexadecimal escape ends at the backslash of \t; a
    // letter from a to f right after it would be swallowed.
    QTest::newRow("lines kept, control characters left out")
        << 500 << QByteArray("upstream\r\nfailed\x01\tnow\n") << QByteArray() << QString()
        << QStringLiteral("upstream\nfailed now") << QStringLiteral("upstream\nfailed now");
    QTest::newRow("a web page by its title")
        << 502 << QByteArray("<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>")
        << QByteArray("text/html") << QStringLiteral("Bad Gateway") << QStringLiteral("502 Bad Gateway")
        << QStringLiteral("502 Bad Gateway");
    // No content type is given, so the body alone has to show that it is a page. The heading and
    // the paragraph join with one space, and both named and numeric entities are decoded: &#8212;
    // becomes the dash.
    QTest::newRow("a page without a title by its text, never its markup or scripts")
        << 503
        << QByteArray("<!DOCTYPE html><body><script>var x = '<b>';</script><style>p{}</style>"
                      "<h1>Down &amp; out</h1>\n<p>Back&nbsp;soon &#8212; sorry</p></body>")
        << QByteArray() << QString() << QStringLiteral("Down & out Back soon — sorry")
        << QStringLiteral("Down & out Back soon — sorry");
    // The ellipsis comes on top of the limit, so the result is maximumShownLength + 1 characters
    // long.
    QTest::newRow("a long body cut to a readable length")
        << 500 << QByteArray(200000, 'x') << QByteArray() << QString()
        << QString(HttpErrorDetail::maximumShownLength, u'x') + QStringLiteral("…")
        << QString(HttpErrorDetail::maximumShownLength, u'x') + QStringLiteral("…");
    QTest::newRow("empty: the reason phrase")
        << 503 << QByteArray() << QByteArray() << QStringLiteral("Service Unavailable")
        << QStringLiteral("Service Unavailable") << QStringLiteral("Service Unavailable");
    // Blanks and line breaks count as an empty body, and with no reason phrase either, the phrase
    // is looked up from the number 502.
    QTest::newRow("empty without a reason phrase: the status's own")
        << 502 << QByteArray("  \r\n") << QByteArray() << QString() << QStringLiteral("Bad Gateway")
        << QStringLiteral("Bad Gateway");
    // 599 has no standard phrase, so the last resort is the fixed sentence, which differs by
    // language.
    QTest::newRow("nothing at all") << 599 << QByteArray() << QByteArray() << QString() << noDetails
                                    << noDetailsKorean;
    QTest::newRow("not UTF-8: the reason phrase")
        << 500 << QByteArray("\xff\xfe\xfd") << QByteArray() << QStringLiteral("Internal Server Error")
        << QStringLiteral("Internal Server Error") << QStringLiteral("Internal Server Error");
    // 0xEC opens a three-byte character of which only two bytes are there. Just that stump is
    // dropped, unlike the row above, where no byte can be read and the whole body is given up.
    QTest::newRow("a body read up to the limit, cut inside a character")
        << 500 << QByteArray("설정") + QByteArray("\xec\x84", 2) << QByteArray() << QString()
        << QStringLiteral("설정") << QStringLiteral("설정");
    // Neither the link text nor "Found" appears: for a redirect the status alone decides the
    // wording.
    QTest::newRow("a redirect, whatever it says")
        << 302 << QByteArray("<a href='https://example.com'>moved</a>") << QByteArray("text/html")
        << QStringLiteral("Found")
        << QStringLiteral("the server sent a redirect to another address, which is not followed")
        << QStringLiteral("서버가 다른 주소로 보냈지만 따라가지 않았어요");
}

void HttpErrorDetailTest::describe() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, reasonPhrase);
    QFETCH(QString, english);
    QFETCH(QString, korean);
    const HttpErrorDetail::Text detail = HttpErrorDetail::describe(status, body, contentType, reasonPhrase);
    QCOMPARE(detail.english, english);
    QCOMPARE(detail.korean, korean);
}

void HttpErrorDetailTest::readable_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("english");
    QTest::newRow("as it is") << QStringLiteral("Denied") << QStringLiteral("Denied");
    // The length is written out as 300 and not taken from a constant, so a change of this limit
    // shows up here.
    QTest::newRow("cut") << QString(60000, u'd') << QString(300, u'd') + QStringLiteral("…");
    // A lone space is trimmed to nothing and gets the same sentence as an empty reply.
    QTest::newRow("nothing") << QStringLiteral(" ") << QStringLiteral("(no details from the server)");
}

void HttpErrorDetailTest::readable() {
    QFETCH(QString, text);
    QFETCH(QString, english);
    QCOMPARE(HttpErrorDetail::readable(text).english, english);
}

QTEST_GUILESS_MAIN(HttpErrorDetailTest)
#include "tst_httperrordetail.moc"
