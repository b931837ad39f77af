#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

// Numbers, points and rectangles in the overlay's log lines: a point as (x, y), a rectangle as
// (x, y, width, height), each number in the shortest form that reads back exactly, always with a
// fraction (1512.0), and in exponent form below 1e-4 or from 1e16 on (1e-05, 1e+16).
namespace OverlayLogFormat {
QString number(double value);
QString point(QPointF point);
QString rect(const QRectF& rect);
} // namespace OverlayLogFormat
