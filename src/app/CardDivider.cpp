/*
 * Fills its whole one-point-high area with the divider colour, resolved at each paint, while the
 * layout sets the width.
 */
#include "app/CardDivider.h"

#include "app/SettingsPalette.h"

#include <QPainter>

CardDivider::CardDivider(QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CardDivider::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), SettingsPalette::dividerLine.resolve(*this));
}
