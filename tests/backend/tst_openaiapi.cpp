/*
 * Sends chat requests through OpenAIAPI over real local sockets and checks both what the caller
 * gets and what the server saw. Tests of ordinary replies queue them on one local backend that the
 * whole class shares and that records requests; tests of broken framing, redirects, silence and
 * oversized replies start their own scripted server and give it raw bytes. Most calls go through
 * stream(), which gathers the delivered texts and waits for the result. Creating an OpenAIAPI
 * already sends a warm-up HEAD request, so the helpers that look at recorded chat requests pick
 * out the POSTs. Tokens and time come from fakes that the tests set directly.
 */
#include "AwaitTask.h"
#include "DevBackend.h"
#include "FakeClock.h"
#include "ScriptedHttpServer.h"
#include "TestSupport.h"
#include "backend/AccessTokenProvider.h"
#include "backend/ChatRequestError.h"
#include "backend/HttpErrorDetail.h"
#include "backend/NetworkReplyError.h"
#include "backend/OpenAIAPI.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <qcoro/qcorotask.h>

namespace {

// Hands out whatever the test put into it and notes what it was asked, so a test can tell whether
// a token was wanted, renewed or refused again.
class FixedAccessTokens final : public AccessTokenProvider {
public:
    // No value means signed out.
    std::optional<QString> token;
    // What a renewal hands out; none as when the refresh was refused.
    std::optional<QString> renewed;
    // Counts accessToken() alone; renewals show in the rejected list.
    int calls = 0;
    // Every token the client gave back as refused, in order, so its length is also the number of
    // renewals tried.
    QStringList rejected;
    // Tokens that came from a renewal and were refused as well.
    QStringList refusedAfterRenewal;
    QCoro::Task<Result<QString>> accessToken() override {
        ++calls;
        co_return orSignedOut(token);
    }
    QCoro::Task<Result<QString>> renewRejectedAccessToken(QString rejectedToken) override {
        rejected.append(rejectedToken);
        co_return orSignedOut(renewed);
    }
    void renewedAccessTokenRefused(QString refused) override { refusedAfterRenewal.append(refused); }

private:
    // Only a missing value means signed out: an empty string inside the optional would be handed
    // out as a token.
    static Result<QString> orSignedOut(const std::optional<QString>& value) {
        if (value)
            return *value;
        return ChatRequestError::notSignedIn();
    }
};

// The result is filled in once the task has ended; the chunks are all texts delivered until then,
// each holding the answer so far and not just its new part.
struct Call {
    std::optional<Result<ChatCompletionResult>> result;
    QStringList chunks;
};

// The length counts the four escaped bytes and the four letters of "jpeg". The last escape ends
// before the j, which is not a hexadecimal digit.
const QList<ChatImage> oneImage{
    {QByteArray("\xFF\xD8\xFF\xE0jpeg", 8), QStringLiteral("screen 1 (image dimensions: 4x4 pixels)")}};

// Sends one question and runs until it is over. Without a model the one given to the OpenAIAPI
// constructor is used, and alsoOnChunk lets a test act in the middle of the stream.
Call stream(OpenAIAPI& api, ChatRequestKind kind = ChatRequestKind::newQuestion(),
            std::optional<QString> model = QStringLiteral("gpt-6.1-sol"), CancellationToken cancellation = {},
            std::function<void(const QString&)> alsoOnChunk = {}) {
    Call call;
    // The callback writes into the local call through a reference, so the task has to end before
    // this function returns; waiting for it below sees to that.
    auto task = api.streamChatCompletion(
        oneImage, {}, QStringLiteral("Where is Save?"), QStringLiteral("medium"), model, kind,
        [&call, alsoOnChunk](const QString& text) {
            // Recorded before the test's own callback runs, so a text that leads to a cancellation
            // is still in the list.
            call.chunks.append(text);
            // Calling an empty std::function throws, hence the check.
            if (alsoOnChunk)
                alsoOnChunk(text);
        },
        cancellation);
    call.result = TestSupport::awaitTask(std::move(task));
    return call;
}

// Each delivered text is one the answer passed through, growing, and the last is the whole answer.
void verifyDeliveries(const QStringList& delivered, const QStringList& stages) {
    // A failed check leaves only this helper. The failure is recorded for the running test, but
    // the caller goes on with its next line.
    QVERIFY(!delivered.isEmpty());
    // Starts at -1 so that stage 0 passes as the first delivery. A text that is no stage also has
    // index -1, which is never above previous, and so fails.
    qsizetype previous = -1;
    for (const QString& text : delivered) {
        const qsizetype stage = stages.indexOf(text);
        // Stages may be skipped, because pieces that arrive together are delivered as one text,
        // but none may repeat or go back.
        QVERIFY2(stage > previous, qPrintable(text));
        previous = stage;
    }
    QCOMPARE(delivered.last(), stages.last());
}

// All recorded chat requests except the warm-up, which uses HEAD, in the order they were recorded.
QJsonArray chatPosts(DevBackend& backend) {
    QJsonArray posts;
    for (const QJsonValue& request : backend.requests(QStringLiteral("chat"))) {
        if (request.toObject().value(QStringLiteral("method")).toString() == QLatin1String("POST"))
            posts.append(request);
    }
    return posts;
}

// Puts the text into the JSON as it is, so it must not hold quotes, backslashes or line breaks.
// The "data: " prefix and the blank line after the event are left to the caller.
QByteArray contentEvent(const QByteArray& text) {
    return R"({"choices":[{"delta":{"content":")" + text + R"("}}]})";
}

// The newest POST, or an empty object if there was none, which is how a test sees that nothing was
// sent.
QJsonObject lastChatPost(DevBackend& backend) {
    const QJsonArray requests = backend.requests(QStringLiteral("chat"));
    // Goes from the end and checks the method, as the last recorded request may be a warm-up and
    // not the question.
    for (qsizetype i = requests.size() - 1; i >= 0; --i) {
        if (requests.at(i).toObject().value(QStringLiteral("method")).toString() == QLatin1String("POST"))
            return requests.at(i).toObject();
    }
    return {};
}

} // namespace

