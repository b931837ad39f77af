// The road of one request: a question enters, the response task captures the display under the mouse,
// lists its clickable elements, asks the backend while the answer streams into the transcript, and
// hands the finished reply to its final handling; failures become an error line.
#include "engine/CompanionManager.h"

#include "backend/ChatRequestError.h"
#include "backend/OpenAIAPI.h"
#include "engine/AccessibilityElementLocator.h"
#include "engine/OnScreenElements.h"
#include "engine/RemoteAccessibility.h"
#include "engine/ScreenCapture.h"
#include "platform/AccessibilityPermission.h"
#include "platform/FrontmostApplicationMonitor.h"
#include "platform/WindowList.h"
#include "shared/BuildConfig.h"
#include "shared/Language.h"
#include "shared/Log.h"
#include "shared/ScreenCoordinates.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

namespace {

// The model the client is built with. A new question names questionModel in its request instead; a
// follow-up step names none.
const QString defaultChatModel = QStringLiteral("gpt-6-luna");
const QString questionModel = QStringLiteral("gpt-6.1-sol");
const QString questionEffort = QStringLiteral("medium");
const QString stepEffort = QStringLiteral("low");
const QString elementSectionScreenName = QStringLiteral("the screenshot");
// The eleventh exchange pushes out the oldest, which bounds the history sent along with each
// request.
constexpr qsizetype maximumConversationExchanges = 10;

// Gives, for example, "<label> (image dimensions: 1280x800 pixels)". The size tells the model the
// pixel grid its pointing tag must use, the same one screenPoint() later divides by.
QString imageLabel(const CompanionScreenCapture& capture) {
    return capture.label + QStringLiteral(" (image dimensions: ") +
           QString::number(capture.screenshotWidthInPixels) + u'x' +
           QString::number(capture.screenshotHeightInPixels) + QStringLiteral(" pixels)");
}

// Without a capture facility no display can be listed.
Error noCaptureError() {
    // The capture domain matters: userFacingErrorMessage() tests it first and answers with the
    // sentence about the recording permission.
    return {QString::fromLatin1(ScreenCapture::errorDomain), ScreenCapture::noDisplayErrorCode,
            QStringLiteral("No display available for capture")};
}

// Cancelled with its parent, and on its own when the task drops the work it guards.
CancellationToken childToken(const CancellationToken& parent) {
    // Copies of a token must share one state: the callback cancels its copy, and the caller sees
    // that in the one returned. Cancelling the child does not touch the parent, so a read can be
    // dropped while the response goes on.
    const CancellationToken child;
    parent.onCancel([child] { child.cancel(); });
    return child;
}

// What the element list depends on: the frame and screenshot size of the capture under the pointer.
std::optional<std::pair<QRectF, QSize>> cursorCaptureGeometry(const QList<CompanionScreenCapture>& captures) {
    // Two lists without a cursor capture both give nullopt and compare equal, so no second read is
    // started for them.
    for (const CompanionScreenCapture& capture : captures) {
        if (capture.isCursorScreen)
            return std::pair(capture.displayFrame,
                             QSize(capture.screenshotWidthInPixels, capture.screenshotHeightInPixels));
    }
    return std::nullopt;
}

Error missingChatClientError() {
    return {QStringLiteral("CompanionManager"), -1, QStringLiteral("No chat client is available")};
}

} // namespace

// --- Collaborators, made on first use ---

OpenAIAPI* CompanionManager::chatClient() {
    // While there is no client, each call tries the factory again. The result may be null, which
    // runCompanionResponse() reports as missingChatClientError().
    if (!m_openAIAPI && m_environment.makeChatClient)
        m_openAIAPI = m_environment.makeChatClient(defaultChatModel);
    return m_openAIAPI.get();
}

ScreenCapture* CompanionManager::screenCapture() {
    // Both facilities are dereferenced below, so without either one this returns null. An empty
    // bundle identifier is passed on as "none" rather than as an empty string.
    if (!m_screenCapture && m_environment.screenCapture && m_environment.screens) {
        const QString ownIdentifier = QString::fromUtf8(BuildConfig::bundleIdentifier);
        m_screenCapture = std::make_unique<ScreenCapture>(
            *m_environment.screenCapture, *m_environment.screens,
            ownIdentifier.isEmpty() ? std::nullopt : std::optional<QString>(ownIdentifier));
    }
    return m_screenCapture.get();
}

