#include "interface/ChatMessageList.h"

#include "interface/AppearanceTransition.h"
#include "interface/ChatMessageBubble.h"
#include "interface/LeavingSnapshot.h"
#include "shared/Clock.h"

#include <QEvent>
#include <QHash>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
constexpr double scrollDuration = 0.2;
constexpr qreal insertionScale = 0.95;
} // namespace

ChatMessageList::ChatMessageList(Clock& clock, QWidget* parent)
    : QScrollArea(parent)
    , m_clock(clock)
    , m_content(new QWidget)
    , m_column(new QVBoxLayout(m_content))
    , m_scrollTimer(clock) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    m_column->setContentsMargins(0, int(verticalPadding), 0, int(verticalPadding));
    m_column->setSpacing(int(bubbleSpacing));
    m_column->setSizeConstraint(QLayout::SetMinAndMaxSize);
    m_column->addStretch(1);
    setWidget(m_content);
    // setWidget gives the content an opaque background; the bubbles float on the panel.
    m_content->setAutoFillBackground(false);
    m_content->installEventFilter(this);
    connect(&m_scrollTimer, &ClockTimer::timeout, this, &ChatMessageList::advanceScroll);
    setFixedHeight(0);
}

double ChatMessageList::now() const {
    return toSeconds(m_clock.now());
}

void ChatMessageList::setMessages(const QList<CompanionChatMessage>& messages) {
    QHash<QUuid, ChatMessageBubble*> existing;
    for (ChatMessageBubble* bubble : std::as_const(m_bubbles))
        existing.insert(bubble->message().id, bubble);

    QList<ChatMessageBubble*> ordered;
    for (const CompanionChatMessage& message : messages) {
        ChatMessageBubble* bubble = existing.take(message.id);
        if (bubble) {
            bubble->setMessage(message);
        } else {
            bubble = new ChatMessageBubble(message, m_clock, m_content);
            // Bubbles that arrive while the list is showing grow in from their bottom-left corner.
            if (m_hasScrolledOnce)
                AppearanceTransition::start(*bubble, m_clock, Animation::spring(0.35, 0.85), insertionScale,
                                            AppearanceTransition::Picture::keptUntilChanged);
        }
        ordered.append(bubble);
    }
    for (ChatMessageBubble* gone : std::as_const(existing)) {
        // Leaving bubbles shrink towards their bottom-left corner as they fade.
        if (m_hasScrolledOnce)
            LeavingSnapshot::start(*gone, m_clock, Animation::spring(0.35, 0.85), insertionScale);
        delete gone;
    }

    // Re-seat the bubbles in message order, before the trailing stretch; a streamed answer that only
    // grew leaves the order as it is.
    if (ordered != m_bubbles) {
        for (ChatMessageBubble* bubble : std::as_const(ordered))
            m_column->removeWidget(bubble);
        for (qsizetype index = 0; index < ordered.size(); ++index)
            m_column->insertWidget(int(index), ordered[index], 0, Qt::AlignLeft);
        m_bubbles = ordered;
    }

    updateNaturalHeight();
    if (!m_bubbles.isEmpty())
        scrollToNewest(m_hasScrolledOnce);
}

void ChatMessageList::updateNaturalHeight() {
    qreal height = 2 * verticalPadding;
    for (const ChatMessageBubble* bubble : std::as_const(m_bubbles))
        height += bubble->height();
    if (m_bubbles.size() > 1)
        height += bubbleSpacing * qreal(m_bubbles.size() - 1);
    m_chatMessagesNaturalHeight = height;
    setFixedHeight(int(std::ceil(std::min(height, maximumChatMessagesHeight))));
}

void ChatMessageList::scrollToNewest(bool animated) {
    const int contentHeight = int(std::ceil(m_chatMessagesNaturalHeight));
    m_content->resize(viewport()->width(), contentHeight);
    // The height the list is about to take, not the viewport's: a list that was just built (a new
    // conversation, a language change) has not been laid out yet.
    const int listHeight = int(std::ceil(std::min(m_chatMessagesNaturalHeight, maximumChatMessagesHeight)));
    const int bottom = std::max(0, contentHeight - listHeight);
    verticalScrollBar()->setRange(0, bottom);
    const double time = now();
    // Until it is on the screen there is nothing to watch gliding: it just sits at the bottom.
    if (!animated || !isVisible()) {
        m_scrollTimer.stop();
        m_scrollPosition.set(bottom, Animation::immediate(), time);
        verticalScrollBar()->setValue(bottom);
        if (isVisible())
            m_hasScrolledOnce = true;
        return;
    }
    m_scrollPosition.set(verticalScrollBar()->value(), Animation::immediate(), time);
    m_scrollPosition.set(bottom, Animation::timed(TimingCurve::Kind::easeOut, scrollDuration), time);
    m_scrollTimer.start(seconds(1.0 / 60.0));
}

void ChatMessageList::advanceScroll() {
    const double time = now();
    verticalScrollBar()->setValue(int(std::lround(m_scrollPosition.value(time))));
    if (!m_scrollPosition.isAnimating(time))
        m_scrollTimer.stop();
}

void ChatMessageList::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // A newly shown list starts at its last message.
    if (!m_bubbles.isEmpty()) {
        updateNaturalHeight();
        scrollToNewest(false);
    }
}

bool ChatMessageList::eventFilter(QObject* watched, QEvent* event) {
    // A bubble that changed size (a streamed answer growing) changes the list's height.
    if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        const qreal before = m_chatMessagesNaturalHeight;
        updateNaturalHeight();
        if (!qFuzzyCompare(before + 1, m_chatMessagesNaturalHeight + 1) && !m_bubbles.isEmpty())
            scrollToNewest(m_hasScrolledOnce);
    }
    return QScrollArea::eventFilter(watched, event);
}
