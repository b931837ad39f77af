/*
 * Keeps the chat panel's column in step with the engine and the view model. Engine signals lead to
 * the refresh methods, which update one piece each and end in reportContentHeight; that sizes the
 * column and passes the height to the view model. rebuildColumn makes a fresh column, places the
 * cards with placePieces and then runs the refresh methods, which use the cards without a null
 * test and so must not run before the cards exist. User actions come back as card signals and go
 * on to the engine, the notifications or the dismiss callback.
 */
#include "interface/MenuBarChatPanelView.h"

#include "engine/CompanionManager.h"
#include "interface/ChatComposerCard.h"
#include "interface/ChatMessageBubble.h"
#include "interface/ChatMessageList.h"
#include "interface/ChatPermissionCard.h"
#include "interface/MenuBarChatPanelViewModel.h"
#include "interface/RoundedShapes.h"
#include "shared/Clock.h"
#include "shared/DefaultsKeys.h"
#include "shared/Language.h"
#include "shared/NotificationHub.h"
#include "shared/UserDefaults.h"

#include <QEvent>
#include <QPolygon>
#include <QRegion>
#include <QVBoxLayout>

#include <cmath>

// The engine, the view model and the objects behind the three environment pointers are referred
// to, not copied, so they must outlive the view. onDismiss must hold a callable, since it is
// invoked without a test.
MenuBarChatPanelView::MenuBarChatPanelView(CompanionManager& companionManager,
                                           MenuBarChatPanelViewModel& viewModel,
                                           std::function<void()> onDismiss, ChatPanelEnvironment environment,
                                           QWidget* parent)
    : QWidget(parent)
    , m_companionManager(companionManager)
    , m_viewModel(viewModel)
    , m_onDismiss(std::move(onDismiss))
    , m_environment(environment)
    , m_rootLayout(new QVBoxLayout(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_rootLayout->setContentsMargins(0, 0, 0, 0);
    m_rootLayout->setSpacing(0);
    // Comes before the connections, so no signal can reach a refresh method while the cards do not
    // exist yet.
    rebuildColumn();

    CompanionManager* engine = &m_companionManager;
    connect(engine, &CompanionManager::hasScreenRecordingPermissionChanged, this,
            &MenuBarChatPanelView::refreshPermissionCard);
    connect(engine, &CompanionManager::hasScreenContentPermissionChanged, this,
            &MenuBarChatPanelView::refreshPermissionCard);
    connect(engine, &CompanionManager::isRequestingScreenContentChanged, this,
            &MenuBarChatPanelView::refreshPermissionCard);
    connect(engine, &CompanionManager::companionStateChanged, this, &MenuBarChatPanelView::refreshGuidance);
    connect(engine, &CompanionManager::activeGuidedTaskGoalChanged, this,
            &MenuBarChatPanelView::refreshGuidance);
    connect(engine, &CompanionManager::currentQuestionChanged, this, &MenuBarChatPanelView::refreshGuidance);
    connect(engine, &CompanionManager::chatMessagesChanged, this, &MenuBarChatPanelView::refreshMessages);
    connect(m_environment.userDefaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == DefaultsKeys::appLanguagePreference)
            rebuildColumn();
    });
    connect(&m_viewModel, &MenuBarChatPanelViewModel::focusRequestCountChanged, this,
            &MenuBarChatPanelView::scheduleFocusRequest);
    connect(&m_viewModel, &MenuBarChatPanelViewModel::opensAboveIconChanged, this, [this] {
        placePieces();
        reportContentHeight();
    });
}

MenuBarChatPanelView::~MenuBarChatPanelView() = default;

QString MenuBarChatPanelView::text(const char* korean, const char* english) const {
    return localized(*m_environment.userDefaults, QString::fromUtf8(korean), QString::fromUtf8(english));
}

ChatPermissionCard* MenuBarChatPanelView::permissionCard() const {
    // Asks whether the card itself was hidden, not whether it is on screen, so a card that is due
    // still counts while the whole panel is hidden.
    return m_permissionCard && !m_permissionCard->isHidden() ? m_permissionCard.data() : nullptr;
}

ChatComposerCard* MenuBarChatPanelView::composerCard() const {
    return m_composerCard.data();
}

ChatMessageList* MenuBarChatPanelView::messageList() const {
    return m_messageList.data();
}

bool MenuBarChatPanelView::isComposerFocused() const {
    return m_composerCard && m_composerCard->isComposerFocused();
}

