#pragma once

#include <xcb/xcb.h>

class X11Connection;

// Tells whether a window on the screen belongs to this process: it, or a window it lies in, carries
// our _NET_WM_PID, or (for a window manager's frame) the client window the frame holds does.
class X11OwnWindows {
public:
    explicit X11OwnWindows(X11Connection& connection);

    bool contains(xcb_window_t window);

private:
    // The client window inside a top-level window: the first window below it that has WM_STATE, or
    // the top-level window itself.
    xcb_window_t clientWindow(xcb_window_t topLevel);
    bool hasOwnProcess(xcb_window_t window);

    X11Connection& m_connection;
    uint32_t m_processIdentifier;
};
