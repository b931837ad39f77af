#pragma once

#include "engine/StackedWindow.h"
#include "platform/x11/X11Connection.h"

#include <QList>

// The viewable top-level windows, topmost first: the managed clients inside their frames and the
// override-redirect windows (popups), from the root window's stacking order. Without an X display the
// list is empty.
class X11WindowStack {
public:
    X11WindowStack();

    QList<StackedWindow> windows();

private:
    xcb_window_t clientOf(xcb_window_t topLevel, int depth);
    bool hasWmState(xcb_window_t window);

    X11Connection m_connection;
};
