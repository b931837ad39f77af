#pragma once

#include "platform/WindowShapeSystem.h"

#include <Qt>

#include <functional>

class QWindow;

// What the overlay needs of the window system for its windows: outside the window manager (whose
// frames would swallow clicks), transparent for input, above every other window on every workspace,
// never focused, never in a taskbar or pager; and, where no compositor blends translucent windows,
// a shape that lets only what the overlay draws show (the shapes of every translucent window of ours).
class OverlayWindowSystem : public WindowShapeSystem {
public:
    // The flags a top-level overlay widget is created with.
    virtual Qt::WindowFlags overlayWindowFlags() const = 0;
    // Once the native window exists, before it is shown.
    virtual void configureOverlayWindow(QWindow& window) = 0;
    // After showing: above every other window without taking focus, and kept there while it shows,
    // whatever maps or is raised later (menus, tooltips, notifications, other always-on-top windows).
    virtual void raiseOverlayWindow(QWindow& window) = 0;
    // Where the window may show anything at the moment asked (window coordinates, device-independent),
    // asked by a screen capture that leaves the window out: only there is what lies beneath painted
    // afresh, and elsewhere the screen is read as it stands. Without one the whole window counts.
    virtual void setDrawnRegionSource(QWindow& window, std::function<QRegion()> source) = 0;
};