// initTestCase() starts the backend once, and init() runs before every test and every data row, so
// no queued reply or recorded request carries over from one to the next.
class OpenAIAPITest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void streamsTheGrowingAnswerAndReturnsTheConversation();
    void walkthroughStepContinuesTheConversationWithTheDefaultModel();
    void failures_data();
    void failures();
    void signedOutSendsNothing();
    void cancellingAbortsTheStreamingRequest();
    void warmUpIsAHeadRequestWithoutHeaders();
    void unreachableOrInsecureBackend_data();
    void unreachableOrInsecureBackend();
    void redirectsAreRefused_data();
    void redirectsAreRefused();
    void refusedTokenIsRenewedOnce_data();
    void refusedTokenIsRenewedOnce();
    void timeOutsRunOnTheClock_data();
    void timeOutsRunOnTheClock();
    void cutTransferIsAFailure_data();
    void cutTransferIsAFailure();
    void hostileBackendLimits_data();
    void hostileBackendLimits();
    void burstOfEventsIsDeliveredOncePerRead();
    void localBackendRefusesATakenPort();
    void environmentNamesOnlyALocalBackend_data();
    void environmentNamesOnlyALocalBackend();

private:
    OpenAIAPI::Dependencies dependencies(const BackendConfiguration& backend);

    // One server for all tests. Its port and anonymous key are also used by tests that talk to
    // another server.
    DevBackend m_backend;
    FixedAccessTokens m_tokens;
    // Moves only when a test advances it, and is not set back between rows, so tests may count
    // only from where they started.
    FakeClock m_clock;
};

// The API gets pointers to the members, which outlive every OpenAIAPI because each test makes its
// own as a local variable.
OpenAIAPI::Dependencies OpenAIAPITest::dependencies(const BackendConfiguration& backend) {
    return {backend, &m_tokens, &m_clock};
}

void OpenAIAPITest::initTestCase() {
    // When this fails, Qt Test runs none of the tests, so they need not check that the backend is
    // up.
    QVERIFY2(m_backend.start(), qPrintable(m_backend.lastError()));
}

// Leaves the client signed in with a token the backend accepts, and with no renewal to be had. A
// test that wants anything else changes the members before it makes its call.
void OpenAIAPITest::init() {
    QVERIFY(m_backend.reset());
    const auto session = m_backend.mintSession();
    // Must come before the session is read, since an empty one cannot be dereferenced.
    QVERIFY(session);
    m_tokens.token = session->value(QStringLiteral("access_token")).toString();
    m_tokens.calls = 0;
    m_tokens.renewed.reset();
    m_tokens.rejected.clear();
}

void OpenAIAPITest::streamsTheGrowingAnswerAndReturnsTheConversation() {
    // The pause of 20 ms between the pieces gives the answer a chance to grow in steps. How many
    // steps are seen still depends on the reads, which is why verifyDeliveries() lets stages be
    // missing.
    QVERIFY(m_backend.queueReply(
        QStringLiteral("chat"),
        QJsonObject{
            {QStringLiteral("chunks"),
             QJsonArray{QStringLiteral("Click "), QStringLiteral("the "), QStringLiteral("Save "),
                        QStringLiteral("button. [POINT:412,88:Save]")}},
            {QStringLiteral("chunkDelayMs"), 20},
            {QStringLiteral("conversationId"), QStringLiteral("conv-42")},
            {QStringLiteral("usage"), QJsonObject{{QStringLiteral("prompt_tokens"), 11},
                                                  {QStringLiteral("completion_tokens"), 7},
                                                  {QStringLiteral("completion_tokens_details"),
                                                   QJsonObject{{QStringLiteral("reasoning_tokens"), 3}}}}}}));
    // Deliberately a different model from the one stream() asks for, so the check of the envelope
    // shows that the model of the call wins over the default.
    OpenAIAPI api(QStringLiteral("gpt-6-luna"), dependencies(m_backend.configuration()));
    // Starts before the call, because the request line is expected to be the very first one
    // captured.
    LogCapture log;
    const Call call = stream(api);

    QVERIFY(call.result && call.result->hasValue());
    verifyDeliveries(call.chunks, {QStringLiteral("Click "), QStringLiteral("Click the "),
                                   QStringLiteral("Click the Save "),
                                   QStringLiteral("Click the Save button. [POINT:412,88:Save]")});
    // The text is returned as it was streamed, the [POINT:…] mark included; nothing is cut out of
    // it on this level.
    QCOMPARE((*call.result)->text, call.chunks.last());
    QCOMPARE((*call.result)->conversationIdentifier, std::optional<QString>(QStringLiteral("conv-42")));

    const QJsonObject request = lastChatPost(m_backend);
    const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
    QCOMPARE(headers.value(QStringLiteral("authorization")).toString(),
             QStringLiteral("Bearer ") + *m_tokens.token);
    QCOMPARE(headers.value(QStringLiteral("apikey")).toString(), m_backend.anonymousKey());
    QCOMPARE(headers.value(QStringLiteral("content-type")).toString(), QStringLiteral("application/json"));
    // Kept as the bytes that were sent, as their number is needed again for the size in the log
    // line.
    const QByteArray body = request.value(QStringLiteral("body")).toString().toUtf8();
    const QJsonObject envelope = QJsonDocument::fromJson(body).object();
    QCOMPARE(envelope.value(QStringLiteral("kind")).toString(), QStringLiteral("new_question"));
    // A new question has no conversation yet, so the field must be absent and not just empty.
    QVERIFY(!envelope.contains(QStringLiteral("conversation_id")));
    QCOMPARE(envelope.value(QStringLiteral("request")).toObject().value(QStringLiteral("model")).toString(),
             QStringLiteral("gpt-6.1-sol"));

    // The size is the JSON body divided by 1048576 with one decimal: a body of 300,000 bytes would
    // read 0.3MB, and anything under about 52,000 bytes reads 0.0MB.
    QCOMPARE(log.lines().value(0), QStringLiteral("🌐 Chat streaming request: %1MB, 1 image(s)")
                                       .arg(QString::asprintf("%.1f", double(body.size()) / 1048576.0)));
    // The step and model in brackets come from the client, and the three counts are those of the
    // scripted reply above.
    QVERIFY(log.contains(
        QStringLiteral("💰 Tokens (vision step, gpt-6.1-sol): input 11, output 7 (reasoning 3)")));
}

