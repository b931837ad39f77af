#pragma once

#include <QColor>
#include <QString>

// Colours built from hexadecimal strings, and the two brand colours built with them.
namespace BrandColors {

// Never fails: the leading hexadecimal number of the trimmed string without "#" gives 0xRRGGBB (higher
// bits ignored); no digits give black. Always opaque sRGB.
QColor colorFromHex(const QString& hex);

// The accent yellow: the companion cursor, the overlay bubbles and their chips, the panels' accents.
const QColor& brandYellow();
// The near-black of the bubble texts, the chips and the panels.
const QColor& brandBlack();

} // namespace BrandColors
