#include "interface/MenuBarPanelPlacement.h"

#include <algorithm>

namespace MenuBarPanelPlacement {

bool isTrayAtBottom(const QRectF& iconFrame, const std::optional<QRectF>& visibleFrame) {
    return visibleFrame && iconFrame.center().y() < visibleFrame->center().y();
}

namespace {

qreal panelLeft(qreal centreX, const std::optional<QRectF>& visibleFrame) {
    qreal x = centreX - halfPanelWidth;
    if (visibleFrame) {
        x = std::max(x, visibleFrame->left());
        // Applied last: on a screen narrower than the panel, the right edges line up.
        if (x > visibleFrame->right() - panelWidth)
            x = visibleFrame->right() - panelWidth;
    }
    return x;
}

} // namespace

QRectF panelFrame(const QRectF& iconFrame, const std::optional<QRectF>& visibleFrame, qreal height) {
    const qreal x = panelLeft(iconFrame.center().x(), visibleFrame);
    // In these coordinates QRectF::top() is the smaller y: the bottom edge on screen.
    const qreal y = isTrayAtBottom(iconFrame, visibleFrame) ? iconFrame.bottom() - trayOverlap
                                                            : iconFrame.top() - height + trayOverlap;
    return {x, y, panelWidth, height};
}

QRectF panelFrameAtPoint(QPointF clickPoint, const std::optional<QRectF>& visibleFrame, qreal height) {
    const qreal x = panelLeft(clickPoint.x(), visibleFrame);
    if (!visibleFrame)
        return {x, clickPoint.y() - height + trayOverlap, panelWidth, height};
    // Again y up: bottom() is the usable area's upper edge.
    const qreal lower = visibleFrame->top();
    const qreal upper = visibleFrame->bottom();
    qreal y = 0;
    if (!opensAbovePoint(clickPoint, visibleFrame)) {
        y = std::min(clickPoint.y(), upper) - height + trayOverlap;
        // The margin may overlap the tray, the cards stay on the screen.
        y = std::min(std::max(y, lower), upper + trayOverlap - height);
    } else {
        y = std::max(clickPoint.y(), lower) - trayOverlap;
        y = std::max(std::min(y, upper - height), lower - trayOverlap);
    }
    return {x, y, panelWidth, height};
}

bool opensAbovePoint(QPointF clickPoint, const std::optional<QRectF>& visibleFrame) {
    return visibleFrame && clickPoint.y() < visibleFrame->center().y();
}

QPointF iconScreenLocation(const QRectF& iconFrame, const std::optional<QRectF>& visibleFrame) {
    return {iconFrame.center().x(),
            isTrayAtBottom(iconFrame, visibleFrame) ? iconFrame.bottom() : iconFrame.top()};
}

QPointF iconScreenLocationAtPoint(QPointF clickPoint, const std::optional<QRectF>& visibleFrame) {
    if (!visibleFrame)
        return clickPoint;
    return {std::clamp(clickPoint.x(), visibleFrame->left(), visibleFrame->right()),
            std::clamp(clickPoint.y(), visibleFrame->top(), visibleFrame->bottom())};
}

} // namespace MenuBarPanelPlacement
