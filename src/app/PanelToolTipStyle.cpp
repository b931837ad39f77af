/*
 * Paints the tool-tip panel itself, as a flat fill with a thin rim, and leaves all other
 * primitives to the base style.
 */
#include "app/PanelToolTipStyle.h"

#include <QPainter>
#include <QStyleOption>

PanelToolTipStyle::PanelToolTipStyle(QStyle* base)
    : QProxyStyle(base) {}

void PanelToolTipStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                      const QWidget* widget) const {
    if (element != PE_PanelTipLabel || !option || !painter) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    QColor rim = option->palette.color(QPalette::ToolTipText);
    // Scales the text colour's own alpha, so an opaque colour ends at 0.15 and a translucent one
    // fainter still.
    rim.setAlphaF(float(rim.alphaF() * rimOpacity));
    painter->save();
    painter->fillRect(option->rect, option->palette.color(QPalette::ToolTipBase));
    painter->setPen(QPen(rim, 1));
    painter->setBrush(Qt::NoBrush);
    // A pen one unit wide straddles its path, so the half-unit inset keeps the whole line inside
    // the rectangle.
    painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
    painter->restore();
}
