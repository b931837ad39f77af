#pragma once

#include <QRectF>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <memory>

// Tells from the window manager's view whether a process's top-level window at a given place is
// minimized (iconic or hidden). Some toolkits (Qt among them) leave a minimized window's
// accessibility state unchanged. Without an X display every answer is false.
class X11MinimizedWindows {
public:
    X11MinimizedWindows();

    bool isMinimized(qint64 processIdentifier, const QRectF& rootFrame);

private:
    struct ConnectionDeleter {
        void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
    };

    xcb_atom_t atom(const char* name);

    std::unique_ptr<xcb_connection_t, ConnectionDeleter> m_connection;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_clientList = XCB_NONE;
    xcb_atom_t m_wmPid = XCB_NONE;
    xcb_atom_t m_wmState = XCB_NONE;
    xcb_atom_t m_netWmState = XCB_NONE;
    xcb_atom_t m_hidden = XCB_NONE;
};
