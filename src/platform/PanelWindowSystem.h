#pragma once

#include "platform/WindowShapeSystem.h"

class QWindow;

// What a floating panel needs of the window system beyond a frameless, always-on-top tool window:
// it stays out of the taskbar and the pager and appears on whichever workspace is current, and its
// shapes are those of every translucent window of ours.
class PanelWindowSystem : public WindowShapeSystem {
public:
    // Applies now and every time the window is shown again (window managers forget a withdrawn
    // window's state).
    virtual void configurePanelWindow(QWindow& window) = 0;
};
