#pragma once

#include "platform/x11/X11Connection.h"

#include <QRectF>
#include <QtGlobal>

// Tells from the window manager's view whether a process's top-level window at a given place is
// minimized (iconic or hidden). Some toolkits (Qt among them) leave a minimized window's
// accessibility state unchanged. Without an X display every answer is false.
class X11MinimizedWindows {
public:
    X11MinimizedWindows();

    bool isMinimized(qint64 processIdentifier, const QRectF& rootFrame);

private:
    X11Connection m_connection;
};
