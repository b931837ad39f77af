/*
 * Builds an equilateral triangle from the rectangle's shorter side: for 12 by 12 the height is
 * about 10.39, with the apex 6.93 above the centre, slightly outside the rectangle, and the base
 * 3.46 below.
 */
#include "interface/Triangle.h"

#include <QPolygonF>

#include <algorithm>
#include <cmath>

QPainterPath Triangle::path(const QRectF& rect) {
    const qreal side = std::min(rect.width(), rect.height());
    const qreal height = side * std::sqrt(3.0) / 2.0;
    const QPointF centre = rect.center();
    QPainterPath path;
    path.moveTo(centre.x(), centre.y() - 2.0 * height / 3.0);
    path.lineTo(centre.x() - side / 2.0, centre.y() + height / 3.0);
    path.lineTo(centre.x() + side / 2.0, centre.y() + height / 3.0);
    path.closeSubpath();
    return path;
}
