#pragma once

#include "platform/PanelWindowSystem.h"

#include <QHash>
#include <QObject>

#include <memory>

class X11CompositorWatch;

// Panel windows on X11, over Qt's own XCB connection (the windows are Qt's): before each mapping the
// window gets _NET_WM_STATE skip-taskbar, skip-pager and sticky (next to the states Qt keeps there)
// and _NET_WM_DESKTOP for all desktops; its visible and input regions are X shapes; the compositor is
// the owner of _NET_WM_CM_S0. Off X11 it does nothing and reports no compositor.
class X11PanelWindowSystem final : public QObject, public PanelWindowSystem {
    Q_OBJECT

public:
    explicit X11PanelWindowSystem(QObject* parent = nullptr);
    ~X11PanelWindowSystem() override;

    void configurePanelWindow(QWindow& window) override;
    bool isCompositingActive() const override;
    void watchCompositing(QObject* context, std::function<void()> changed) override;
    void setVisibleRegion(QWindow& window, const std::optional<QRegion>& region) override;
    void setInputRegion(QWindow& window, const std::optional<QRegion>& region) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(QWindow& window) const;

    // The window manager's frame around a window and where the window sits in it.
    struct Frame {
        quint32 window = 0;
        int x = 0;
        int y = 0;
    };
    // Found once, not at every change of the input region (which follows every frame of an animation):
    // asking the X server waits for it. Looked for again when the window is mapped again.
    QHash<quint32, Frame> m_frames;

    // Made by the first watchCompositing.
    std::unique_ptr<X11CompositorWatch> m_compositorWatch;
};
