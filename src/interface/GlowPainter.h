#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QSizeF>

class GlowCache;
class QPainter;

// A soft halo behind a shape: the shape's silhouette blurred (a Gaussian of standard deviation
// radius / 2) and tinted, drawn at the resolution the painter maps to. Radii are taken in quarter
// units (rounded down) and resolutions in steps of about 1.5 %, so that an animated shape is not blurred
// again for every frame.
namespace GlowPainter {

// With a cache, a glow painted before for the same shape, colour, radius and scale is drawn again
// without blurring; the painter's rotation and translation never matter.
void paint(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius,
           GlowCache* cache = nullptr);

// The glow of a rounded rectangle with its top left at (0, 0), the same as paint() gives for its path,
// made faster for a wide one (a speech bubble whose width grows as its text is typed).
void paintRoundedRect(QPainter& painter, QSizeF size, qreal cornerRadius, const QColor& color, qreal radius,
                      GlowCache* cache = nullptr);

// Blurs an 8-bit alpha image in place with three box passes each way (a close Gaussian).
void blurAlpha(QImage& alpha, qreal sigma);

// How far the glow reaches beyond the shape.
qreal reach(qreal radius);

} // namespace GlowPainter
