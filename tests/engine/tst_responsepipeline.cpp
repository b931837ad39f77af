// The road of one request through the engine, with the platform fakes and the chat client talking to
// tools/dev-backend over loopback: the prompt and what the chat call receives, the history window,
// the three effects of a reply, pointing and snapping, failures and cancellation.
#include "PipelineFixture.h"

#include "backend/ChatRequestError.h"
#include "backend/OpenAIAPI.h"
#include "engine/AccessibilityHelperProtocol.h"
#include "shared/Language.h"

#include <QSignalSpy>

namespace {

// Compared word for word with the prompt, where it stands in parentheses after the question. A
// change to the wording in the engine has to be made here too.
const QString englishInstruction =
    QStringLiteral("reply in english: the plan, every step, and every label in english, even though the "
                   "examples in your instructions are korean");
// The button's centre is given in screenshot pixels, the same unit the reply's tags use. That is
// why the replies below point at 512,288: on the 1920x1080 display it is the middle of the button,
// (960, 540).
const QString saveSection =
    QStringLiteral("clickable elements read from the app on the screenshot right now (name, kind, center x,y "
                   "in that screenshot's pixels):\n\"Save\" button (512,288)");

// What goes to the chat model sits under the request key of an envelope, while the kind and the
// conversation identifier stand beside it at the top level.
QString modelOf(const QJsonObject& envelope) {
    return envelope.value(QStringLiteral("request")).toObject().value(QStringLiteral("model")).toString();
}
QString effortOf(const QJsonObject& envelope) {
    return envelope.value(QStringLiteral("request"))
        .toObject()
        .value(QStringLiteral("reasoning_effort"))
        .toString();
}
QString kindOf(const QJsonObject& envelope) {
    return envelope.value(QStringLiteral("kind")).toString();
}

// The default size has the shape of a 1920x1080 display, so one pixel is 1920 / 1024 = 1080 / 576
// = 1.875 points in both directions. The screen point rows rely on this factor.
CompanionScreenCapture captureOf(QRectF frame, bool isCursorScreen, QSize pixels = QSize(1024, 576)) {
    CompanionScreenCapture capture;
    capture.label = QStringLiteral("user's screen (cursor is here)");
    capture.isCursorScreen = isCursorScreen;
    capture.displayFrame = frame;
    capture.displayWidthInPoints = static_cast<int>(frame.width());
    capture.displayHeightInPoints = static_cast<int>(frame.height());
    capture.screenshotWidthInPixels = pixels.width();
    capture.screenshotHeightInPixels = pixels.height();
    return capture;
}

WindowInfo windowOf(qint64 owner, int layer, QRectF bounds) {
    WindowInfo info;
    info.ownerProcessIdentifier = owner;
    info.layer = layer;
    info.bounds = bounds;
    return info;
}

// Searches from the newest event back. An event holds its name first and its properties second; a
// name that was never sent gives an empty map, which then fails the comparison with the expected
// properties.
QVariantMap lastEvent(const EngineFixture& fixture, const QString& name) {
    for (qsizetype i = fixture.events.size() - 1; i >= 0; --i) {
        if (fixture.events.at(i).at(0).toString() == name)
            return fixture.events.at(i).at(1).toMap();
    }
    return {};
}

} // namespace

class ResponsePipelineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void emptyQuestionDoesNothing();
    void questionPrompt_data();
    void questionPrompt();
    void elementListReadsTheApplicationsTheUserWorksIn_data();
    void elementListReadsTheApplicationsTheUserWorksIn();
    void chatClientIsMadeAtStartAndWarmsUp();
    void requestModelsAndKinds_data();
    void requestModelsAndKinds();
    void historyHoldsTheLatestTenExchanges();
    void replyEffects_data();
    void replyEffects();
    void pointingCapture_data();
    void pointingCapture();
    void screenPointFromPixel_data();
    void screenPointFromPixel();
    void bubbleText_data();
    void bubbleText();
    void snapping_data();
    void snapping();
    void failures_data();
    void failures();
    void secondQuestionLeavesTheFirstPartialAnswer();
    void silentReplyEndsItsMessage_data();
    void silentReplyEndsItsMessage();
    void secondQuestionDuringTheCaptureStopsTheFirst();
    void stopWhileSnappingNeitherPointsNorWatches();
    void questionDuringTheHideGracePeriodKeepsTheOverlay();
    void elementListIsAskedForBeforeThePixelsAreRead();
    void elementListFollowsThePointerToAnotherScreen();

private:
    // One backend process serves the whole class, while a test builds its own fixture around it.
    // Queued replies are used up in the order they were queued, so a test has to queue as many as
    // the chat calls it causes.
    DevBackend m_backend;
};

// QTest runs this once before the other tests and does not run them if it fails, so a backend that
// cannot start shows up as one clear error.
void ResponsePipelineTest::initTestCase() {
    QVERIFY2(m_backend.start(), qPrintable(m_backend.lastError()));
}

// The fixture is signed in, so a missing sign-in cannot be what holds the question back: the text
// is nothing but white space. No message, overlay launch, event, capture or chat call may follow.
void ResponsePipelineTest::emptyQuestionDoesNothing() {
    PipelineFixture fixture(m_backend);
    QVERIFY(fixture.signIn());
    CompanionManager& manager = fixture.makePipeline();
    manager.submitQuestion(QStringLiteral(" \n\t  \n"), QPointF(5, 5));
    // Work started by mistake would run from the event loop, so the loop gets some time before the
    // checks that nothing has happened.
    QTest::qWait(50);
    QVERIFY(manager.chatMessages().isEmpty());
    QCOMPARE(manager.wispLaunchRequestCount(), 0);
    QCOMPARE(manager.companionState(), CompanionState::idle);
    QVERIFY(fixture.events.isEmpty());
    QVERIFY(fixture.chatEnvelopes().isEmpty());
    QCOMPARE(fixture.capture.contentRequestCount(), 0);
}

void ResponsePipelineTest::questionPrompt_data() {
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("expectedPrompt");

    // The parts of the prompt are separated by blank lines: the trimmed question, the language
    // instruction, then the element list.
    QTest::newRow("english, with the element list")
        << QStringLiteral("  Where is Save?\n") << true
        << QStringLiteral("Where is Save?\n\n(") + englishInstruction + QStringLiteral(")\n\n") + saveSection;
    QTest::newRow("one Hangul letter means korean, whatever the interface")
        << QStringLiteral("Where is Saveㅋ?") << true
        << QStringLiteral("Where is Saveㅋ?\n\n(reply in korean)\n\n") + saveSection;
    // Without the permission the section is left out whole, heading included, so the prompt ends
    // with the closing parenthesis.
    QTest::newRow("without accessibility no element list")
        << QStringLiteral("Where is Save?") << false
        << QStringLiteral("Where is Save?\n\n(") + englishInstruction + u')';
}

