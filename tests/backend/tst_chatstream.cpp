/*
 * Checks the pieces of a chat exchange one by one: building the JSON request, cutting response
 * bytes into lines, and turning such lines into a growing answer. The reader is fed packets with
 * append, drained with nextLine after each, and emptied with finish at the end of the body. The
 * stream takes one line at a time and reports whether its text grew, until a done line ends it.
 * The request can be built in one call or in steps, where takeJSON follows once a step reports
 * that the body is complete. Each test builds what it needs, so no state passes between them.
 */
#include "TestSupport.h"
#include "backend/ChatCompletionStream.h"
#include "backend/ChatRequestBody.h"
#include "backend/ResponseLineReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

class ChatStreamTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lineReaderIgnoresPacketBoundaries_data();
    void lineReaderIgnoresPacketBoundaries();
    void lineReaderRefusesAnOverlongLine();
    void eventsBuildTheAnswer_data();
    void eventsBuildTheAnswer();
    void usageLine_data();
    void usageLine();
    void envelopeForEachKind_data();
    void envelopeForEachKind();
    void envelopeIsWrittenInSlices_data();
    void envelopeIsWrittenInSlices();
    void imageTypeFromSignature_data();
    void imageTypeFromSignature();
};

void ChatStreamTest::lineReaderIgnoresPacketBoundaries_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QList<QByteArray>>("expectedLines");
    // The blank line comes out as an empty entry, but the final LF only ends "data: b" and adds no
    // fourth line.
    QTest::newRow("LF, blank lines kept")
        << QByteArray("data: a\n\ndata: b\n") << QList<QByteArray>{"data: a", "", "data: b"};
    QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\n") << QList<QByteArray>{"one", "two"};
    // The word "three" has no terminator, so only finish can release it.
    QTest::newRow("lone CR and a last line without terminator")
        << QByteArray("one\rtwo\nthree") << QList<QByteArray>{"one", "two", "three"};
    // A CR at the end of a packet may be the first half of a CR LF. When the body ends there, it
    // still makes one line and no empty second one.
    QTest::newRow("CR at the very end") << QByteArray("one\r") << QList<QByteArray>{"one"};
    // The first Korean character takes three bytes after the six of "data: ", so packets of seven
    // bytes cut it after its first byte. The reader has to join bytes before anyone decodes them.
    QTest::newRow("UTF-8 split inside a character")
        << QByteArray("data: 설정\ndata: ✓\n") << QList<QByteArray>{"data: 설정", "data: ✓"};
}

void ChatStreamTest::lineReaderIgnoresPacketBoundaries() {
    QFETCH(QByteArray, body);
    QFETCH(QList<QByteArray>, expectedLines);
    // Every packet size from one byte up, so that CR LF pairs and characters straddle packets.
    for (qsizetype packet = 1; packet <= body.size(); ++packet) {
        ResponseLineReader reader;
        QList<QByteArray> lines;
        // Take the ten bytes of the CR LF row in packets of four: "one" with its CR, then LF with
        // "two", then CR LF. The LF that opens the second packet belongs to the CR before it and
        // must not yield an empty line. The last packet may be shorter, as mid stops at the end of
        // the body.
        for (qsizetype offset = 0; offset < body.size(); offset += packet) {
            reader.append(body.mid(offset, packet));
            while (auto line = reader.nextLine())
                lines.append(*line);
        }
        // Called in a loop like nextLine, so finish must also come to an empty result once the
        // rest is handed out.
        while (auto line = reader.finish())
            lines.append(*line);
        // QVERIFY2 instead of QCOMPARE, so that a failure names the packet size that caused it.
        QVERIFY2(lines == expectedLines, qPrintable(QStringLiteral("packet size %1").arg(packet)));
    }
}

// With a limit of 10, the ten digits still fit and the eleventh byte makes the line overlong. The
// earlier line "short" is complete and comes out regardless of what follows it.
void ChatStreamTest::lineReaderRefusesAnOverlongLine() {
    ResponseLineReader reader(10);
    reader.append("short\n0123456789");
    QCOMPARE(reader.nextLine(), std::optional<QByteArray>("short"));
    // Exactly at the limit, still waiting for its end.
    QCOMPARE(reader.nextLine(), std::optional<QByteArray>());
    QVERIFY(!reader.isOverlong());
    reader.append("x");
    QCOMPARE(reader.nextLine(), std::optional<QByteArray>());
    // An empty result from nextLine can mean either "more bytes needed" or "refused", so a caller
    // has to ask isOverlong to tell them apart.
    QVERIFY(reader.isOverlong());
    // Nothing more comes out, whatever follows.
    reader.append("\nnext\n");
    QCOMPARE(reader.nextLine(), std::optional<QByteArray>());
    QCOMPARE(reader.finish(), std::optional<QByteArray>());
}

