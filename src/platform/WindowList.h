#pragma once

#include <QList>
#include <QRectF>
#include <QtGlobal>

#include <optional>

// One on-screen window as a window list reports it.
struct WindowInfo {
    quint32 windowNumber = 0;
    std::optional<qint64> ownerProcessIdentifier;
    // 0 for normal and dialog windows; higher for panels, docks, menus and other floating windows.
    std::optional<int> layer;
    // In top-left points, window-manager frame included.
    std::optional<QRectF> bounds;
    double alpha = 1.0;

    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

// The on-screen windows, desktop elements left out.
class WindowList {
public:
    // Layers the list reports besides 0.
    static constexpr int floatingLayer = 3;
    static constexpr int dockLayer = 20;
    static constexpr int popUpMenuLayer = 101;

    virtual ~WindowList() = default;

    // Front to back.
    virtual QList<WindowInfo> onScreenWindows() const = 0;
};