void ResponsePipelineTest::questionPrompt() {
    QFETCH(QString, question);
    QFETCH(bool, trusted);
    QFETCH(QString, expectedPrompt);
    PipelineFixture fixture(m_backend);
    QVERIFY(fixture.signIn());
    fixture.permission.trusted = trusted;
    CompanionManager& manager = fixture.makePipeline();
    QVERIFY(fixture.queueText(QStringLiteral("Sure.")));

    manager.submitQuestion(question, QPointF(10, 20));
    // Checked before the event loop has run again: submitQuestion() itself has already set the
    // state, recorded where the launch starts and shown the overlay. The answer comes later, in
    // waitForResponse().
    QCOMPARE(manager.companionState(), CompanionState::processing);
    QCOMPARE(manager.wispLaunchOriginScreenLocation(), std::optional<QPointF>(QPointF(10, 20)));
    QCOMPARE(manager.wispLaunchRequestCount(), 1);
    QVERIFY(manager.isOverlayVisible());
    QVERIFY(fixture.waitForResponse());

    const QList<QJsonObject> envelopes = fixture.chatEnvelopes();
    QCOMPARE(envelopes.size(), 1);
    QCOMPARE(PipelineFixture::promptOf(envelopes.first()), expectedPrompt);
    const QJsonArray messages = PipelineFixture::messagesOf(envelopes.first());
    // This is the first question, so there is no history and the request holds a single message.
    // Its parts include the screenshot's label with the pixel size, followed by the JPEG itself as
    // a data URL.
    QCOMPARE(messages.size(), 1);
    const QJsonArray content = messages.first().toObject().value(QStringLiteral("content")).toArray();
    QCOMPARE(content.size(), 3);
    QCOMPARE(content.at(0).toObject().value(QStringLiteral("text")).toString(),
             QStringLiteral("user's screen (cursor is here) (image dimensions: 1024x576 pixels)"));
    QVERIFY(content.at(1)
                .toObject()
                .value(QStringLiteral("image_url"))
                .toObject()
                .value(QStringLiteral("url"))
                .toString()
                .startsWith(QLatin1String("data:image/jpeg;base64,")));

    // The transcript and the analytics get the trimmed question alone. The instruction and the
    // element list were added for the model and must not show up there.
    const QString trimmed = question.trimmed();
    QCOMPARE(manager.currentQuestion(), trimmed);
    QCOMPARE(manager.chatMessages().size(), 2);
    QCOMPARE(manager.chatMessages().at(0).text, trimmed);
    QVERIFY(manager.chatMessages().at(0).isFromUser);
    QCOMPARE(manager.chatMessages().at(1).text, QStringLiteral("Sure."));
    QCOMPARE(fixture.eventNames(),
             (QStringList{QStringLiteral("user_message_sent"), QStringLiteral("ai_response_received")}));
    QCOMPARE(lastEvent(fixture, QStringLiteral("user_message_sent")),
             (QVariantMap{{QStringLiteral("transcript"), trimmed},
                          {QStringLiteral("character_count"), characterCount(trimmed)}}));
    // Closing steps.
    QCOMPARE(manager.companionState(), CompanionState::idle);
    QCOMPARE(manager.wispLaunchOriginScreenLocation(), std::nullopt);
    // The overlay is not taken away at once: a pending task hides it after a short delay, which a
    // next question can still call off.
    QVERIFY(fixture.access().transientHideTask().isSet());
}

// The applications to read are the one in front and the owner of the window under the pointer, in
// that order. The rows cover what is left out on the way: tray hosts and docks, our own windows,
// and an application already named.
void ResponsePipelineTest::elementListReadsTheApplicationsTheUserWorksIn_data() {
    QTest::addColumn<std::optional<qint64>>("frontmost");
    QTest::addColumn<QList<WindowInfo>>("windows");
    QTest::addColumn<QPointF>("mouse");
    QTest::addColumn<QJsonArray>("expectedProcesses");

    // The rows need the real process identifier of this test program, since that is the one the
    // manager has to recognise as its own.
    const qint64 own = QCoreApplication::applicationPid();
    const QRectF wholeScreen(0, 0, 1920, 1080);
    // trayer at the top right, a dock; the pointer on the tray icon (global coordinates, y up).
    const WindowInfo tray = windowOf(300, WindowList::dockLayer, QRectF(1800, 0, 120, 24));
    // Window bounds count y down from the top and the pointer counts it up from the bottom. 12
    // points below the top edge is 1080 - 12 = 1068, the middle of the tray's height of 24.
    const QPointF onTheTray(1850, 1080 - 12);
    const QPointF inTheMiddle(960, 540);

    // Application 100 is listed because it is in front. Its window ends at x 800 and so is not
    // under the pointer, and the tray's owner, 300, is passed over.
    QTest::newRow("the frontmost application, the pointer on the tray")
        << std::optional<qint64>(100) << QList<WindowInfo>{tray, windowOf(100, 0, QRectF(0, 100, 800, 600))}
        << onTheTray << QJsonArray{100};
    QTest::newRow("the tray host is looked through to the window below it")
        << std::optional<qint64>() << QList<WindowInfo>{tray, windowOf(200, 0, wholeScreen)} << onTheTray
        << QJsonArray{200};
    // The list runs from the front window to the back, so our own window covers the one of process
    // 200. It is skipped and the search goes on below it.
    QTest::newRow("our own window under the pointer is looked through")
        << std::optional<qint64>(100)
        << QList<WindowInfo>{windowOf(own, 0, wholeScreen), windowOf(200, 0, wholeScreen)} << inTheMiddle
        << QJsonArray{100, 200};
    QTest::newRow("the frontmost application's own window counts once")
        << std::optional<qint64>(100) << QList<WindowInfo>{windowOf(100, 0, wholeScreen)} << inTheMiddle
        << QJsonArray{100};
    // Nothing is left to name, but the request is still sent, with an empty list: the test below
    // insists on finding it among the helper's requests.
    QTest::newRow("never our own process")
        << std::optional<qint64>(own) << QList<WindowInfo>{windowOf(own, 0, wholeScreen)} << inTheMiddle
        << QJsonArray{};
}

void ResponsePipelineTest::elementListReadsTheApplicationsTheUserWorksIn() {
    QFETCH(std::optional<qint64>, frontmost);
    QFETCH(QList<WindowInfo>, windows);
    QFETCH(QPointF, mouse);
    QFETCH(QJsonArray, expectedProcesses);
    PipelineFixture fixture(m_backend);
    QVERIFY(fixture.signIn());
    fixture.frontmost.setFrontmostApplication(
        frontmost ? std::optional(RunningApplication{*frontmost, {}, {}}) : std::nullopt);
    fixture.windows.setWindows(windows);
    fixture.screens.mouse = mouse;
    CompanionManager& manager = fixture.makePipeline();
    QVERIFY(fixture.queueText(QStringLiteral("Sure.")));

    manager.submitQuestion(QStringLiteral("Where is Save?"), std::nullopt);
    QVERIFY(fixture.waitForResponse());
    // Picks the request by its operation rather than by its position, so that other questions to
    // the same helper do not matter. The check that one was found has to come before the iterator
    // is used.
    const auto reading = std::find_if(
        fixture.helper.requests.cbegin(), fixture.helper.requests.cend(),
        [](const InProcessAccessibilityHelper::Request& request) {
            return request.operation == AccessibilityHelperProtocol::readOnScreenClickableElementsOperation;
        });
    QVERIFY(reading != fixture.helper.requests.cend());
    QCOMPARE(reading->arguments.value(QStringLiteral("processIdentifiers")).toArray(), expectedProcesses);
}

void ResponsePipelineTest::chatClientIsMadeAtStartAndWarmsUp() {
    PipelineFixture fixture(m_backend);
    QVERIFY(fixture.signIn());
    CompanionManager& manager = fixture.makePipeline();
    manager.startCompanion();
    // No question was asked. Starting the companion alone has to send the request, and the HEAD
    // method shows that it opens the connection without asking for an answer. It arrives some time
    // later, hence the polling.
    QTRY_VERIFY_WITH_TIMEOUT(!m_backend.requests(QStringLiteral("chat")).isEmpty(), 5000);
    QCOMPARE(m_backend.requests(QStringLiteral("chat"))
                 .first()
                 .toObject()
                 .value(QStringLiteral("method"))
                 .toString(),
             QStringLiteral("HEAD"));
}

void ResponsePipelineTest::requestModelsAndKinds_data() {
    QTest::addColumn<bool>("firstReplyHasConversation");
    QTest::newRow("step continues the server conversation") << true;
    QTest::newRow("no conversation identifier: the step is a new question") << false;
}