// The expected chunks are the whole text after each line that made it grow, not the pieces
// themselves: "Click " and "Save" give "Click " and then "Click Save".
void ChatStreamTest::eventsBuildTheAnswer_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("expectedChunks");
    QTest::addColumn<bool>("expectedDone");
    QTest::addColumn<QStringList>("expectedLog");
    // The text goes into the JSON unescaped, so rows using this helper must avoid quotes and
    // backslashes.
    const auto content = [](const char* text) {
        return QStringLiteral(R"(data: {"choices":[{"delta":{"content":"%1"}}]})")
            .arg(QString::fromUtf8(text));
    };
    QTest::newRow("growing text, then done, then nothing more")
        << QStringList{content("Click "), content("Save"), QStringLiteral("data: [DONE]"),
                       content(" ignored")}
        << QStringList{QStringLiteral("Click "), QStringLiteral("Click Save")} << true << QStringList{};
    // The first line lacks the blank after the colon and is therefore not taken as data, although
    // its payload would be valid. Only "y" gets through.
    QTest::newRow("lines that are not data lines")
        << QStringList{QStringLiteral(R"(data:{"choices":[{"delta":{"content":"x"}}]})"),
                       QStringLiteral("event: message"), QString(), QStringLiteral(": comment"), content("y")}
        << QStringList{QStringLiteral("y")} << false << QStringList{};
    // Each payload breaks the expected shape at a different level, from an empty text or an
    // unparsable body to a number where text belongs. All of them are passed over without a log
    // line and without ending the stream.
    QTest::newRow("payloads that add nothing")
        << QStringList{content(""),
                       QStringLiteral(R"(data: {"choices":[]})"),
                       QStringLiteral("data: not json"),
                       QStringLiteral("data: [1,2]"),
                       QStringLiteral(R"(data: {"choices":[{"delta":{"content":7}}]})"),
                       QStringLiteral(R"(data: {"choices":["text"]})"),
                       QStringLiteral(R"(data: {"choices":[{"message":{}}]})")}
        << QStringList{} << false << QStringList{};
    // Usage goes to the log and not into the text, so the line does not count as growth. The model
    // name in the log is the one given to the stream's constructor.
    QTest::newRow("usage alone is printed")
        << QStringList{QStringLiteral(
               R"(data: {"choices":[],"usage":{"input_tokens":10,"output_tokens":5}})")}
        << QStringList{} << false
        << QStringList{
               QStringLiteral("💰 Tokens (vision step, gpt-6-luna): input 10, output 5 (reasoning 0)")};
    // One event can do both jobs; the counts it leaves out are printed as 0.
    QTest::newRow("usage and content in one event")
        << QStringList{QStringLiteral(
               R"(data: {"choices":[{"delta":{"content":"Hi"}}],"usage":{"prompt_tokens":3}})")}
        << QStringList{QStringLiteral("Hi")} << false
        << QStringList{QStringLiteral("💰 Tokens (vision step, gpt-6-luna): input 3, output 0 (reasoning 0)")};
    // Only the exact marker ends the stream. With the extra blank it is an ordinary payload that
    // cannot be parsed, so "z" still arrives and the stream is not done.
    QTest::newRow("a done line with a trailing blank is data")
        << QStringList{QStringLiteral("data: [DONE] "), content("z")} << QStringList{QStringLiteral("z")}
        << false << QStringList{};
}

void ChatStreamTest::eventsBuildTheAnswer() {
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expectedChunks);
    QFETCH(bool, expectedDone);
    QFETCH(QStringList, expectedLog);
    // The capture has to exist before the first line is consumed, as the stream prints usage while
    // it reads.
    LogCapture log;
    ChatCompletionStream stream(QStringLiteral("gpt-6-luna"));
    QStringList chunks;
    for (const QString& line : lines) {
        if (stream.consumeLine(line.toUtf8()))
            chunks.append(stream.text());
    }
    QCOMPARE(chunks, expectedChunks);
    // Also makes sure that a line reported as no growth did not change the text unnoticed.
    QCOMPARE(stream.text(), expectedChunks.isEmpty() ? QString() : expectedChunks.last());
    QCOMPARE(stream.isDone(), expectedDone);
    QCOMPARE(log.lines(), expectedLog);
}

