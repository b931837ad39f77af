#include "interface/ChatMessageText.h"

#include "interface/ChatPanelPainting.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <memory>

ChatMessageText::ChatMessageText(QWidget* parent)
    : QTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setFont(ChatPanelPainting::font(fontSize, QFont::Medium));
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::ClickFocus);
    // Read-only: an undo history would only keep a copy of every streamed piece.
    setUndoRedoEnabled(false);
    QPalette colors = palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    setPalette(colors);
}

void ChatMessageText::setMessageText(const QString& text) {
    if (text == m_text && !document()->isEmpty())
        return;
    if (!m_text.isEmpty() && !document()->isEmpty() && text.startsWith(m_text)) {
        const qsizetype previousLength = m_text.size();
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        // New blocks take the line spacing of the block they split from.
        cursor.insertText(text.mid(previousLength));
        m_text = text;
        measureFrom(previousLength);
        return;
    }
    m_text = text;
    setPlainText(text);
    applyLineSpacing();
    m_widestEndedLine = 0;
    m_lastLineStart = 0;
    m_lastLineWidth = 0;
    measureFrom(0);
}

void ChatMessageText::measureFrom(qsizetype position) {
    const QFontMetricsF metrics(font());
    qsizetype start = position;
    while (true) {
        const qsizetype end = m_text.indexOf(QLatin1Char('\n'), start);
        // The last line grows piece by piece: its width is the sum of its pieces'.
        const qsizetype length = (end < 0 ? m_text.size() : end) - start;
        const qreal width = m_lastLineWidth + metrics.horizontalAdvance(m_text.mid(start, length));
        if (end < 0) {
            m_lastLineWidth = width;
            return;
        }
        m_widestEndedLine = std::max(m_widestEndedLine, width);
        m_lastLineWidth = 0;
        m_lastLineStart = end + 1;
        start = end + 1;
    }
}

void ChatMessageText::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_widestEndedLine = 0;
        m_lastLineStart = 0;
        m_lastLineWidth = 0;
        measureFrom(0);
    }
}

void ChatMessageText::setTextColor(const QColor& color) {
    QPalette colors = palette();
    if (colors.color(QPalette::Text) == color)
        return;
    colors.setColor(QPalette::Text, color);
    setPalette(colors);
}

void ChatMessageText::applyLineSpacing() {
    QTextBlockFormat format;
    format.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(format);
}

qreal ChatMessageText::naturalWidth() const {
    return std::ceil(std::max(m_widestEndedLine, m_lastLineWidth)) + 1;
}

qreal ChatMessageText::heightForTextWidth(qreal width) const {
    // Laid out at this width already (the usual case while an answer streams in): no second layout.
    if (document()->textWidth() == std::ceil(width) && std::ceil(width) == width)
        return std::ceil(document()->size().height());
    std::unique_ptr<QTextDocument> measured(document()->clone());
    measured->setTextWidth(width);
    return std::ceil(measured->size().height());
}

void ChatMessageText::fitToWidth(qreal width) {
    const int height = int(heightForTextWidth(width));
    setFixedSize(int(std::ceil(width)), std::max(height, int(std::ceil(QFontMetricsF(font()).height()))));
}