// Three turns in a row: a question, a walkthrough step set off by a click, and a question again.
// The step is sent with a different model and less effort than the questions, and continues the
// server's conversation if the first reply named one.
void ResponsePipelineTest::requestModelsAndKinds() {
    QFETCH(bool, firstReplyHasConversation);
    PipelineFixture fixture(m_backend);
    QVERIFY(fixture.signIn());
    CompanionManager& manager = fixture.makePipeline();
    // [MORE] together with a tag promises a next step, so the click below asks for one. The null
    // identifier stands for a backend that did not store the conversation.
    QVERIFY(fixture.queueText(
        QStringLiteral("Click Save. [MORE] [POINT:512,288:Save]"),
        {{QStringLiteral("conversationId"),
          firstReplyHasConversation ? QJsonValue(QStringLiteral("conv-7")) : QJsonValue(QJsonValue::Null)}}));
    QVERIFY(fixture.queueText(QStringLiteral("Now Cancel. [POINT:512,288:Cancel]")));
    QVERIFY(fixture.queueText(QStringLiteral("Fine.")));

    manager.submitQuestion(QStringLiteral("Save it"), std::nullopt);
    QVERIFY(fixture.waitForResponse());
    QCOMPARE(manager.currentServerConversationIdentifier(),
             firstReplyHasConversation ? std::optional(QStringLiteral("conv-7")) : std::nullopt);
    // No submitQuestion() here. The pointing reply has installed input monitors, and a press of
    // the left button reaching one of them is what requests the next step.
    QCOMPARE(fixture.input.send(FakeGlobalEventMonitor::leftMouseDown()), 1);
    fixture.settle();
    QVERIFY(fixture.waitForResponse());
    // A question right after a walkthrough step.
    manager.submitQuestion(QStringLiteral("Something else"), std::nullopt);
    QVERIFY(fixture.waitForResponse());

    const QList<QJsonObject> envelopes = fixture.chatEnvelopes();
    QCOMPARE(envelopes.size(), 3);
    // Requests 0 and 2 are the typed questions. The last one must not carry a conversation
    // identifier even when conv-7 is known, because a typed question starts afresh.
    for (const int question : {0, 2}) {
        QCOMPARE(modelOf(envelopes.at(question)), QStringLiteral("gpt-6.1-sol"));
        QCOMPARE(effortOf(envelopes.at(question)), QStringLiteral("medium"));
        QCOMPARE(kindOf(envelopes.at(question)), QStringLiteral("new_question"));
        QVERIFY(!envelopes.at(question).contains(QStringLiteral("conversation_id")));
    }
    const QJsonObject step = envelopes.at(1);
    QCOMPARE(modelOf(step), QStringLiteral("gpt-6-luna"));
    QCOMPARE(effortOf(step), QStringLiteral("low"));
    // A step can be sent as a follow-up just when there is a conversation to follow. Without an
    // identifier it goes out as a new question, still with the model and effort of a step.
    if (firstReplyHasConversation) {
        QCOMPARE(kindOf(step), QStringLiteral("follow_up_step"));
        QCOMPARE(step.value(QStringLiteral("conversation_id")).toString(), QStringLiteral("conv-7"));
    } else {
        QCOMPARE(kindOf(step), QStringLiteral("new_question"));
        QVERIFY(!step.contains(QStringLiteral("conversation_id")));
    }
}

// Eleven exchanges come before the last question: questions 0 and 1, the click, and questions 3 to
// 10. The window holds ten, so question 0 is the one that drops out.
void ResponsePipelineTest::historyHoldsTheLatestTenExchanges() {
    PipelineFixture fixture(m_backend);
    QVERIFY(fixture.signIn());
    CompanionManager& manager = fixture.makePipeline();
    const auto ask = [&](const QString& question, const QString& reply) {
        QVERIFY(fixture.queueText(reply));
        manager.submitQuestion(question, std::nullopt);
        QVERIFY(fixture.waitForResponse());
    };
    ask(QStringLiteral("Question 0"), QStringLiteral("Answer 0. [POINT:none]"));
    // The plan and both markers are for the engine. The history must keep just the spoken
    // sentence, as the expected list below shows.
    ask(QStringLiteral("Question 1"),
        QStringLiteral("[PLAN]1. \"Save\"[/PLAN]Click Save. [MORE] [POINT:512,288:Save]"));
    QVERIFY(fixture.queueText(QStringLiteral("Next. [POINT:none]")));
    // The click takes the place of question 2, which is why the loop goes on with 3. It enters the
    // history under a fixed text, as though the user had typed it.
    fixture.input.send(FakeGlobalEventMonitor::leftMouseDown());
    fixture.settle();
    QVERIFY(fixture.waitForResponse());
    for (int index = 3; index <= 10; ++index)
        ask(QStringLiteral("Question %1").arg(index), QStringLiteral("Answer %1.").arg(index));
    ask(QStringLiteral("Last question"), QStringLiteral("Done."));

    const QJsonArray messages = PipelineFixture::messagesOf(fixture.chatEnvelopes().last());
    // Ten exchanges give 20 messages, a user and an assistant one for each, and the new question
    // is the 21st.
    QCOMPARE(messages.size(), 21);
    QStringList contents;
    // The last message is left out because its content is a list of parts with the screenshot. The
    // history messages are plain strings, without the earlier images.
    for (qsizetype index = 0; index < 20; ++index)
        contents.append(messages.at(index).toObject().value(QStringLiteral("content")).toString());
    QStringList expected{QStringLiteral("Question 1"), QStringLiteral("Click Save."),
                         QStringLiteral("(clicked — next step please)"), QStringLiteral("Next.")};
    for (int index = 3; index <= 10; ++index)
        expected << QStringLiteral("Question %1").arg(index) << QStringLiteral("Answer %1.").arg(index);
    QCOMPARE(contents, expected);
    QCOMPARE(messages.at(0).toObject().value(QStringLiteral("role")).toString(), QStringLiteral("user"));
    QCOMPARE(messages.at(1).toObject().value(QStringLiteral("role")).toString(), QStringLiteral("assistant"));
    // The finished question has joined the history, and the oldest exchange has gone to make room
    // for it.
    QCOMPARE(manager.conversationHistory().size(), 10);
    QCOMPARE(manager.conversationHistory().last(),
             (ConversationExchange{QStringLiteral("Last question"), QStringLiteral("Done.")}));
}

// A reply can open a walkthrough, point at an element or leave a waiting bubble. The columns say
// which of these a reply must cause, and an empty waitBubble means that no bubble may stay.
void ResponsePipelineTest::replyEffects_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("opensWalkthrough");
    QTest::addColumn<bool>("points");
    QTest::addColumn<QString>("waitBubble");
    QTest::addColumn<QString>("pointingLog");

    QTest::newRow("points") << QStringLiteral("Click Save. [POINT:512,288:Save]") << true << true << QString()
                            << QStringLiteral("🎯 Element pointing: (512, 288) → \"Save\" moreSteps: false");
    // The tag outranks the wait, so no bubble is expected. Having no label, the log names the
    // target just element, and [MORE] counts because there is a coordinate.
    QTest::newRow("points and waits: it points")
        << QStringLiteral("Click Save. [WAIT] [MORE] [POINT:512,288]") << true << true << QString()
        << QStringLiteral("🎯 Element pointing: (512, 288) → \"element\" moreSteps: true");
    // With nothing to point at, the wait takes effect, and the spoken sentence serves as the
    // bubble.
    QTest::newRow("waits, tag none") << QStringLiteral("Still loading. [WAIT] [POINT:none]") << true << false
                                     << QStringLiteral("Still loading.")
                                     << QStringLiteral("🎯 Element pointing: none");
    // There is no sentence to show, so the bubble falls back to a text of its own. The log says no
    // element, as opposed to none, because the reply had no tag at all.
    QTest::newRow("waits, no tag") << QStringLiteral("[WAIT]") << true << false
                                   << QStringLiteral("One moment…")
                                   << QStringLiteral("🎯 Element pointing: no element");
    // [MORE] without a coordinate does not count, so no walkthrough is opened.
    QTest::newRow("neither") << QStringLiteral("All set! [MORE] [POINT:none]") << false << false << QString()
                             << QStringLiteral("🎯 Element pointing: none");
    // Read through on a turn of its own; the log keeps its start only.
    QTest::newRow("a very long reply points all the same")
        << QStringLiteral("Lorem ipsum dolor sit amet. ").repeated(3000) +
               QStringLiteral("[POINT:512,288:Save]")
        << true << true << QString()
        << QStringLiteral("🎯 Element pointing: (512, 288) → \"Save\" moreSteps: false");
}

