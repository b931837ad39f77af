#pragma once

#include "engine/CompanionAnalytics.h"
#include "engine/CompanionEnvironment.h"
#include "engine/CompanionScreenCapture.h"
#include "engine/ElementListReading.h"
#include "platform/ScreenCaptureSource.h"
#include "platform/ScreenProvider.h"
#include "shared/CompanionChatMessage.h"
#include "shared/CompanionState.h"
#include "shared/Error.h"
#include "shared/Task.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class ClockTimer;
class OpenAIAPI;
class OverlayPresenter;
class RemoteAccessibility;
class ScreenCapture;

// One step pointed at during a walkthrough.
struct GuidedTaskStepRecord {
    QString elementLabel;
    QString instructionText;
    QString elementIdentityKey;

    friend bool operator==(const GuidedTaskStepRecord&, const GuidedTaskStepRecord&) = default;
};

// One completed exchange kept for the next requests.
struct ConversationExchange {
    QString userQuestion;
    QString assistantResponse;

    friend bool operator==(const ConversationExchange&, const ConversationExchange&) = default;
};

// The engine: everything the assistant knows at a given moment and the operations that change it.
// The views read its properties and call its operations; nothing else writes its state.
//
// The object is split across source files by concern: CompanionManager.cpp (state and lifecycle),
// ReplyMarkup.cpp, and beside them the pipeline, the walkthrough, permissions and overlay visibility.
class CompanionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(CompanionState companionState READ companionState NOTIFY companionStateChanged)
    Q_PROPERTY(bool hasScreenRecordingPermission READ hasScreenRecordingPermission NOTIFY
                   hasScreenRecordingPermissionChanged)
    Q_PROPERTY(bool hasScreenContentPermission READ hasScreenContentPermission NOTIFY
                   hasScreenContentPermissionChanged)
    Q_PROPERTY(bool hasRequestedScreenRecordingPermission READ hasRequestedScreenRecordingPermission NOTIFY
                   hasRequestedScreenRecordingPermissionChanged)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY
                   hasAccessibilityPermissionChanged)
    Q_PROPERTY(QString currentQuestion READ currentQuestion NOTIFY currentQuestionChanged)
    Q_PROPERTY(QString responseText READ responseText NOTIFY responseTextChanged)
    Q_PROPERTY(std::optional<QString> responseErrorMessage READ responseErrorMessage NOTIFY
                   responseErrorMessageChanged)
    Q_PROPERTY(QList<CompanionChatMessage> chatMessages READ chatMessages NOTIFY chatMessagesChanged)
    Q_PROPERTY(std::optional<QPointF> detectedElementScreenLocation READ detectedElementScreenLocation NOTIFY
                   detectedElementScreenLocationChanged)
    Q_PROPERTY(std::optional<QRectF> detectedElementDisplayFrame READ detectedElementDisplayFrame NOTIFY
                   detectedElementDisplayFrameChanged)
    Q_PROPERTY(std::optional<QString> detectedElementBubbleText READ detectedElementBubbleText NOTIFY
                   detectedElementBubbleTextChanged)
    Q_PROPERTY(std::optional<QString> completionBubbleText READ completionBubbleText NOTIFY
                   completionBubbleTextChanged)
    Q_PROPERTY(std::optional<QString> persistentGuidanceBubbleText READ persistentGuidanceBubbleText NOTIFY
                   persistentGuidanceBubbleTextChanged)
    Q_PROPERTY(bool isAwaitingCompletionConfirmation READ isAwaitingCompletionConfirmation NOTIFY
                   isAwaitingCompletionConfirmationChanged)
    Q_PROPERTY(std::optional<QPointF> wispLaunchOriginScreenLocation READ wispLaunchOriginScreenLocation
                   NOTIFY wispLaunchOriginScreenLocationChanged)
    Q_PROPERTY(int wispLaunchRequestCount READ wispLaunchRequestCount NOTIFY wispLaunchRequestCountChanged)
    Q_PROPERTY(std::optional<QString> activeGuidedTaskGoal READ activeGuidedTaskGoal NOTIFY
                   activeGuidedTaskGoalChanged)
    Q_PROPERTY(bool isGuidanceInKorean READ isGuidanceInKorean NOTIFY isGuidanceInKoreanChanged)
    Q_PROPERTY(bool isOverlayVisible READ isOverlayVisible NOTIFY isOverlayVisibleChanged)
    Q_PROPERTY(
        bool isCursorWispAlwaysVisible READ isCursorWispAlwaysVisible NOTIFY isCursorWispAlwaysVisibleChanged)
    Q_PROPERTY(
        bool isRequestingScreenContent READ isRequestingScreenContent NOTIFY isRequestingScreenContentChanged)