RemoteAccessibility* CompanionManager::remoteAccessibility() {
    // The helper, the permission and the screens are required; the window list and the frontmost
    // monitor may be null.
    if (!m_remoteAccessibility && m_environment.accessibilityHelper &&
        m_environment.accessibilityPermission && m_environment.screens) {
        // The values are matched to the fields by position, so their order must follow the
        // declaration of Dependencies.
        m_remoteAccessibility = std::make_unique<RemoteAccessibility>(RemoteAccessibility::Dependencies{
            m_environment.accessibilityHelper, m_environment.accessibilityPermission, m_environment.screens,
            m_environment.windowList, m_environment.frontmostApplication, ownProcessIdentifier()});
    }
    return m_remoteAccessibility.get();
}

qint64 CompanionManager::ownProcessIdentifier() const {
    return QCoreApplication::applicationPid();
}

QString CompanionManager::replyLanguageInstruction() const {
    return m_isGuidanceInKorean ? QStringLiteral("reply in korean")
                                : QStringLiteral("reply in english: the plan, every step, and every label in "
                                                 "english, even though the examples in your instructions are "
                                                 "korean");
}

// --- Question entry ---

void CompanionManager::submitQuestion(const QString& question, std::optional<QPointF> launchOrigin) {
    const QString trimmed = question.trimmed();
    // A blank question returns before anything is touched, so an answer under way continues.
    if (trimmed.isEmpty())
        return;
    // Comes first because replyLanguageInstruction() below reads this flag to choose the language
    // of the reply.
    setIsGuidanceInKorean(containsHangul(trimmed));
    endGuidedTask();
    clearDetectedElement();
    setWispLaunchOriginScreenLocation(launchOrigin);
    // The count goes up with every accepted question, so it changes even when two questions start
    // from the same origin.
    setWispLaunchRequestCount(m_wispLaunchRequestCount + 1);
    setCurrentQuestion(trimmed);
    appendChatMessage(CompanionChatMessage::fromUser(trimmed));
    m_analytics.trackUserMessageSent(trimmed);
    // Only the prompt carries the language line: "Where is Save?" is sent as "Where is Save?", a
    // blank line and "(reply in english: ...)". The transcript, the history and the goal keep the
    // bare question.
    const QString prompt = trimmed + QStringLiteral("\n\n(") + replyLanguageInstruction() + u')';
    startCompanionResponse(prompt, trimmed, trimmed, false);
}

void CompanionManager::startCompanionResponse(const QString& prompt, const QString& historyText,
                                              const QString& goal, bool isFollowUp) {
    // The old task is cancelled before any state changes: its later token checks then keep its
    // text and errors out of the answer begun here.
    m_currentResponseTask.cancel();
    // Drops a hide still pending from the previous finishResponse(), which would otherwise take
    // the overlay away during this answer.
    m_transientHideTask.reset();
    // A superseded answer that had said nothing yet would otherwise stay "thinking" for good.
    fillEmptyActiveAssistantMessage(guidanceText(QStringLiteral("멈췄어요."), QStringLiteral("Stopped.")));
    const CompanionChatMessage answer = CompanionChatMessage::fromCompanion(QString());
    appendChatMessage(answer);
    // Moved on only after the fill above, which is meant for the message of the answer being
    // replaced.
    m_activeAssistantChatMessageIdentifier = answer.id;
    // Besides clearing the display, this matters to handleResponseFailure(): it takes a non-empty
    // text as a partial answer worth keeping, and text left from the last answer would be mistaken
    // for one.
    setResponseText(QString());
    setResponseErrorMessage(std::nullopt);
    // The arguments are references that may be gone before the task ends, so the request holds
    // copies, and the lambda and the coroutine each take it by value.
    const ResponseRequest request{prompt, historyText, goal, isFollowUp};
    TaskHandle::start(m_currentResponseTask, [this, request](CancellationToken token) {
        return runCompanionResponse(request, token);
    });
}

// --- The response task ---

