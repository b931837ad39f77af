/*
 * Paints a capsule button whose look follows two flags, with the welcome form taking precedence
 * over primary in both text and background colour. The setters repaint only on a real change, and
 * sizeHint and paintEvent measure the label in the same way so that the text and optional arrow
 * fit the capsule.
 */
#include "app/OnboardingButton.h"

#include "app/SettingsPalette.h"
#include "app/SettingsShapes.h"
#include "interface/BrandColors.h"
#include "interface/PointerCursorView.h"
#include "interface/SymbolImage.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace

OnboardingButton::OnboardingButton(const QString& title, bool isPrimary, bool isWelcome, QWidget* parent)
    : QAbstractButton(parent)
    , m_isPrimary(isPrimary)
    , m_isWelcome(isWelcome) {
    setText(title);
    setFont(SettingsShapes::systemFont(13, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    PointerCursorView::attach(*this);
}

void OnboardingButton::setPrimary(bool primary) {
    if (primary == m_isPrimary)
        return;
    m_isPrimary = primary;
    // Primary changes colours alone, so a repaint is enough.
    update();
}

void OnboardingButton::setWelcome(bool welcome) {
    if (welcome == m_isWelcome)
        return;
    m_isWelcome = welcome;
    // The arrow makes the welcome form wider, so the layout has to ask for the size hint again.
    updateGeometry();
    update();
}

QColor OnboardingButton::textColor() const {
    if (m_isWelcome)
        return BrandColors::brandBlack();
    if (m_isPrimary)
        return SettingsPalette::primary(palette());
    return SettingsPalette::secondaryLabel.resolve(*this);
}

QColor OnboardingButton::backgroundColor() const {
    if (m_isWelcome)
        return BrandColors::brandYellow();
    return withOpacity(SettingsPalette::primary(palette()), m_isPrimary ? 0.10 : 0.04);
}

QSize OnboardingButton::sizeHint() const {
    qreal width = QFontMetricsF(font()).horizontalAdvance(text());
    if (m_isWelcome)
        width += spacing + SymbolImage::size(arrowSymbol, arrowPointSize).width();
    // A title 60.4 wide needs 60.4 + 32 = 92.4, rounded up to 93. In the welcome form the gap of 6
    // and the arrow's width are added before rounding.
    return {int(std::ceil(width + 2 * horizontalPadding)), buttonHeight};
}

void OnboardingButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    qreal opacity = isEnabled() ? 1.0 : disabledOpacity;
    if (isDown())
        opacity *= 0.7;
    // Applies to the background, text and arrow alike, on top of the background's own alpha: a
    // pressed primary button fills at 0.10 × 0.7 = 0.07 of the primary colour.
    painter.setOpacity(opacity);
    painter.fillPath(SettingsShapes::capsule(QRectF(rect())), backgroundColor());

    const QFontMetricsF metrics(font());
    const qreal textWidth = metrics.horizontalAdvance(text());
    const QSizeF arrow = m_isWelcome ? SymbolImage::size(arrowSymbol, arrowPointSize) : QSizeF();
    const qreal labelWidth = textWidth + (m_isWelcome ? spacing + arrow.width() : 0);
    const qreal left = (width() - labelWidth) / 2;
    painter.setFont(font());
    painter.setPen(textColor());
    // One unit wider than the measured text, leaving room for rounding; left alignment keeps that
    // extra from shifting the title.
    painter.drawText(QRectF(left, 0, textWidth + 1, buttonHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    if (m_isWelcome)
        SymbolImage::paint(
            painter, QRectF(QPointF(left + textWidth + spacing, (buttonHeight - arrow.height()) / 2), arrow),
            arrowSymbol, textColor());
}
