/*
 * Shows one message as either a text view or thinking dots, never both. A new message updates the
 * text in place, unless it switches between dots and text, when the content is rebuilt. A rebuild
 * ends in fit, which sizes the bubble around its content and runs again whenever the text view
 * reports a new size. Text colour and tint follow the palette and the message's flags.
 */
#include "interface/ChatMessageBubble.h"

#include "interface/AppearanceTransition.h"

#include "interface/ChatMessageText.h"
#include "interface/ChatPanelColors.h"
#include "interface/ChatPanelPainting.h"
#include "interface/ThinkingDotsView.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

ChatMessageBubble::ChatMessageBubble(const CompanionChatMessage& message, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_message(message)
    , m_clock(clock) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    rebuildContent();
}

ChatMessageText* ChatMessageBubble::textView() const {
    return m_text.data();
}

ThinkingDotsView* ChatMessageBubble::thinkingDots() const {
    return m_dots.data();
}

bool ChatMessageBubble::showsThinkingDots() const {
    return !m_message.isFromUser && m_message.text.isEmpty();
}

void ChatMessageBubble::setMessage(const CompanionChatMessage& message) {
    if (message == m_message)
        return;
    // Taken before m_message is overwritten: an empty answer becoming "Hi" turns this from true to
    // false and calls for a rebuild.
    const bool hadDots = showsThinkingDots();
    m_message = message;
    if (hadDots != showsThinkingDots()) {
        rebuildContent();
        return;
    }
    if (m_text) {
        m_text->setMessageText(m_message.text);
        // The error flag can change along with the text.
        applyColors();
    }
    AppearanceTransition::contentChanged(*this);
    update();
}

void ChatMessageBubble::rebuildContent() {
    // Deleting clears the QPointers, so fit and applyColors see just the view made below.
    delete m_text.data();
    delete m_dots.data();
    if (showsThinkingDots()) {
        m_dots = new ThinkingDotsView(m_clock, this);
        // A child added to a parent that is already showing stays hidden until shown.
        m_dots->show();
    } else {
        // 300 - 2 * 16 leaves 268 for the text, which keeps the bubble within its maximum width.
        m_text = new ChatMessageText(maximumWidth - 2 * horizontalPadding, this);
        // Re-fitted whenever more of the text is laid out.
        connect(m_text, &ChatMessageText::contentSizeChanged, this, &ChatMessageBubble::fit);
        m_text->setMessageText(m_message.text);
        m_text->show();
        applyColors();
    }
    fit();
    AppearanceTransition::contentChanged(*this);
    update();
}

void ChatMessageBubble::applyColors() {
    if (!m_text)
        return;
    const ChatPanelColors colors = ChatPanelColors::forScheme(ChatPanelColors::schemeOf(palette()));
    m_text->setTextColor(m_message.isErrorMessage ? colors.errorText : colors.primaryText);
}

void ChatMessageBubble::fit() {
    QSizeF content;
    if (m_dots) {
        content = m_dots->sizeHint();
        m_dots->setGeometry(int(horizontalPadding), int(verticalPadding), int(content.width()),
                            int(content.height()));
    } else if (m_text) {
        const QSize size = m_text->sizeHint();
        m_text->setFixedSize(size);
        m_text->move(int(horizontalPadding), int(verticalPadding));
        m_text->setVisible(!m_message.text.isEmpty());
        // Only a user's message gets here empty; it keeps the text view's height but no width, so
        // the bubble is 32 wide.
        content = m_message.text.isEmpty() ? QSizeF(0, size.height()) : QSizeF(size);
    }
    // Content of 120 by 20 gives 120 + 32 = 152 by 20 + 22 = 42.
    setFixedSize(int(std::ceil(content.width() + 2 * horizontalPadding)),
                 int(std::ceil(content.height() + 2 * verticalPadding)));
}

void ChatMessageBubble::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
        update();
    }
}

void ChatMessageBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ChatPanelColorScheme scheme = ChatPanelColors::schemeOf(palette());
    const ChatPanelColors colors = ChatPanelColors::forScheme(scheme);
    ChatPanelPainting::paintTintedGlassBackground(
        painter, ChatPanelPainting::roundedRect(QRectF(rect()), cornerRadius),
        m_message.isFromUser ? colors.userBubbleTint : colors.assistantBubbleTint, scheme);
}