QCoro::Task<> CompanionManager::runCompanionResponse(ResponseRequest request, CancellationToken token) {
    // The manager may be destroyed while this coroutine is suspended. The pointer then turns null,
    // so it is tested after each co_await before any member is used.
    const QPointer<CompanionManager> self(this);
    // The element list needs only the geometry of the capture under the pointer, known from the screens
    // alone: the helper is asked first, and reads while the overlay maps (which keeps the X server and a
    // compositor busy for tens of milliseconds) and while the screen is captured. The list is logged and
    // used only once the capture it belongs to succeeded; a failed capture drops it unseen.
    ScreenCapture* capture = screenCapture();
    // Stays empty when no capture can be foretold; the read then finds no cursor display and ends
    // with nullopt.
    QList<CompanionScreenCapture> expectedCaptures;
    if (capture) {
        if (const auto expected = capture->expectedCursorCapture())
            expectedCaptures.append(*expected);
    }
    CancellationToken readToken = childToken(token);
    // A QCoro task starts running when it is called, not when it is awaited, so the request is
    // already on its way while the steps below run. The result is collected after the capture.
    QCoro::Task<std::optional<ElementListReading>> elementRead =
        readClickableElements(expectedCaptures, readToken);
    // A new question brings the overlay; a walkthrough's step finds it shown.
    if (!request.isFollowUp && !m_isOverlayVisible)
        showOverlayOnAllScreens();
    // From here on readClickableElementsAhead() starts no read of its own, except while a
    // walkthrough's screen settles.
    setCompanionState(CompanionState::processing);
    // The question's bubbles and the overlay are drawn before the capture's work begins, so that Return
    // shows at once.
    co_await yieldOnce();
    // A cancelled parent already cancels the read through childToken(); only the loss of the
    // manager needs an explicit cancel here.
    if (!self)
        readToken.cancel();
    if (!self || token.isCancelled())
        co_return;
    // Without a capture no read was asked for.
    if (!capture) {
        handleResponseFailure(noCaptureError(), token);
        co_return;
    }
    Result<ScreenCapture::Plan> plan = co_await capture->planCapture(true);
    // Both a lost manager and a failed plan leave the read without a use, so it is cancelled
    // before either case returns.
    if (!self || !plan)
        readToken.cancel();
    if (!self)
        co_return;
    if (!plan) {
        handleResponseFailure(plan.error(), token);
        co_return;
    }
    // Between asking the X server about the windows and reading the screen, the interface has a turn.
    co_await yieldOnce();
    if (!self) {
        readToken.cancel();
        co_return;
    }
    // The pointer crossed to another screen meanwhile, or the screens disagree with the capture.
    if (cursorCaptureGeometry(plan->captures) != cursorCaptureGeometry(expectedCaptures)) {
        // A cancelled token stays cancelled, so the second read needs a new child. For example,
        // the pointer moves from a display with its frame at x 0 to one at x 1920: the frames
        // differ, and a list read for the first would give centres for the wrong image.
        readToken.cancel();
        readToken = childToken(token);
        elementRead = readClickableElements(plan->captures, readToken);
    }
    // The plan is moved from here and must not be used again; the captures below come from the
    // result.
    Result<QList<CompanionScreenCapture>> captured = co_await capture->capturePlanned(std::move(*plan));
    if (!self || !captured)
        readToken.cancel();
    if (!self)
        co_return;
    if (!captured) {
        handleResponseFailure(captured.error(), token);
        co_return;
    }
    if (token.isCancelled())
        co_return;
    const QList<CompanionScreenCapture> captures = captured.value();

    // The read has overlapped with the capture, so this waits only for what is left of it.
    // Awaiting it as an rvalue uses the task up: it can be awaited once.
    const std::optional<ElementListReading> reading = co_await std::move(elementRead);
    if (!self || token.isCancelled())
        co_return;
    const std::optional<QString> section = collectClickableElementsSection(reading);

    const QString fullPrompt = section ? request.prompt + QStringLiteral("\n\n") + *section : request.prompt;
    QList<ChatImage> images;
    // The images keep the order of the captures. captureForPointing() counts the screen number of
    // a tag through this same order, starting at 1.
    for (const CompanionScreenCapture& screen : captures)
        images.append(ChatImage{screen.imageData, imageLabel(screen)});
    QList<ChatHistoryPair> history;
    // std::as_const keeps the range loop from detaching the implicitly shared list, which could
    // copy it.
    for (const ConversationExchange& exchange : std::as_const(m_conversationHistory))
        history.append(ChatHistoryPair{exchange.userQuestion, exchange.assistantResponse});

    // There are three outcomes. A new question takes questionModel and medium effort. A follow-up
    // with a known server conversation names no model, takes low effort and continues that
    // conversation. A follow-up without one also takes low effort and names no model, but is sent
    // as a new question.
    std::optional<QString> model;
    QString effort = stepEffort;
    ChatRequestKind kind = ChatRequestKind::newQuestion();
    if (!request.isFollowUp) {
        model = questionModel;
        effort = questionEffort;
    } else if (m_currentServerConversationIdentifier) {
        kind = ChatRequestKind::followUpStep(*m_currentServerConversationIdentifier);
    }

    OpenAIAPI* client = chatClient();
    if (!client) {
        handleResponseFailure(missingChatClientError(), token);
        co_return;
    }
    // Text of a task that was replaced or stopped never reaches the transcript again.
    const auto onTextChunk = [self, token](const QString& text) {
        // updateStreamingResponseText() replaces the shown text rather than adding to it, so each
        // call must bring the whole answer so far.
        if (self && !token.isCancelled())
            self->updateStreamingResponseText(text);
    };
    Result<ChatCompletionResult> reply = co_await client->streamChatCompletion(
        images, history, fullPrompt, effort, model, kind, onTextChunk, token);
    if (!self)
        co_return;
    if (!reply) {
        handleResponseFailure(reply.error(), token);
        co_return;
    }
    // A reply without an identifier leaves the earlier one in place for the next follow-up step.
    if (reply->conversationIdentifier)
        m_currentServerConversationIdentifier = reply->conversationIdentifier;
    if (token.isCancelled())
        co_return;
    // The last text handed on is laid out and drawn before a long reply is read through once more.
    if (reply->text.size() >= largeReplyLength) {
        co_await yieldOnce();
        if (!self || token.isCancelled())
            co_return;
    }
    // The captures go along because the reply's coordinates are pixels of exactly these images.
    co_await handleFinalReply(request, reply->text, captures, token);
}

