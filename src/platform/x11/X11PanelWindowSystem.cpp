/*
 * Keeps panel windows off the taskbar and pager and on all desktops, by writing their
 * window-manager properties through Qt's XCB connection. Configuring a window installs this object
 * as its event filter and applies the properties at once if the native window exists; each later
 * show event applies them again. Shapes and compositing are left to the shapes member.
 */
#include "platform/x11/X11PanelWindowSystem.h"

#include "platform/x11/X11WindowHints.h"

#include <QEvent>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <vector>

X11PanelWindowSystem::X11PanelWindowSystem(QObject* parent)
    : QObject(parent) {}

X11PanelWindowSystem::~X11PanelWindowSystem() = default;

bool X11PanelWindowSystem::isCompositingActive() const {
    return m_shapes.isCompositingActive();
}

void X11PanelWindowSystem::watchCompositing(QObject* context, std::function<void()> changed) {
    m_shapes.watchCompositing(context, std::move(changed));
}

void X11PanelWindowSystem::setVisibleRegion(QWindow& window, const std::optional<QRegion>& region) {
    m_shapes.setVisibleRegion(window, region);
}

void X11PanelWindowSystem::setInputRegion(QWindow& window, const std::optional<QRegion>& region) {
    m_shapes.setInputRegion(window, region);
}

void X11PanelWindowSystem::configurePanelWindow(QWindow& window) {
    // Removed first, so configuring the same window twice still leaves a single filter.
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
            m_shapes.forgetFrame(*window);
        }
    }
    // The event is only observed here and goes on to the window.
    return QObject::eventFilter(watched, event);
}

void X11PanelWindowSystem::apply(QWindow& window) const {
    xcb_connection_t* const xcb = X11WindowHints::qtConnection();
    // Without a platform window winId() would create one, so the work is left to the show event.
    if (!xcb || !window.handle())
        return;
    const xcb_window_t id = xcb_window_t(window.winId());
    const xcb_atom_t netWmState = X11WindowHints::atom(xcb, "_NET_WM_STATE");
    // The present states are read and only missing ones added, so those Qt set survive the write
    // and repeated calls add no duplicates.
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
