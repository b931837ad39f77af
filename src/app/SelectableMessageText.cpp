/*
 * Turns a read-only text edit into a label-like block that asks its layout for the height its
 * wrapped text needs. heightForWidth does the measuring, and sizeHint builds on it. setMessage and
 * a change of width call updateGeometry, so that the layout asks for the height again.
 */
#include "app/SelectableMessageText.h"

#include <QResizeEvent>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <memory>

SelectableMessageText::SelectableMessageText(Qt::Alignment alignment, QWidget* parent)
    : QTextEdit(parent)
    , m_alignment(alignment) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(0);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::ClickFocus);
    // The Minimum policy makes the hinted height a lower bound, although minimumSizeHint is zero,
    // and the flag makes layouts ask heightForWidth for the real width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SelectableMessageText::setMessage(const QString& message) {
    // Setting the same text again would reset the cursor and drop the user's selection.
    if (message == toPlainText())
        return;
    setPlainText(message);
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(m_alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDefaultTextOption(option);
    // setPlainText keeps the blocks' own alignment: give it to them as well.
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setAlignment(m_alignment);
    cursor.mergeBlockFormat(format);
    updateGeometry();
}

void SelectableMessageText::setTextColor(const QColor& color) {
    QPalette colors = palette();
    colors.setColor(QPalette::Text, color);
    // A text edit fills its viewport with the Base colour, so that is made transparent to let the
    // parent show through.
    colors.setColor(QPalette::Base, Qt::transparent);
    setPalette(colors);
}

int SelectableMessageText::heightForWidth(int width) const {
    // Measures on a copy, since a new text width on the shown document would rewrap it on screen.
    // The copy has no parent and is freed here.
    std::unique_ptr<QTextDocument> measured(document()->clone());
    measured->setTextWidth(width);
    return int(std::ceil(measured->size().height()));
}

QSize SelectableMessageText::sizeHint() const {
    const int width = QTextEdit::sizeHint().width();
    return {width, heightForWidth(width)};
}

QSize SelectableMessageText::minimumSizeHint() const {
    return {0, 0};
}

void SelectableMessageText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // Height alone does not change the wrapping; skipping it keeps the relayout requested here
    // from triggering another one.
    if (event->oldSize().width() != event->size().width())
        updateGeometry();
}
