#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <optional>

// Where a toolkit reports part of a window in other units or from another origin than the element
// that holds it: the corrections that put that part where it is drawn. Frames are in root pixels.
namespace AccessibilityFrameSpaces {

// Rounding between a holder and what it holds.
inline constexpr qreal placeTolerance = 1.5;

// Chromium reports its window and controls in device-independent units and its pages in root pixels.
// The scale of a web area whose extents sit on its holder in root pixels rather than at the scale it
// inherited: 1; nothing when the inherited scale fits as well or better.
std::optional<qreal> webAreaScale(const QRectF& extents, qreal inheritedScale, const QRectF& holderRootFrame);

// A child reported at its holder's size but elsewhere (LibreOffice places its own widgets as if the
// native menu bar above them were not there, and its native widgets inside them where they are): the
// move that puts it back on its holder.
std::optional<QPointF> reanchoring(const QRectF& rootFrame, const QRectF& holderRootFrame);

// GTK 4 reports a popover at its parent's place, and what it holds relative to that place: whether an
// element is of a popup surface's size, and the origin that puts its extents on that surface.
bool fillsSurface(const QSizeF& extentsSize, qreal scale, const QSize& surfaceSize);
QPointF surfaceOrigin(QPoint surfaceTopLeft, QPointF extentsTopLeft, qreal scale);

} // namespace AccessibilityFrameSpaces
