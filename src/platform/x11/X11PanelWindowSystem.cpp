#include "platform/x11/X11PanelWindowSystem.h"

#include "platform/x11/XcbHandles.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

xcb_connection_t* connection() {
    auto* application = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return application ? application->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

X11PanelWindowSystem::X11PanelWindowSystem(QObject* parent)
    : QObject(parent) {}

void X11PanelWindowSystem::configurePanelWindow(QWindow& window) {
    window.removeEventFilter(this);
    window.installEventFilter(this);
    apply(window);
}

bool X11PanelWindowSystem::eventFilter(QObject* watched, QEvent* event) {
    // The show event comes before the window is mapped: the properties are read at the map.
    if (event->type() == QEvent::Show) {
        if (auto* window = qobject_cast<QWindow*>(watched))
            apply(*window);
    }
    return QObject::eventFilter(watched, event);
}

void X11PanelWindowSystem::apply(QWindow& window) const {
    xcb_connection_t* const xcb = connection();
    if (!xcb || !window.handle())
        return;
    const xcb_window_t id = xcb_window_t(window.winId());
    const xcb_atom_t netWmState = atom(xcb, "_NET_WM_STATE");
    std::vector<xcb_atom_t> states;
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        xcb, xcb_get_property(xcb, 0, id, netWmState, XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        states.assign(values, values + xcb_get_property_value_length(reply.get()) / 4);
    }
    for (const char* name :
         {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_STICKY"}) {
        const xcb_atom_t state = atom(xcb, name);
        if (std::find(states.begin(), states.end(), state) == states.end())
            states.push_back(state);
    }
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, id, netWmState, XCB_ATOM_ATOM, 32,
                        uint32_t(states.size()), states.data());
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, id, atom(xcb, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32,
                        1, &allDesktops);
    xcb_flush(xcb);
}