QRegion MenuBarChatPanelView::drawnRegion() const {
    QRegion region;
    // Adds one piece as a rounded shape in this view's coordinates. A null clip means the piece is
    // taken whole, as for the two cards; bubbles are clipped to the list's viewport.
    const auto add = [this, &region](const QWidget* piece, qreal radius, const QRect& clip) {
        if (!piece || !piece->isVisible())
            return;
        QRectF rect(QPointF(piece->mapTo(this, QPoint(0, 0))), QSizeF(piece->size()));
        if (!clip.isNull()) {
            // What lies beyond the clip by more than a corner's radius never shows: the shape is built
            // over the part in sight only, however tall the piece.
            if (!rect.intersects(clip))
                return;
            // The extra radius keeps the corners made by the cut out of sight. With a radius of 10
            // and a viewport from 0 to 300, a bubble from -500 to 900 is cut to -10 to 310, and
            // the clip then leaves straight edges at 0 and 300.
            rect = rect.intersected(QRectF(clip).adjusted(0, -radius, 0, radius));
        }
        const QRegion shape(RoundedShapes::roundedRect(rect, radius).toFillPolygon().toPolygon());
        region |= clip.isNull() ? shape : shape & clip;
    };
    add(permissionCard(), ChatPermissionCard::cornerRadius, {});
    add(composerCard(), ChatComposerCard::cornerRadius, {});
    if (const ChatMessageList* list = messageList(); list && list->isVisible()) {
        const QRect viewport(list->viewport()->mapTo(this, QPoint(0, 0)), list->viewport()->size());
        for (const ChatMessageBubble* bubble : list->bubbles())
            add(bubble, ChatMessageBubble::cornerRadius, viewport);
    }
    return region;
}

void MenuBarChatPanelView::rebuildColumn() {
    if (m_column) {
        // Signals of the old column may still be on the stack: it leaves now and goes later.
        m_column->removeEventFilter(this);
        m_rootLayout->removeWidget(m_column);
        m_column->hide();
        m_column->deleteLater();
    }
    m_column = new QWidget;
    m_column->setAttribute(Qt::WA_TranslucentBackground);
    m_column->setFixedWidth(int(contentWidth + 2 * contentMargin));
    // Lets eventFilter see the column's layout requests, so a piece that changes size by itself
    // still gets the height measured again.
    m_column->installEventFilter(this);
    m_columnLayout = new QVBoxLayout(m_column);
    const int margin = int(contentMargin);
    m_columnLayout->setContentsMargins(margin, margin, margin, margin);
    m_columnLayout->setSpacing(int(columnSpacing));

    Clock& clock = *m_environment.clock;
    m_permissionCard =
        new ChatPermissionCard(text("화면 기록 권한이 필요해요", "Screen Recording permission needed"),
                               text("설정 열기", "Open Settings"), clock);
    connect(m_permissionCard, &ChatPermissionCard::openSettingsRequested, this,
            &MenuBarChatPanelView::openSettingsFromPanel);

    m_composerCard = new ChatComposerCard(
        {text("무엇이든 물어보세요…", "Ask anything…"), text("물어보기", "Ask"), text("멈추기", "Stop"),
         text("설정", "Settings"), text("안내 멈추기 (Super+.)", "Stop guiding (Super+.)")},
        m_viewModel, clock);
    connect(m_composerCard, &ChatComposerCard::submitRequested, this,
            &MenuBarChatPanelView::submitDraftQuestion);
    connect(m_composerCard, &ChatComposerCard::dismissRequested, this, [this] { m_onDismiss(); });
    connect(m_composerCard, &ChatComposerCard::settingsRequested, this,
            &MenuBarChatPanelView::openSettingsFromPanel);
    connect(m_composerCard, &ChatComposerCard::stopRequested, this,
            &MenuBarChatPanelView::stopGuidingFromPanel);
    // The old list is a child of the old column and is deleted with it; refreshMessages below
    // makes a new one if there are messages.
    m_messageList = nullptr;
    // The new column and cards have no parent until this call puts them into their layouts.
    placePieces();

    refreshPermissionCard();
    refreshGuidance();
    refreshMessages();
    m_column->show();
    reportContentHeight();
}

void MenuBarChatPanelView::refreshPermissionCard() {
    const bool screenRecording = m_companionManager.hasScreenRecordingPermission();
    // With screen capture granted, only the test capture that confirms it is left, and on this desktop
    // it asks nothing of the user: it is made here (once per showing) rather than reported as missing,
    // and only its failure shows the card.
    if (needsScreenContentCheck()) {
        // Set before the request: if the request changes the engine's state at once, its signals
        // re-enter this method, and the flag keeps them from asking again.
        m_hasCheckedScreenContentThisShowing = true;
        m_companionManager.requestScreenContentPermission();
    }
    // No card shows while the test capture is still running; it shows once that ends without the
    // permission, or at once when screen recording itself is not granted.
    const bool missing = !screenRecording || (!m_companionManager.hasScreenContentPermission() &&
                                              !m_companionManager.isRequestingScreenContent());
    m_permissionCard->setVisible(missing);
    reportContentHeight();
}

bool MenuBarChatPanelView::needsScreenContentCheck() const {
    return m_companionManager.hasScreenRecordingPermission() &&
           !m_companionManager.hasScreenContentPermission() &&
           !m_companionManager.isRequestingScreenContent() && !m_hasCheckedScreenContentThisShowing;
}

