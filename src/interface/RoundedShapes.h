#pragma once

#include <QPainterPath>
#include <QRectF>

// Rounded outlines for drawn pieces. Continuous ("squircle") corners are drawn as circular ones.
namespace RoundedShapes {

// The radius is limited to half the shorter side.
QPainterPath roundedRect(const QRectF& rect, qreal radius);
// Corner radius of half the shorter side.
QPainterPath capsule(const QRectF& rect);

} // namespace RoundedShapes