void CompanionManager::handleResponseFailure(const Error& error, const CancellationToken& token) {
    // A cancelled task ends silently: it neither logs an error nor resets the state, which may
    // already belong to the request that replaced it.
    if (error.isCancellation() || token.isCancelled())
        return;
    m_analytics.trackResponseError(error.description);
    Log::line(QStringLiteral("⚠️ Companion response error: ") + error.debugDescription());
    // A limit the backend ran into leaves what it had shown; the error follows on a line of its own.
    if (OpenAIAPI::isOverlongLineError(error) && !m_responseText.isEmpty())
        appendResponseErrorMessage(userFacingErrorMessage(error));
    else
        setResponseErrorMessage(userFacingErrorMessage(error));
    endGuidedTask();
    // The token is asked again because it may have been cancelled during the calls above;
    // finishing would then set a newer request back to idle.
    if (!token.isCancelled())
        finishResponse();
}

void CompanionManager::finishResponse() {
    // Leaving the processing state also lets reads ahead of the next question start again.
    setCompanionState(CompanionState::idle);
    setWispLaunchOriginScreenLocation(std::nullopt);
    scheduleTransientOverlayHide();
}

QString CompanionManager::userFacingErrorMessage(const Error& error) const {
    // Two domains lead here, that of the capture engine and that of the source beneath it. The
    // order of the tests in this method counts: capture, sign-in, usage limit, then the general
    // sentence.
    if (error.domain == QLatin1String(ScreenCapture::errorDomain) ||
        error.domain == QLatin1String(ScreenCaptureSource::errorDomain))
        return guidanceText(
            QStringLiteral("화면을 캡처하지 못했어요. 트레이 아이콘에서 화면 기록 권한을 확인해 주세요."),
            QStringLiteral("Couldn't capture the screen. Check the Screen Recording permission from the tray "
                           "icon."));
    const bool korean = isGuidanceInKorean();
    // What happened with the sign-in, and what to do about it.
    if (const std::optional<ChatRequestError::Case> signIn = ChatRequestError::caseOf(error)) {
        switch (*signIn) {
        case ChatRequestError::Case::notSignedIn:
            return guidanceText(
                QStringLiteral("먼저 로그인해 주세요. 설정 창의 계정 탭에서 Google로 로그인할 수 있어요."),
                QStringLiteral(
                    "Please sign in first. You can sign in with Google in the Account tab of settings."));
        case ChatRequestError::Case::sessionExpired:
            return guidanceText(
                QStringLiteral("로그인이 만료됐어요. 설정 창의 계정 탭에서 “Google로 로그인”을 눌러 다시 "
                               "로그인해 주세요."),
                QStringLiteral("Your sign-in has expired. Sign in again with “Sign in with Google” in the "
                               "Account tab of settings."));
        case ChatRequestError::Case::keychainNotAnswering:
            return guidanceText(
                QStringLiteral(
                    "키링(Secret Service)이 응답하지 않아 저장된 로그인 정보를 읽지 못했어요. 키링을 "
                    "잠금 해제하거나 실행한 뒤 다시 물어봐 주세요."),
                QStringLiteral("Your sign-in couldn't be read because the keyring (Secret Service) isn't "
                               "answering. Unlock or start your keyring, then ask again."));
        // The placeholder is filled after the language is chosen, so both sentences must contain
        // %1.
        case ChatRequestError::Case::renewalFailed:
            return guidanceText(
                       QStringLiteral("로그인을 갱신하지 못했어요 (%1). 잠시 후 다시 물어봐 주세요."),
                       QStringLiteral("Couldn't renew your sign-in (%1). Try again in a moment."))
                .arg(error.localizedDescription(korean));
        }
    }
    if (error.domain == QLatin1String("OpenAIAPI") && error.code == 429)
        return guidanceText(QStringLiteral("OpenAI 사용량 한도에 걸렸어요. 잠시 후 다시 시도해 주세요."),
                            QStringLiteral("Hit the OpenAI usage limit. Try again in a moment."));
    // A detail without a Korean form follows the Korean sentence as it is.
    return guidanceText(QStringLiteral("답변을 가져오지 못했어요"),
                        QStringLiteral("Couldn't get an answer")) +
           QStringLiteral(": ") + error.localizedDescription(korean);
}