public:
    static constexpr int maximumChatMessages = 40;
    // A reply this long is read through in its final handling in steps, on turns of the event loop of
    // their own, so that the interface is drawn between them.
    static constexpr qsizetype largeReplyLength = 64 * 1024;

    // The result of parsing one reply's pointing markup.
    struct PointingParseResult {
        QString spokenText;
        std::optional<QPointF> coordinate;
        std::optional<QString> elementLabel;
        std::optional<int> screenNumber;
        bool hasMoreSteps = false;

        friend bool operator==(const PointingParseResult&, const PointingParseResult&) = default;
    };

    struct PlanSplit {
        std::optional<QString> plan;
        QString text;

        friend bool operator==(const PlanSplit&, const PlanSplit&) = default;
    };

    explicit CompanionManager(CompanionEnvironment environment, QObject* parent = nullptr);
    ~CompanionManager() override;

    // --- Published state ---
    CompanionState companionState() const { return m_companionState; }
    bool hasScreenRecordingPermission() const { return m_hasScreenRecordingPermission; }
    bool hasScreenContentPermission() const { return m_hasScreenContentPermission; }
    bool hasRequestedScreenRecordingPermission() const { return m_hasRequestedScreenRecordingPermission; }
    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    QString currentQuestion() const { return m_currentQuestion; }
    QString responseText() const { return m_responseText; }
    std::optional<QString> responseErrorMessage() const { return m_responseErrorMessage; }
    QList<CompanionChatMessage> chatMessages() const { return m_chatMessages; }
    std::optional<QPointF> detectedElementScreenLocation() const { return m_detectedElementScreenLocation; }
    std::optional<QRectF> detectedElementDisplayFrame() const { return m_detectedElementDisplayFrame; }
    std::optional<QString> detectedElementBubbleText() const { return m_detectedElementBubbleText; }
    std::optional<QString> completionBubbleText() const { return m_completionBubbleText; }
    std::optional<QString> persistentGuidanceBubbleText() const { return m_persistentGuidanceBubbleText; }
    bool isAwaitingCompletionConfirmation() const { return m_isAwaitingCompletionConfirmation; }
    std::optional<QPointF> wispLaunchOriginScreenLocation() const { return m_wispLaunchOriginScreenLocation; }
    int wispLaunchRequestCount() const { return m_wispLaunchRequestCount; }
    std::optional<QString> activeGuidedTaskGoal() const { return m_activeGuidedTaskGoal; }
    bool isGuidanceInKorean() const { return m_isGuidanceInKorean; }
    bool isOverlayVisible() const { return m_isOverlayVisible; }
    bool isCursorWispAlwaysVisible() const { return m_isCursorWispAlwaysVisible; }
    bool isRequestingScreenContent() const { return m_isRequestingScreenContent; }

    // Read by tests and diagnostics; the views never need them.
    std::optional<QUuid> activeAssistantChatMessageIdentifier() const {
        return m_activeAssistantChatMessageIdentifier;
    }
    int guidedTaskFollowUpStepCount() const { return m_guidedTaskFollowUpStepCount; }
    QList<GuidedTaskStepRecord> guidedTaskStepHistory() const { return m_guidedTaskStepHistory; }
    int guidedTaskLoopWarningCount() const { return m_guidedTaskLoopWarningCount; }
    std::optional<QString> guidedTaskPlanText() const { return m_guidedTaskPlanText; }
    int guidedTaskConsecutiveWaitCount() const { return m_guidedTaskConsecutiveWaitCount; }
    bool isWaitingForFinalGuidedTaskClick() const { return m_isWaitingForFinalGuidedTaskClick; }
    int guidedTaskScrollRecheckCount() const { return m_guidedTaskScrollRecheckCount; }
    std::optional<QString> currentServerConversationIdentifier() const {
        return m_currentServerConversationIdentifier;
    }
    QList<ConversationExchange> conversationHistory() const { return m_conversationHistory; }
    bool isScreenRecordingConfirmedByScreenCaptureKit() const {
        return m_isScreenRecordingConfirmedByScreenCaptureKit;
    }
    bool isProbingScreenRecordingPermission() const { return m_isProbingScreenRecordingPermission; }
    OverlayPresenter* overlayWindowManager() const { return m_overlayWindowManager.get(); }

    // --- Operations for the rest of the application ---
    void startCompanion();
    void tearDownCompanion();
    bool isGuidanceActive() const;
    void clearDetectedElement();
    void setCursorWispAlwaysVisible(bool on);
    // Set once by the application delegate: the tray icon's screen point, when there is one.
    void setMenuBarIconScreenLocationProvider(std::function<std::optional<QPointF>()> provider);
    // Called once by the main window when first-run onboarding finishes: dismisses the panel and
    // points the companion cursor at the tray icon.
    void completeOnboarding();

    // --- Permissions (PermissionTracking.cpp) ---
    // Recomputes the three permission flags; at start, every 1.5 s, and when the settings page shows.
    void refreshAllPermissions();
    // The onboarding's Screen Recording button while capture is not granted.
    void requestScreenRecordingPermission();
    // Proves with one small capture that screen content can really be captured.
    void requestScreenContentPermission();
    // --- Questions and the walkthrough ---
    // A question typed in the chat panel; launchOrigin is where the companion cursor starts from.
    void submitQuestion(const QString& question, std::optional<QPointF> launchOrigin);
    // When the element list is read ahead of a request.
    enum class ReadAheadMoment { applicationActive, panelOpened, typing, screenSettling };
    // An application became active, the chat panel opened or its draft changed: the element list is
    // read ahead of the question, at most once a second (and once in a few seconds while the user
    // types). While the screen settles before a walkthrough's next step, always: what the click
    // opened (a menu, a popover) is found then, and the step's own read is cheap. When the panel
    // opens and while the user types, the capture's memory and the overlay's windows are made ready
    // as well.
    void readClickableElementsAhead(ReadAheadMoment moment = ReadAheadMoment::applicationActive);
    // The stop hot key and the panel's Stop: confirms a finished walkthrough, else stops everything.
    void stopGuidance();
    // The user says the walkthrough's goal is not reached yet.
    void continueAfterNotDone();

    // --- Reply markup ---
    static PlanSplit splitPlanFromResponse(const QString& text);
    static PointingParseResult parsePointingResponse(const QString& text);
    // Removes every occurrence of a mark (each begins with a bracket); answers whether there was one.
    static bool removeMark(QString& text, const QString& mark);
    // Called with the whole answer so far each time it grows; publishes the part without markup.
    void updateStreamingResponseText(const QString& text);

    // --- Walkthrough plans and steps ---
    // The plan summaries compared when the model writes a new plan, and a step's identity.
    static QStringList quotedPlanLabels(const QString& plan);
    static QStringList normalizedPlanLines(const QString& plan);
    static QString guidedTaskStepIdentityKey(const QString& label, QPointF point);

    const CompanionEnvironment& environment() const { return m_environment; }

