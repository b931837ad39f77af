#include "AwaitTask.h"
#include "DevBackend.h"
#include "FakeClock.h"
#include "TestSupport.h"
#include "backend/AccessTokenProvider.h"
#include "backend/ChatRequestError.h"
#include "backend/OpenAIAPI.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace {

class FixedAccessTokens final : public AccessTokenProvider {
public:
    std::optional<QString> token;
    int calls = 0;
    QCoro::Task<std::optional<QString>> validAccessToken() override {
        ++calls;
        co_return std::optional<QString>(token);
    }
};

struct Call {
    std::optional<Result<ChatCompletionResult>> result;
    QStringList chunks;
};

const QList<ChatImage> oneImage{
    {QByteArray("\xFF\xD8\xFF\xE0jpeg", 8), QStringLiteral("screen 1 (image dimensions: 4x4 pixels)")}};

Call stream(OpenAIAPI& api, ChatRequestKind kind = ChatRequestKind::newQuestion(),
            std::optional<QString> model = QStringLiteral("gpt-6.1-sol"), CancellationToken cancellation = {},
            std::function<void(const QString&)> alsoOnChunk = {}) {
    Call call;
    auto task = api.streamChatCompletion(
        oneImage, {}, QStringLiteral("Where is Save?"), QStringLiteral("medium"), model, kind,
        [&call, alsoOnChunk](const QString& text) {
            call.chunks.append(text);
            if (alsoOnChunk)
                alsoOnChunk(text);
        },
        cancellation);
    call.result = TestSupport::awaitTask(std::move(task));
    return call;
}

QJsonObject lastChatPost(DevBackend& backend) {
    const QJsonArray requests = backend.requests(QStringLiteral("chat"));
    for (qsizetype i = requests.size() - 1; i >= 0; --i) {
        if (requests.at(i).toObject().value(QStringLiteral("method")).toString() == QLatin1String("POST"))
            return requests.at(i).toObject();
    }
    return {};
}

} // namespace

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

private:
    OpenAIAPI::Dependencies dependencies(const BackendConfiguration& backend);

    DevBackend m_backend;
    FixedAccessTokens m_tokens;
    FakeClock m_clock;
};

OpenAIAPI::Dependencies OpenAIAPITest::dependencies(const BackendConfiguration& backend) {
    return {backend, &m_tokens, &m_clock};
}

void OpenAIAPITest::initTestCase() {
    QVERIFY2(m_backend.start(), qPrintable(m_backend.lastError()));
}

void OpenAIAPITest::init() {
    QVERIFY(m_backend.reset());
    const auto session = m_backend.mintSession();
    QVERIFY(session);
    m_tokens.token = session->value(QStringLiteral("access_token")).toString();
    m_tokens.calls = 0;
}

void OpenAIAPITest::streamsTheGrowingAnswerAndReturnsTheConversation() {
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
    OpenAIAPI api(QStringLiteral("gpt-6-luna"), dependencies(m_backend.configuration()));
    LogCapture log;
    const Call call = stream(api);

    QVERIFY(call.result && call.result->hasValue());
    QCOMPARE(call.chunks, (QStringList{QStringLiteral("Click "), QStringLiteral("Click the "),
                                       QStringLiteral("Click the Save "),
                                       QStringLiteral("Click the Save button. [POINT:412,88:Save]")}));
    QCOMPARE((*call.result)->text, call.chunks.last());
    QCOMPARE((*call.result)->conversationIdentifier, std::optional<QString>(QStringLiteral("conv-42")));

    const QJsonObject request = lastChatPost(m_backend);
    const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
    QCOMPARE(headers.value(QStringLiteral("authorization")).toString(),
             QStringLiteral("Bearer ") + *m_tokens.token);
    QCOMPARE(headers.value(QStringLiteral("apikey")).toString(), m_backend.anonymousKey());
    QCOMPARE(headers.value(QStringLiteral("content-type")).toString(), QStringLiteral("application/json"));
    const QByteArray body = request.value(QStringLiteral("body")).toString().toUtf8();
    const QJsonObject envelope = QJsonDocument::fromJson(body).object();
    QCOMPARE(envelope.value(QStringLiteral("kind")).toString(), QStringLiteral("new_question"));
    QVERIFY(!envelope.contains(QStringLiteral("conversation_id")));
    QCOMPARE(envelope.value(QStringLiteral("request")).toObject().value(QStringLiteral("model")).toString(),
             QStringLiteral("gpt-6.1-sol"));

    QCOMPARE(log.lines().value(0), QStringLiteral("🌐 Chat streaming request: %1MB, 1 image(s)")
                                       .arg(QString::asprintf("%.1f", double(body.size()) / 1048576.0)));
    QVERIFY(log.contains(
        QStringLiteral("💰 Tokens (vision step, gpt-6.1-sol): input 11, output 7 (reasoning 3)")));
}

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
    static const QRegularExpression usage(QStringLiteral(
        "^💰 Tokens \\(vision step, gpt-6-luna\\): input \\d+, output \\d+ \\(reasoning 0\\)$"));
    QVERIFY(log.lines().indexOf(usage) >= 0);
}