void ResponsePipelineTest::replyEffects() {
    QFETCH(QString, reply);
    QFETCH(bool, opensWalkthrough);
    QFETCH(bool, points);
    QFETCH(QString, waitBubble);
    QFETCH(QString, pointingLog);
    PipelineFixture fixture(m_backend);
    QVERIFY(fixture.signIn());
    CompanionManager& manager = fixture.makePipeline();
    // The spy has to exist before the question is asked, since it counts just the signals sent
    // while it is connected.
    QSignalSpy dismissals(&fixture.notifications, &NotificationHub::dismissPanel);
    QVERIFY(fixture.queueText(reply));
    LogCapture log;

    manager.submitQuestion(QStringLiteral("Save my file"), std::nullopt);
    // The long reply streams as some 15,000 events, word by word: a loaded machine takes its time.
    QVERIFY(fixture.waitForResponse(60000));

    QVERIFY2(log.contains(pointingLog), qPrintable(log.lines().join(u'\n')));
    // The limit is 16,384 characters. The long reply has 3000 times 28 characters plus a tag of
    // 20, together 84,020, so its log line keeps the first 16,384 and reports 67,636 more.
    constexpr qsizetype loggedLength = 16 * 1024;
    const QString logged =
        reply.size() <= loggedLength
            ? reply
            : reply.left(loggedLength) +
                  QStringLiteral("… (%1 more characters)").arg(reply.size() - loggedLength);
    // Comparing the filtered list with a list of one also proves that the reply is logged once and
    // not for each piece that arrives.
    QCOMPARE(log.lines().filter(QStringLiteral("🧠 Raw model response: ")),
             QStringList{QStringLiteral("🧠 Raw model response: ") + logged});
    // The goal of the walkthrough is the user's question, not anything from the reply. A reply
    // that waits opens one as well, although it does not point.
    QCOMPARE(manager.activeGuidedTaskGoal(),
             opensWalkthrough ? std::optional(QStringLiteral("Save my file")) : std::nullopt);
    // Three monitors watch for the user's input while a pointed step is open. A waiting reply must
    // install none, since there is no element the user could click on.
    QCOMPARE(fixture.input.installedCount(), points ? 3 : 0);
    QCOMPARE(dismissals.size(), points ? 1 : 0);
    QCOMPARE(manager.detectedElementScreenLocation().has_value(), points);
    QCOMPARE(manager.persistentGuidanceBubbleText(),
             waitBubble.isEmpty() ? std::nullopt : std::optional(waitBubble));
    QCOMPARE(manager.guidedTaskStepHistory().size(), points ? 1 : 0);
    // The expected text comes from the same parser the engine uses, with the wait marker taken out
    // beforehand. What is checked here is thus where the text ends up, not how it is parsed; the
    // parser has its own tables.
    const QString spoken =
        CompanionManager::parsePointingResponse(QString(reply).remove(QStringLiteral("[WAIT]"))).spokenText;
    // Nothing spoken: the message shows the wait bubble's text rather than staying "thinking".
    QCOMPARE(manager.chatMessages().last().text, spoken.isEmpty() ? waitBubble : spoken);
    // For the reply that is just [WAIT] the history gets an empty answer, even though the
    // transcript shows the bubble's text.
    QCOMPARE(manager.conversationHistory(),
             (QList<ConversationExchange>{{QStringLiteral("Save my file"), spoken}}));
    // The response event closes the turn, so the one for pointing has to come before it.
    QCOMPARE(fixture.eventNames().last(), QStringLiteral("ai_response_received"));
    QCOMPARE(fixture.eventNames().contains(QStringLiteral("element_pointed")), points);
    QCOMPARE(lastEvent(fixture, QStringLiteral("ai_response_received"))
                 .value(QStringLiteral("response"))
                 .toString(),
             spoken);
    // A wait reply is busy again once the reply's own handling has finished.
    QTRY_COMPARE(manager.companionState(),
                 waitBubble.isEmpty() ? CompanionState::idle : CompanionState::processing);
}

// Screen numbers count from 1 in the order of the captures. A number that matches no capture falls
// back to the one with the cursor, just like no number. An expectedIndex of -1 stands for no
// capture at all.
void ResponsePipelineTest::pointingCapture_data() {
    QTest::addColumn<QList<CompanionScreenCapture>>("captures");
    QTest::addColumn<std::optional<int>>("screenNumber");
    QTest::addColumn<int>("expectedIndex");

    const CompanionScreenCapture left = captureOf(QRectF(0, 0, 1920, 1080), false);
    const CompanionScreenCapture right = captureOf(QRectF(1920, 0, 1920, 1080), true);
    QTest::newRow("screen 3 of one: the cursor's screenshot") << QList{right} << std::optional(3) << 0;
    QTest::newRow("screen 1 of two") << QList{left, right} << std::optional(1) << 0;
    // The order is reversed on purpose: the cursor's screenshot is at index 0, so a choice by
    // cursor would give 0, while number 2 has to give index 1.
    QTest::newRow("screen 2 of two: the last, not the cursor's")
        << QList{right, left} << std::optional(2) << 1;
    QTest::newRow("no number: the cursor's screenshot") << QList{left, right} << std::optional<int>() << 1;
    QTest::newRow("screen 0: the cursor's screenshot") << QList{left, right} << std::optional(0) << 1;
    // With neither a usable number nor a cursor screenshot nothing is guessed, even though one
    // capture is there.
    QTest::newRow("no cursor screenshot: none") << QList{left} << std::optional<int>() << -1;
}

void ResponsePipelineTest::pointingCapture() {
    QFETCH(QList<CompanionScreenCapture>, captures);
    QFETCH(std::optional<int>, screenNumber);
    QFETCH(int, expectedIndex);
    CompanionManager::PointingParseResult parsed;
    parsed.coordinate = QPointF(10, 10);
    parsed.screenNumber = screenNumber;
    const auto chosen = CompanionManagerTestAccess::captureForPointing(parsed, captures);
    QCOMPARE(chosen, expectedIndex < 0 ? std::nullopt : std::optional(captures.at(expectedIndex)));
}

// Pixels count down from the top of the screenshot, screen points count up from the bottom of the
// primary display. A pixel is first limited to the image, then scaled by 1.875, and its y is taken
// off the display's top edge.
void ResponsePipelineTest::screenPointFromPixel_data() {
    QTest::addColumn<QRectF>("display");
    QTest::addColumn<QPointF>("pixel");
    QTest::addColumn<QPointF>("expected");
    const QRectF primary(0, 0, 1920, 1080);
    QTest::newRow("pixel (0, 0) is the top-left corner") << primary << QPointF(0, 0) << QPointF(0, 1080);
    // 512 * 1.875 = 960 and 288 * 1.875 = 540, and 1080 - 540 gives 540 again.
    QTest::newRow("centre") << primary << QPointF(512, 288) << QPointF(960, 540);
    QTest::newRow("x beyond the width: right edge") << primary << QPointF(5000, 288) << QPointF(1920, 540);
    // 900 is limited to 576, which is 1080 points below the top edge and so y 0.
    QTest::newRow("y beyond the height: bottom edge") << primary << QPointF(0, 900) << QPointF(0, 0);
    // The display's own offset is added: 1920 + 1024 * 1.875 = 3840.
    QTest::newRow("display right of the primary")
        << QRectF(1920, 0, 1920, 1080) << QPointF(1024, 0) << QPointF(3840, 1080);
    // This display reaches from y 1080 to 2160. The lowest pixel row is 1080 points below its top,
    // 2160 - 1080 = 1080, which is its lower edge and not 0.
    QTest::newRow("display above the primary")
        << QRectF(0, 1080, 1920, 1080) << QPointF(256, 576) << QPointF(480, 1080);
}

void ResponsePipelineTest::screenPointFromPixel() {
    QFETCH(QRectF, display);
    QFETCH(QPointF, pixel);
    QFETCH(QPointF, expected);
    QCOMPARE(CompanionManagerTestAccess::screenPoint(pixel, captureOf(display, true)), expected);
}

