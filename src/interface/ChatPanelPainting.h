#pragma once

#include "interface/ChatPanelColors.h"
#include "interface/RoundedShapes.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>

class QPainter;

// Shapes, type and the tinted glass background of the chat panel's pieces.
namespace ChatPanelPainting {

using RoundedShapes::capsule;
using RoundedShapes::roundedRect;

// The interface font at a size in points and a weight.
QFont font(qreal pointSize, QFont::Weight weight);

// The material that stands in for the blurred backdrop behind a card: a neutral veil of the
// appearance, light or dark. Nothing blurs what lies behind our windows, so it is nearly opaque: with
// the card's tint over it at most about 1 % of the desktop shows through, and text behind a card
// never reads as ghost text.
QColor materialColor(ChatPanelColorScheme scheme);

// Fills the shape with the material, then with the tint over it.
void paintTintedGlassBackground(QPainter& painter, const QPainterPath& shape, const QColor& tint,
                                ChatPanelColorScheme scheme);

// Strokes the shape's outline one point wide, inside its edge.
void strokeOutline(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color);

// Mixes two colours, component by component and in opacity; fraction 0 gives from, 1 gives to.
QColor mix(const QColor& from, const QColor& to, qreal fraction);

} // namespace ChatPanelPainting
