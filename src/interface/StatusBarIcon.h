#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QRectF>

class QPainter;

// The status icon: a triangle turned 35° counter-clockwise so that it points up and to the left (the
// companion cursor), drawn as vectors at whatever size and resolution the tray asks for. Trays do not
// tint icons to their background here, so it is filled yellow with a dark rim: readable on light and
// dark panels alike.
namespace StatusBarIcon {

// The triangle in an 18 × 18 design square (origin top left, y down): side 12.6, centred on (9, 9).
QPainterPath designPath();
// Draws the icon filling the largest square that fits in rect.
void paint(QPainter& painter, const QRectF& rect);
QIcon makeStatusBarIconImage();

} // namespace StatusBarIcon