// No reply is queued, so the local backend makes up its own answer. The call names a conversation
// but no model, and both must show in the envelope: the identifier as given, the model as the
// default.
void OpenAIAPITest::walkthroughStepContinuesTheConversationWithTheDefaultModel() {
    OpenAIAPI api(QStringLiteral("gpt-6-luna"), dependencies(m_backend.configuration()));
    LogCapture log;
    const Call call = stream(api, ChatRequestKind::followUpStep(QStringLiteral("conv-7")), std::nullopt);

    QVERIFY(call.result && call.result->hasValue());
    QCOMPARE((*call.result)->conversationIdentifier, std::optional<QString>(QStringLiteral("conv-7")));
    // The local backend found no element section in the prompt.
    QCOMPARE((*call.result)->text, QStringLiteral("I couldn't find that on the screen. [POINT:none]"));
    const QJsonObject envelope =
        QJsonDocument::fromJson(lastChatPost(m_backend).value(QStringLiteral("body")).toString().toUtf8())
            .object();
    QCOMPARE(envelope.value(QStringLiteral("kind")).toString(), QStringLiteral("follow_up_step"));
    QCOMPARE(envelope.value(QStringLiteral("conversation_id")).toString(), QStringLiteral("conv-7"));
    QCOMPARE(envelope.value(QStringLiteral("request")).toObject().value(QStringLiteral("model")).toString(),
             QStringLiteral("gpt-6-luna"));
    // The backend does its own counting here, so any number of input and output tokens will do,
    // while the model and the reasoning count of 0 are fixed.
    static const QRegularExpression usage(QStringLiteral(
        "^💰 Tokens \\(vision step, gpt-6-luna\\): input \\d+, output \\d+ \\(reasoning 0\\)$"));
    QVERIFY(log.lines().indexOf(usage) >= 0);
}

// Rows for failures and for odd replies that still succeed. An empty error domain means success is
// expected, and then the texts and the conversation are compared; an empty description or Korean
// description means that it is not compared.
void OpenAIAPITest::failures_data() {
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QStringList>("expectedChunks");
    QTest::addColumn<QString>("errorDomain");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<QString>("errorDescription");
    QTest::addColumn<QString>("koreanDescription");
    QTest::addColumn<std::optional<QString>>("conversation");
    // Has the exact type of the last column, as a plain QString in a row would not match it.
    const std::optional<QString> scriptedConversation = QStringLiteral("c-1");
    const std::optional<QString> none;
    const auto chunks = [](std::initializer_list<const char*> texts) {
        QJsonArray array;
        for (const char* text : texts)
            array.append(QString::fromUtf8(text));
        return array;
    };

    const QString nginxPage = QStringLiteral(
        "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad "
        "Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n");

    // The detail is cleaned before it goes into the message: the line break in the middle loses
    // its carriage return and the one at the end is gone. Both languages wrap the same detail.
    QTest::newRow("500 with a body of two lines")
        << QJsonObject{{QStringLiteral("status"), 500},
                       {QStringLiteral("body"), QStringLiteral("upstream failed\r\nretry later\n")}}
        << QStringList{} << QStringLiteral("OpenAIAPI") << 500
        << QStringLiteral("API Error (500): upstream failed\nretry later")
        << QStringLiteral("서버가 오류로 답했어요 (500): upstream failed\nretry later") << none;
    QTest::newRow("503 with a huge body shows its start")
        << QJsonObject{{QStringLiteral("status"), 503}, {QStringLiteral("body"), QString(200000, u'x')}}
        << QStringList{} << QStringLiteral("OpenAIAPI") << 503
        << QStringLiteral("API Error (503): ") + QString(HttpErrorDetail::maximumShownLength, u'x') +
               QStringLiteral("…")
        << QString() << none;
    // With nothing in the body the detail falls back to the phrase for 503, so the message never
    // ends at the colon.
    QTest::newRow("503 with an empty body names the status")
        << QJsonObject{{QStringLiteral("status"), 503}, {QStringLiteral("body"), QString()}} << QStringList{}
        << QStringLiteral("OpenAIAPI") << 503 << QStringLiteral("API Error (503): Service Unavailable")
        << QStringLiteral("서버가 오류로 답했어요 (503): Service Unavailable") << none;
    // The title is taken and the rest of the page, "nginx" included, stays out of the message.
    QTest::newRow("a proxy's HTML page gives its title")
        << QJsonObject{{QStringLiteral("status"), 502},
                       {QStringLiteral("body"), nginxPage},
                       {QStringLiteral("headers"),
                        QJsonObject{{QStringLiteral("Content-Type"), QStringLiteral("text/html")}}}}
        << QStringList{} << QStringLiteral("OpenAIAPI") << 502
        << QStringLiteral("API Error (502): 502 Bad Gateway") << QString() << none;
    QTest::newRow("429") << QJsonObject{{QStringLiteral("status"), 429},
                                        {QStringLiteral("body"), QStringLiteral("slow down")}}
                         << QStringList{} << QStringLiteral("OpenAIAPI") << 429
                         << QStringLiteral("API Error (429): slow down") << QString() << none;
    // A 401 sets off a renewal, and init() left none to be had, so the call ends as signed out.
    // The server's text is not shown, and the error has its own domain with code 0 in place of the
    // status.
    QTest::newRow("401 whatever the body")
        << QJsonObject{{QStringLiteral("status"), 401},
                       {QStringLiteral("body"), QStringLiteral("{\"msg\":\"expired\"}")}}
        << QStringList{} << ChatRequestError::domain << 0 << ChatRequestError::notSignedIn().description
        << QString() << none;
    // The response itself ends properly, so the missing [DONE] is no reason to throw away an
    // answer the user has already seen.
    QTest::newRow("no [DONE] completes normally")
        << QJsonObject{{QStringLiteral("chunks"), chunks({"All ", "set!"})},
                       {QStringLiteral("done"), false},
                       {QStringLiteral("conversationId"), *scriptedConversation}}
        << QStringList{QStringLiteral("All "), QStringLiteral("All set!")} << QString() << 0 << QString()
        << QString() << scriptedConversation;
    // Raw lines, so nothing is added that would mark the end of the answer; the empty string is
    // the blank line between the two events.
    QTest::newRow("ended by the server without a finish reason or [DONE]")
        << QJsonObject{{QStringLiteral("rawLines"),
                        QJsonArray{QStringLiteral(R"(data: {"choices":[{"delta":{"content":"All "}}]})"),
                                   QString(),
                                   QStringLiteral(R"(data: {"choices":[{"delta":{"content":"set!"}}]})")}},
                       {QStringLiteral("conversationId"), *scriptedConversation}}
        << QStringList{QStringLiteral("All "), QStringLiteral("All set!")} << QString() << 0 << QString()
        << QString() << scriptedConversation;
    QTest::newRow("no conversation header")
        << QJsonObject{{QStringLiteral("chunks"), chunks({"Hi"})},
                       {QStringLiteral("conversationId"), QJsonValue::Null}}
        << QStringList{QStringLiteral("Hi")} << QString() << 0 << QString() << QString() << none;
    // A success status with a body that is not an event stream gives an empty answer: no text is
    // delivered, no error is raised, and the conversation is still read from the header.
    QTest::newRow("200 without data lines")
        << QJsonObject{{QStringLiteral("body"), QStringLiteral("{\"answer\":\"plain JSON\"}")},
                       {QStringLiteral("headers"),
                        QJsonObject{{QStringLiteral("x-conversation-id"), *scriptedConversation}}}}
        << QStringList{} << QString() << 0 << QString() << QString() << scriptedConversation;
    // The event line is passed over, and the B after [DONE] must reach neither the delivered texts
    // nor the result.
    QTest::newRow("lines after [DONE] are not read")
        << QJsonObject{{QStringLiteral("rawLines"),
                        QJsonArray{QStringLiteral("event: message"),
                                   QStringLiteral(R"(data: {"choices":[{"delta":{"content":"A"}}]})"),
                                   QStringLiteral("data: [DONE]"),
                                   QStringLiteral(R"(data: {"choices":[{"delta":{"content":"B"}}]})")}},
                       {QStringLiteral("conversationId"), *scriptedConversation}}
        << QStringList{QStringLiteral("A")} << QString() << 0 << QString() << QString()
        << scriptedConversation;
}

