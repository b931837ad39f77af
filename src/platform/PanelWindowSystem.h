#pragma once

#include <QRegion>

#include <functional>
#include <optional>

class QObject;
class QWindow;

// What a floating panel needs of the window system beyond a frameless, always-on-top tool window:
// it stays out of the taskbar and the pager and appears on whichever workspace is current; where no
// compositor blends translucent windows, only what it draws shows; and its transparent parts let
// clicks through to what lies below.
class PanelWindowSystem {
public:
    virtual ~PanelWindowSystem() = default;

    // Applies now and every time the window is shown again (window managers forget a withdrawn
    // window's state).
    virtual void configurePanelWindow(QWindow& window) = 0;

    // True when a compositor blends translucent windows with what lies below.
    virtual bool isCompositingActive() const = 0;
    // Calls changed (on the context's thread, while the context lives) whenever a compositor starts
    // or stops.
    virtual void watchCompositing(QObject* context, std::function<void()> changed) = 0;
    // Only this region (window coordinates, device-independent) is drawn and visible; std::nullopt
    // shows the whole window again.
    virtual void setVisibleRegion(QWindow& window, const std::optional<QRegion>& region) = 0;
    // Only this region takes pointer input; std::nullopt gives it back to the whole window.
    virtual void setInputRegion(QWindow& window, const std::optional<QRegion>& region) = 0;
};
