#pragma once

#include "shared/CompanionChatMessage.h"

#include <QPointer>
#include <QWidget>

class ChatMessageText;
class Clock;
class ThinkingDotsView;

// One line of the conversation: the message's text, or the thinking dots while the companion has not
// said anything yet, on a tinted glass bubble; the user's bubbles and the companion's differ in tint.
// The bubble hugs its content and is at most 300 wide.
class ChatMessageBubble : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal maximumWidth = 300;
    static constexpr qreal horizontalPadding = 16;
    static constexpr qreal verticalPadding = 11;
    static constexpr qreal cornerRadius = 20;

    ChatMessageBubble(const CompanionChatMessage& message, Clock& clock, QWidget* parent = nullptr);

    const CompanionChatMessage& message() const { return m_message; }
    void setMessage(const CompanionChatMessage& message);
    bool showsThinkingDots() const;
    ChatMessageText* textView() const;
    ThinkingDotsView* thinkingDots() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuildContent();
    void applyColors();
    void fit();

    CompanionChatMessage m_message;
    Clock& m_clock;
    QPointer<ChatMessageText> m_text;
    QPointer<ThinkingDotsView> m_dots;
};
