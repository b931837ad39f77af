// HTTP/1.1 responses read byte by byte as they arrive, at every packet size: where a body ends, as its
// framing says, and where the connection cut it.
#include "backend/HttpResponseParser.h"

#include <QTest>

namespace {

// What the parser reports once all the bytes are in, and the close too if there was one, with the
// body put together from the pieces taken on the way.
struct Outcome {
    HttpResponseParser::State state;
    HttpResponseParser::Failure failure;
    int status;
    QByteArray body;
    bool reusable;
};

// Feeds the bytes in pieces of the given size and takes at most 7 body bytes after each, so with
// larger packets some body waits inside the parser. The packet size must be above zero unless
// there are no bytes, or the loop never ends.
Outcome read(const QByteArray& bytes, qsizetype packet, bool closed, bool head = false) {
    HttpResponseParser parser(head);
    QByteArray body;
    for (qsizetype offset = 0; offset < bytes.size(); offset += packet) {
        // The last piece is shorter: 10 bytes in packets of 4 go in as 4, 4 and 2. sliced() must
        // not reach past the end, hence the minimum.
        parser.append(QByteArrayView(bytes).sliced(offset, std::min(packet, bytes.size() - offset)));
        // Taken as it comes, as the exchange does.
        body += parser.takeBody(7);
    }
    // The close is reported before the rest of the body is taken, so body bytes that had already
    // arrived must outlive it.
    if (closed)
        parser.connectionClosed();
    // A decoded body is never longer than the bytes it came in, so this takes everything left.
    body += parser.takeBody(bytes.size());
    return {parser.state(), parser.failure(), parser.statusCode(), body, parser.leavesConnectionReusable()};
}

} // namespace

class HttpResponseParserTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void framing_data();
    void framing();
    void headerFields();
};

// The last column says whether another request could go over the same connection. It needs a
// complete response with nothing after it, and a version and headers that allow it.
void HttpResponseParserTest::framing_data() {
    using State = HttpResponseParser::State;
    using Failure = HttpResponseParser::Failure;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("head");
    QTest::addColumn<State>("state");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("reusable");

    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    // Sizes are hexadecimal and may carry an extension, which is ignored: 5 bytes and 7 bytes make
    // the 12 of "Hello, world".
    QTest::newRow("chunked, ended by its last chunk, connection kept")
        << chunked + "5\r\nHello\r\n7;ext=1\r\n, world\r\n0\r\n\r\n"
        << false << false << State::complete << Failure::none << 200 << QByteArray("Hello, world") << true;
    // Trailer fields are read past and do not end up in the body. The connection still counts as
    // reusable although it was closed, because the answer follows from the response and not from
    // the close.
    QTest::newRow("chunked with trailers, then closed")
        << chunked + "3\r\nabc\r\n0\r\nChecksum: x\r\n\r\n"
        << true << false << State::complete << Failure::none << 200 << QByteArray("abc") << true;
    // The chunk is whole, but without the chunk of size 0 nobody said the body was over, so a
    // close here is a cut.
    QTest::newRow("chunked, closed between chunks")
        << chunked + "3\r\nabc\r\n"
        << true << false << State::failed << Failure::cut << 200 << QByteArray("abc") << false;
    // Three of the six announced bytes came. They are still handed out, and only the state tells
    // that the body is short.
    QTest::newRow("chunked, closed inside a chunk") << chunked + "6\r\nabc" << true << false << State::failed
                                                    << Failure::cut << 200 << QByteArray("abc") << false;
    // After the size 0 an empty line must still follow, since trailers could come in between.
    QTest::newRow("chunked, closed after the last chunk but before its end")
        << chunked + "3\r\nabc\r\n0\r\n"
        << true << false << State::failed << Failure::cut << 200 << QByteArray("abc") << false;
    // The same bytes as in "closed between chunks"; without the close it is not a failure, just
    // unfinished.
    QTest::newRow("chunked, still arriving")
        << chunked + "3\r\nabc\r\n"
        << false << false << State::readingBody << Failure::none << 200 << QByteArray("abc") << false;
    QTest::newRow("length, whole") << ok + "Content-Length: 5\r\n\r\nHello" << false << false
                                   << State::complete << Failure::none << 200 << QByteArray("Hello") << true;
    QTest::newRow("length, closed short")
        << ok + "Content-Length: 9\r\n\r\nHello" << true << false << State::failed << Failure::cut << 200
        << QByteArray("Hello") << false;
    // The body ends after two bytes. The "llo" left over would be taken for the start of the next
    // response, so the connection cannot be used again.
    QTest::newRow("length, with more after it")
        << ok + "Content-Length: 2\r\n\r\nHello" << false << false << State::complete << Failure::none << 200
        << QByteArray("He") << false;
    QTest::newRow("neither: the close ends it") << ok + "\r\nHello" << true << false << State::complete
                                                << Failure::none << 200 << QByteArray("Hello") << false;
    // Only chunked as the last coding marks the end of a body. Otherwise the bytes are passed on
    // undecoded until the close, which is then the regular end.
    QTest::newRow("another coding last: the close ends it")
        << ok + "Transfer-Encoding: chunked, gzip\r\n\r\nraw" << true << false << State::complete
        << Failure::none << 200 << QByteArray("raw") << false;
    // Responses 100 and 103 consist of a head only, so the next status line follows at once, and
    // the status reported is that of the final response.
    QTest::newRow("interim responses are skipped")
        << "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + ok +
               "Content-Length: 2\r\n\r\nok"
        << false << false << State::complete << Failure::none << 200 << QByteArray("ok") << true;
    QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << false
                                << State::complete << Failure::none << 204 << QByteArray() << true;
    // The parser must be told that the request was HEAD, as the head looks just like that of a GET
    // and it would wait for 100 bytes that never come.
    QTest::newRow("HEAD: no body whatever the length")
        << ok + "Content-Length: 100\r\n\r\n"
        << false << true << State::complete << Failure::none << 200 << QByteArray() << true;
    QTest::newRow("HTTP/1.0 without keep-alive")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx") << false << false << State::complete
        << Failure::none << 200 << QByteArray("x") << false;
    QTest::newRow("Connection: close")
        << ok + "Connection: close\r\nContent-Length: 1\r\n\r\nx" << false << false << State::complete
        << Failure::none << 200 << QByteArray("x") << false;
    // With no bytes the loop in read() does not run at all, and the close is the only thing the
    // parser hears.
    QTest::newRow("closed before any answer") << QByteArray() << true << false << State::failed
                                              << Failure::closedBeforeHead << 0 << QByteArray() << false;
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << false << false << State::failed
                              << Failure::malformed << 0 << QByteArray() << false;
    QTest::newRow("a chunk size that is not hexadecimal")
        << chunked + "zz\r\nabc\r\n"
        << false << false << State::failed << Failure::malformed << 200 << QByteArray() << false;
    // With two different lengths there is no telling where the body ends, so neither is picked.
    QTest::newRow("lengths that disagree")
        << ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nabc" << false << false << State::failed
        << Failure::malformed << 200 << QByteArray() << false;
    // The filler alone is as long as the limit and no line break follows, so the head outgrows the
    // limit before it can end.
    QTest::newRow("a head without end")
        << ok + "X-Filler: " + QByteArray(HttpResponseParser::maximumHeadLength, 'f') << false << false
        << State::failed << Failure::malformed << 200 << QByteArray() << false;
}

