#pragma once

#include <QRegion>

#include <xcb/xcb.h>

#include <optional>

// X shapes of Qt's own windows (the SHAPE extension over Qt's XCB connection): what of a window is
// drawn, and what of it takes pointer input. Regions are in device-independent window coordinates.
namespace X11WindowShape {

enum class Kind { bounding, input };

bool hasShapeExtension(xcb_connection_t* connection);

// Only the region is drawn (bounding) or takes input (input); std::nullopt gives the whole window back.
// Without the extension nothing happens.
void setRegion(xcb_connection_t* connection, xcb_window_t window, Kind kind, qreal devicePixelRatio,
               const std::optional<QRegion>& region);

// A region in device-independent window coordinates in the window's native pixels, rounded outwards.
QRegion nativeRegion(const QRegion& region, qreal devicePixelRatio);

// True while a compositing manager owns _NET_WM_CM_S0 of the first screen.
bool isCompositingActive(xcb_connection_t* connection);

} // namespace X11WindowShape
