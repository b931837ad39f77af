#pragma once

#include "interface/ChatTextLayout.h"

#include <QColor>
#include <QHash>
#include <QPair>
#include <QTimer>
#include <QWidget>

#include <memory>

class QTextLayout;

// A message's text as stored (no markup), selectable, wrapping onto as many lines as it needs, with
// two points between lines. However long the text, the interface never waits for it: the lines are
// worked out a few milliseconds at a time (the view grows as they come) and only the lines in sight
// are drawn. A text that extends the current one (a streamed answer growing) costs its new part only.
// The view is as wide as its widest line, up to the width it is given; its owner sizes it to its
// size hint, and re-fits it on contentSizeChanged().
class ChatMessageText : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal fontSize = 14;
    static constexpr qreal lineSpacing = 2;
    // The longest stretch of laying out between two turns of the event loop.
    static constexpr int layoutSliceMilliseconds = 4;

    explicit ChatMessageText(qreal maximumTextWidth, QWidget* parent = nullptr);
    ~ChatMessageText() override;

    void setMessageText(const QString& text);
    const QString& messageText() const { return m_layout.text(); }
    void setTextColor(const QColor& color);
    QColor textColor() const { return m_color; }

    // Every line of the text has been worked out.
    bool isLaidOut() const { return m_layout.isComplete(); }
    // The widest line, as wide as the text may be once a line had to be broken.
    qreal naturalWidth() const;
    QSize sizeHint() const override;
    const ChatTextLayout& textLayout() const { return m_layout; }

    QString selectedText() const;
    void selectAll();
    void copySelection() const;

Q_SIGNALS:
    void contentSizeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layOutSlice();
    // The shaped line, kept while it is in sight.
    QTextLayout& shapedLine(const ChatTextLayout::Line& line);
    qreal lineOffset(const ChatTextLayout::Line& line) const;
    qsizetype positionAt(QPointF point);
    void setSelection(qsizetype anchor, qsizetype cursor);
    bool hasSelection() const { return m_anchor != m_cursor; }

    ChatTextLayout m_layout;
    QColor m_color;
    QTimer m_layoutTimer;
    QSize m_reportedSize;
    QHash<QPair<qsizetype, qsizetype>, std::shared_ptr<QTextLayout>> m_shapedLines;
    qsizetype m_anchor = 0;
    qsizetype m_cursor = 0;
    bool m_isSelecting = false;
};
