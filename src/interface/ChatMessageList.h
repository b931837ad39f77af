#pragma once

#include "interface/AnimatedValue.h"
#include "shared/ClockTimer.h"
#include "shared/CompanionChatMessage.h"

#include <QList>
#include <QScrollArea>

class ChatMessageBubble;
class Clock;
class QVBoxLayout;

// The conversation: one bubble per message, oldest first, in a list exactly as high as its bubbles
// until that reaches 320 points, then scrolling (without visible scroll bars). The newest message
// stays in view: the first showing starts at the bottom, every later change glides there.
class ChatMessageList : public QScrollArea {
    Q_OBJECT

public:
    static constexpr qreal maximumChatMessagesHeight = 320;
    static constexpr qreal bubbleSpacing = 8;
    static constexpr qreal verticalPadding = 2;

    explicit ChatMessageList(Clock& clock, QWidget* parent = nullptr);

    // Brings the bubbles in line with the messages: new ones come in, gone ones leave, changed ones
    // update in place; then the newest message is scrolled into view.
    void setMessages(const QList<CompanionChatMessage>& messages);
    QList<ChatMessageBubble*> bubbles() const { return m_bubbles; }

    // The height of all bubbles with their spacing and padding.
    qreal chatMessagesNaturalHeight() const { return m_chatMessagesNaturalHeight; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateNaturalHeight();
    void scrollToNewest(bool animated);
    void advanceScroll();
    double now() const;

    Clock& m_clock;
    QWidget* m_content;
    QVBoxLayout* m_column;
    QList<ChatMessageBubble*> m_bubbles;
    qreal m_chatMessagesNaturalHeight = 0;
    bool m_hasScrolledOnce = false;
    AnimatedValue m_scrollPosition;
    ClockTimer m_scrollTimer;
};
