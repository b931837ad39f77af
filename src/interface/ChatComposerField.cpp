/*
 * Sizes the text box to its own wrapped text and turns a few keys into signals. Edits, changes in
 * the number of blocks and resizes lead to updateHeight, which counts the laid-out lines, turns
 * them into pixels and keeps the result in m_lastHeight, the height both size hints report. Return
 * and Escape are kept from the base class and announced instead, so the owner decides what they
 * do.
 */
#include "interface/ChatComposerField.h"

#include "interface/ChatPanelPainting.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

ChatComposerField::ChatComposerField(QWidget* parent)
    : QPlainTextEdit(parent) {
    setFont(ChatPanelPainting::font(fontSize, QFont::Medium));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(true);
    // heightForLines adds no margin, so one here would leave the text taller than its box.
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPlainTextEdit::textChanged, this, &ChatComposerField::updateHeight);
    connect(this, &QPlainTextEdit::blockCountChanged, this, &ChatComposerField::updateHeight);
    updateHeight();
}

void ChatComposerField::setColors(const QColor& text, const QColor& placeholder) {
    QPalette colors = palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::Text, text);
    colors.setColor(QPalette::PlaceholderText, placeholder);
    setPalette(colors);
}

void ChatComposerField::setText(const QString& text) {
    // setPlainText would reset the caret and the undo history and emit textChanged even for the
    // same text.
    if (toPlainText() == text)
        return;
    setPlainText(text);
    moveCursor(QTextCursor::End);
}

int ChatComposerField::visualLineCount() const {
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        // A block that hasn't been laid out yet can report no lines and still counts as one.
        lines += layout ? std::max(1, layout->lineCount()) : 1;
    }
    return std::max(1, lines);
}

int ChatComposerField::heightForLines(int lines) const {
    // The box lays its lines out at whole-pixel heights (taller than the font's line spacing), and it
    // counts a line as shown only when a pixel is left below it: anything less shows one line fewer,
    // with an empty row at the bottom, once the text scrolls.
    QTextLayout sample(QStringLiteral("X"), font());
    sample.beginLayout();
    const QTextLine line = sample.createLine();
    sample.endLayout();
    // Three lines of height 18 give 3 * 18 + 1 = 55.
    return int(std::ceil(lines * line.height())) + 1;
}

QSize ChatComposerField::sizeHint() const {
    return {QPlainTextEdit::sizeHint().width(), m_lastHeight};
}

QSize ChatComposerField::minimumSizeHint() const {
    return {0, m_lastHeight};
}

void ChatComposerField::keyPressEvent(QKeyEvent* event) {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Tested before plain Return, which would otherwise submit on Shift+Return too.
    if (isReturn && (event->modifiers() & Qt::ShiftModifier)) {
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    if (isReturn) {
        Q_EMIT submitted();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT exitCommand();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ChatComposerField::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    updateHeight();
}

void ChatComposerField::updateHeight() {
    // An empty field counts as one line, and seven lines count as five.
    const int lines = std::clamp(visualLineCount(), minimumLines, maximumLines);
    const int height = heightForLines(lines);
    if (height == m_lastHeight)
        return;
    // Stored before setFixedHeight, because the resize that follows calls updateHeight again; with
    // the height already stored, that call stops at the comparison above.
    m_lastHeight = height;
    setFixedHeight(height);
    updateGeometry();
    // Short texts sit still; only text beyond five lines scrolls.
    if (visualLineCount() <= maximumLines)
        verticalScrollBar()->setValue(0);
}
