#pragma once

#include <QHash>
#include <QObject>
#include <QRegion>

#include <functional>
#include <memory>
#include <optional>

class QWindow;
class X11CompositorWatch;

// The shapes of Qt's own windows on X11 and the compositor they depend on, shared by the window systems
// of the panel (and the settings window) and of the overlay: the compositor is the owner of
// _NET_WM_CM_S0, followed through a watch made on first need; visible and input regions are X shapes.
// Off X11 it does nothing and reports no compositor.
class X11WindowShapes {
public:
    X11WindowShapes();
    ~X11WindowShapes();

    bool isCompositingActive() const;
    void watchCompositing(QObject* context, std::function<void()> changed);
    void setVisibleRegion(QWindow& window, const std::optional<QRegion>& region);
    // Also gives a window manager's frame around the window the same input shape.
    void setInputRegion(QWindow& window, const std::optional<QRegion>& region);
    // The window is mapped again, into a new frame.
    void forgetFrame(const QWindow& window);

private:
    // The window manager's frame around a window and where the window sits in it.
    struct Frame {
        quint32 window = 0;
        int x = 0;
        int y = 0;
    };
    // Found once, not at every change of the input region (which follows every frame of an animation):
    // asking the X server waits for it.
    QHash<quint32, Frame> m_frames;

    std::unique_ptr<X11CompositorWatch> m_compositorWatch;
};
