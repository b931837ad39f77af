/*
 * Paints a centred row of dots whose opacity depends only on the timeline's seconds and the dot's
 * index, so the view keeps no animation state of its own.
 */
#include "interface/ThinkingDotsView.h"

#include "interface/BrandColors.h"

#include <QPainter>

#include <cmath>

ThinkingDotsView::ThinkingDotsView(Clock& clock, QWidget* parent)
    : TimelineView(clock, 1.0 / 30.0, parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

double ThinkingDotsView::dotOpacity(double time, int index) {
    // At 4 rad per second a full swing takes about 1.57 seconds.
    const double angle = 4 * time - 0.6 * index;
    // The sine plus one runs from 0 to 2, which becomes 0 to 0.65 above the floor of 0.35; an
    // angle of 0 gives 0.675.
    return 0.35 + 0.5 * 0.65 * (std::sin(angle) + 1);
}

QSize ThinkingDotsView::sizeHint() const {
    return {int(dotCount * dotDiameter + (dotCount - 1) * dotSpacing), int(rowHeight)};
}

void ThinkingDotsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double time = timelineSeconds();
    const qreal rowWidth = dotCount * dotDiameter + (dotCount - 1) * dotSpacing;
    const qreal left = (width() - rowWidth) / 2;
    const qreal top = (height() - dotDiameter) / 2;
    for (int index = 0; index < dotCount; ++index) {
        QColor color = BrandColors::brandYellow();
        color.setAlphaF(float(dotOpacity(time, index)));
        painter.setBrush(color);
        painter.drawEllipse(QRectF(left + index * (dotDiameter + dotSpacing), top, dotDiameter, dotDiameter));
    }
}
