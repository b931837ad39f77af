#pragma once

#include "platform/TaskbarPresence.h"

#include <QList>
#include <QObject>
#include <QPointer>

// Taskbar presence on X11 through the EWMH state _NET_WM_STATE_SKIP_TASKBAR, over Qt's own XCB
// connection (the windows are Qt's): the property is written before a window is mapped (again at every
// show, as the window manager drops the state of a withdrawn window) and a _NET_WM_STATE client message
// asks the window manager while it manages the window. Off X11 it only remembers the setting.
class X11TaskbarPresence final : public QObject, public TaskbarPresence {
    Q_OBJECT

public:
    explicit X11TaskbarPresence(bool showsInTaskbar = true, QObject* parent = nullptr);

    bool showsInTaskbar() const override { return m_showsInTaskbar; }
    void setShowsInTaskbar(bool shows) override;
    void addWindow(QWindow& window) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(QWindow& window) const;

    bool m_showsInTaskbar;
    QList<QPointer<QWindow>> m_windows;
};