void OpenAIAPITest::failures_data() {
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QStringList>("expectedChunks");
    QTest::addColumn<QString>("errorDomain");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<QString>("errorDescription");
    QTest::addColumn<std::optional<QString>>("conversation");
    const std::optional<QString> scriptedConversation = QStringLiteral("c-1");
    const auto chunks = [](std::initializer_list<const char*> texts) {
        QJsonArray array;
        for (const char* text : texts)
            array.append(QString::fromUtf8(text));
        return array;
    };

    QTest::newRow("500 with a body of two lines")
        << QJsonObject{{QStringLiteral("status"), 500},
                       {QStringLiteral("body"), QStringLiteral("upstream failed\r\nretry later\n")}}
        << QStringList{} << QStringLiteral("OpenAIAPI") << 500
        << QStringLiteral("API Error (500): upstream failed\nretry later") << std::optional<QString>();
    QTest::newRow("429") << QJsonObject{{QStringLiteral("status"), 429},
                                        {QStringLiteral("body"), QStringLiteral("slow down")}}
                         << QStringList{} << QStringLiteral("OpenAIAPI") << 429
                         << QStringLiteral("API Error (429): slow down") << std::optional<QString>();
    QTest::newRow("401 whatever the body")
        << QJsonObject{{QStringLiteral("status"), 401},
                       {QStringLiteral("body"), QStringLiteral("{\"msg\":\"expired\"}")}}
        << QStringList{} << ChatRequestError::domain << 0 << ChatRequestError::notSignedIn().description
        << std::optional<QString>();
    QTest::newRow("stream cut after two chunks keeps what arrived")
        << QJsonObject{{QStringLiteral("chunks"), chunks({"One ", "two ", "three"})},
                       {QStringLiteral("cutAfterChunks"), 2},
                       {QStringLiteral("conversationId"), *scriptedConversation}}
        << QStringList{QStringLiteral("One "), QStringLiteral("One two ")} << QStringLiteral("QNetworkReply")
        << -1 << QString() << std::optional<QString>();
    QTest::newRow("no [DONE] completes normally")
        << QJsonObject{{QStringLiteral("chunks"), chunks({"All ", "set!"})},
                       {QStringLiteral("done"), false},
                       {QStringLiteral("conversationId"), *scriptedConversation}}
        << QStringList{QStringLiteral("All "), QStringLiteral("All set!")} << QString() << 0 << QString()
        << scriptedConversation;
    QTest::newRow("no conversation header")
        << QJsonObject{{QStringLiteral("chunks"), chunks({"Hi"})},
                       {QStringLiteral("conversationId"), QJsonValue::Null}}
        << QStringList{QStringLiteral("Hi")} << QString() << 0 << QString() << std::optional<QString>();
    QTest::newRow("200 without data lines")
        << QJsonObject{{QStringLiteral("body"), QStringLiteral("{\"answer\":\"plain JSON\"}")},
                       {QStringLiteral("headers"),
                        QJsonObject{{QStringLiteral("x-conversation-id"), *scriptedConversation}}}}
        << QStringList{} << QString() << 0 << QString() << scriptedConversation;
    QTest::newRow("lines after [DONE] are not read")
        << QJsonObject{{QStringLiteral("rawLines"),
                        QJsonArray{QStringLiteral("event: message"),
                                   QStringLiteral(R"(data: {"choices":[{"delta":{"content":"A"}}]})"),
                                   QStringLiteral("data: [DONE]"),
                                   QStringLiteral(R"(data: {"choices":[{"delta":{"content":"B"}}]})")}},
                       {QStringLiteral("conversationId"), *scriptedConversation}}
        << QStringList{QStringLiteral("A")} << QString() << 0 << QString() << scriptedConversation;
}