// The bubble shows the spoken text up to 60 characters and beyond that the label. These rows sit
// on both sides of the limit and then take away first the text and then the label.
void ResponsePipelineTest::bubbleText_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<std::optional<QString>>("expectedBubble");
    const QString sixty(60, u'a');
    QTest::newRow("60 characters: the spoken text")
        << sixty + QStringLiteral(" [POINT:512,288:Save]") << std::optional(sixty);
    QTest::newRow("61 characters: the label")
        << sixty + QStringLiteral("b [POINT:512,288:Save]") << std::optional(QStringLiteral("Save"));
    // The 60 syllables would be 180 bytes in UTF-8, so a count of bytes would exceed the limit. As
    // the tag has no label, the bubble would then be missing.
    QTest::newRow("60 Korean syllables count as 60")
        << QString(60, QChar(0xAC00)) + QStringLiteral(" [POINT:512,288]")
        << std::optional(QString(60, QChar(0xAC00)));
    QTest::newRow("nothing spoken: the label")
        << QStringLiteral("[POINT:512,288:Save]") << std::optional(QStringLiteral("Save"));
    QTest::newRow("nothing spoken, no label: no bubble")
        << QStringLiteral("[POINT:512,288]") << std::optional<QString>();
}

void ResponsePipelineTest::bubbleText() {
    QFETCH(QString, reply);
    QFETCH(std::optional<QString>, expectedBubble);
    PipelineFixture fixture(m_backend);
    QVERIFY(fixture.signIn());
    CompanionManager& manager = fixture.makePipeline();
    QVERIFY(fixture.queueText(reply));
    manager.submitQuestion(QStringLiteral("Where?"), std::nullopt);
    QVERIFY(fixture.waitForResponse());
    // Makes sure that the reply did point, so that an absent bubble in the last row means there
    // was nothing to write in it and not that the turn failed.
    QVERIFY(manager.detectedElementScreenLocation());
    QCOMPARE(manager.detectedElementBubbleText(), expectedBubble);
}

// The guess is the tag's pixel turned into a screen point. If a clickable element lies within 28
// points, its centre is published instead; otherwise the guess stands.
void ResponsePipelineTest::snapping_data() {
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QPointF>("expectedLocation");
    QTest::addColumn<QString>("expectedLog");

    // The distance is measured to the button's frame, so a guess anywhere inside it counts as 0.
    QTest::newRow("guess inside the button")
        << QStringLiteral("[POINT:512,288:Save]") << true << QPointF(960, 540)
        << QStringLiteral("♿️ Snapped to AXButton \"Save\" (0pt from the guess)");
    // Pixel 480 is x 900: 20 points left of the button.
    QTest::newRow("guess beside the button")
        << QStringLiteral("[POINT:480,288:Save]") << true << QPointF(960, 540)
        << QStringLiteral("♿️ Snapped to AXButton \"Save\" (20pt from the guess)");
    // 100 * 1.875 = 187.5, and 1080 - 187.5 = 892.5: the point is published as guessed, half
    // points included.
    QTest::newRow("nothing within 28 points")
        << QStringLiteral("[POINT:100,100:Save]") << true << QPointF(187.5, 892.5)
        << QStringLiteral("♿️ No clickable element near the guess — keeping the image-based point");
    // The location is the same as in the first row because the guess happens to be the centre.
    // Just the log line shows that no element was looked up.
    QTest::newRow("no accessibility")
        << QStringLiteral("[POINT:512,288:Save]") << false << QPointF(960, 540)
        << QStringLiteral("♿️ Accessibility permission not granted — image-based "
                          "pointing only");
}

void ResponsePipelineTest::snapping() {
    QFETCH(QString, tag);
    QFETCH(bool, trusted);
    QFETCH(QPointF, expectedLocation);
    QFETCH(QString, expectedLog);
    PipelineFixture fixture(m_backend);
    QVERIFY(fixture.signIn());
    fixture.permission.trusted = trusted;
    CompanionManager& manager = fixture.makePipeline();
    QVERIFY(fixture.queueText(QStringLiteral("There. ") + tag));
    LogCapture log;
    manager.submitQuestion(QStringLiteral("Where is Save?"), std::nullopt);
    QVERIFY(fixture.waitForResponse());

    QVERIFY2(log.contains(expectedLog), qPrintable(log.lines().join(u'\n')));
    // The published point is the one after snapping. In the row beside the button x has moved from
    // 900 to 960.
    QCOMPARE(manager.detectedElementScreenLocation(), std::optional(expectedLocation));
    QCOMPARE(manager.detectedElementDisplayFrame(), std::optional(QRectF(0, 0, 1920, 1080)));
    // The walkthrough opens either way, and records the published point.
    QCOMPARE(manager.activeGuidedTaskGoal(), std::optional(QStringLiteral("Where is Save?")));
    QCOMPARE(manager.guidedTaskStepHistory().size(), 1);
    // The step is identified by its label and the published location, so a key made from the raw
    // guess would not match in the row beside the button.
    QCOMPARE(manager.guidedTaskStepHistory().first().elementIdentityKey,
             CompanionManager::guidedTaskStepIdentityKey(QStringLiteral("Save"), expectedLocation));
    QCOMPARE(lastEvent(fixture, QStringLiteral("element_pointed")),
             (QVariantMap{{QStringLiteral("element_label"), QStringLiteral("Save")}}));
}

namespace {
// Chosen by a row of failures_data() and put into effect by the switch in failures(). A new value
// needs a branch there, or its row would run without any failure.
enum class Failure {
    captureRefused,
    captureFailed,
    noDisplay,
    signedOut,
    sessionExpired,
    keychainNotAnswering,
    renewalFailed,
    usageLimit,
    serverError,
    streamCut,
    overlongLine
};
}
// Stands outside the unnamed namespace because it specialises a Qt template, which cannot be done
// from within another one.
Q_DECLARE_METATYPE(Failure)

void ResponsePipelineTest::failures_data() {
    // exact chooses between comparing the whole message and just its beginning.
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<bool>("exact");

    const QString english = QStringLiteral("Where is Save?");
    // The message follows the language of the question, as the prompt's instruction does. The
    // Korean rows run with the same settings as the English ones.
    const QString korean = QStringLiteral("저장 버튼 어디야?");
    const QString captureEnglish = QStringLiteral(
        "Couldn't capture the screen. Check the Screen Recording permission from the tray icon.");
    const QString captureKorean =
        QStringLiteral("화면을 캡처하지 못했어요. 트레이 아이콘에서 화면 기록 권한을 확인해 주세요.");
    QTest::newRow("capture refused") << Failure::captureRefused << english << captureEnglish << true;
    QTest::newRow("capture refused, korean") << Failure::captureRefused << korean << captureKorean << true;
    QTest::newRow("capture failed after the element list was asked for")
        << Failure::captureFailed << english << captureEnglish << true;
    QTest::newRow("no display") << Failure::noDisplay << english << captureEnglish << true;
    QTest::newRow("signed out")
        << Failure::signedOut << english
        << QStringLiteral("Please sign in first. You can sign in with Google in the Account tab of settings.")
        << true;
    QTest::newRow("signed out, korean")
        << Failure::signedOut << korean
        << QStringLiteral("먼저 로그인해 주세요. 설정 창의 계정 탭에서 Google로 로그인할 수 있어요.") << true;
    QTest::newRow("signed in but refused")
        << Failure::sessionExpired << english
        << QStringLiteral(
               "Your sign-in has expired. Sign in again with “Sign in with Google” in the Account tab "
               "of settings.")
        << true;
    QTest::newRow("signed in but refused, korean")
        << Failure::sessionExpired << korean
        << QStringLiteral(
               "로그인이 만료됐어요. 설정 창의 계정 탭에서 “Google로 로그인”을 눌러 다시 로그인해 주세요.")
        << true;
    QTest::newRow("keyring not answering")
        << Failure::keychainNotAnswering << english
        << QStringLiteral(
               "Your sign-in couldn't be read because the keyring (Secret Service) isn't answering. "
               "Unlock or start your keyring, then ask again.")
        << true;
    QTest::newRow("keyring not answering, korean")
        << Failure::keychainNotAnswering << korean
        << QStringLiteral(
               "키링(Secret Service)이 응답하지 않아 저장된 로그인 정보를 읽지 못했어요. 키링을 잠금 "
               "해제하거나 실행한 뒤 다시 물어봐 주세요.")
        << true;
    QTest::newRow("renewing the sign-in failed")
        << Failure::renewalFailed << english
        << QStringLiteral(
               "Couldn't renew your sign-in (Sign-in server error (503): busy). Try again in a moment.")
        << true;
    QTest::newRow("usage limit") << Failure::usageLimit << english
                                 << QStringLiteral("Hit the OpenAI usage limit. Try again in a moment.")
                                 << true;
    QTest::newRow("usage limit, korean")
        << Failure::usageLimit << korean
        << QStringLiteral("OpenAI 사용량 한도에 걸렸어요. 잠시 후 다시 시도해 주세요.") << true;
    QTest::newRow("server error") << Failure::serverError << english
                                  << QStringLiteral("Couldn't get an answer: API Error (500): boom\nagain")
                                  << true;
    QTest::newRow("server error, korean")
        << Failure::serverError << korean
        << QStringLiteral("답변을 가져오지 못했어요: 서버가 오류로 답했어요 (500): boom\nagain") << true;
    QTest::newRow("stream cut after part of the answer")
        << Failure::streamCut << english
        << QStringLiteral("Couldn't get an answer: The connection closed before the answer was complete.")
        << true;
    QTest::newRow("stream cut after part of the answer, korean")
        << Failure::streamCut << korean
        << QStringLiteral("답변을 가져오지 못했어요: 답변이 끝나기 전에 연결이 끊겼어요.") << true;
    QTest::newRow("a line past the limit keeps what was shown")
        << Failure::overlongLine << english
        << QStringLiteral("Couldn't get an answer: The server sent a line of more than 8 MB without a line "
                          "break, so the answer stops there.")
        << true;
}

