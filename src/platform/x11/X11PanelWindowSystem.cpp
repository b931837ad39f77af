#include "platform/x11/X11PanelWindowSystem.h"

#include "platform/x11/X11CompositorWatch.h"
#include "platform/x11/X11WindowHints.h"
#include "platform/x11/X11WindowShape.h"
#include "platform/x11/XcbHandles.h"

#include <QEvent>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <vector>

X11PanelWindowSystem::X11PanelWindowSystem(QObject* parent)
    : QObject(parent) {}

X11PanelWindowSystem::~X11PanelWindowSystem() = default;

bool X11PanelWindowSystem::isCompositingActive() const {
    if (m_compositorWatch)
        return m_compositorWatch->isCompositingActive();
    return X11WindowShape::isCompositingActive(X11WindowHints::qtConnection());
}

void X11PanelWindowSystem::watchCompositing(QObject* context, std::function<void()> changed) {
    if (!X11WindowHints::qtConnection())
        return;
    if (!m_compositorWatch)
        m_compositorWatch = std::make_unique<X11CompositorWatch>();
    connect(m_compositorWatch.get(), &X11CompositorWatch::compositingChanged, context,
            [changed = std::move(changed)](bool) { changed(); });
}

void X11PanelWindowSystem::setVisibleRegion(QWindow& window, const std::optional<QRegion>& region) {
    if (window.handle())
        X11WindowShape::setRegion(X11WindowHints::qtConnection(), xcb_window_t(window.winId()),
                                  X11WindowShape::Kind::bounding, window.devicePixelRatio(), region);
}

void X11PanelWindowSystem::setInputRegion(QWindow& window, const std::optional<QRegion>& region) {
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
        if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return;
        const XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(xcb, xcb_get_geometry(xcb, id), nullptr));
        if (!geometry)
            return;
        frame = m_frames.insert(id, {tree->parent, geometry->x, geometry->y});
    }
    const qreal ratio = window.devicePixelRatio();
    std::optional<QRegion> frameRegion = region;
    if (frameRegion)
        frameRegion->translate(int(frame->x / ratio), int(frame->y / ratio));
    X11WindowShape::setRegion(xcb, frame->window, X11WindowShape::Kind::input, ratio, frameRegion);
}

void X11PanelWindowSystem::configurePanelWindow(QWindow& window) {
    window.removeEventFilter(this);
    window.installEventFilter(this);
    apply(window);
}

bool X11PanelWindowSystem::eventFilter(QObject* watched, QEvent* event) {
    // The show event comes before the window is mapped: the properties are read at the map.
    if (event->type() == QEvent::Show) {
        if (auto* window = qobject_cast<QWindow*>(watched)) {
            apply(*window);
            // Mapped again: the window manager gives it a new frame.
            m_frames.remove(quint32(window->winId()));
        }
    }
    return QObject::eventFilter(watched, event);
}

void X11PanelWindowSystem::apply(QWindow& window) const {
    xcb_connection_t* const xcb = X11WindowHints::qtConnection();
    if (!xcb || !window.handle())
        return;
    const xcb_window_t id = xcb_window_t(window.winId());
    const xcb_atom_t netWmState = X11WindowHints::atom(xcb, "_NET_WM_STATE");
    std::vector<xcb_atom_t> states = X11WindowHints::atoms(xcb, id, netWmState);
    for (const char* name :
         {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_STICKY"}) {
        const xcb_atom_t state = X11WindowHints::atom(xcb, name);
        if (std::find(states.begin(), states.end(), state) == states.end())
            states.push_back(state);
    }
    X11WindowHints::setAtoms(xcb, id, netWmState, states);
    X11WindowHints::setOnAllDesktops(xcb, id);
    xcb_flush(xcb);
}
