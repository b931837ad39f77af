/*
 * Builds rounded outlines as painter paths, a capsule being the roundest case.
 */
#include "interface/RoundedShapes.h"

#include <algorithm>

namespace RoundedShapes {

QPainterPath roundedRect(const QRectF& rect, qreal radius) {
    // A 100 by 20 rectangle asked for radius 30 gets 10.
    const qreal limited = std::min(radius, std::min(rect.width(), rect.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(rect, limited, limited);
    return path;
}

QPainterPath capsule(const QRectF& rect) {
    return roundedRect(rect, std::min(rect.width(), rect.height()) / 2);
}

} // namespace RoundedShapes