void OpenAIAPITest::failures() {
    QFETCH(QJsonObject, reply);
    QFETCH(QStringList, expectedChunks);
    QFETCH(QString, errorDomain);
    QFETCH(int, errorCode);
    QFETCH(QString, errorDescription);
    QFETCH(QString, koreanDescription);
    QFETCH(std::optional<QString>, conversation);
    QVERIFY(m_backend.queueReply(QStringLiteral("chat"), reply));
    OpenAIAPI api(QStringLiteral("gpt-6-luna"), dependencies(m_backend.configuration()));
    const Call call = stream(api);

    QVERIFY(call.result);
    // verifyDeliveries() insists on at least one text, so rows that expect none are compared
    // directly.
    if (expectedChunks.isEmpty())
        QCOMPARE(call.chunks, expectedChunks);
    else
        verifyDeliveries(call.chunks, expectedChunks);
    // Success path. The result must equal the last text delivered, or be empty when there was
    // none.
    if (errorDomain.isEmpty()) {
        // The message asks hasValue() again because it may be built even when the check passes,
        // and there is an error to describe only in a failed result.
        QVERIFY2(call.result->hasValue(),
                 qPrintable(call.result->hasValue() ? QString() : call.result->error().debugDescription()));
        QCOMPARE((*call.result)->text, expectedChunks.isEmpty() ? QString() : expectedChunks.last());
        QCOMPARE((*call.result)->conversationIdentifier, conversation);
        return;
    }
    QVERIFY2(!call.result->hasValue(),
             qPrintable(call.result->hasValue() ? (*call.result)->text : QString()));
    const Error& error = call.result->error();
    QCOMPARE(error.domain, errorDomain);
    // A failure of the server must not look like the user stopping the request, as the two have to
    // be told apart by callers.
    QVERIFY(!error.isCancellation());
    if (errorCode >= 0)
        QCOMPARE(error.code, errorCode);
    if (!errorDescription.isEmpty())
        QCOMPARE(error.description, errorDescription);
    if (!koreanDescription.isEmpty())
        QCOMPARE(error.koreanDescription, koreanDescription);
}

// The token is asked for once, and its absence ends the call before anything is posted. Only the
// POSTs are looked at, because the warm-up is sent even when signed out.
void OpenAIAPITest::signedOutSendsNothing() {
    m_tokens.token.reset();
    OpenAIAPI api(QStringLiteral("gpt-6-luna"), dependencies(m_backend.configuration()));
    const Call call = stream(api);
    QVERIFY(call.result && !call.result->hasValue());
    QVERIFY(ChatRequestError::isNotSignedIn(call.result->error()));
    QCOMPARE(m_tokens.calls, 1);
    QVERIFY(lastChatPost(m_backend).isEmpty());
}

