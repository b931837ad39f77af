#pragma once

#include <QJsonValue>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <optional>

// Between the window system's root pixels and the application's top-left points. Each screen keeps
// its root origin and is scaled by its own device-pixel ratio (QT_SCALE_FACTOR and the like); the
// top-left origin is the primary screen's top-left corner.
class RootPointMapping {
public:
    struct Screen {
        QRect rootGeometry;
        qreal ratio = 1;

        friend bool operator==(const Screen&, const Screen&) = default;
    };

    RootPointMapping() = default;
    // origin: the primary screen's top-left corner in root pixels.
    RootPointMapping(QPointF origin, QList<Screen> screens);

    QPointF origin() const { return m_origin; }
    const QList<Screen>& screens() const { return m_screens; }

    // A root rectangle in points, scaled by the screen that holds its top-left corner.
    QRectF pointsFromRoot(const QRectF& rootRect) const;
    QPointF pointsFromRoot(QPointF rootPoint) const;
    // A top-left point in root pixels, through the screen whose points hold it.
    QPointF rootFromPoints(QPointF point) const;

    // [[x, y, width, height, ratio], ...]
    QJsonValue screensToJson() const;
    static std::optional<QList<Screen>> screensFromJson(const QJsonValue& value);

    friend bool operator==(const RootPointMapping&, const RootPointMapping&) = default;

private:
    const Screen* screenAtRoot(QPointF rootPoint) const;

    QPointF m_origin;
    QList<Screen> m_screens;
};