void OpenAIAPITest::failures() {
    QFETCH(QJsonObject, reply);
    QFETCH(QStringList, expectedChunks);
    QFETCH(QString, errorDomain);
    QFETCH(int, errorCode);
    QFETCH(QString, errorDescription);
    QFETCH(std::optional<QString>, conversation);
    QVERIFY(m_backend.queueReply(QStringLiteral("chat"), reply));
    OpenAIAPI api(QStringLiteral("gpt-6-luna"), dependencies(m_backend.configuration()));
    const Call call = stream(api);

    QVERIFY(call.result);
    QCOMPARE(call.chunks, expectedChunks);
    if (errorDomain.isEmpty()) {
        QVERIFY2(call.result->hasValue(),
                 qPrintable(call.result->hasValue() ? QString() : call.result->error().debugDescription()));
        QCOMPARE((*call.result)->text, expectedChunks.isEmpty() ? QString() : expectedChunks.last());
        QCOMPARE((*call.result)->conversationIdentifier, conversation);
        return;
    }
    if (errorDomain == QLatin1String("QNetworkReply") && call.result->hasValue()) {
        // Qt finishes a chunked reply that the peer cut without an error when it notices the close only
        // after reading the last bytes; what arrived is kept either way.
        QCOMPARE((*call.result)->text, expectedChunks.last());
        return;
    }
    QVERIFY(!call.result->hasValue());
    const Error& error = call.result->error();
    QCOMPARE(error.domain, errorDomain);
    QVERIFY(!error.isCancellation());
    if (errorCode >= 0)
        QCOMPARE(error.code, errorCode);
    if (!errorDescription.isEmpty())
        QCOMPARE(error.description, errorDescription);
}

void OpenAIAPITest::signedOutSendsNothing() {
    m_tokens.token.reset();
    OpenAIAPI api(QStringLiteral("gpt-6-luna"), dependencies(m_backend.configuration()));
    const Call call = stream(api);
    QVERIFY(call.result && !call.result->hasValue());
    QVERIFY(ChatRequestError::isNotSignedIn(call.result->error()));
    QCOMPARE(m_tokens.calls, 1);
    QVERIFY(lastChatPost(m_backend).isEmpty());
}

void OpenAIAPITest::cancellingAbortsTheStreamingRequest() {
    QVERIFY(m_backend.queueReply(
        QStringLiteral("chat"),
        QJsonObject{{QStringLiteral("chunks"), QJsonArray{QStringLiteral("First "), QStringLiteral("second "),
                                                          QStringLiteral("third")}},
                    {QStringLiteral("chunkDelayMs"), 300}}));
    OpenAIAPI api(QStringLiteral("gpt-6-luna"), dependencies(m_backend.configuration()));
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
    QTRY_COMPARE(m_backend.requests(QStringLiteral("chat")).size(), 1);
    const QJsonObject head = m_backend.requests(QStringLiteral("chat")).first().toObject();
    QCOMPARE(head.value(QStringLiteral("method")).toString(), QStringLiteral("HEAD"));
    QCOMPARE(head.value(QStringLiteral("path")).toString(), QStringLiteral("/functions/v1/chat"));
    const QJsonObject headers = head.value(QStringLiteral("headers")).toObject();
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
    if (insecure) {
        QCOMPARE(error.domain, QStringLiteral("OpenAIAPI"));
        QCOMPARE(error.code, -2);
        QCOMPARE(m_tokens.calls, 0);
    } else {
        QCOMPARE(error.domain, QStringLiteral("QNetworkReply"));
        QCOMPARE(error.code, int(QNetworkReply::ConnectionRefusedError));
    }
}

QTEST_GUILESS_MAIN(OpenAIAPITest)
#include "tst_openaiapi.moc"