// The pieces come 300 ms apart and the cancellation happens inside the first delivery, so the
// stream is still open at that moment. The call must then end as a cancellation and deliver
// nothing more.
void OpenAIAPITest::cancellingAbortsTheStreamingRequest() {
    QVERIFY(m_backend.queueReply(
        QStringLiteral("chat"),
        QJsonObject{{QStringLiteral("chunks"), QJsonArray{QStringLiteral("First "), QStringLiteral("second "),
                                                          QStringLiteral("third")}},
                    {QStringLiteral("chunkDelayMs"), 300}}));
    OpenAIAPI api(QStringLiteral("gpt-6-luna"), dependencies(m_backend.configuration()));
    // Copies of the token share one state: the copy in the lambda is cancelled, and the one passed
    // to the call takes effect.
    CancellationToken cancellation;
    // The holder of the task cancels it as soon as the first text arrives.
    const Call call = stream(api, ChatRequestKind::newQuestion(), QStringLiteral("gpt-6.1-sol"), cancellation,
                             [cancellation](const QString&) { cancellation.cancel(); });
    QVERIFY(call.result && !call.result->hasValue());
    QVERIFY(call.result->error().isCancellation());
    QCOMPARE(call.chunks, QStringList{QStringLiteral("First ")});
}

void OpenAIAPITest::warmUpIsAHeadRequestWithoutHeaders() {
    OpenAIAPI api(QStringLiteral("gpt-6-luna"), dependencies(m_backend.configuration()));
    // Nothing but the constructor has run, and the request goes out in the background, so the test
    // polls until it is recorded.
    QTRY_COMPARE(m_backend.requests(QStringLiteral("chat")).size(), 1);
    const QJsonObject head = m_backend.requests(QStringLiteral("chat")).first().toObject();
    QCOMPARE(head.value(QStringLiteral("method")).toString(), QStringLiteral("HEAD"));
    QCOMPARE(head.value(QStringLiteral("path")).toString(), QStringLiteral("/functions/v1/chat"));
    const QJsonObject headers = head.value(QStringLiteral("headers")).toObject();
    // The warm-up only opens the way to the server, so neither the key nor a token goes with it,
    // and the token provider is not even asked.
    QVERIFY(!headers.contains(QStringLiteral("apikey")));
    QVERIFY(!headers.contains(QStringLiteral("authorization")));
    QCOMPARE(m_tokens.calls, 0);
}

void OpenAIAPITest::unreachableOrInsecureBackend_data() {
    QTest::addColumn<bool>("insecure");
    QTest::newRow("nothing listens on the port") << false;
    QTest::newRow("plain http to another machine") << true;
}

void OpenAIAPITest::unreachableOrInsecureBackend() {
    QFETCH(bool, insecure);
    QUrl base(QStringLiteral("http://example.com/"));
    // Lets the system pick a free port and closes the listener at the end of the block, which
    // leaves a port that refuses connections. The number must be read before that.
    if (!insecure) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        base = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort()));
    }
    OpenAIAPI api(QStringLiteral("gpt-6-luna"), dependencies({base, m_backend.anonymousKey()}));
    const Call call = stream(api);
    QVERIFY(call.result && !call.result->hasValue());
    const Error& error = call.result->error();
    QVERIFY(!error.isCancellation());
    // Code -2 is the client's own refusal and not an HTTP status. No token was asked for, so the
    // address is checked before any secret is fetched.
    if (insecure) {
        QCOMPARE(error.domain, QStringLiteral("OpenAIAPI"));
        QCOMPARE(error.code, -2);
        QCOMPARE(m_tokens.calls, 0);
    } else {
        // Here the address was acceptable and the connection itself failed, so the error carries
        // Qt's own network error code.
        QCOMPARE(error.domain, NetworkReplyError::domain);
        QCOMPARE(error.code, int(QNetworkReply::ConnectionRefusedError));
        // Said in Korean first, with the system's words after it.
        QCOMPARE(error.koreanDescription,
                 QStringLiteral("서버에 연결하지 못했어요 (") + error.description + u')');
    }
}

// 307 and 308 ask the client to repeat the POST with its body at the new address, so following
// them would hand the question to another server.
void OpenAIAPITest::redirectsAreRefused_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("302") << 302;
    QTest::newRow("307") << 307;
    QTest::newRow("308") << 308;
}

void OpenAIAPITest::redirectsAreRefused() {
    QFETCH(int, status);
    // The foreign listener only records; the backend sends everything there.
    ScriptedHttpServer foreign;
    QVERIFY(foreign.listen());
    ScriptedHttpServer backend;
    QVERIFY(backend.listen());
    // The Location leads to the second listener, so a redirect that was followed would show there
    // as a connection. The arguments fill the lowest marker first: status, then address.
    backend.reply =
        QStringLiteral("HTTP/1.1 %1 Moved\r\nLocation: %2functions/v1/chat\r\nContent-Length: 0\r\n"
                       "Connection: close\r\n\r\n")
            .arg(status)
            .arg(foreign.baseURL().toString())
            .toUtf8();
    OpenAIAPI api(QStringLiteral("gpt-6-luna"), dependencies({backend.baseURL(), m_backend.anonymousKey()}));
    const Call call = stream(api);

    QVERIFY(call.result && !call.result->hasValue());
    const Error& error = call.result->error();
    QCOMPARE(error.domain, QStringLiteral("OpenAIAPI"));
    // The status itself is the error code, as for any other HTTP error, and the text says that it
    // was a redirect.
    QCOMPARE(error.code, status);
    QVERIFY2(error.description.contains(QLatin1String("redirect")), qPrintable(error.description));
    // The warm-up and the chat request both reached the backend and neither went on.
    QTRY_VERIFY(backend.connectionCount() >= 2);
    // That nothing happens cannot be polled for, so a wrongly followed redirect gets 200 ms to
    // arrive before the count is read.
    QTest::qWait(200);
    QCOMPARE(foreign.connectionCount(), 0);
}

