#pragma once

#include <QColor>
#include <QTextEdit>

// A message's text as stored (no markup), selectable, wrapping onto as many lines as it needs, with
// two points between lines. It has no frame, background or scroll bars: its owner sizes it to fit.
class ChatMessageText : public QTextEdit {
    Q_OBJECT

public:
    static constexpr qreal fontSize = 14;
    static constexpr qreal lineSpacing = 2;

    explicit ChatMessageText(QWidget* parent = nullptr);

    // A text that extends the current one (a streamed answer growing) only adds its new end, so that an
    // update costs the new part rather than the whole text.
    void setMessageText(const QString& text);
    QString messageText() const { return m_text; }
    void setTextColor(const QColor& color);

    // The width of the longest line when nothing wraps.
    qreal naturalWidth() const;
    // The height of the text laid out in the given width.
    qreal heightForTextWidth(qreal width) const;
    // Fixes the view's size to the text laid out in the given width.
    void fitToWidth(qreal width);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyLineSpacing();
    // Measures the lines of m_text from the given position on into the width cache.
    void measureFrom(qsizetype position);

    QString m_text;
    // The widest line that has ended, where the last line starts, and the last line's width.
    qreal m_widestEndedLine = 0;
    qsizetype m_lastLineStart = 0;
    qreal m_lastLineWidth = 0;
};
