#pragma once

#include <QFont>
#include <QList>
#include <QString>

class QDeadlineTimer;

// The lines of a plain text broken to a width, worked out a piece at a time so that no text, however
// long, holds the interface: layOut() goes on until its deadline. A text that grows at its end keeps
// every line but the last, so that a streamed answer costs its new part only. Only the lines' places
// are kept, never their glyphs: drawing shapes the few lines in sight again.
class ChatTextLayout {
public:
    struct Line {
        qsizetype start = 0;
        qsizetype length = 0;
        qreal y = 0;
        qreal height = 0;
        qreal width = 0;
        bool isRightToLeft = false;
    };

    ChatTextLayout(QFont font, qreal width, qreal lineSpacing);

    // Replaces the text; a text that extends the current one, or is its beginning, keeps the lines laid
    // out before the last one they share.
    void setText(const QString& text);
    void setFont(const QFont& font);
    void setWidth(qreal width);
    const QString& text() const { return m_text; }
    const QFont& font() const { return m_font; }
    qreal width() const { return m_width; }
    qreal lineSpacing() const { return m_lineSpacing; }

    // Lays out more of the text until the deadline; true once all of it is laid out.
    bool layOut(const QDeadlineTimer& deadline);
    bool isComplete() const { return m_position > m_text.size(); }

    const QList<Line>& lines() const { return m_lines; }
    // The height of the lines laid out so far.
    qreal height() const;
    // The widest line, or the whole width once a line had to be broken.
    qreal naturalWidth() const;
    // The line at a height (the first or last one beyond the lines); -1 without lines.
    qsizetype lineAt(qreal y) const;

private:
    void restart();
    // Lays out the next stretch of the paragraph that begins at or before m_position.
    void layOutStretch();

    QFont m_font;
    qreal m_width;
    qreal m_lineSpacing;
    QString m_text;
    QList<Line> m_lines;
    // Where the next line starts; past the end once everything is laid out.
    qsizetype m_position = 0;
    bool m_hasBrokenLine = false;
};
