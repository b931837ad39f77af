/*
 * Applies shapes to Qt's windows and, for input, to the window manager's frame around them as
 * well. Frames are looked up at the first input region and kept by window id until forgetFrame()
 * drops them. Compositing is asked of the server directly until watchCompositing() has made a
 * watch, which answers from then on.
 */
#include "platform/x11/X11WindowShapes.h"

#include "platform/x11/X11CompositorWatch.h"
#include "platform/x11/X11WindowHints.h"
#include "platform/x11/X11WindowShape.h"
#include "platform/x11/XcbHandles.h"

#include <QWindow>

#include <xcb/xcb.h>

X11WindowShapes::X11WindowShapes() = default;

// Defined here because destroying the unique_ptr needs the full X11CompositorWatch type, which the
// header only declares.
X11WindowShapes::~X11WindowShapes() = default;

bool X11WindowShapes::isCompositingActive() const {
    if (m_compositorWatch)
        return m_compositorWatch->isCompositingActive();
    return X11WindowShape::isCompositingActive(X11WindowHints::qtConnection());
}

void X11WindowShapes::watchCompositing(QObject* context, std::function<void()> changed) {
    if (!X11WindowHints::qtConnection())
        return;
    // Later callers share the one watch; each call adds its own connection to it.
    if (!m_compositorWatch)
        m_compositorWatch = std::make_unique<X11CompositorWatch>();
    // The connection ends when the context is destroyed, and the callback with it. The new state
    // is not passed on.
    QObject::connect(m_compositorWatch.get(), &X11CompositorWatch::compositingChanged, context,
                     [changed = std::move(changed)](bool) { changed(); });
}

void X11WindowShapes::setVisibleRegion(QWindow& window, const std::optional<QRegion>& region) {
    // winId() would create a native window where there is none yet, hence the check for a handle.
    if (window.handle())
        X11WindowShape::setRegion(X11WindowHints::qtConnection(), xcb_window_t(window.winId()),
                                  X11WindowShape::Kind::bounding, window.devicePixelRatio(), region);
}

void X11WindowShapes::setInputRegion(QWindow& window, const std::optional<QRegion>& region) {
    xcb_connection_t* const xcb = X11WindowHints::qtConnection();
    if (!xcb || !window.handle())
        return;
    const xcb_window_t id = xcb_window_t(window.winId());
    X11WindowShape::setRegion(xcb, id, X11WindowShape::Kind::input, window.devicePixelRatio(), region);
    // A window manager that puts the window into a frame of its own (openbox does, even for a
    // frameless window) would take the clicks that the window lets through: the frame gets the same
    // input shape, moved by where the window sits in it.
    auto frame = m_frames.constFind(id);
    if (frame == m_frames.cend()) {
        const XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(xcb, xcb_query_tree(xcb, id), nullptr));
        // A parent that is the root means there is no frame. Nothing is stored then, so the next
        // call asks again.
        if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return;
        const XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(xcb, xcb_get_geometry(xcb, id), nullptr));
        if (!geometry)
            return;
        // The position is relative to the parent, which is the frame, and in native pixels.
        frame = m_frames.insert(id, {tree->parent, geometry->x, geometry->y});
    }
    const qreal ratio = window.devicePixelRatio();
    std::optional<QRegion> frameRegion = region;
    // setRegion() multiplies by the ratio again, so the offset is divided first: 30 pixels at
    // ratio 1.5 become 20, which turn back into 30. Without a region the frame's shape is cleared
    // too.
    if (frameRegion)
        frameRegion->translate(int(frame->x / ratio), int(frame->y / ratio));
    X11WindowShape::setRegion(xcb, frame->window, X11WindowShape::Kind::input, ratio, frameRegion);
}

void X11WindowShapes::forgetFrame(const QWindow& window) {
    // Must run before the next setInputRegion() once the frame has changed, or the shape would go
    // to the old frame.
    m_frames.remove(quint32(window.winId()));
}