void ResponsePipelineTest::failures() {
    QFETCH(Failure, failure);
    QFETCH(QString, question);
    QFETCH(QString, expectedText);
    QFETCH(bool, exact);
    // The fixture gets an English locale for all rows, so a Korean message can come from nothing
    // but the question.
    PipelineFixture fixture(m_backend, {QStringLiteral("en-US")});
    QVERIFY(fixture.signIn());
    switch (failure) {
    // Three ways for the screenshot to fail, at different points: listing what can be captured
    // gives an error, capturing display 1 gives an error after the list was fine, or the list has
    // no display in it. The user gets the same message for them.
    case Failure::captureRefused:
        fixture.capture.setContentError(Error{QString::fromLatin1(ScreenCaptureSource::errorDomain), -3801,
                                              QStringLiteral("Capture refused")});
        break;
    case Failure::captureFailed:
        fixture.capture.setCaptureError(
            1, Error{QString::fromLatin1(ScreenCaptureSource::errorDomain), -2, QStringLiteral("Gone")});
        break;
    case Failure::noDisplay:
        fixture.capture.setContent({});
        break;
    // A missing token without a reason means that nobody is signed in. The three cases after it
    // also set unavailable, and then that error decides what the user is told, because signing in
    // again does not help against a keyring that is silent.
    case Failure::signedOut:
        fixture.tokens.token.reset();
        break;
    case Failure::sessionExpired:
        fixture.tokens.token.reset();
        fixture.tokens.unavailable = ChatRequestError::sessionExpired();
        break;
    case Failure::keychainNotAnswering:
        fixture.tokens.token.reset();
        fixture.tokens.unavailable = ChatRequestError::keychainNotAnswering();
        break;
    case Failure::renewalFailed:
        fixture.tokens.token.reset();
        fixture.tokens.unavailable = ChatRequestError::renewalFailed(Error{
            QStringLiteral("SupabaseAuthError"), 503, QStringLiteral("Sign-in server error (503): busy")});
        break;
    // The message for status 429 is a fixed text and leaves out the body slow down. For status 500
    // in the next case the status and the body are both shown, line break included.
    case Failure::usageLimit:
        QVERIFY(m_backend.queueReply(
            QStringLiteral("chat"),
            {{QStringLiteral("status"), 429}, {QStringLiteral("body"), QStringLiteral("slow down")}}));
        break;
    case Failure::serverError:
        QVERIFY(m_backend.queueReply(
            QStringLiteral("chat"),
            {{QStringLiteral("status"), 500}, {QStringLiteral("body"), QStringLiteral("boom\nagain")}}));
        break;
    // The connection ends after three pieces of the sentence. The 50 ms between the pieces let the
    // first ones be shown before the failure, which the check on responseText() below needs.
    case Failure::streamCut:
        QVERIFY(
            fixture.queueText(QStringLiteral("Click the Save button in the toolbar please"),
                              {{QStringLiteral("cutAfterChunks"), 3}, {QStringLiteral("chunkDelayMs"), 50}}));
        break;
    // One byte more than the client accepts in a line, so the row sits right at the limit. The
    // text queued with it must survive the failure.
    case Failure::overlongLine:
        QVERIFY(fixture.queueText(QStringLiteral("Shown so far"),
                                  {{QStringLiteral("lineBytes"), OpenAIAPI::maximumEventLineLength + 1}}));
        break;
    }
    // The failure is arranged before the pipeline is made, and the spy is connected before the
    // question, so neither can miss the start of the turn.
    CompanionManager& manager = fixture.makePipeline();
    QSignalSpy texts(&manager, &CompanionManager::responseTextChanged);
    LogCapture log;
    manager.submitQuestion(question, QPointF(3, 4));
    QVERIFY(fixture.waitForResponse());

    const CompanionChatMessage answer = manager.chatMessages().last();
    QVERIFY(!answer.isFromUser);
    QVERIFY(answer.isErrorMessage);
    if (exact)
        QCOMPARE(answer.text, expectedText);
    else
        QVERIFY2(answer.text.startsWith(expectedText), qPrintable(answer.text));
    // The transcript and the manager's error property must tell the user the same thing.
    QCOMPARE(manager.responseErrorMessage(), std::optional(answer.text));
    if (failure == Failure::streamCut) // part of the answer had arrived before the failure
        QVERIFY(!texts.isEmpty() && !manager.responseText().isEmpty());
    // What the backend had shown before it ran into a limit stays, the error on a line of its own.
    if (failure == Failure::overlongLine) {
        // The error did not overwrite the partial answer but was added as a message after it, so
        // the answer is now the last but one and is not marked as an error.
        const CompanionChatMessage shown = manager.chatMessages().at(manager.chatMessages().size() - 2);
        QCOMPARE(shown.text, QStringLiteral("Shown so far"));
        QVERIFY(!shown.isErrorMessage && !shown.isFromUser);
    }
    QCOMPARE(fixture.eventNames().last(), QStringLiteral("response_error"));
    QVERIFY(!lastEvent(fixture, QStringLiteral("response_error"))
                 .value(QStringLiteral("error"))
                 .toString()
                 .isEmpty());
    // One failure, one line in the log, however many steps of the turn it has passed through.
    QCOMPARE(log.lines().filter(QStringLiteral("⚠️ Companion response error: ")).size(), 1);
    // The element list was read while the capture failed; it is dropped unseen.
    if (failure == Failure::captureRefused || failure == Failure::captureFailed ||
        failure == Failure::noDisplay) {
        // The list is asked for before the screenshot exists, so a request is there even though
        // the capture failed. Without a log line it is plain that the list was not used.
        QVERIFY(!fixture.helper.requests.isEmpty());
        QVERIFY(log.lines().filter(QStringLiteral("♿️ Element list")).isEmpty());
    }
    // A failed turn leaves nothing behind: the state is idle again, the launch point is cleared,
    // no walkthrough is open, and the question does not enter the history sent with later ones.
    QCOMPARE(manager.companionState(), CompanionState::idle);
    QCOMPARE(manager.wispLaunchOriginScreenLocation(), std::nullopt);
    QCOMPARE(manager.activeGuidedTaskGoal(), std::nullopt);
    QVERIFY(manager.conversationHistory().isEmpty());
    // Without a token the turn ends before the chat service is called.
    if (failure == Failure::signedOut)
        QVERIFY(fixture.chatEnvelopes().isEmpty());
}

