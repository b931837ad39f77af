/*
 * Shows a plain text that can be selected and copied, laid out in short slices so that a long text
 * does not hold up the event loop. A new text or font goes to the layout, and layOutSlice then
 * repeats through a timer until the layout is complete, announcing each change of size. Painting
 * and hit testing both take their lines from shapedLine, a cache keyed by a line's start and
 * length, so a click lands on what was drawn. The selection is two offsets into the text, an
 * anchor and a cursor, in either order.
 */
#include "interface/ChatMessageText.h"

#include "interface/AppearanceTransition.h"
#include "interface/ChatPanelPainting.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Lines shaped for drawing are kept up to this many; beyond it they are shaped anew.
constexpr qsizetype maximumShapedLines = 256;

// Read by screen readers as a static text whose name is the message; asked for, never pushed.
class ChatMessageTextAccessible : public QAccessibleWidget {
public:
    explicit ChatMessageTextAccessible(ChatMessageText* view)
        : QAccessibleWidget(view, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            return static_cast<const ChatMessageText*>(widget())->messageText();
        return QAccessibleWidget::text(kind);
    }
};

// Null for any other object lets Qt go on to its other accessibility factories.
QAccessibleInterface* accessibleInterface(const QString&, QObject* object) {
    if (auto* view = qobject_cast<ChatMessageText*>(object))
        return new ChatMessageTextAccessible(view);
    return nullptr;
}

// Combining marks count, so an accent stored as its own character does not split a word. An
// apostrophe does: in "don't" the word ends after "don".
bool isWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c.isMark();
}

} // namespace

ChatMessageText::ChatMessageText(qreal maximumTextWidth, QWidget* parent)
    : QWidget(parent)
    , m_layout(ChatPanelPainting::font(fontSize, QFont::Medium), maximumTextWidth, lineSpacing) {
    // A static initialiser runs once per process, so the factory is installed once however many
    // views are built.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleInterface);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFont(m_layout.font());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Key events reach only the focused widget; taking focus on a click lets the copy and
    // select-all keys work after selecting with the mouse.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    m_color = palette().color(QPalette::Text);
    // With no interval the timer fires as soon as pending events are handled, which gives input
    // and painting a turn between two slices.
    m_layoutTimer.setSingleShot(true);
    m_layoutTimer.setInterval(0);
    connect(&m_layoutTimer, &QTimer::timeout, this, &ChatMessageText::layOutSlice);
}

ChatMessageText::~ChatMessageText() = default;

void ChatMessageText::setMessageText(const QString& text) {
    // An unchanged text costs nothing, except an empty one on a layout that has no lines yet: that
    // one goes on to the first slice.
    if (text == m_layout.text() && (!text.isEmpty() || !m_layout.lines().isEmpty()))
        return;
    // When "Hello" grows to "Hello you", offsets 0 to 5 still name the same characters, so shaped
    // lines and selection are kept. An unrelated text drops both, since the cache key holds only
    // positions and would otherwise bring back lines of the old text.
    if (!text.startsWith(m_layout.text()) && !m_layout.text().startsWith(text)) {
        m_shapedLines.clear();
        m_anchor = m_cursor = 0;
    }
    m_layout.setText(text);
    // A shorter text pulls the selection's ends in: an anchor at 8 in a text of 5 characters moves
    // to 5.
    m_anchor = std::min(m_anchor, text.size());
    m_cursor = std::min(m_cursor, text.size());
    // The first slice runs at once, so a short text can have its final size before this call
    // returns.
    layOutSlice();
}

// Runs one slice, and books the next through the timer if the deadline passed before the last
// line. The size is stored before the signal goes out, so a slot that comes back here does not
// report it twice. The stored size starts out invalid, so the first slice is always reported.
void ChatMessageText::layOutSlice() {
    if (!m_layout.layOut(QDeadlineTimer(layoutSliceMilliseconds)))
        m_layoutTimer.start();
    const QSize size = sizeHint();
    if (size != m_reportedSize) {
        m_reportedSize = size;
        updateGeometry();
        Q_EMIT contentSizeChanged();
    }
    AppearanceTransition::contentChanged(*this);
    update();
}

