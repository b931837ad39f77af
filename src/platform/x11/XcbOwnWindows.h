#pragma once

#include <xcb/xcb.h>

class XcbEventConnection;

// Tells whether a window on the screen belongs to this process: its top-level client window (found
// below the window manager's frame, or the unmanaged window itself) carries our _NET_WM_PID.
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