void ResponsePipelineTest::secondQuestionLeavesTheFirstPartialAnswer() {
    PipelineFixture fixture(m_backend);
    QVERIFY(fixture.signIn());
    CompanionManager& manager = fixture.makePipeline();
    // Four pieces with 400 ms between them leave time to interrupt the answer after the first has
    // been shown. The tag is in the last piece, so a first turn that went on would be caught
    // pointing.
    QVERIFY(m_backend.queueReply(
        QStringLiteral("chat"),
        {{QStringLiteral("chunks"),
          QJsonArray{QStringLiteral("Click "), QStringLiteral("the "), QStringLiteral("Save "),
                     QStringLiteral("button. [POINT:512,288:Save]")}},
         {QStringLiteral("chunkDelayMs"), 400}}));
    QVERIFY(fixture.queueText(QStringLiteral("Second answer.")));

    manager.submitQuestion(QStringLiteral("First"), std::nullopt);
    // submitQuestion() has already added an empty answer, so last() has something to return here,
    // and the loop waits until the first piece of text fills it.
    QTRY_VERIFY_WITH_TIMEOUT(!manager.chatMessages().last().text.isEmpty(), 5000);
    const QString partial = manager.chatMessages().last().text;
    // The event loop does not run between reading the partial text and this call, so no further
    // piece can be added in between and the text can be compared exactly.
    manager.submitQuestion(QStringLiteral("Second"), std::nullopt);
    QVERIFY(fixture.waitForResponse());
    QTest::qWait(1500); // longer than the rest of the first stream would take

    const QList<CompanionChatMessage> messages = manager.chatMessages();
    QCOMPARE(messages.size(), 4);
    QCOMPARE(messages.at(0).text, QStringLiteral("First"));
    QCOMPARE(messages.at(1).text, partial);
    // The text may stop after any piece, and a piece ends with a blank, so it is trimmed before it
    // is compared with the start of the sentence.
    QVERIFY(QStringLiteral("Click the Save button.").startsWith(partial.trimmed()));
    QVERIFY(!messages.at(1).isErrorMessage);
    QCOMPARE(messages.at(2).text, QStringLiteral("Second"));
    QCOMPARE(messages.at(3).text, QStringLiteral("Second answer."));
    // The interrupted question is missing from the history, although its partial answer stays in
    // the transcript and is not marked as an error.
    QCOMPARE(manager.conversationHistory(),
             (QList<ConversationExchange>{{QStringLiteral("Second"), QStringLiteral("Second answer.")}}));
    QVERIFY(!fixture.eventNames().contains(QStringLiteral("response_error")));
    QCOMPARE(manager.detectedElementScreenLocation(), std::nullopt);
    QCOMPARE(manager.companionState(), CompanionState::idle);
}

// Replies with nothing to say aloud still need a text in the transcript, or their message would
// look as if the answer were still to come. The text depends on why it is silent, and its language
// on the question.
void ResponsePipelineTest::silentReplyEndsItsMessage_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("expectedText");
    const QString english = QStringLiteral("Where is Save?");
    QTest::newRow("empty") << QString() << english << QStringLiteral("The answer was empty.");
    QTest::newRow("only whitespace") << QStringLiteral("  \n ") << english
                                     << QStringLiteral("The answer was empty.");
    QTest::newRow("tag none alone") << QStringLiteral("[POINT:none]") << english
                                    << QStringLiteral("Found nothing to point at.");
    QTest::newRow("tag none alone, Korean")
        << QStringLiteral("[POINT:none]") << QStringLiteral("저장 버튼 어디 있어?")
        << QStringLiteral("가리킬 곳을 찾지 못했어요.");
    // The label is the best text there is. Without one, in the next row, the message just says
    // that it is pointing.
    QTest::newRow("pointing alone: the label")
        << QStringLiteral("[POINT:512,288:Save]") << english << QStringLiteral("Save");
    QTest::newRow("pointing alone, no label")
        << QStringLiteral("[POINT:512,288]") << english << QStringLiteral("Here.");
    QTest::newRow("wait alone, Korean") << QStringLiteral("[WAIT]") << QStringLiteral("저장 버튼 어디 있어?")
                                        << QStringLiteral("잠시만 기다려 주세요…");
}

// The spoken text is kept as it is (history, analytics); only the transcript says what happened.
void ResponsePipelineTest::silentReplyEndsItsMessage() {
    QFETCH(QString, reply);
    QFETCH(QString, question);
    QFETCH(QString, expectedText);
    PipelineFixture fixture(m_backend);
    QVERIFY(fixture.signIn());
    CompanionManager& manager = fixture.makePipeline();
    // An answer without content is queued as an empty list of pieces, so the stream begins and
    // ends without any text.
    if (reply.isEmpty())
        QVERIFY(m_backend.queueReply(QStringLiteral("chat"), {{QStringLiteral("chunks"), QJsonArray{}}}));
    else
        QVERIFY(fixture.queueText(reply));
    manager.submitQuestion(question, std::nullopt);
    QVERIFY(fixture.waitForResponse());

    const QList<CompanionChatMessage> messages = manager.chatMessages();
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.last().text, expectedText);
    QVERIFY(!messages.last().isErrorMessage);
    // The replacement text must not leak into the response or the history: both stay blank, so the
    // model is not told later that it said something it did not.
    QVERIFY(manager.responseText().trimmed().isEmpty());
    QCOMPARE(manager.conversationHistory().size(), 1);
    QVERIFY(manager.conversationHistory().first().assistantResponse.trimmed().isEmpty());
}

// The capture runs inside the first stretch of the response task; a question arriving then replaces
// the task that is starting, and the first answer says it stopped.
void ResponsePipelineTest::secondQuestionDuringTheCaptureStopsTheFirst() {
    PipelineFixture fixture(m_backend);
    QVERIFY(fixture.signIn());
    CompanionManager& manager = fixture.makePipeline();
    // One reply for two questions: the first is stopped before it reaches the chat service, which
    // the count of envelopes confirms at the end.
    QVERIFY(fixture.queueText(QStringLiteral("Second answer.")));
    bool asked = false;
    fixture.capture.setDuringCapture([&] {
        // The second question takes a screenshot too and comes through this callback again.
        // std::exchange returns the old value while setting the flag, so the callback asks just
        // once and does not go on asking forever.
        if (std::exchange(asked, true))
            return;
        manager.submitQuestion(QStringLiteral("Second"), std::nullopt);
    });

    manager.submitQuestion(QStringLiteral("First"), std::nullopt);
    QVERIFY(fixture.waitForResponse());
    // Leaves time for anything the first turn might still do, such as a late message or a second
    // chat call.
    QTest::qWait(300);

    const QList<CompanionChatMessage> messages = manager.chatMessages();
    QCOMPARE(messages.size(), 4);
    QCOMPARE(messages.at(0).text, QStringLiteral("First"));
    // Nothing of the first answer had arrived, so its message gets a text of its own. An answer
    // stopped halfway keeps its partial text instead, as in the test before the silent replies.
    QCOMPARE(messages.at(1).text, QStringLiteral("Stopped."));
    QCOMPARE(messages.at(2).text, QStringLiteral("Second"));
    QCOMPARE(messages.at(3).text, QStringLiteral("Second answer."));
    QCOMPARE(fixture.chatEnvelopes().size(), 1);
    QCOMPARE(manager.conversationHistory(),
             (QList<ConversationExchange>{{QStringLiteral("Second"), QStringLiteral("Second answer.")}}));
    QCOMPARE(manager.companionState(), CompanionState::idle);
}