void MenuBarChatPanelView::refreshGuidance() {
    m_composerCard->setGuidanceActive(m_companionManager.isGuidanceActive(),
                                      m_companionManager.currentQuestion());
    reportContentHeight();
}

void MenuBarChatPanelView::refreshMessages() {
    const QList<CompanionChatMessage> messages = m_companionManager.chatMessages();
    // An empty conversation has no list at all, so it takes neither height nor spacing in the
    // column. Otherwise an existing list is kept and only given the new messages.
    if (messages.isEmpty()) {
        if (m_messageList) {
            m_columnLayout->removeWidget(m_messageList);
            m_messageList->hide();
            m_messageList->deleteLater();
        }
        m_messageList = nullptr;
    } else {
        if (!m_messageList) {
            m_messageList = new ChatMessageList(*m_environment.clock);
            placePieces();
        }
        m_messageList->setMessages(messages);
    }
    reportContentHeight();
}

// Also works for pieces already placed: each is taken out and put back at its new index. Missing
// pieces take no index, so without a list the composer sits at 1 on either side. The root layout
// is refilled as well; deleting its items frees the stretch and the column's layout item, not the
// column widget.
void MenuBarChatPanelView::placePieces() {
    const bool above = m_viewModel.opensAboveIcon();
    QList<QWidget*> pieces{m_permissionCard.data()};
    if (above)
        pieces << m_messageList.data() << m_composerCard.data();
    else
        pieces << m_composerCard.data() << m_messageList.data();
    int index = 0;
    for (QWidget* piece : std::as_const(pieces)) {
        if (!piece)
            continue;
        m_columnLayout->removeWidget(piece);
        m_columnLayout->insertWidget(index++, piece);
    }
    // The column keeps to the panel's edge at the icon, even while the panel has yet to follow a
    // change of its height.
    while (m_rootLayout->count() > 0)
        delete m_rootLayout->takeAt(0);
    if (above)
        m_rootLayout->addStretch(1);
    m_rootLayout->addWidget(m_column, 0, (above ? Qt::AlignBottom : Qt::AlignTop) | Qt::AlignHCenter);
    if (!above)
        m_rootLayout->addStretch(1);
}

qreal MenuBarChatPanelView::measuredContentHeight() const {
    if (!m_column)
        return 0;
    QLayout* layout = m_column->layout();
    // Applies pending layout changes first, so the measurement includes pieces just added, hidden
    // or resized.
    layout->activate();
    // Wrapped text grows taller as the column gets narrower, so the fixed column width decides the
    // height where the layout supports it.
    if (layout->hasHeightForWidth())
        return layout->heightForWidth(m_column->width());
    return layout->sizeHint().height();
}

void MenuBarChatPanelView::reportContentHeight() {
    // The column takes exactly its measured height, so wrapped titles get the lines they need.
    const qreal height = measuredContentHeight();
    m_column->setFixedHeight(int(std::ceil(height)));
    // Setting the height can bring another layout request and so another call, but the view model
    // drops an equal height, so the exchange settles.
    m_viewModel.setContentHeight(height);
}

bool MenuBarChatPanelView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_column && event->type() == QEvent::LayoutRequest)
        reportContentHeight();
    return QWidget::eventFilter(watched, event);
}

void MenuBarChatPanelView::scheduleFocusRequest() {
    // Shown again: a failed screen-content check may be tried once more (one still running counts for
    // this showing).
    if (!m_companionManager.isRequestingScreenContent()) {
        // Opens one more check for this showing; refreshPermissionCard sets the flag again when it
        // makes the request.
        m_hasCheckedScreenContentThisShowing = false;
        if (needsScreenContentCheck())
            refreshPermissionCard();
    }
    m_environment.clock->schedule(seconds(focusDelayMilliseconds / 1000.0), this, [this] {
        if (!m_composerCard)
            return;
        // Only the focus inside the panel: the panel was made active when it was shown, and by now the
        // user may have moved on to another window.
        m_composerCard->focusComposer();
    });
}

void MenuBarChatPanelView::submitDraftQuestion() {
    const QString trimmed = m_viewModel.draftText().trimmed();
    // A draft of only blanks is left in the composer as it is.
    if (trimmed.isEmpty())
        return;
    // Cleared before the engine is called, so a draft set while the question is being submitted is
    // not wiped.
    m_viewModel.setDraftText(QString());
    const std::optional<QPointF> launchOrigin =
        m_viewModel.composerCursorScreenLocationProbe().currentScreenLocation();
    m_companionManager.submitQuestion(trimmed, launchOrigin);
}

void MenuBarChatPanelView::openSettingsFromPanel() {
    m_onDismiss();
    m_environment.notifications->postOpenSettingsWindow();
}

void MenuBarChatPanelView::stopGuidingFromPanel() {
    m_companionManager.stopGuidance();
}
