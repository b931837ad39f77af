#pragma once

#include "platform/PanelWindowSystem.h"

#include <QObject>

// Panel windows on X11, over Qt's own XCB connection (the windows are Qt's): before each mapping the
// window gets _NET_WM_STATE skip-taskbar, skip-pager and sticky (next to the states Qt keeps there)
// and _NET_WM_DESKTOP for all desktops. Off X11 it does nothing.
class X11PanelWindowSystem final : public QObject, public PanelWindowSystem {
    Q_OBJECT

public:
    explicit X11PanelWindowSystem(QObject* parent = nullptr);

    void configurePanelWindow(QWindow& window) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(QWindow& window) const;
};
