#pragma once

#include <xcb/xcb.h>

class XcbEventConnection;

// Tells whether a window on the screen belongs to this process: it, or a window it lies in, carries
// our _NET_WM_PID, or (for a window manager's frame) the client window the frame holds does.
class XcbOwnWindows {
public:
    explicit XcbOwnWindows(XcbEventConnection& connection);

    bool contains(xcb_window_t window);

private:
    // The client window inside a top-level window: the first window below it that has WM_STATE, or
    // the top-level window itself.
    xcb_window_t clientWindow(xcb_window_t topLevel);
    bool hasOwnProcess(xcb_window_t window);

    XcbEventConnection& m_connection;
    uint32_t m_processIdentifier;
};
