#pragma once

#include <QPointF>
#include <QRectF>

// Global points have their origin at the bottom left of the primary display, y up. Window lists and
// accessibility frames use top-left coordinates, y down.
namespace ScreenCoordinates {

// Between a bottom-left point and a top-left point (the same formula both ways).
inline QPointF flipped(QPointF point, qreal primaryHeight) {
    return {point.x(), primaryHeight - point.y()};
}

// A bottom-left rectangle in top-left coordinates, or the reverse.
inline QRectF flipped(const QRectF& rect, qreal primaryHeight) {
    return {rect.x(), primaryHeight - rect.y() - rect.height(), rect.width(), rect.height()};
}

// A global point in the local coordinates of a display's overlay (origin top left of that display).
inline QPointF screenLocal(QPointF global, const QRectF& displayFrame) {
    return {global.x() - displayFrame.x(), displayFrame.height() + displayFrame.y() - global.y()};
}

// The inverse of screenLocal.
inline QPointF globalFromScreenLocal(QPointF local, const QRectF& displayFrame) {
    return {local.x() + displayFrame.x(), displayFrame.height() + displayFrame.y() - local.y()};
}

// Contains with the minimum edges inside and the maximum edges outside.
inline bool frameContains(const QRectF& frame, QPointF point) {
    return point.x() >= frame.left() && point.x() < frame.left() + frame.width() &&
           point.y() >= frame.top() && point.y() < frame.top() + frame.height();
}

} // namespace ScreenCoordinates
