#include "interface/MenuBarPanelPlacement.h"

#include <algorithm>

namespace MenuBarPanelPlacement {

bool isTrayAtBottom(const QRectF& iconFrame, const std::optional<QRectF>& visibleFrame) {
    return visibleFrame && iconFrame.center().y() < visibleFrame->center().y();
}

QRectF panelFrame(const QRectF& iconFrame, const std::optional<QRectF>& visibleFrame, qreal height) {
    qreal x = iconFrame.center().x() - halfPanelWidth;
    if (visibleFrame) {
        x = std::max(x, visibleFrame->left());
        // Applied last: on a screen narrower than the panel, the right edges line up.
        if (x > visibleFrame->right() - panelWidth)
            x = visibleFrame->right() - panelWidth;
    }
    // In these coordinates QRectF::top() is the smaller y: the bottom edge on screen.
    const qreal y = isTrayAtBottom(iconFrame, visibleFrame) ? iconFrame.bottom() - trayOverlap
                                                            : iconFrame.top() - height + trayOverlap;
    return {x, y, panelWidth, height};
}

QPointF iconScreenLocation(const QRectF& iconFrame, const std::optional<QRectF>& visibleFrame) {
    return {iconFrame.center().x(),
            isTrayAtBottom(iconFrame, visibleFrame) ? iconFrame.bottom() : iconFrame.top()};
}

} // namespace MenuBarPanelPlacement