Q_SIGNALS:
    void companionStateChanged();
    void hasScreenRecordingPermissionChanged();
    void hasScreenContentPermissionChanged();
    void hasRequestedScreenRecordingPermissionChanged();
    void hasAccessibilityPermissionChanged();
    void currentQuestionChanged();
    void responseTextChanged();
    void responseErrorMessageChanged();
    void chatMessagesChanged();
    void detectedElementScreenLocationChanged();
    void detectedElementDisplayFrameChanged();
    void detectedElementBubbleTextChanged();
    void completionBubbleTextChanged();
    void persistentGuidanceBubbleTextChanged();
    void isAwaitingCompletionConfirmationChanged();
    void wispLaunchOriginScreenLocationChanged();
    void wispLaunchRequestCountChanged();
    void activeGuidedTaskGoalChanged();
    void isGuidanceInKoreanChanged();
    void isOverlayVisibleChanged();
    void isCursorWispAlwaysVisibleChanged();
    void isRequestingScreenContentChanged();

private:
    friend struct CompanionManagerTestAccess;

    // --- Transcript ---
    void appendChatMessage(const CompanionChatMessage& message);
    void updateActiveAssistantMessage(const QString& text, bool isError);
    void fillEmptyActiveAssistantMessage(const QString& text);

    // --- Setters of the published state (each announces a change) ---
    void setCompanionState(CompanionState value);
    void setHasScreenRecordingPermission(bool value);
    void setHasScreenContentPermission(bool value);
    void setHasRequestedScreenRecordingPermission(bool value);
    void setHasAccessibilityPermission(bool value);
    void setCurrentQuestion(const QString& value);
    void setResponseText(const QString& value);
    void setResponseErrorMessage(const std::optional<QString>& value);
    // The error on a line of its own after the answer's message, which keeps its text.
    void appendResponseErrorMessage(const QString& value);
    void setChatMessages(const QList<CompanionChatMessage>& value);
    void setDetectedElementScreenLocation(const std::optional<QPointF>& value);
    void setDetectedElementDisplayFrame(const std::optional<QRectF>& value);
    void setDetectedElementBubbleText(const std::optional<QString>& value);
    void setCompletionBubbleText(const std::optional<QString>& value);
    void setPersistentGuidanceBubbleText(const std::optional<QString>& value);
    void setIsAwaitingCompletionConfirmation(bool value);
    void setWispLaunchOriginScreenLocation(const std::optional<QPointF>& value);
    void setWispLaunchRequestCount(int value);
    void setActiveGuidedTaskGoal(const std::optional<QString>& value);
    void setIsGuidanceInKorean(bool value);
    void setIsOverlayVisible(bool value);
    void setIsCursorWispAlwaysVisible(bool value);
    void setIsRequestingScreenContent(bool value);

    // --- Overlay visibility and the onboarding pointer tour (OverlayVisibility.cpp) ---
    void showOverlayOnAllScreens();
    // Fades the overlay once nothing is pointed at, no completion bubble shows and no walkthrough runs.
    void scheduleTransientOverlayHide();
    void startMenuBarIconPointerTour();
    void showMenuBarIconPointer(const ScreenDescriptor& screen, QPointF point);

    // --- Permissions (PermissionTracking.cpp) ---
    void startPermissionPolling();
    // Lists the shareable content to confirm a grant that the preflight does not see yet.
    QCoro::Task<> confirmScreenRecordingWithScreenCaptureKit(CancellationToken token);
    QCoro::Task<> performScreenContentTestCapture(CancellationToken token);
    void handleScreenContentProbeResult(bool didCapture);
    // --- Question entry and response pipeline (ResponsePipeline.cpp) ---
    struct ResponseRequest {
        QString prompt;
        QString historyText;
        QString goal;
        bool isFollowUp = false;
    };
    void startCompanionResponse(const QString& prompt, const QString& historyText, const QString& goal,
                                bool isFollowUp);
    QCoro::Task<> runCompanionResponse(ResponseRequest request, CancellationToken token);
    QString silentReplyText(const PointingParseResult& parsed, bool points) const;
    QCoro::Task<> handleFinalReply(ResponseRequest request, QString rawText,
                                   QList<CompanionScreenCapture> captures, CancellationToken token);
    void handleResponseFailure(const Error& error, const CancellationToken& token);
    void finishResponse();
    // The element list in two steps: asked for as soon as the captures' geometry is known, then logged
    // and written as the prompt's section once the captures succeeded.
    QCoro::Task<std::optional<ElementListReading>>
    readClickableElements(QList<CompanionScreenCapture> captures, CancellationToken token);
    // What the element list reads: the processes, the display in top-left points, the screenshot size.
    struct ElementReadTarget {
        QList<qint64> processIdentifiers;
        QRectF topLeftDisplayFrame;
        QSizeF screenshotSize;
    };
    std::optional<ElementReadTarget> elementReadTarget(const QList<CompanionScreenCapture>& captures) const;
    // --- Reading the element list ahead (ElementReadAhead.cpp) ---
    void watchApplicationActivation();
    static std::optional<QString>
    collectClickableElementsSection(const std::optional<ElementListReading>& reading);
    static std::optional<CompanionScreenCapture>
    captureForPointing(const PointingParseResult& parsed, const QList<CompanionScreenCapture>& captures);
    static QPointF screenPoint(QPointF pixel, const CompanionScreenCapture& capture);
    QString userFacingErrorMessage(const Error& error) const;
    // "reply in korean", or the English instruction, by the language of the question.
    QString replyLanguageInstruction() const;
    void appendConversationExchange(const QString& historyText, const QString& spoken);
    // The chat client, created on first use.
    OpenAIAPI* chatClient();
    RemoteAccessibility* remoteAccessibility();
    ScreenCapture* screenCapture();
    qint64 ownProcessIdentifier() const;

    // --- Screen-settle wait (ScreenSettle.cpp) ---
    // The display under the mouse without our own windows, fixed for one wait.
    struct SettleContentFilter {
        ShareableDisplay display;
        QList<quint32> excludedWindows;
    };
    QCoro::Task<> waitForScreenToSettle(CancellationToken token);
    QCoro::Task<std::optional<SettleContentFilter>> cursorDisplayContentFilter();
    QCoro::Task<std::optional<QByteArray>> captureSettleThumbnail(SettleContentFilter filter);
    ScreenDescriptor screenContainingPoint(QPointF point) const;

    // --- Guided walkthrough (GuidedWalkthrough.cpp) ---
    void endGuidedTask();
    void installGuidedTaskMonitors();
    void removeGuidedTaskMonitors();
    void handleWaitForLoading(const QString& spokenText);
    void beginCompletionConfirmation(const QString& spokenText);
    void confirmGuidedTaskCompleted();
    void handleGuidedTaskClick();
    void handleGuidedTaskScroll();
    void handleGuidedTaskScrollSettled();
    void publishCompletionBubble(const QString& text);
    // Starts a task that waits for the screen to settle and then runs the step, unless the walkthrough
    // ended or the task was cancelled meanwhile.
    void startSettleThenContinue(std::function<void()> step);

    // --- Follow-up prompt, plan and loop detection (GuidedTaskPrompt.cpp) ---
    void recordGuidedTaskStep(const QString& label, const QString& instruction, QPointF point);
    bool isGuidedTaskLooping() const;
    // True when a request was sent; false when the walkthrough ended (or there was none) instead.
    bool requestNextGuidedTaskStep(bool afterWait, bool afterNotDone, bool afterScroll);
    QString guidedTaskFollowUpPrompt(bool afterWait, bool afterNotDone, bool afterScroll,
                                     bool warnAboutLoop) const;
    void applyGuidedTaskPlan(const QString& plan);
    void postGuidedTaskPlanMessage(const QString& plan, bool changed);
    // Localized by the language of the current question.
    QString guidanceText(const QString& korean, const QString& english) const;
    void appendCompanionMessage(const QString& text);

    CompanionEnvironment m_environment;
    CompanionAnalytics m_analytics;

    CompanionState m_companionState = CompanionState::idle;
    bool m_hasScreenRecordingPermission = false;
    bool m_hasScreenContentPermission = false;
    bool m_hasRequestedScreenRecordingPermission = false;
    bool m_isScreenRecordingConfirmedByScreenCaptureKit = false;
    bool m_isProbingScreenRecordingPermission = false;
    bool m_hasAccessibilityPermission = false;
    QString m_currentQuestion;
    QString m_responseText;
    std::optional<QString> m_responseErrorMessage;
    QList<CompanionChatMessage> m_chatMessages;
    std::optional<QUuid> m_activeAssistantChatMessageIdentifier;
    std::optional<QPointF> m_detectedElementScreenLocation;
    std::optional<QRectF> m_detectedElementDisplayFrame;
    std::optional<QString> m_detectedElementBubbleText;
    std::optional<QString> m_completionBubbleText;
    std::optional<QString> m_persistentGuidanceBubbleText;
    bool m_isAwaitingCompletionConfirmation = false;
    std::optional<QPointF> m_wispLaunchOriginScreenLocation;
    int m_wispLaunchRequestCount = 0;
    std::optional<QString> m_activeGuidedTaskGoal;
    int m_guidedTaskFollowUpStepCount = 0;
    QList<GuidedTaskStepRecord> m_guidedTaskStepHistory;
    int m_guidedTaskLoopWarningCount = 0;
    std::optional<QString> m_guidedTaskPlanText;
    bool m_isGuidanceInKorean = true;
    int m_guidedTaskConsecutiveWaitCount = 0;
    bool m_isWaitingForFinalGuidedTaskClick = false;
    quint64 m_guidedTaskScrollMonitor = 0;
    TaskHandle m_guidedTaskScrollSettleTask;
    int m_guidedTaskScrollRecheckCount = 0;
    quint64 m_guidedTaskClickMonitor = 0;
    quint64 m_guidedTaskEnterKeyMonitor = 0;
    TaskHandle m_guidedTaskFollowUpTask;
    std::unique_ptr<OverlayPresenter> m_overlayWindowManager;
    std::function<std::optional<QPointF>()> m_menuBarIconScreenLocationProvider;
    std::optional<QString> m_currentServerConversationIdentifier;
    QList<ConversationExchange> m_conversationHistory;
    TaskHandle m_currentResponseTask;
    TaskHandle m_transientHideTask;
    bool m_isOverlayVisible = false;
    bool m_isCursorWispAlwaysVisible = false;
    bool m_isRequestingScreenContent = false;

    // --- Permissions ---
    std::unique_ptr<ClockTimer> m_permissionCheckTimer;
    TaskHandle m_screenRecordingProbeTask;
    TaskHandle m_screenContentRequestTask;
    std::unique_ptr<OpenAIAPI> m_openAIAPI;
    std::unique_ptr<ScreenCapture> m_screenCapture;
    std::unique_ptr<RemoteAccessibility> m_remoteAccessibility;
    std::optional<Clock::Duration> m_lastReadAhead;
};

Q_DECLARE_METATYPE(CompanionChatMessage)