// The second column only matters when a renewal is given, so there are three rows and not four.
void OpenAIAPITest::refusedTokenIsRenewedOnce_data() {
    QTest::addColumn<bool>("renewalGiven");
    QTest::addColumn<bool>("renewalAccepted");
    QTest::newRow("renewed token accepted") << true << true;
    QTest::newRow("renewal refused") << false << false;
    QTest::newRow("renewed token refused too") << true << false;
}

void OpenAIAPITest::refusedTokenIsRenewedOnce() {
    QFETCH(bool, renewalGiven);
    QFETCH(bool, renewalAccepted);
    // Copied before the token is replaced below, as it is the only one the backend will accept.
    const QString valid = *m_tokens.token;
    // The backend no longer knows the token the client still holds.
    m_tokens.token = QStringLiteral("revoked-token");
    if (renewalGiven)
        m_tokens.renewed = renewalAccepted ? valid : QStringLiteral("also-revoked");
    OpenAIAPI api(QStringLiteral("gpt-6-luna"), dependencies(m_backend.configuration()));
    const Call call = stream(api);

    QVERIFY(call.result);
    // The refused token is handed back exactly once in all three rows, also when the renewed one
    // is refused too, which rules out a loop of renewals.
    QCOMPARE(m_tokens.rejected, QStringList{QStringLiteral("revoked-token")});
    const QJsonArray posts = chatPosts(m_backend);
    // One POST with the revoked token, and a second only if there is a new token to try it with.
    QCOMPARE(posts.size(), renewalGiven ? 2 : 1);
    if (renewalGiven)
        QCOMPARE(posts.last()
                     .toObject()
                     .value(QStringLiteral("headers"))
                     .toObject()
                     .value(QStringLiteral("authorization"))
                     .toString(),
                 QStringLiteral("Bearer ") + *m_tokens.renewed);
    // The retry goes unnoticed by the caller: it gets a normal answer, and the provider hears of
    // no further refusal.
    if (renewalAccepted) {
        QVERIFY(call.result->hasValue());
        QVERIFY(!(*call.result)->text.isEmpty());
        QVERIFY(m_tokens.refusedAfterRenewal.isEmpty());
    } else if (!renewalGiven) {
        // Without a new token the error is that of being signed out, a different case from the
        // expired session below.
        QVERIFY(!call.result->hasValue());
        QVERIFY(ChatRequestError::isNotSignedIn(call.result->error()));
    } else {
        // Refused even fresh: the session is no good, and the user is told it expired.
        QVERIFY(!call.result->hasValue());
        QCOMPARE(ChatRequestError::caseOf(call.result->error()),
                 std::optional(ChatRequestError::Case::sessionExpired));
        QCOMPARE(m_tokens.refusedAfterRenewal, QStringList{QStringLiteral("also-revoked")});
    }
}

void OpenAIAPITest::timeOutsRunOnTheClock_data() {
    QTest::addColumn<bool>("busy");
    QTest::newRow("idle: no byte for the request time-out") << false;
    QTest::newRow("overall: the resource time-out however busy") << true;
}

// Moves the fake clock by hand, so limits of minutes are tested in moments and to the millisecond.
// In the idle row the server never answers; in the busy row it keeps sending until the overall
// limit.
void OpenAIAPITest::timeOutsRunOnTheClock() {
    QFETCH(bool, busy);
    ScriptedHttpServer backend;
    QVERIFY(backend.listen());
    // The server must not end the exchange itself, as only the clock may do so here.
    backend.closeAfterReply = false;
    if (busy) {
        // The false leaves out the last chunk, so more pieces can follow in the same response.
        backend.reply = ScriptedHttpServer::chunkedEventStream({contentEvent("a")}, false);
    }
    OpenAIAPI api(QStringLiteral("gpt-6-luna"), dependencies({backend.baseURL(), m_backend.anonymousKey()}));
    QStringList chunks;
    // Not through stream(), which would wait for the end; the clock has to move while this task is
    // still running.
    auto task = api.streamChatCompletion(oneImage, {}, QStringLiteral("Where?"), QStringLiteral("low"), {},
                                         ChatRequestKind::newQuestion(),
                                         [&chunks](const QString& text) { chunks.append(text); });
    // The clock must not move before the question has reached the server, or the time would pass
    // before the wait for the answer has begun.
    QTRY_VERIFY(std::any_of(backend.received().begin(), backend.received().end(),
                            [](const QByteArray& bytes) { return bytes.startsWith("POST"); }));
    Clock::Duration limit = OpenAIAPI::requestTimeout;
    if (busy) {
        // A piece every 100 s keeps the request alive until the overall limit.
        QTRY_COMPARE(chunks.size(), 1);
        QString sent = QStringLiteral("a");
        for (const QByteArray& text : {QByteArray("b"), QByteArray("c")}) {
            m_clock.advanceSeconds(100);
            const QByteArray frame = "data: " + contentEvent(text) + "\n\n";
            // One chunk by hand: the size in hexadecimal, the frame, and a line break after each.
            // The event with "b" is 47 bytes long with its prefix and blank line, so its chunk
            // begins with 2f.
            backend.sendToOpenConnections(QByteArray::number(frame.size(), 16) + "\r\n" + frame + "\r\n");
            sent += QString::fromUtf8(text);
            // Waits until the piece was read before the clock moves again. Otherwise two steps
            // could pass without a byte seen, and the idle limit could end the call.
            QTRY_COMPARE(chunks.last(), sent);
        }
        // The two steps of 100 s have already used 200 s of the overall limit, which runs from the
        // start of the request and is not extended by new bytes.
        limit = OpenAIAPI::resourceTimeout - std::chrono::seconds(200);
    }
    // Stops one millisecond short of the limit and runs the event loop for a while, so that a
    // time-out that came too early would show; the last millisecond must then end the call.
    m_clock.advance(limit - std::chrono::milliseconds(1));
    QTest::qWait(50);
    QVERIFY(!task.isReady());
    m_clock.advance(std::chrono::milliseconds(1));
    const Result<ChatCompletionResult> result = TestSupport::awaitTask(std::move(task));
    QVERIFY(!result.hasValue());
    // Both limits give the same error, so the caller sees one kind of time-out.
    QCOMPARE(result.error(), NetworkReplyError::timeout());
}

