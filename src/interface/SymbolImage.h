#pragma once

#include <QColor>
#include <QSizeF>
#include <QString>

class QPainter;
class QRectF;

// The interface's symbol images: our own small SVG drawings, named like the symbols the views ask for
// ("chevron.up.chevron.down", "arrow.right"), drawn as single-colour glyphs at a font size.
namespace SymbolImage {

// True when a drawing of that name exists.
bool exists(const QString& name);
// The glyph's size next to text of the given point size (the drawings are made for 16 pt).
QSizeF size(const QString& name, qreal pointSize);
// Draws the glyph filling rect (its aspect kept, centred) in one colour, at the painter's resolution.
void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);

} // namespace SymbolImage