void HttpResponseParserTest::framing() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, closed);
    QFETCH(bool, head);
    QFETCH(HttpResponseParser::State, state);
    QFETCH(HttpResponseParser::Failure, failure);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, reusable);
    // Every packet size, so that line ends, chunk sizes and bodies straddle packets.
    const qsizetype largest = bytes.size() > 4096 ? 1 : std::max<qsizetype>(1, bytes.size());
    for (qsizetype packet = 1; packet <= largest; ++packet) {
        const Outcome outcome = read(bytes, packet, closed, head);
        const QByteArray where = "packet size " + QByteArray::number(packet);
        QVERIFY2(outcome.state == state, where);
        QVERIFY2(outcome.failure == failure, where);
        // After a malformed head or a close before any answer, the status and body columns are not
        // compared; for a cut they are, since what had arrived must still come out.
        if (state != HttpResponseParser::State::failed || failure == HttpResponseParser::Failure::cut) {
            QVERIFY2(outcome.status == status, where);
            QVERIFY2(outcome.body == body, where + ": " + outcome.body);
        }
        QVERIFY2(outcome.reusable == reusable, where);
    }
    // Long inputs get a second pass in one single packet. The empty row comes here too, with
    // packet size 0, which does no harm because the loop in read() has nothing to go through.
    if (largest == 1) {
        const Outcome whole = read(bytes, bytes.size(), closed, head);
        QCOMPARE(whole.state, state);
        QCOMPARE(whole.failure, failure);
    }
}

// Names are found in any case, repeated fields are joined with ", ", and a folded line continues
// its field after one space. An empty field is still present, which only hasHeader() can tell from
// a missing one.
void HttpResponseParserTest::headerFields() {
    HttpResponseParser parser;
    parser.append("HTTP/1.1 502 Bad Gateway\r\ncontent-type: text/html\r\nX-Conversation-Id: conv-1\r\n"
                  "Set-Cookie: a\r\nSet-Cookie: b\r\nX-Folded: one\r\n two\r\nX-Empty:\r\n\r\n");
    QCOMPARE(parser.statusCode(), 502);
    QCOMPARE(parser.reasonPhrase(), QByteArray("Bad Gateway"));
    QCOMPARE(parser.headerValue("Content-Type"), QByteArray("text/html"));
    QCOMPARE(parser.headerValue("x-conversation-id"), QByteArray("conv-1"));
    QCOMPARE(parser.headerValue("set-cookie"), QByteArray("a, b"));
    QCOMPARE(parser.headerValue("X-Folded"), QByteArray("one two"));
    QVERIFY(parser.hasHeader("x-empty"));
    QVERIFY(!parser.hasHeader("x-missing"));
}

QTEST_GUILESS_MAIN(HttpResponseParserTest)
#include "tst_httpresponseparser.moc"