// What decides is whether the HTTP framing was completed, not whether the answer said it was
// finished: a missing finish reason or [DONE] is accepted, a body that stops before its framed end
// is not.
void OpenAIAPITest::cutTransferIsAFailure_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("complete");
    const QByteArray finish = R"({"choices":[{"delta":{},"finish_reason":"stop"}]})";
    const QByteArray eventStream = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n";
    const QByteArray events = "data: " + contentEvent("Click") + "\n\ndata: " + contentEvent(" the") + "\n\n";
    QTest::newRow("chunked, ended after the finish reason, without [DONE]")
        << ScriptedHttpServer::chunkedEventStream({contentEvent("Click"), contentEvent(" the"), finish}, true)
        << true;
    QTest::newRow("chunked, ended without a finish reason or [DONE]")
        << ScriptedHttpServer::chunkedEventStream({contentEvent("Click"), contentEvent(" the")}, true)
        << true;
    QByteArray brokenOff =
        ScriptedHttpServer::chunkedEventStream({contentEvent("Click"), contentEvent(" the")}, false);
    // Ends in the middle of the JSON string. Its own chunk is complete, so what is missing is the
    // rest of the event and the closing chunk of size 0.
    const QByteArray partial = "data: {\"choices\":[{\"delta\":{\"content\":\" Sa";
    brokenOff += QByteArray::number(partial.size(), 16) + "\r\n" + partial + "\r\n";
    QTest::newRow("chunked, cut inside an event") << brokenOff << false;
    // The two events are 101 bytes long, so 299 of the announced 400 never come.
    QTest::newRow("body shorter than its length")
        << eventStream + "Content-Length: 400\r\n\r\n" + events << false;
    QTest::newRow("body of exactly its length")
        << eventStream + "Content-Length: " + QByteArray::number(events.size()) + "\r\n\r\n" + events << true;
    // Neither a length nor chunks, so the close is the regular end of the body and the answer
    // counts as whole.
    QTest::newRow("body that ends with the connection") << eventStream + "\r\n" + events << true;
}

void OpenAIAPITest::cutTransferIsAFailure() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, complete);
    ScriptedHttpServer backend;
    QVERIFY(backend.listen());
    backend.reply = reply;
    OpenAIAPI api(QStringLiteral("gpt-6-luna"), dependencies({backend.baseURL(), m_backend.anonymousKey()}));
    // The close arrives at different moments from run to run, the more so when the interface is busy
    // while the bytes arrive; every run must give the same outcome.
    for (int round = 0; round < 6; ++round) {
        // Every second round blocks the thread once, so the remaining bytes and the close pile up
        // and are met together afterwards.
        bool busy = round % 2 == 1;
        const Call call = stream(api, ChatRequestKind::newQuestion(), QStringLiteral("gpt-6.1-sol"), {},
                                 [&busy](const QString&) {
                                     // exchange() returns the old value and clears the flag, so
                                     // only the first text of the round sleeps.
                                     if (std::exchange(busy, false))
                                         QThread::msleep(150);
                                 });
        QVERIFY(call.result);
        // value() gives an empty string for index -1, so a round without any text fails here and
        // does not crash. In the cut rows the unfinished " Sa" must not show up.
        QCOMPARE(call.chunks.value(call.chunks.size() - 1), QStringLiteral("Click the"));
        if (complete) {
            QVERIFY2(
                call.result->hasValue(),
                qPrintable(call.result->hasValue() ? QString() : call.result->error().debugDescription()));
            QCOMPARE((*call.result)->text, QStringLiteral("Click the"));
            continue;
        }
        QVERIFY2(!call.result->hasValue(),
                 qPrintable(call.result->hasValue() ? (*call.result)->text : QString()));
        QCOMPARE(call.result->error(), OpenAIAPI::streamCutError());
    }
}

// Rows without an error description expect success, with the expected text as the whole answer. In
// the others it is the last text shown before the limit struck.
void OpenAIAPITest::hostileBackendLimits_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<QString>("errorDescription");
    // No length and no chunks, so this body would last until a close that never comes; it has to
    // be ended by [DONE] or by a limit.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n";
    const QByteArray shown = "data: " + contentEvent("Shown so far") + "\n\n";
    // Each keeps its connection open after what it sends: only a limit ends the call.
    QTest::newRow("a line past the limit, without a line break")
        << head + shown + "data: " + QByteArray(OpenAIAPI::maximumEventLineLength + 1024, 'x')
        << QStringLiteral("Shown so far") << OpenAIAPI::overlongLineError().description;
    // Announces 20,000,000 bytes and sends only four times what is read of an error body. Waiting
    // for the announced length would never end.
    QTest::newRow("an error body far past what is read")
        << QByteArray("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 20000000\r\n\r\n") +
               QByteArray(4 * HttpErrorDetail::maximumBodyRead, 'e')
        << QString()
        << QStringLiteral("API Error (500): ") + QString(HttpErrorDetail::maximumShownLength, u'e') +
               QStringLiteral("…");
    // Inflated, it would be megabytes made at once on the interface thread, past the cap on what is read:
    // the body is asked for as it is, and what is not text is not shown.
    const QByteArray deflated = qCompress(QByteArray(8 * 1024 * 1024, 'e')).mid(4);
    QTest::newRow("a compressed error body is not inflated")
        << QByteArray("HTTP/1.1 500 Internal Server Error\r\nContent-Encoding: deflate\r\nContent-Length: ") +
               QByteArray::number(deflated.size()) + "\r\n\r\n" + deflated
        << QString() << QStringLiteral("API Error (500): Internal Server Error");
    // A single line of over three million characters, which must stay below the line limit and be
    // parsed as one event. The call ends at [DONE] although the connection stays open.
    QTest::newRow("an event of several megabytes is read whole")
        << head + "data: " + contentEvent(QByteArray(3 * 1024 * 1024, 'w')) + "\n\ndata: [DONE]\n\n"
        << QString(3 * 1024 * 1024, u'w') << QString();
    // The braces make it look like JSON, but it does not parse. It is skipped without an error,
    // and the events before and after it keep their order.
    QTest::newRow("a large event that is not JSON is passed over, in its place")
        << head + shown + "data: {" + QByteArray(256 * 1024, 'x') +
               "}\n\ndata: " + contentEvent(", and after") + "\n\ndata: [DONE]\n\n"
        << QStringLiteral("Shown so far, and after") << QString();
}