// --- The element section of the prompt ---

QCoro::Task<std::optional<ElementListReading>>
CompanionManager::readClickableElements(QList<CompanionScreenCapture> captures, CancellationToken token) {
    // A result here means that the permission and the screens were present when it was made, so
    // the permission below and the screens in elementReadTarget() are used without a test.
    // Returning nullopt means "not read" and logs nothing, unlike a reading with an empty list.
    RemoteAccessibility* accessibility = remoteAccessibility();
    if (!accessibility || !m_environment.accessibilityPermission->isProcessTrusted())
        co_return std::nullopt;
    const std::optional<ElementReadTarget> target = elementReadTarget(captures);
    if (!target)
        co_return std::nullopt;
    co_return co_await accessibility->requestOnScreenClickableElements(
        target->processIdentifiers, target->topLeftDisplayFrame, target->screenshotSize, token);
}

std::optional<CompanionManager::ElementReadTarget>
CompanionManager::elementReadTarget(const QList<CompanionScreenCapture>& captures) const {
    // Names at most two processes: the frontmost application first, then the owner of the window
    // under the pointer. Questions and reads ahead both take their target from here, so that a
    // read ahead prepares the applications a question will ask for.
    const auto cursorCapture = std::find_if(captures.cbegin(), captures.cend(),
                                            [](const CompanionScreenCapture& c) { return c.isCursorScreen; });
    if (cursorCapture == captures.cend())
        return std::nullopt;

    const qreal primaryHeight = primaryScreenHeight(m_environment.screens->screens());
    const qint64 ownProcess = ownProcessIdentifier();
    QList<qint64> processes;
    if (m_environment.frontmostApplication) {
        if (const auto frontmost = m_environment.frontmostApplication->frontmostApplication();
            frontmost && frontmost->processIdentifier != ownProcess)
            processes.append(frontmost->processIdentifier);
    }
    if (m_environment.windowList) {
        // The mouse is given with y up, while window bounds count down from the top, so it is
        // flipped before the two are compared.
        const QPointF mouse =
            ScreenCoordinates::flipped(m_environment.screens->mouseLocation(), primaryHeight);
        for (const WindowInfo& window : m_environment.windowList->onScreenWindows()) {
            // A window that lacks an owner, a layer or bounds is passed over, as are our own
            // windows and those on a layer other than 0. The overlay or panel therefore never
            // stands in for the window beneath it.
            const bool counts = window.ownerProcessIdentifier &&
                                *window.ownerProcessIdentifier != ownProcess && window.layer &&
                                *window.layer == 0 && window.bounds;
            if (!counts || !ScreenCoordinates::frameContains(*window.bounds, mouse))
                continue;
            // The search ends at the first window that contains the pointer, even when its process
            // is already listed. With process 100 in front and the pointer over a window of 200
            // the list is 100, 200; over a window of 100 it is just 100.
            if (!processes.contains(*window.ownerProcessIdentifier))
                processes.append(*window.ownerProcessIdentifier);
            break;
        }
    }

    const QRectF frame = cursorCapture->displayFrame;
    // With y up, bottom() is y plus height, the display's upper edge. On a primary display 1080
    // high, a frame at y 200 with height 800 has that edge at 1000, so its top-left y becomes 1080
    // - 1000 = 80.
    return ElementReadTarget{
        processes, QRectF(frame.x(), primaryHeight - frame.bottom(), frame.width(), frame.height()),
        QSizeF(cursorCapture->screenshotWidthInPixels, cursorCapture->screenshotHeightInPixels)};
}

