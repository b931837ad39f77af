/*
 * Draws a text-only button by hand, with its height fixed at construction and its colour worked
 * out from the palette at each paint, so a palette change needs no stored colour updated.
 */
#include "app/SettingsRowButton.h"

#include "interface/PointerCursorView.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

SettingsRowButton::SettingsRowButton(const QString& text, int height, TextColor textColor, QWidget* parent)
    : QAbstractButton(parent)
    , m_height(height)
    , m_textColor(std::move(textColor)) {
    setText(text);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    PointerCursorView::attach(*this);
}

QSize SettingsRowButton::sizeHint() const {
    // Rounded up, since a truncated width could clip the last glyph: an advance of 57.2 gives 58.
    return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))), m_height};
}

void SettingsRowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A plain button dims its label while pressed.
    if (isDown())
        painter.setOpacity(0.6);
    painter.setFont(font());
    painter.setPen(textColor());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}
