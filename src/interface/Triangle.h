#pragma once

#include <QPainterPath>
#include <QRectF>

// The outline of the companion cursor: an equilateral triangle, apex up, whose centroid is the
// rectangle's centre, so rotating it about that centre turns it in place.
struct Triangle {
    static QPainterPath path(const QRectF& rect);
};
