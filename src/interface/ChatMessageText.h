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

    void setMessageText(const QString& text);
    QString messageText() const { return m_text; }
    void setTextColor(const QColor& color);

    // The width of the longest line when nothing wraps.
    qreal naturalWidth() const;
    // The height of the text laid out in the given width.
    qreal heightForTextWidth(qreal width) const;
    // Fixes the view's size to the text laid out in the given width.
    void fitToWidth(qreal width);

private:
    void applyLineSpacing();

    QString m_text;
};
