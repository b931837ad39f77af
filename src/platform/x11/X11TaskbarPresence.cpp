#include "platform/x11/X11TaskbarPresence.h"

#include "platform/x11/X11WindowHints.h"
#include "platform/x11/XcbHandles.h"

#include <QEvent>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Adds or removes one atom of the window's _NET_WM_STATE, keeping the others.
void writeState(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t netWmState, xcb_atom_t state,
                bool present) {
    std::vector<xcb_atom_t> states = X11WindowHints::atoms(connection, window, netWmState);
    states.erase(std::remove(states.begin(), states.end(), state), states.end());
    if (present)
        states.push_back(state);
    X11WindowHints::setAtoms(connection, window, netWmState, states);
}

void requestState(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t netWmState, xcb_atom_t state,
                  bool present) {
    // _NET_WM_STATE_ADD / _NET_WM_STATE_REMOVE, then the state; source 1: a normal application.
    X11WindowHints::sendToWindowManager(connection, window, netWmState, {present ? 1u : 0u, state, 0, 1, 0});
}

} // namespace

X11TaskbarPresence::X11TaskbarPresence(bool showsInTaskbar, QObject* parent)
    : QObject(parent)
    , m_showsInTaskbar(showsInTaskbar) {}

void X11TaskbarPresence::setShowsInTaskbar(bool shows) {
    m_showsInTaskbar = shows;
    m_windows.removeAll(nullptr);
    for (const QPointer<QWindow>& window : std::as_const(m_windows))
        apply(*window);
}

void X11TaskbarPresence::addWindow(QWindow& window) {
    m_windows.removeAll(nullptr);
    if (m_windows.contains(&window))
        return;
    m_windows.append(&window);
    window.installEventFilter(this);
    apply(window);
}

bool X11TaskbarPresence::eventFilter(QObject* watched, QEvent* event) {
    // The show event comes before the window is mapped: the property is then read at the map.
    if (event->type() == QEvent::Show) {
        if (auto* window = qobject_cast<QWindow*>(watched))
            apply(*window);
    }
    return QObject::eventFilter(watched, event);
}

void X11TaskbarPresence::apply(QWindow& window) const {
    xcb_connection_t* const xcb = X11WindowHints::qtConnection();
    if (!xcb || !window.handle())
        return;
    const xcb_window_t id = xcb_window_t(window.winId());
    const xcb_atom_t netWmState = X11WindowHints::atom(xcb, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = X11WindowHints::atom(xcb, "_NET_WM_STATE_SKIP_TASKBAR");
    const bool skips = !m_showsInTaskbar;
    // Both: the property is what the window manager reads when it maps the window; the message is
    // what it acts on while it manages the window (also while minimised); it ignores the message for
    // a window it does not manage.
    writeState(xcb, id, netWmState, skipTaskbar, skips);
    requestState(xcb, id, netWmState, skipTaskbar, skips);
    xcb_flush(xcb);
}
