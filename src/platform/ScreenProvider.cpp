/*
 * Finds the primary screen's height by its frame origin; list order matters only as a fallback.
 */
#include "platform/ScreenProvider.h"

qreal primaryScreenHeight(const QList<ScreenDescriptor>& screens) {
    for (const ScreenDescriptor& screen : screens) {
        if (screen.frame.topLeft() == QPointF(0, 0))
            return screen.frame.height();
    }
    return screens.isEmpty() ? 0.0 : screens.first().frame.height();
}
