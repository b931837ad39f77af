#pragma once

#include <QObject>
#include <QRectF>

#include <optional>

// The application's icon in the desktop's status area (the system tray): a click on it is reported,
// and it tells where it is. Frames are global points (origin at the bottom left of the primary screen,
// y up).
class StatusItem : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isVisible() const = 0;
    virtual void setVisible(bool visible) = 0;
    // The icon's rectangle on screen; absent while the tray reports none.
    virtual std::optional<QRectF> iconFrame() const = 0;
    // The usable area (without panels) of the screen that holds the icon; absent when no screen does.
    virtual std::optional<QRectF> screenVisibleFrame() const = 0;
    // The usable area of the screen under a point: where the icon was clicked, for a tray that does
    // not tell the icon's rectangle.
    virtual std::optional<QRectF> screenVisibleFrameAt(QPointF point) const = 0;

Q_SIGNALS:
    void clicked();
    // The icon or its menu was used in any way: clicked with any button, the menu opened or closed,
    // an item chosen. Emitted before clicked().
    void used();
};
