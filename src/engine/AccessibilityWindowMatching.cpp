/*
 * Finds which stacked window each accessible window is, and at what scale its extents are
 * reported. costAtScale rates one pair at one scale, bestFit keeps the cheapest scale for that
 * pair, and match sorts the pairs and hands out windows from the cheapest up. Costs are in the
 * toolkit's units, so that fits at different scales compare evenly. windowOrigin then serves
 * windows whose extents carry no place on screen.
 */
#include "engine/AccessibilityWindowMatching.h"

#include "engine/AccessibilityFrames.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace AccessibilityWindowMatching {

namespace {

using AccessibilityFrames::rectDistance;

// A missing title is no evidence against a pair, so it agrees with any other.
bool titlesAgree(const QString& a, const QString& b) {
    return a.isEmpty() || b.isEmpty() || a == b;
}

// The toolkit's extents in root pixels at a scale, at the window's own place when window-relative.
std::optional<qreal> costAtScale(const AccessibleWindow& window, const StackedWindow& stacked, qreal scale) {
    const QRectF geometry(stacked.rootGeometry);
    // The toolkit's rounding is magnified along with its units: 8 units allow 16 root pixels at
    // scale 2.
    const qreal tolerance = frameTolerance * scale;
    const QSizeF size = window.frame.size() * scale;
    // A window-relative frame says nothing about place, so only the size can be compared.
    if (window.windowRelative) {
        qreal sizeCost;
        if (stacked.clientSideMargins) {
            const QRectF drawn = geometry.marginsRemoved(QMarginsF(*stacked.clientSideMargins));
            sizeCost = std::abs(drawn.width() - size.width()) + std::abs(drawn.height() - size.height());
        } else {
            // With unknown margins, the window may be larger than what is drawn, but by the same
            // amount both ways. For a stacked window of 1000 by 800, a drawn 948 by 748 leaves 52
            // and 52 and costs 0; 948 by 800 leaves 52 and 0 and is refused.
            const qreal extraWidth = geometry.width() - size.width();
            const qreal extraHeight = geometry.height() - size.height();
            if (extraWidth < -tolerance || extraHeight < -tolerance)
                return std::nullopt;
            sizeCost = std::abs(extraWidth - extraHeight);
        }
        if (sizeCost > tolerance)
            return std::nullopt;
        // Back to the toolkit's units: 6 root pixels off at scale 2 cost 3.
        return sizeCost / scale;
    }
    // Toolkits report the client window, the part they draw, or the window manager's whole frame.
    const QRectF frame(window.frame.topLeft() * scale, size);
    qreal distance = rectDistance(frame, geometry);
    if (stacked.clientSideMargins) {
        const QRectF drawn = geometry.marginsRemoved(QMarginsF(*stacked.clientSideMargins));
        distance = std::min(distance, rectDistance(frame, drawn));
    }
    if (stacked.frameExtents) {
        const QRectF framed = geometry.marginsAdded(QMarginsF(*stacked.frameExtents));
        distance = std::min(distance, rectDistance(frame, framed));
    }
    if (distance > tolerance)
        return std::nullopt;
    return distance / scale;
}

// Toolkits that scale themselves (QT_SCALE_FACTOR, GDK_SCALE) report their own units, not root
// pixels: the scale is the one at which the window fits, unscaled first.
std::optional<Match> bestFit(const AccessibleWindow& window, const StackedWindow& stacked) {
    // Without a position, size alone would pair any two windows of equal size, so here a differing
    // title rules the pair out.
    if (window.windowRelative && !titlesAgree(window.title, stacked.title))
        return std::nullopt;
    std::optional<Match> best;
    qreal bestCost = 0;
    for (const qreal scale : candidateScales) {
        const auto fit = costAtScale(window, stacked, scale);
        // The strict comparison leaves a tie with the scale tried first.
        if (fit && (!best || *fit < bestCost)) {
            best = Match{-1, scale};
            bestCost = *fit;
        }
    }
    if (!best)
        return std::nullopt;
    // A title that disagrees only breaks ties.
    best->cost = bestCost + (titlesAgree(window.title, stacked.title) ? 0 : frameTolerance / 2);
    return best;
}

} // namespace

// The result has one entry per accessible window, in the same order; those left without a partner
// keep the index -1.
QList<Match> match(qint64 processIdentifier, const QList<AccessibleWindow>& windows,
                   const QList<StackedWindow>& stackTopmostFirst) {
    struct Pair {
        qreal cost;
        int window;
        Match match;
    };
    QList<Pair> pairs;
    for (int w = 0; w < windows.size(); ++w) {
        if (windows[w].frame.isEmpty())
            continue;
        for (int s = 0; s < stackTopmostFirst.size(); ++s) {
            if (stackTopmostFirst[s].processIdentifier != processIdentifier)
                continue;
            if (auto fit = bestFit(windows[w], stackTopmostFirst[s])) {
                fit->stackIndex = s;
                pairs.append({fit->cost, w, *fit});
            }
        }
    }
    // Stability settles equal costs by the order the pairs were built in: earlier accessible
    // window first, then the topmost stacked one.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& a, const Pair& b) { return a.cost < b.cost; });

    QList<Match> result(windows.size());
    QList<bool> taken(stackTopmostFirst.size(), false);
    for (const Pair& pair : pairs) {
        // An index of 0 or more marks an accessible window as served, so each side is used at most
        // once.
        if (result[pair.window].stackIndex >= 0 || taken[pair.match.stackIndex])
            continue;
        result[pair.window] = pair.match;
        // The cost has done its work in the sort and is not handed on.
        result[pair.window].cost = 0;
        taken[pair.match.stackIndex] = true;
    }
    return result;
}

// Without published margins, a 1000 by 800 window at (100, 50) drawing 948 by 748 has 26 on each
// side, so its origin is (126, 76).
QPointF windowOrigin(const StackedWindow& stacked, const QSizeF& drawnSize) {
    const QPointF topLeft = stacked.rootGeometry.topLeft();
    if (stacked.clientSideMargins)
        return topLeft + QPointF(stacked.clientSideMargins->left(), stacked.clientSideMargins->top());
    // A drawn size slightly above the window's would give a negative margin; the lower bound keeps
    // the origin from moving outside the window.
    return topLeft + QPointF(std::max<qreal>(0, (stacked.rootGeometry.width() - drawnSize.width()) / 2),
                             std::max<qreal>(0, (stacked.rootGeometry.height() - drawnSize.height()) / 2));
}

} // namespace AccessibilityWindowMatching
