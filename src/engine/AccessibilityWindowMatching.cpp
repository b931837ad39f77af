#include "engine/AccessibilityWindowMatching.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace AccessibilityWindowMatching {

namespace {

qreal rectDistance(const QRectF& a, const QRectF& b) {
    return std::abs(a.x() - b.x()) + std::abs(a.y() - b.y()) + std::abs(a.width() - b.width()) +
           std::abs(a.height() - b.height());
}

bool titlesAgree(const QString& a, const QString& b) {
    return a.isEmpty() || b.isEmpty() || a == b;
}

std::optional<qreal> cost(const AccessibleWindow& window, const StackedWindow& stacked) {
    const QRectF geometry(stacked.rootGeometry);
    if (window.windowRelative) {
        if (!titlesAgree(window.title, stacked.title))
            return std::nullopt;
        qreal sizeCost;
        if (stacked.clientSideMargins) {
            const QRectF drawn = geometry.marginsRemoved(QMarginsF(*stacked.clientSideMargins));
            sizeCost = std::abs(drawn.width() - window.frame.width()) +
                       std::abs(drawn.height() - window.frame.height());
        } else {
            const qreal extraWidth = geometry.width() - window.frame.width();
            const qreal extraHeight = geometry.height() - window.frame.height();
            if (extraWidth < -frameTolerance || extraHeight < -frameTolerance)
                return std::nullopt;
            sizeCost = std::abs(extraWidth - extraHeight);
        }
        if (sizeCost > frameTolerance)
            return std::nullopt;
        return sizeCost;
    }
    // Toolkits report the client window, the part they draw, or the window manager's whole frame.
    qreal distance = rectDistance(window.frame, geometry);
    if (stacked.clientSideMargins) {
        const QRectF drawn = geometry.marginsRemoved(QMarginsF(*stacked.clientSideMargins));
        distance = std::min(distance, rectDistance(window.frame, drawn));
    }
    if (stacked.frameExtents) {
        const QRectF framed = geometry.marginsAdded(QMarginsF(*stacked.frameExtents));
        distance = std::min(distance, rectDistance(window.frame, framed));
    }
    if (distance > frameTolerance)
        return std::nullopt;
    // A title that disagrees only breaks ties.
    return distance + (titlesAgree(window.title, stacked.title) ? 0 : frameTolerance / 2);
}

} // namespace

QList<int> match(qint64 processIdentifier, const QList<AccessibleWindow>& windows,
                 const QList<StackedWindow>& stackTopmostFirst) {
    struct Pair {
        qreal cost;
        int window;
        int stacked;
    };
    QList<Pair> pairs;
    for (int w = 0; w < windows.size(); ++w) {
        if (windows[w].frame.isEmpty())
            continue;
        for (int s = 0; s < stackTopmostFirst.size(); ++s) {
            if (stackTopmostFirst[s].processIdentifier != processIdentifier)
                continue;
            if (const auto c = cost(windows[w], stackTopmostFirst[s]))
                pairs.append({*c, w, s});
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& a, const Pair& b) { return a.cost < b.cost; });

    QList<int> result(windows.size(), -1);
    QList<bool> taken(stackTopmostFirst.size(), false);
    for (const Pair& pair : pairs) {
        if (result[pair.window] >= 0 || taken[pair.stacked])
            continue;
        result[pair.window] = pair.stacked;
        taken[pair.stacked] = true;
    }
    return result;
}

QPointF windowOrigin(const StackedWindow& stacked, const QSizeF& accessibleSize) {
    const QPointF topLeft = stacked.rootGeometry.topLeft();
    if (stacked.clientSideMargins)
        return topLeft + QPointF(stacked.clientSideMargins->left(), stacked.clientSideMargins->top());
    return topLeft +
           QPointF(std::max<qreal>(0, (stacked.rootGeometry.width() - accessibleSize.width()) / 2),
                   std::max<qreal>(0, (stacked.rootGeometry.height() - accessibleSize.height()) / 2));
}

} // namespace AccessibilityWindowMatching
