#include "interface/ChatMessageText.h"

#include "interface/ChatPanelPainting.h"

#include <QAbstractTextDocumentLayout>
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
    QPalette colors = palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    setPalette(colors);
}

void ChatMessageText::setMessageText(const QString& text) {
    if (text == m_text && !document()->isEmpty())
        return;
    m_text = text;
    setPlainText(text);
    applyLineSpacing();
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
    const QFontMetricsF metrics(font());
    qreal widest = 0;
    for (const QString& line : m_text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return std::ceil(widest) + 1;
}

qreal ChatMessageText::heightForTextWidth(qreal width) const {
    std::unique_ptr<QTextDocument> measured(document()->clone());
    measured->setTextWidth(width);
    return std::ceil(measured->size().height());
}

void ChatMessageText::fitToWidth(qreal width) {
    const int height = int(heightForTextWidth(width));
    setFixedSize(int(std::ceil(width)), std::max(height, int(std::ceil(QFontMetricsF(font()).height()))));
}
