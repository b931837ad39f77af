/*
 * Sets or clears the drawn and the input shape of a window, and asks whether a compositor runs.
 * setRegion() takes device-independent regions and has nativeRegion() turn them into pixels before
 * they go to the server.
 */
#include "platform/x11/X11WindowShape.h"

#include "platform/x11/X11WindowHints.h"
#include "platform/x11/XcbHandles.h"

#include <xcb/shape.h>

#include <cmath>
#include <vector>

namespace X11WindowShape {

bool hasShapeExtension(xcb_connection_t* connection) {
    // xcb caches this reply and keeps owning it, so it must not be freed.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shape_id);
    return extension && extension->present;
}

void setRegion(xcb_connection_t* connection, xcb_window_t window, Kind kind, qreal devicePixelRatio,
               const std::optional<QRegion>& region) {
    if (!connection || !hasShapeExtension(connection))
        return;
    const xcb_shape_kind_t shapeKind = kind == Kind::bounding ? XCB_SHAPE_SK_BOUNDING : XCB_SHAPE_SK_INPUT;
    if (!region) {
        // A mask of none removes the shape. That differs from an empty region, which sends zero
        // rectangles below and leaves nothing drawn or nothing clickable.
        xcb_shape_mask(connection, XCB_SHAPE_SO_SET, shapeKind, window, 0, 0, XCB_NONE);
        xcb_flush(connection);
        return;
    }
    std::vector<xcb_rectangle_t> rectangles;
    for (const QRect& rect : nativeRegion(*region, devicePixelRatio))
        rectangles.push_back(
            {int16_t(rect.x()), int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height())});
    // Unsorted promises the server nothing about the order of the rectangles.
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, shapeKind, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                         uint32_t(rectangles.size()), rectangles.data());
    xcb_flush(connection);
}

QRegion nativeRegion(const QRegion& region, qreal devicePixelRatio) {
    if (devicePixelRatio == 1.0)
        return region;
    QRegion native;
    for (const QRect& rect : region) {
        // Edges are scaled, not sizes, so that no covered pixel is lost. At ratio 1.5 a rectangle
        // with left 1 and width 3 runs from floor(1.5) = 1 to ceil(6.0) = 6, so its width is 5.
        // Neighbours that overlap after rounding merge in the region.
        const int left = int(std::floor(rect.left() * devicePixelRatio));
        const int top = int(std::floor(rect.top() * devicePixelRatio));
        const int right = int(std::ceil((rect.left() + rect.width()) * devicePixelRatio));
        const int bottom = int(std::ceil((rect.top() + rect.height()) * devicePixelRatio));
        native += QRect(left, top, right - left, bottom - top);
    }
    return native;
}

bool isCompositingActive(xcb_connection_t* connection) {
    if (!connection)
        return false;
    const xcb_get_selection_owner_cookie_t cookie =
        xcb_get_selection_owner(connection, X11WindowHints::atom(connection, "_NET_WM_CM_S0"));
    const XcbReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(connection, cookie, nullptr));
    // The selection has an owner only while some client holds it, so no owner means no compositor.
    return reply && reply->owner != XCB_NONE;
}

} // namespace X11WindowShape
