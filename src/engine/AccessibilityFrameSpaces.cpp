/*
 * Plain geometry for fitting reported extents to the place where a surface or holder really is.
 * The functions share no state. Where an optional is returned, nullopt means that no correction
 * applies.
 */
#include "engine/AccessibilityFrameSpaces.h"

#include "engine/AccessibilityFrames.h"

#include <cmath>

namespace AccessibilityFrameSpaces {

namespace {

using AccessibilityFrames::rectDistance;

bool sameSize(const QSizeF& a, const QSizeF& b) {
    return std::abs(a.width() - b.width()) <= placeTolerance &&
           std::abs(a.height() - b.height()) <= placeTolerance;
}

} // namespace

// Tries the extents unscaled and scaled, and answers 1 only when the unscaled ones lie strictly
// nearer the holder. A tie keeps the inherited scale.
std::optional<qreal> webAreaScale(const QRectF& extents, qreal inheritedScale,
                                  const QRectF& holderRootFrame) {
    if (inheritedScale == 1 || extents.isEmpty() || holderRootFrame.isEmpty())
        return std::nullopt;
    const QRectF scaled(extents.topLeft() * inheritedScale, extents.size() * inheritedScale);
    if (rectDistance(extents, holderRootFrame) < rectDistance(scaled, holderRootFrame))
        return 1.0;
    return std::nullopt;
}

// Equal size within the tolerance is the sign that both frames describe the same area. A root at
// (0, 0) with its holder at (300, 120) gives a move of (300, 120).
std::optional<QPointF> reanchoring(const QRectF& rootFrame, const QRectF& holderRootFrame) {
    if (rootFrame.width() <= 1 || rootFrame.height() <= 1 ||
        !sameSize(rootFrame.size(), holderRootFrame.size()))
        return std::nullopt;
    const QPointF move = holderRootFrame.topLeft() - rootFrame.topLeft();
    if (std::abs(move.x()) <= placeTolerance && std::abs(move.y()) <= placeTolerance)
        return std::nullopt;
    return move;
}

bool fillsSurface(const QSizeF& extentsSize, qreal scale, const QSize& surfaceSize) {
    return !extentsSize.isEmpty() && !surfaceSize.isEmpty() &&
           sameSize(extentsSize * scale, QSizeF(surfaceSize));
}

// Where the extents' own (0, 0) falls: a surface at (500, 300), extents starting at (10, 20) and
// scale 2 give (480, 260).
QPointF surfaceOrigin(QPoint surfaceTopLeft, QPointF extentsTopLeft, qreal scale) {
    return QPointF(surfaceTopLeft) - extentsTopLeft * scale;
}

} // namespace AccessibilityFrameSpaces
