#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

// One display as the engine and the overlay see it. Frames are global points with the origin at the
// bottom left of the primary display, y up.
struct ScreenDescriptor {
    QRectF frame;
    // Stands in for the display number of a screen's device description.
    quint32 displayIdentifier = 0;
    QString name;
    qreal devicePixelRatio = 1.0;

    friend bool operator==(const ScreenDescriptor&, const ScreenDescriptor&) = default;
};

// The window system's screens and the mouse pointer.
class ScreenProvider {
public:
    virtual ~ScreenProvider() = default;

    // Every screen, the primary one first.
    virtual QList<ScreenDescriptor> screens() const = 0;
    // The mouse location in global bottom-left points.
    virtual QPointF mouseLocation() const = 0;
};

// Height of the screen whose frame origin is (0, 0); else the first screen's; with no screens, 0.
qreal primaryScreenHeight(const QList<ScreenDescriptor>& screens);
