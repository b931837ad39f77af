#pragma once

#include <xcb/xcb.h>

class X11Connection;

// Tells whether a window on the screen belongs to this process: it, or a window it lies in, carries
// our _NET_WM_PID, or (for a window manager's frame) the client window the frame holds does.
class X11OwnWindows {
public:
    explicit X11OwnWindows(X11Connection& connection);

    bool contains(xcb_window_t window);
    // A menu or other popup of ours is open: it holds the pointer and keyboard grabs, so every click
    // and key goes to it, whatever window lies under the pointer or has the focus.
    static bool isMenuOpen();

private:
    // The client window inside a top-level window: the first window below it that has WM_STATE, or
    // the top-level window itself.
    xcb_window_t clientWindow(xcb_window_t topLevel);
    bool hasOwnProcess(xcb_window_t window);

    X11Connection& m_connection;
    uint32_t m_processIdentifier;
};
