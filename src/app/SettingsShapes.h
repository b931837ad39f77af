#pragma once

#include "interface/RoundedShapes.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>

class QPainter;

// Shapes and type of the settings pieces.
namespace SettingsShapes {

using RoundedShapes::capsule;
using RoundedShapes::roundedRect;

// Fills the rounded rectangle and strokes its outline one point wide, kept inside rect so that the
// line lands on whole pixels. A transparent colour skips that part.
void fillAndOutline(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                    const QColor& outline);
void fillAndOutlineCapsule(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& outline);

// The application font at a size in points and a weight.
QFont systemFont(qreal pointSize, QFont::Weight weight = QFont::Normal);

} // namespace SettingsShapes