std::optional<QString>
CompanionManager::collectClickableElementsSection(const std::optional<ElementListReading>& reading) {
    if (!reading)
        return std::nullopt;
    // The reading is logged here, not when it arrives, so a read dropped by a failed capture
    // leaves no line.
    reading->log();
    return OnScreenElements::clickableElementsPromptSection(reading->elements, elementSectionScreenName);
}

// --- Pointing geometry ---

std::optional<CompanionScreenCapture>
CompanionManager::captureForPointing(const PointingParseResult& parsed,
                                     const QList<CompanionScreenCapture>& captures) {
    // Screen numbers start at 1. A missing or out-of-range number, such as 2 with a single
    // capture, falls back to the display under the pointer.
    if (parsed.screenNumber && *parsed.screenNumber >= 1 && *parsed.screenNumber <= captures.size())
        return captures.at(*parsed.screenNumber - 1);
    for (const CompanionScreenCapture& capture : captures) {
        if (capture.isCursorScreen)
            return capture;
    }
    return std::nullopt;
}

QPointF CompanionManager::screenPoint(QPointF pixel, const CompanionScreenCapture& capture) {
    const qreal width = capture.screenshotWidthInPixels;
    const qreal height = capture.screenshotHeightInPixels;
    // Clamping puts a point outside the image on its nearest edge: x 1300 in an image 1280 wide
    // becomes 1280. The width and height must be above zero, since they divide below.
    const qreal x = std::clamp(pixel.x(), qreal(0), width);
    const qreal y = std::clamp(pixel.y(), qreal(0), height);
    // Scales pixels to points and turns y around, because the image counts down and the screen
    // counts up. For a 1440x900 display at the origin with a 1280x800 image, pixel (640, 200)
    // gives x = 640 * 1440 / 1280 = 720 and y = 900 - 200 * 900 / 800 = 675.
    return {capture.displayFrame.x() + x * capture.displayWidthInPoints / width,
            capture.displayFrame.y() + capture.displayHeightInPoints -
                y * capture.displayHeightInPoints / height};
}

void CompanionManager::appendConversationExchange(const QString& historyText, const QString& spoken) {
    m_conversationHistory.append(ConversationExchange{historyText, spoken});
    // Trims from the front, where the oldest exchanges are: with 11 entries the first one goes.
    if (m_conversationHistory.size() > maximumConversationExchanges)
        m_conversationHistory.remove(0, m_conversationHistory.size() - maximumConversationExchanges);
}
