#pragma once

#include <QRegion>
#include <Qt>

#include <functional>
#include <optional>

class QWindow;

// What the overlay needs of the window system for its windows: outside the window manager (whose
// frames would swallow clicks), transparent for input, above every other window on every workspace,
// never focused, never in a taskbar or pager; and, where no compositor blends translucent windows,
// a shape that lets only what the overlay draws show.
class OverlayWindowSystem {
public:
    virtual ~OverlayWindowSystem() = default;

    // The flags a top-level overlay widget is created with.
    virtual Qt::WindowFlags overlayWindowFlags() const = 0;
    // Once the native window exists, before it is shown.
    virtual void configureOverlayWindow(QWindow& window) = 0;
    // After showing: above every other window without taking focus.
    virtual void raiseOverlayWindow(QWindow& window) = 0;
    // True when a compositor blends translucent windows with what lies below.
    virtual bool isCompositingActive() const = 0;
    // Only this region (window coordinates, device-independent) is drawn and visible; std::nullopt
    // shows the whole window again. Used only without a compositor.
    virtual void setVisibleRegion(QWindow& window, const std::optional<QRegion>& region) = 0;
    // Where the window may show anything at the moment asked (window coordinates, device-independent),
    // asked by a screen capture that leaves the window out: only there is what lies beneath painted
    // afresh, and elsewhere the screen is read as it stands. Without one the whole window counts.
    virtual void setDrawnRegionSource(QWindow& window, std::function<QRegion()> source) = 0;
};
