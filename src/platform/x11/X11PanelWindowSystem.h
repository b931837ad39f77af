#pragma once

#include "platform/PanelWindowSystem.h"
#include "platform/x11/X11WindowShapes.h"

#include <QObject>

// Panel windows on X11, over Qt's own XCB connection (the windows are Qt's): before each mapping the
// window gets _NET_WM_STATE skip-taskbar, skip-pager and sticky (next to the states Qt keeps there)
// and _NET_WM_DESKTOP for all desktops. The visible and input regions of any window of ours (the
// panel, the settings window, its pop-up lists) are X shapes; the compositor is the owner of
// _NET_WM_CM_S0. Off X11 it does nothing and reports no compositor.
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

    X11WindowShapes m_shapes;
};