// The same counts may come under two sets of names, and both must print alike. A missing count is
// printed as 0.
void ChatStreamTest::usageLine_data() {
    QTest::addColumn<QByteArray>("usage");
    QTest::addColumn<QString>("expected");
    QTest::newRow("chat-completions names")
        << QByteArray(
               R"({"prompt_tokens":1200,"completion_tokens":80,"completion_tokens_details":{"reasoning_tokens":64}})")
        << QStringLiteral("input 1200, output 80 (reasoning 64)");
    QTest::newRow("responses names")
        << QByteArray(
               R"({"input_tokens":7,"output_tokens":9,"output_tokens_details":{"reasoning_tokens":2}})")
        << QStringLiteral("input 7, output 9 (reasoning 2)");
    QTest::newRow("first name wins") << QByteArray(R"({"prompt_tokens":1,"input_tokens":2})")
                                     << QStringLiteral("input 1, output 0 (reasoning 0)");
    // Each count is judged on its own: 1.5 is not whole, so the 4 under the second name is used,
    // while the text "8" and the null have no second name to fall back on and become 0.
    QTest::newRow("non-integer counts fall through")
        << QByteArray(
               R"({"prompt_tokens":1.5,"input_tokens":4,"completion_tokens":"8","completion_tokens_details":{"reasoning_tokens":null}})")
        << QStringLiteral("input 4, output 0 (reasoning 0)");
    // JSON does not tell 10.0 from 10, so a whole value counts as an integer however it is
    // written.
    QTest::newRow("whole numbers written with a fraction")
        << QByteArray(R"({"prompt_tokens":10.0})") << QStringLiteral("input 10, output 0 (reasoning 0)");
    QTest::newRow("empty") << QByteArray("{}") << QStringLiteral("input 0, output 0 (reasoning 0)");
}

void ChatStreamTest::usageLine() {
    QFETCH(QByteArray, usage);
    QFETCH(QString, expected);
    QCOMPARE(ChatCompletionStream::usageLine(QJsonDocument::fromJson(usage).object(),
                                             QStringLiteral("vision step, m")),
             QStringLiteral("💰 Tokens (vision step, m): ") + expected);
}

void ChatStreamTest::envelopeForEachKind_data() {
    QTest::addColumn<ChatRequestKind>("kind");
    QTest::addColumn<QList<ChatHistoryPair>>("history");
    QTest::addColumn<QByteArray>("expectedJSON");
    // Each picture is preceded by its label, and the question comes last. The base64 text is the
    // four image bytes of the test, typed as JPEG because they do not start with the PNG
    // signature.
    const QByteArray finalMessage =
        R"({"role":"user","content":[{"type":"text","text":"Screen 1"},)"
        R"({"type":"image_url","image_url":{"url":"data:image/jpeg;base64,/9j/AA==","detail":"high"}},)"
        R"({"type":"text","text":"Where is Save?"}]})";
    // The kind stands beside the request, not inside it, and a new question carries no
    // conversation_id.
    QTest::newRow("new question, empty history")
        << ChatRequestKind::newQuestion() << QList<ChatHistoryPair>{}
        << QByteArray(R"({"request":{"model":"gpt-6.1-sol","reasoning_effort":"medium","messages":[)" +
                      finalMessage + R"(]},"kind":"new_question"})");
    // Each history pair becomes a user message and an assistant message with plain string content,
    // ahead of the final message. One raw string uses the delimiter j because its text contains a
    // closing bracket followed by a quote, which would end an ordinary raw string.
    QTest::newRow("walkthrough step with history, oldest first")
        << ChatRequestKind::followUpStep(QStringLiteral("conv-7"))
        << QList<ChatHistoryPair>{{QStringLiteral("Where is Save?"), QStringLiteral("Click File.")},
                                  {QStringLiteral("(clicked — next step please)"),
                                   QStringLiteral("Now Save.")}}
        << QByteArray(
               R"({"request":{"model":"gpt-6.1-sol","reasoning_effort":"medium","messages":[)"
               R"({"role":"user","content":"Where is Save?"},{"role":"assistant","content":"Click File."},)"
               R"j({"role":"user","content":"(clicked — next step please)"},{"role":"assistant","content":"Now Save."},)j" +
               finalMessage + R"(]},"kind":"follow_up_step","conversation_id":"conv-7"})");
}