void ResponsePipelineTest::stopWhileSnappingNeitherPointsNorWatches() {
    PipelineFixture fixture(m_backend);
    QVERIFY(fixture.signIn());
    CompanionManager& manager = fixture.makePipeline();
    QVERIFY(fixture.queueText(QStringLiteral("Click Save. [POINT:512,288:Save]")));
    bool stopped = false;
    fixture.helper.duringRequest = [&](const QString& operation) {
        // The helper is asked twice in a turn, first for the element list. Stopping has to wait
        // for the second request, the one for snapping, when the reply is complete and the point
        // is about to be published.
        if (operation == AccessibilityHelperProtocol::findClickableElementOperation && !stopped) {
            stopped = true;
            manager.stopGuidance();
        }
    };
    manager.submitQuestion(QStringLiteral("Where is Save?"), std::nullopt);
    // Waits for the stop itself and not for a finished response, then gives the cancelled turn
    // time to do the wrong thing before the checks.
    QTRY_VERIFY_WITH_TIMEOUT(stopped, 10000);
    QTest::qWait(300);

    // The answer to the snapping request comes after the stop and must be dropped: no point, no
    // input monitors, no recorded step, no open goal and no event for it.
    QCOMPARE(manager.detectedElementScreenLocation(), std::nullopt);
    QCOMPARE(fixture.input.installedCount(), 0);
    QVERIFY(manager.guidedTaskStepHistory().isEmpty());
    QCOMPARE(manager.activeGuidedTaskGoal(), std::nullopt);
    QVERIFY(!fixture.eventNames().contains(QStringLiteral("element_pointed")));
    QCOMPARE(manager.companionState(), CompanionState::idle);
}

void ResponsePipelineTest::questionDuringTheHideGracePeriodKeepsTheOverlay() {
    PipelineFixture fixture(m_backend);
    QVERIFY(fixture.signIn());
    CompanionManager& manager = fixture.makePipeline();
    QVERIFY(fixture.queueText(QStringLiteral("First answer.")));
    // The pause between the pieces keeps the second answer streaming while the fake clock is moved
    // on below.
    QVERIFY(fixture.queueText(QStringLiteral("Second answer."), {{QStringLiteral("chunkDelayMs"), 300}}));
    manager.submitQuestion(QStringLiteral("First"), std::nullopt);
    QVERIFY(fixture.waitForResponse());
    QVERIFY(manager.isOverlayVisible());

    // Within the 0.3 s before the answered overlay fades, the next question comes.
    fixture.clock.advanceSeconds(0.2);
    // 0.2 s of the 0.3 s have passed, so the hide is still pending when this question comes and
    // has to be cancelled by it.
    manager.submitQuestion(QStringLiteral("Second"), std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(!manager.chatMessages().last().text.isEmpty(), 5000);
    // Moves well past the time at which the first answer's hide was due. Had it survived the
    // second question, the overlay would fade now, in the middle of the new answer.
    fixture.clock.advanceSeconds(1.0);
    QVERIFY(!fixture.overlay->calls.contains(QStringLiteral("fade")));
    QVERIFY(manager.isOverlayVisible());
    // Shows that the checks above were made while the second turn was still running; after its end
    // a fade would be in order.
    QCOMPARE(manager.companionState(), CompanionState::processing);
    QVERIFY(fixture.waitForResponse());
}

void ResponsePipelineTest::elementListIsAskedForBeforeThePixelsAreRead() {
    PipelineFixture fixture(m_backend);
    QVERIFY(fixture.signIn());
    CompanionManager& manager = fixture.makePipeline();
    QVERIFY(fixture.queueText(QStringLiteral("Sure.")));
    QList<InProcessAccessibilityHelper::Request> requestsDuringCapture;
    // Takes a copy at the moment of the capture. Looking at the requests afterwards would not show
    // whether they were sent before it or after it.
    fixture.capture.setDuringCapture([&] { requestsDuringCapture = fixture.helper.requests; });
    // Both start with values that no request can produce, so a hook that is never called is not
    // mistaken for one that saw no listing and no overlay call.
    int contentListsAtRequest = -1;
    QStringList overlayCallsAtRequest{QStringLiteral("not asked")};
    fixture.helper.duringRequest = [&](const QString&) {
        contentListsAtRequest = fixture.capture.contentRequestCount();
        overlayCallsAtRequest = fixture.overlay->calls;
    };
    LogCapture log;

    manager.submitQuestion(QStringLiteral("Where is Save?"), std::nullopt);
    // Asked before the overlay maps, which keeps the X server busy for a while.
    QCOMPARE(overlayCallsAtRequest, QStringList());
    // submitQuestion() has just returned and the event loop has not run since: by now the request
    // has gone out and, after it, the overlay has been shown once.
    QCOMPARE(fixture.overlay->calls, QStringList{QStringLiteral("show")});
    QVERIFY(fixture.waitForResponse());

    // The helper reads in its own process while this one captures: the request had gone out already,
    // with the geometry of the capture being taken.
    QCOMPARE(requestsDuringCapture.size(), 1);
    // The size sent is that of the screenshot still to be taken, so it has to be worked out from
    // the screen alone and must match what the capture then delivers.
    const QJsonObject arguments = requestsDuringCapture.first().arguments;
    QCOMPARE(AccessibilityHelperProtocol::decodeSize(arguments.value(QStringLiteral("screenshotSize"))),
             std::optional(QSizeF(1024, 576)));
    QVERIFY(PipelineFixture::promptOf(fixture.chatEnvelopes().first()).endsWith(saveSection));
    // Even before the capture listed the windows: the geometry comes from the screens.
    QCOMPARE(contentListsAtRequest, 0);
    // The list of windows is read once in the turn and its result used again, rather than asked
    // for anew.
    QCOMPARE(fixture.windows.readCount(), 1);
    QCOMPARE(log.lines().filter(QStringLiteral("♿️ Element list: 1 elements")).size(), 1);
}

void ResponsePipelineTest::elementListFollowsThePointerToAnotherScreen() {
    PipelineFixture fixture(m_backend);
    QVERIFY(fixture.signIn());
    // A second screen to the right of the first, its top 56 points below the first's.
    fixture.screens.screenList.append({QRectF(1920, 0, 1280, 1024), 2, QStringLiteral("second"), 1.0});
    // The same two screens as the capture sees them, with y counted down. The second is 1024 high
    // and stands on the same bottom line as the first, so its top is at 1080 - 1024 = 56.
    ShareableContent content;
    content.displays = {ShareableDisplay{1, QRectF(0, 0, 1920, 1080), 1920, 1080},
                        ShareableDisplay{2, QRectF(1920, 56, 1280, 1024), 1280, 1024}};
    fixture.capture.setContent(content);
    CompanionManager& manager = fixture.makePipeline();
    QVERIFY(fixture.queueText(QStringLiteral("Sure.")));
    // The pointer moves to the second screen while the first read is asked for.
    fixture.helper.duringRequest = [&](const QString&) { fixture.screens.mouse = QPointF(2500, 500); };
    LogCapture log;

    manager.submitQuestion(QStringLiteral("Where is Save?"), std::nullopt);
    QVERIFY(fixture.waitForResponse());

    // The list that goes out belongs to the screen that was captured, and only that one is reported.
    QCOMPARE(fixture.helper.requests.size(), 2);
    // The first request was made for the first screen. By the time of the capture the pointer is
    // on the second, so the list is asked for again; the last request is the one that counts.
    const QJsonObject arguments = fixture.helper.requests.last().arguments;
    QCOMPARE(AccessibilityHelperProtocol::decodeRect(arguments.value(QStringLiteral("displayFrame"))),
             std::optional(QRectF(1920, 56, 1280, 1024)));
    // The screenshot is 1024 pixels wide, a factor of 0.8 for this screen, so its height is 1024 *
    // 0.8 = 819.2, cut to 819.
    QCOMPARE(AccessibilityHelperProtocol::decodeSize(arguments.value(QStringLiteral("screenshotSize"))),
             std::optional(QSizeF(1024, 819)));
    QCOMPARE(fixture.capture.captureRequests().size(), 1);
    // The list is read twice but the screenshot is taken once, of the screen the pointer has moved
    // to.
    QCOMPARE(fixture.capture.captureRequests().first().display.displayIdentifier, quint32(2));
    // Two lists were read and one is reported: the one for the first screen is dropped without a
    // line in the log.
    QCOMPARE(log.lines().filter(QStringLiteral("♿️ Element list")).size(), 1);
}

QTEST_GUILESS_MAIN(ResponsePipelineTest)
#include "tst_responsepipeline.moc"
