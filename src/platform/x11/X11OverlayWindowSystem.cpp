#include "platform/x11/X11OverlayWindowSystem.h"

#include "platform/x11/X11WindowHints.h"
#include "platform/x11/XcbHandles.h"

#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cmath>
#include <vector>

namespace {

bool hasShapeExtension(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shape_id);
    return extension && extension->present;
}

} // namespace

Qt::WindowFlags X11OverlayWindowSystem::overlayWindowFlags() const {
    return Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint |
           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;
}

void X11OverlayWindowSystem::configureOverlayWindow(QWindow& window) {
    xcb_connection_t* const xcb = X11WindowHints::qtConnection();
    if (!xcb)
        return;
    const xcb_window_t id = xcb_window_t(window.winId());

    const uint32_t overrideRedirect = 1;
    xcb_change_window_attributes(xcb, id, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);

    const xcb_atom_t states[] = {X11WindowHints::atom(xcb, "_NET_WM_STATE_ABOVE"),
                                 X11WindowHints::atom(xcb, "_NET_WM_STATE_STICKY"),
                                 X11WindowHints::atom(xcb, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 X11WindowHints::atom(xcb, "_NET_WM_STATE_SKIP_PAGER")};
    X11WindowHints::setAtoms(xcb, id, X11WindowHints::atom(xcb, "_NET_WM_STATE"), states);
    X11WindowHints::setOnAllDesktops(xcb, id);

    // Clicks, scrolls and hovers go to whatever lies below.
    if (hasShapeExtension(xcb))
        xcb_shape_rectangles(xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                             0, nullptr);
    xcb_flush(xcb);
}

void X11OverlayWindowSystem::raiseOverlayWindow(QWindow& window) {
    xcb_connection_t* const xcb = X11WindowHints::qtConnection();
    if (!xcb)
        return;
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(xcb, xcb_window_t(window.winId()), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(xcb);
}

bool X11OverlayWindowSystem::isCompositingActive() const {
    xcb_connection_t* const xcb = X11WindowHints::qtConnection();
    if (!xcb)
        return false;
    const xcb_get_selection_owner_cookie_t cookie =
        xcb_get_selection_owner(xcb, X11WindowHints::atom(xcb, "_NET_WM_CM_S0"));
    const XcbReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(xcb, cookie, nullptr));
    return reply && reply->owner != XCB_NONE;
}

void X11OverlayWindowSystem::setVisibleRegion(QWindow& window, const std::optional<QRegion>& region) {
    xcb_connection_t* const xcb = X11WindowHints::qtConnection();
    if (!xcb || !hasShapeExtension(xcb))
        return;
    const xcb_window_t id = xcb_window_t(window.winId());
    if (!region) {
        xcb_shape_mask(xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0, XCB_NONE);
        xcb_flush(xcb);
        return;
    }
    const qreal ratio = window.devicePixelRatio();
    std::vector<xcb_rectangle_t> rectangles;
    for (const QRect& rect : *region) {
        const int left = int(std::floor(rect.left() * ratio));
        const int top = int(std::floor(rect.top() * ratio));
        const int right = int(std::ceil((rect.left() + rect.width()) * ratio));
        const int bottom = int(std::ceil((rect.top() + rect.height()) * ratio));
        rectangles.push_back({int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(bottom - top)});
    }
    xcb_shape_rectangles(xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                         uint32_t(rectangles.size()), rectangles.data());
    xcb_flush(xcb);
}
