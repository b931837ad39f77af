#pragma once

#include "platform/AccessibilityReader.h"
#include "platform/AccessibilityVocabulary.h"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <optional>

// Element frames and the rectangle rules the accessibility algorithms use: rectangles that only touch
// still intersect, and an intersection can have zero width.
namespace AccessibilityFrames {

// "AXPosition" plus "AXSize", when both can be read.
inline std::optional<QRectF> elementFrame(AccessibilityReader& reader, const AccessibilityElement& element) {
    const auto position = reader.attributeValue(element, AX::position).point();
    if (!position)
        return std::nullopt;
    const auto size = reader.attributeValue(element, AX::size).size();
    if (!size)
        return std::nullopt;
    return QRectF(*position, *size);
}

// The common part of two rectangles, or nothing when they are apart.
inline std::optional<QRectF> intersection(const QRectF& a, const QRectF& b) {
    const qreal left = std::max(a.left(), b.left());
    const qreal top = std::max(a.top(), b.top());
    const qreal right = std::min(a.left() + a.width(), b.left() + b.width());
    const qreal bottom = std::min(a.top() + a.height(), b.top() + b.height());
    if (right < left || bottom < top)
        return std::nullopt;
    return QRectF(left, top, right - left, bottom - top);
}

inline bool intersects(const QRectF& a, const QRectF& b) {
    return intersection(a, b).has_value();
}

// How far apart two rectangles' edges are, summed over position and size.
inline qreal rectDistance(const QRectF& a, const QRectF& b) {
    return std::abs(a.x() - b.x()) + std::abs(a.y() - b.y()) + std::abs(a.width() - b.width()) +
           std::abs(a.height() - b.height());
}

} // namespace AccessibilityFrames
