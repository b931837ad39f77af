/*
 * Measures and paints a picker's face, either as a widget of its own or inside another widget
 * through the static functions. sizeFor and paint use the same paddings and chevron size, so a
 * change to the layout in one needs the same change in the other.
 */
#include "app/ControlPill.h"

#include "app/SettingsPalette.h"
#include "app/SettingsShapes.h"
#include "interface/SymbolImage.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

ControlPill::ControlPill(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text) {
    setFont(SettingsShapes::systemFont(13, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The width depends on the text, so the layout is told to ask for the size again before the
// repaint.
void ControlPill::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

QSize ControlPill::sizeHint() const {
    return sizeFor(m_text, font());
}

// Rounds up so that the text is not cut by a fraction. With a text 40.3 wide and a chevron 8 wide,
// 12 + 40.3 + 6 + 8 + 10 = 76.3 becomes 77.
QSize ControlPill::sizeFor(const QString& text, const QFont& font) {
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text);
    const qreal chevronWidth = SymbolImage::size(chevronSymbol, chevronPointSize).width();
    return {int(std::ceil(leadingPadding + textWidth + spacing + chevronWidth + trailingPadding)),
            pillHeight};
}

void ControlPill::paint(QPainter& painter, const QRectF& rect, const QString& text, const QWidget& host) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    SettingsShapes::fillAndOutlineCapsule(painter, rect, SettingsPalette::cardBackground.resolve(host),
                                          SettingsPalette::cardBorder.resolve(host));

    // Laid out from the right edge, with the text taking what is left. In a pill 77 wide with a
    // chevron 8 wide, the chevron starts at 59 and the text runs from 12 to 53.
    const QSizeF chevron = SymbolImage::size(chevronSymbol, chevronPointSize);
    const QRectF chevronRect(rect.right() - trailingPadding - chevron.width(),
                             rect.top() + (rect.height() - chevron.height()) / 2, chevron.width(),
                             chevron.height());
    const QRectF textRect(rect.left() + leadingPadding, rect.top(),
                          chevronRect.left() - spacing - rect.left() - leadingPadding, rect.height());
    painter.setFont(host.font());
    painter.setPen(SettingsPalette::primary(host.palette()));
    // Shortens the text with an ellipsis when the host gives less width than sizeFor asks for.
    const QString shown = QFontMetricsF(host.font()).elidedText(text, Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    SymbolImage::paint(painter, chevronRect, chevronSymbol, SettingsPalette::secondaryLabel.resolve(host));
    painter.restore();
}

void ControlPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_text, *this);
}
