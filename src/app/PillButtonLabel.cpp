/*
 * Paints a fixed-size capsule button itself, with no style drawing involved. The constructor sets
 * the font and a fixed size policy, so layouts give it exactly what sizeHint computes from the
 * title, and paintEvent resolves its colours from the current palette on each paint.
 */
#include "app/PillButtonLabel.h"

#include "app/SettingsPalette.h"
#include "app/SettingsShapes.h"
#include "interface/PointerCursorView.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

PillButtonLabel::PillButtonLabel(const QString& title, QWidget* parent)
    : QAbstractButton(parent) {
    setText(title);
    setFont(SettingsShapes::systemFont(13, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    PointerCursorView::attach(*this);
}

QSize PillButtonLabel::sizeHint() const {
    const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(text());
    // Only the width depends on the title: a text 40.2 wide gives 40.2 + 24 = 64.2, rounded up to
    // 65 so that it is not cut.
    return {int(std::ceil(textWidth + 2 * horizontalPadding)), pillHeight};
}

void PillButtonLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A plain button dims its label while pressed.
    if (isDown())
        painter.setOpacity(0.6);
    SettingsShapes::fillAndOutlineCapsule(painter, QRectF(rect()),
                                          SettingsPalette::cardBackground.resolve(*this),
                                          SettingsPalette::cardBorder.resolve(*this));
    painter.setPen(SettingsPalette::primary(palette()));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}
