#pragma once

#include <QMargins>
#include <QRect>
#include <QString>
#include <QtGlobal>

#include <optional>

// One top-level window on screen as the window system stacks it.
struct StackedWindow {
    quint32 window = 0;
    // 0 when neither the window nor another window of its client names a process.
    qint64 processIdentifier = 0;
    // The client window (inside any frame of the window manager) in root pixels.
    QRect rootGeometry;
    QString title;
    // Client-side decoration around the drawn window (shadows, resize borders), when the toolkit says.
    std::optional<QMargins> clientSideMargins;
    // The window manager's decoration around it (title bar, borders), when it says.
    std::optional<QMargins> frameExtents;
    // Placed by its application without the window manager: menus, tooltips, combo lists.
    bool overrideRedirect = false;
};
