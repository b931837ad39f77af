#pragma once

#include "platform/OverlayWindowSystem.h"
#include "platform/x11/X11WindowShapes.h"

#include <QHash>
#include <QPointer>
#include <QWindow>

#include <memory>

#include <xcb/xproto.h>

class X11StackingGuard;

// The overlay's window properties on X11, over Qt's own XCB connection (the windows are Qt's):
// override-redirect, an empty input shape, _NET_WM_STATE above/sticky/skip-taskbar/skip-pager,
// _NET_WM_DESKTOP on all desktops, and an XShape bounding region when no compositor owns _NET_WM_CM_S0
// (followed as a compositor starts or stops). A shown overlay window is raised again whenever another
// window comes above it (X11StackingGuard).
// Off X11 (another Qt platform) every call does nothing and compositing reads as absent.
class X11OverlayWindowSystem final : public OverlayWindowSystem {
public:
    X11OverlayWindowSystem();
    ~X11OverlayWindowSystem() override;

    Qt::WindowFlags overlayWindowFlags() const override;
    void configureOverlayWindow(QWindow& window) override;
    void raiseOverlayWindow(QWindow& window) override;
    bool isCompositingActive() const override;
    void watchCompositing(QObject* context, std::function<void()> changed) override;
    void setVisibleRegion(QWindow& window, const std::optional<QRegion>& region) override;
    void setInputRegion(QWindow& window, const std::optional<QRegion>& region) override;
    void setDrawnRegionSource(QWindow& window, std::function<QRegion()> source) override;

    // For the screen capture: where each live overlay window with a source may show anything, in its
    // own native pixels.
    QHash<xcb_window_t, QRegion> drawnRegions() const;

private:
    struct DrawnRegionSource {
        QPointer<QWindow> window;
        std::function<QRegion()> source;
    };
    X11WindowShapes m_shapes;
    // Made with the first raise: until then no connection of its own is needed.
    std::unique_ptr<X11StackingGuard> m_stackingGuard;
    QHash<xcb_window_t, DrawnRegionSource> m_drawnRegionSources;
};