void ChatStreamTest::envelopeForEachKind() {
    QFETCH(ChatRequestKind, kind);
    QFETCH(QList<ChatHistoryPair>, history);
    QFETCH(QByteArray, expectedJSON);
    // The length is given because the last byte is zero; without it the array would stop after
    // three bytes.
    const QList<ChatImage> images{{QByteArray("\xFF\xD8\xFF\x00", 4), QStringLiteral("Screen 1")}};
    const QByteArray json =
        ChatRequestBody::json(images, history, QStringLiteral("Where is Save?"), QStringLiteral("medium"),
                              QStringLiteral("gpt-6.1-sol"), kind);
    // Parsed documents are compared, so key order and spacing do not matter, while the order of
    // the messages does.
    QCOMPARE(QJsonDocument::fromJson(json), QJsonDocument::fromJson(expectedJSON));
}

void ChatStreamTest::envelopeIsWrittenInSlices_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("plain") << QStringLiteral("Click Save.");
    QTest::newRow("quotes, backslashes and control characters")
        << QStringLiteral("say \"hi\" \\ \b\f\n\r\t\x01 \u001f");
    QTest::newRow("Korean and characters beyond the basic plane")
        << QStringLiteral("저장 버튼 😀👍🏽 é");
    // Half a surrogate pair has no UTF-8 form, so it can survive the round trip only as a JSON
    // escape.
    QTest::newRow("a lone surrogate") << QString(QChar(0xD83D)) + QStringLiteral(" alone");
    // At three bytes a character this is 900,000 bytes, and the body holds it three times, far
    // beyond the largest budget of 4096.
    QTest::newRow("a long answer") << QString(300000, u'설');
}

void ChatStreamTest::envelopeIsWrittenInSlices() {
    QFETCH(QString, answer);
    const QList<ChatImage> images{{QByteArray("\x89PNG\r\n\x1a\n", 8), QStringLiteral("Screen 1")}};
    // The answer is placed as a reply, as an earlier question and as the current question, so
    // every spot that takes text has to escape it. The messages run "Where?", answer, answer,
    // "There." and the final one, hence the indexes 1 and 2 below.
    const QList<ChatHistoryPair> history{{QStringLiteral("Where?"), answer},
                                         {answer, QStringLiteral("There.")}};
    const ChatRequestKind kind = ChatRequestKind::followUpStep(QStringLiteral("conv-1"));
    const QByteArray whole = ChatRequestBody::json(images, history, answer, QStringLiteral("low"),
                                                   QStringLiteral("gpt-6-luna"), kind);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(whole, &error);
    // Checked first, so that malformed JSON is reported as such and not as a missing text further
    // down.
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray messages = document.object()
                                    .value(QStringLiteral("request"))
                                    .toObject()
                                    .value(QStringLiteral("messages"))
                                    .toArray();
    QCOMPARE(messages.at(1).toObject().value(QStringLiteral("content")).toString(), answer);
    QCOMPARE(messages.at(2).toObject().value(QStringLiteral("content")).toString(), answer);
    // In the final message the content is an array, with the question as its last entry. Comparing
    // JSON values keeps a missing text apart from an empty one.
    QCOMPARE(messages.last()
                 .toObject()
                 .value(QStringLiteral("content"))
                 .toArray()
                 .last()
                 .toObject()
                 .value(QStringLiteral("text")),
             QJsonValue(answer));
    // In slices of any size, the same bytes.
    for (const qsizetype budget : {qsizetype(1), qsizetype(3), qsizetype(4096)}) {
        // A fresh body for each budget, because takeJSON ends the life of the finished one.
        ChatRequestBody body(images, history, answer, QStringLiteral("low"), QStringLiteral("gpt-6-luna"),
                             kind);
        while (!body.step(budget))
            ;
        // Unlike the envelope test, this compares bytes: where the slices fall must leave no trace
        // in the output.
        QCOMPARE(body.takeJSON(), whole);
    }
}

// The first four bytes decide. Anything that does not carry the full PNG signature start, even
// empty data, is called JPEG, so the function always has an answer.
void ChatStreamTest::imageTypeFromSignature_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");
    QTest::newRow("PNG signature") << QByteArray("\x89PNG\r\n\x1a\n", 8) << QStringLiteral("image/png");
    QTest::newRow("exactly the four signature bytes")
        << QByteArray("\x89PNG", 4) << QStringLiteral("image/png");
    QTest::newRow("three bytes of it") << QByteArray("\x89PN", 3) << QStringLiteral("image/jpeg");
    QTest::newRow("JPEG") << QByteArray("\xFF\xD8\xFF\xE0", 4) << QStringLiteral("image/jpeg");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("image/jpeg");
}

void ChatStreamTest::imageTypeFromSignature() {
    QFETCH(QByteArray, data);
    QFETCH(QString, expected);
    QCOMPARE(ChatRequestBody::imageMIMEType(data), expected);
}

QTEST_GUILESS_MAIN(ChatStreamTest)
#include "tst_chatstream.moc"
