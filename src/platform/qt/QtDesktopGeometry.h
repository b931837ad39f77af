#pragma once

#include "shared/RootPointMapping.h"

#include <QPointF>
#include <QRect>
#include <QRectF>

class QScreen;

// Conversions between Qt's global coordinates (the X root window: origin at the top left of the
// virtual desktop, y down) and the system's two coordinate spaces:
//  - global points: origin at the bottom left of the primary screen, y up;
//  - top-left points: origin at the top left of the primary screen, y down (window lists and
//    accessibility frames).
namespace QtDesktopGeometry {

QRectF primaryGeometry();

QPointF globalFromQt(QPointF qtPoint);
QPointF qtFromGlobal(QPointF globalPoint);
QRectF globalFromQt(const QRectF& qtRect);
QRectF qtFromGlobal(const QRectF& globalRect);

QPointF topLeftFromQt(QPointF qtPoint);
QPointF qtFromTopLeft(QPointF topLeftPoint);
QRectF topLeftFromQt(const QRectF& qtRect);
QRectF qtFromTopLeft(const QRectF& topLeftRect);

// A screen's rectangle in X root pixels: Qt keeps each screen's origin and scales only its size.
QRect nativeGeometry(const QScreen* screen);
// A rectangle in X root pixels in Qt's coordinates, scaled by the screen that holds its top-left corner.
QRectF qtFromNative(const QRect& nativeRect);

// Every screen's root pixels and scale, with the primary screen's top-left corner as origin.
RootPointMapping rootPointMapping();

// A stable 32-bit identifier of a screen (stands in for a display number).
quint32 displayIdentifier(const QScreen* screen);

} // namespace QtDesktopGeometry