void ChatMessageText::setTextColor(const QColor& color) {
    if (color == m_color)
        return;
    m_color = color;
    AppearanceTransition::contentChanged(*this);
    update();
}

qreal ChatMessageText::naturalWidth() const {
    return std::ceil(m_layout.naturalWidth()) + 1;
}

QSize ChatMessageText::sizeHint() const {
    // The rounding slack in naturalWidth must not widen the view past its limit: with a limit of
    // 300, a widest line of 99.2 gives 101, while one of 299.5 gives 301 and is held at 300.
    const qreal width = std::min(m_layout.width(), naturalWidth());
    // Without any lines the view is still one line of its font high. The upper bound is Qt's
    // largest widget size and keeps the conversion to int in range.
    const qreal height = std::max(m_layout.height(), QFontMetricsF(m_layout.font()).height());
    return {int(std::ceil(width)), int(std::min<qreal>(std::ceil(height), QWIDGETSIZE_MAX))};
}

// Returns the cached line or shapes it now. Use the reference before the next call: a miss on a
// full cache empties it and destroys the lines handed out earlier.
QTextLayout& ChatMessageText::shapedLine(const ChatTextLayout::Line& line) {
    const QPair<qsizetype, qsizetype> key(line.start, line.length);
    if (const auto found = m_shapedLines.constFind(key); found != m_shapedLines.cend())
        return **found;
    if (m_shapedLines.size() >= maximumShapedLines)
        m_shapedLines.clear();
    auto shaped =
        std::make_shared<QTextLayout>(m_layout.text().mid(line.start, line.length), m_layout.font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    // The direction is the one the layout found, not one judged anew from the cut-out characters.
    option.setTextDirection(line.isRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    shaped->setTextOption(option);
    // Kept to be drawn again and again, as the list scrolls and animates.
    shaped->setCacheEnabled(true);
    shaped->beginLayout();
    QTextLine shapedLine = shaped->createLine();
    if (shapedLine.isValid()) {
        shapedLine.setLineWidth(std::max<qreal>(line.width, m_layout.width()) * 2);
        shapedLine.setPosition(QPointF(0, 0));
    }
    shaped->endLayout();
    return **m_shapedLines.insert(key, std::move(shaped));
}

// Right-to-left lines end at the right edge: 120 wide in a view of 300, a line starts at 180.
// Painting adds this offset and positionAt subtracts it.
qreal ChatMessageText::lineOffset(const ChatTextLayout::Line& line) const {
    return line.isRightToLeft ? width() - line.width : 0;
}

void ChatMessageText::paintEvent(QPaintEvent* event) {
    const QList<ChatTextLayout::Line>& lines = m_layout.lines();
    if (lines.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(m_color);
    const QRect area = event->rect();
    const qsizetype selectionStart = std::min(m_anchor, m_cursor);
    const qsizetype selectionEnd = std::max(m_anchor, m_cursor);
    QTextCharFormat selected;
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    selected.setBackground(palette().brush(group, QPalette::Highlight));
    selected.setForeground(palette().brush(group, QPalette::HighlightedText));
    // Only the lines in sight are drawn.
    for (qsizetype index = m_layout.lineAt(area.top()); index < lines.size(); ++index) {
        const ChatTextLayout::Line& line = lines.at(index);
        if (line.y > area.bottom())
            break;
        QList<QTextLayout::FormatRange> selections;
        // The part of the selection on this line, counted from the line's start. Selection 3 to 12
        // on a line covering 10 to 15 gives 10 to 12, marked as start 0, length 2.
        const qsizetype from = std::max(selectionStart, line.start);
        const qsizetype to = std::min(selectionEnd, line.start + line.length);
        if (from < to)
            selections.append({int(from - line.start), int(to - from), selected});
        shapedLine(line).draw(&painter, QPointF(lineOffset(line), line.y), selections);
    }
}

// Turns a point in the view into an offset in the whole text, 0 while there are no lines. It
// cannot be const, as shapedLine may add to the cache.
qsizetype ChatMessageText::positionAt(QPointF point) {
    const qsizetype index = m_layout.lineAt(point.y());
    if (index < 0)
        return 0;
    const ChatTextLayout::Line line = m_layout.lines().at(index);
    // Below the last line the x position no longer counts, so dragging past the bottom selects
    // through to the end.
    if (point.y() > line.y + line.height && index == m_layout.lines().size() - 1)
        return line.start + line.length;
    const QTextLine shaped = shapedLine(line).lineAt(0);
    const int column = shaped.isValid() ? shaped.xToCursor(point.x() - lineOffset(line)) : 0;
    return line.start + std::clamp<qsizetype>(column, 0, line.length);
}

void ChatMessageText::setSelection(qsizetype anchor, qsizetype cursor) {
    const qsizetype size = m_layout.text().size();
    m_anchor = std::clamp<qsizetype>(anchor, 0, size);
    m_cursor = std::clamp<qsizetype>(cursor, 0, size);
    AppearanceTransition::contentChanged(*this);
    update();
}

QString ChatMessageText::selectedText() const {
    const qsizetype from = std::min(m_anchor, m_cursor);
    return m_layout.text().mid(from, std::max(m_anchor, m_cursor) - from);
}

void ChatMessageText::selectAll() {
    setSelection(0, m_layout.text().size());
}

void ChatMessageText::copySelection() const {
    // Without a selection the clipboard keeps what it holds.
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

void ChatMessageText::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const qsizetype position = positionAt(event->position());
    // Shift keeps the old anchor: with the anchor at 4, a click at 10 selects 4 to 10. A plain
    // click puts both ends at 10, which clears the selection.
    setSelection(event->modifiers() & Qt::ShiftModifier ? m_anchor : position, position);
    m_isSelecting = true;
}

void ChatMessageText::mouseMoveEvent(QMouseEvent* event) {
    // A move event carries no single button of its own, so the held buttons are checked.
    if (!m_isSelecting || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    setSelection(m_anchor, positionAt(event->position()));
}

void ChatMessageText::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_isSelecting = false;
    // What is selected is offered for pasting with the middle button, as on the rest of the desktop.
    QClipboard* clipboard = QApplication::clipboard();
    // This selection clipboard is separate from the one Copy writes to, and not every platform has
    // it.
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void ChatMessageText::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    const QString& text = m_layout.text();
    const qsizetype position = positionAt(event->position());
    // Both ends walk outwards from the click. In "say hello_1 now" a double click at offset 6
    // selects 4 to 11; between two non-word characters neither end moves and the selection is
    // empty.
    qsizetype start = position;
    qsizetype end = position;
    while (start > 0 && isWordCharacter(text.at(start - 1)))
        --start;
    while (end < text.size() && isWordCharacter(text.at(end)))
        ++end;
    setSelection(start, end);
    // Moving with the button still down must not replace the word with a drag selection. The
    // release that follows still offers the word for middle-button pasting.
    m_isSelecting = false;
}

void ChatMessageText::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ChatMessageText::contextMenuEvent(QContextMenuEvent* event) {
    // The toolkit's own menu for read-only text, with its own words.
    QMenu menu(this);
    // The context and the source text are the lookup keys into Qt's translations, so both must
    // match Qt's spelling exactly.
    QAction* copy = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"), this,
                                   &ChatMessageText::copySelection);
    copy->setEnabled(hasSelection());
    menu.addSeparator();
    menu.addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"), this,
                   &ChatMessageText::selectAll);
    menu.exec(event->globalPos());
}

void ChatMessageText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A font equal to the layout's needs no work. Otherwise the cache must go first, because its
    // key does not include the font and old lines would be found again.
    if (event->type() == QEvent::FontChange && font() != m_layout.font()) {
        m_shapedLines.clear();
        m_layout.setFont(font());
        layOutSlice();
    }
}
