#pragma once

#include "engine/StackedWindow.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

// Pairs an application's accessibility windows with the windows the window system stacks, so that
// they can be read topmost first and placed on screen when the toolkit reports window-relative
// extents (GTK 4).
namespace AccessibilityWindowMatching {

// Extents and titles may differ from the window system's by rounding.
inline constexpr qreal frameTolerance = 8;

struct AccessibleWindow {
    QString title;
    // In root pixels, or relative to the window itself when windowRelative.
    QRectF frame;
    bool windowRelative = false;
};

// The scales tried for toolkits that scale themselves.
inline constexpr qreal candidateScales[] = {1, 2, 1.5, 3, 1.25, 1.75, 2.5};

struct Match {
    // Index in the stack, or -1 when no window matches.
    int stackIndex = -1;
    // Root pixels per unit of the toolkit's extents.
    qreal scale = 1;
    qreal cost = 0;

    friend bool operator==(const Match& a, const Match& b) {
        return a.stackIndex == b.stackIndex && a.scale == b.scale;
    }
};

// For each accessible window, its window in stackTopmostFirst and the scale of its extents. Only
// windows of the process count; each stacked window is taken once, best fit first. A window-relative one
// matches by size (client-side margins allowed for) and title; the others by position and size, of the client
// window, of what the toolkit draws inside it, or of the window manager's frame around it.
QList<Match> match(qint64 processIdentifier, const QList<AccessibleWindow>& windows,
                   const QList<StackedWindow>& stackTopmostFirst);

// Where a window-relative window's (0, 0) lies in root pixels: inside the client-side margins, which
// are taken as even all round when the toolkit does not publish them. drawnSize is in root pixels.
QPointF windowOrigin(const StackedWindow& stacked, const QSizeF& drawnSize);

} // namespace AccessibilityWindowMatching