void OpenAIAPITest::hostileBackendLimits() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, expectedText);
    QFETCH(QString, errorDescription);
    ScriptedHttpServer backend;
    QVERIFY(backend.listen());
    backend.reply = reply;
    // With the connection left open, a limit that did not work would show as a call that never
    // ends.
    backend.closeAfterReply = false;
    OpenAIAPI api(QStringLiteral("gpt-6-luna"), dependencies({backend.baseURL(), m_backend.anonymousKey()}));
    const Call call = stream(api);

    QVERIFY(call.result);
    // What was shown before the limit stays shown.
    QCOMPARE(call.chunks.value(call.chunks.size() - 1), expectedText);
    if (errorDescription.isEmpty()) {
        QVERIFY(call.result->hasValue());
        QCOMPARE((*call.result)->text, expectedText);
        return;
    }
    QVERIFY(!call.result->hasValue());
    QCOMPARE(call.result->error().description, errorDescription);
    QVERIFY(!call.result->error().koreanDescription.isEmpty());
}

// Each delivery carries the whole text so far, so one per event would mean 500 ever longer copies.
// The 501 events, [DONE] included, must be delivered in fewer than 50 texts without losing a word.
void OpenAIAPITest::burstOfEventsIsDeliveredOncePerRead() {
    QList<QByteArray> events;
    QString whole;
    for (int i = 0; i < 500; ++i) {
        events.append(contentEvent("w" + QByteArray::number(i) + " "));
        whole += QStringLiteral("w%1 ").arg(i);
    }
    events.append("[DONE]");
    ScriptedHttpServer backend;
    QVERIFY(backend.listen());
    backend.reply = ScriptedHttpServer::chunkedEventStream(events, true);
    OpenAIAPI api(QStringLiteral("gpt-6-luna"), dependencies({backend.baseURL(), m_backend.anonymousKey()}));
    const Call call = stream(api);
    QVERIFY(call.result && call.result->hasValue());
    QCOMPARE((*call.result)->text, whole);
    QCOMPARE(call.chunks.last(), whole);
    // The burst arrives in a few reads, not one per event.
    QVERIFY2(call.chunks.size() < events.size() / 10, qPrintable(QString::number(call.chunks.size())));
}

void OpenAIAPITest::localBackendRefusesATakenPort() {
    // A second server on the port of the running one would take some of its requests.
    QProcess second;
    second.start(DevBackend::executablePath(),
                 {QStringLiteral("--port"), QString::number(m_backend.baseURL().port()),
                  QStringLiteral("--exit-with-parent")});
    // The second process must give up by itself, and does so by a normal exit with code 1 and not
    // by a crash.
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    const QString errors = QString::fromUtf8(second.readAllStandardError());
    QVERIFY2(errors.contains(QLatin1String("the port is taken")), qPrintable(errors));
    // It must not announce that it is listening, not even for a moment, as that would pass for a
    // successful start.
    QVERIFY(!second.readAllStandardOutput().contains("listening"));
    // The first server still answers after the attempt on its port.
    QVERIFY(m_backend.reset());
}

// Only the loopback row is taken over; each other value is ignored and the address from the build
// stays in force, even when the value uses https.
void OpenAIAPITest::environmentNamesOnlyALocalBackend_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("taken");
    QTest::newRow("loopback, another port") << QStringLiteral("http://127.0.0.1:40123/") << true;
    QTest::newRow("https elsewhere") << QStringLiteral("https://example.com/") << false;
    QTest::newRow("plain http elsewhere") << QStringLiteral("http://192.0.2.1:8080/") << false;
    QTest::newRow("not an address") << QStringLiteral("::") << false;
}

void OpenAIAPITest::environmentNamesOnlyALocalBackend() {
    QFETCH(QString, value);
    QFETCH(bool, taken);
    // Read before the variable is set, to have the address that a refused value must fall back to.
    const QUrl built = BackendConfiguration::fromBuildSettings().baseURL;
    qputenv("GLIMMERBAY_BACKEND_BASE_URL", value.toUtf8());
    const BackendConfiguration chosen = BackendConfiguration::fromBuildSettings();
    // Removed before the comparisons, because a failed one returns at once and would leave the
    // variable set for the rows that follow.
    qunsetenv("GLIMMERBAY_BACKEND_BASE_URL");
    QCOMPARE(chosen.baseURL, taken ? QUrl(value) : built);
    QCOMPARE(chosen.isLocalOverride, taken);
}

// Starts a QCoreApplication without a window system, which is enough for the event loop that
// sockets and timers need.
QTEST_GUILESS_MAIN(OpenAIAPITest)
#include "tst_openaiapi.moc"
