#include "interface/ChatTextLayout.h"

#include <QDeadlineTimer>
#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace {

// A paragraph is laid out this many characters at a time (a dozen lines, well under a millisecond): the
// lines found in one stretch, all but its last, are the lines of the whole paragraph, since breaking a
// line looks no further than its end.
constexpr qsizetype stretchLength = 512;

} // namespace

ChatTextLayout::ChatTextLayout(QFont font, qreal width, qreal lineSpacing)
    : m_font(std::move(font))
    , m_width(width)
    , m_lineSpacing(lineSpacing) {}

void ChatTextLayout::setText(const QString& text) {
    if (text == m_text)
        return;
    const bool grows = text.startsWith(m_text);
    if (m_lines.isEmpty() || (!grows && !m_text.startsWith(text))) {
        m_text = text;
        restart();
        return;
    }
    // The text grew at its end, or lost some of it (trailing white space trimmed): the lines before the
    // one that changes stay.
    if (!grows) {
        while (!m_lines.isEmpty() && m_lines.last().start > text.size())
            m_lines.removeLast();
    }
    m_text = text;
    if (m_lines.isEmpty()) {
        restart();
        return;
    }
    m_position = m_lines.last().start;
    m_lines.removeLast();
}

void ChatTextLayout::setFont(const QFont& font) {
    if (font == m_font)
        return;
    m_font = font;
    restart();
}

void ChatTextLayout::setWidth(qreal width) {
    if (width == m_width)
        return;
    m_width = width;
    restart();
}

void ChatTextLayout::restart() {
    m_lines.clear();
    m_position = 0;
    m_hasBrokenLine = false;
}

bool ChatTextLayout::layOut(const QDeadlineTimer& deadline) {
    // At least one stretch, so that every call gets on.
    do {
        if (isComplete())
            break;
        layOutStretch();
    } while (!deadline.hasExpired());
    return isComplete();
}

void ChatTextLayout::layOutStretch() {
    const qsizetype start = m_position;
    // The paragraph's end is looked for within the stretch only: a paragraph of megabytes is not
    // searched to its end for every stretch of it.
    const qsizetype stretchLimit = std::min(m_text.size(), start + stretchLength);
    const qsizetype lineBreak =
        QStringView(m_text).first(std::min(m_text.size(), stretchLimit + 1)).indexOf(u'\n', start);
    const qsizetype paragraphEnd = lineBreak >= 0 ? lineBreak : m_text.size();
    const qsizetype stretchEnd = std::min(paragraphEnd, stretchLimit);
    const bool reachesParagraphEnd = stretchEnd == paragraphEnd;
    const QString stretch = m_text.mid(start, stretchEnd - start);

    QTextLayout layout(stretch, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const bool isRightToLeft = stretch.isRightToLeft();
    option.setTextDirection(isRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    QList<Line> found;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(m_width);
        found.append({start + line.textStart(), line.textLength(), 0, line.height(), line.naturalTextWidth(),
                      isRightToLeft});
    }
    layout.endLayout();
    if (found.isEmpty())
        found.append({start, 0, 0, QFontMetricsF(m_font).height(), 0, isRightToLeft});

    // The stretch's last line may go on past it: it is laid out again with the next stretch.
    if (!reachesParagraphEnd && found.size() > 1)
        found.removeLast();
    const bool continuesParagraph = start > 0 && m_text.at(start - 1) != u'\n';
    if (found.size() > 1 || continuesParagraph)
        m_hasBrokenLine = true;

    qreal y = m_lines.isEmpty() ? 0 : m_lines.last().y + m_lines.last().height + m_lineSpacing;
    for (Line& line : found) {
        line.y = y;
        y += line.height + m_lineSpacing;
        m_lines.append(line);
    }
    if (reachesParagraphEnd)
        m_position = paragraphEnd == m_text.size() ? m_text.size() + 1 : paragraphEnd + 1;
    else
        m_position = std::max(start + 1, found.last().start + found.last().length);
}

qreal ChatTextLayout::height() const {
    if (m_lines.isEmpty())
        return 0;
    return m_lines.last().y + m_lines.last().height;
}

qreal ChatTextLayout::naturalWidth() const {
    if (m_hasBrokenLine)
        return m_width;
    qreal widest = 0;
    for (const Line& line : m_lines)
        widest = std::max(widest, line.width);
    return widest;
}

qsizetype ChatTextLayout::lineAt(qreal y) const {
    if (m_lines.isEmpty())
        return -1;
    const auto after = std::upper_bound(m_lines.cbegin(), m_lines.cend(), y,
                                        [](qreal value, const Line& line) { return value < line.y; });
    return std::max<qsizetype>(0, (after - m_lines.cbegin()) - 1);
}
