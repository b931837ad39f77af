/*
 * Converts points and rectangles between root pixels and application points, and turns the screen
 * list into JSON and back. Both directions find a screen first, then scale the offset from that
 * screen's top-left corner, which itself stays unscaled. The primary origin is subtracted last on
 * the way to points and added first on the way back. Where no screen matches, the ratio counts as
 * 1.
 */
#include "shared/RootPointMapping.h"

#include <QJsonArray>

#include <cmath>

RootPointMapping::RootPointMapping(QPointF origin, QList<Screen> screens)
    : m_origin(origin)
    , m_screens(std::move(screens)) {}

const RootPointMapping::Screen* RootPointMapping::screenAtRoot(QPointF rootPoint) const {
    for (const Screen& screen : m_screens) {
        // QRectF counts its right and bottom edges as inside, so a point on the border of two
        // screens goes to the one listed first.
        if (QRectF(screen.rootGeometry).contains(rootPoint))
            return &screen;
    }
    return nullptr;
}

QPointF RootPointMapping::pointsFromRoot(QPointF rootPoint) const {
    const Screen* screen = screenAtRoot(rootPoint);
    if (!screen || screen->ratio <= 0)
        return rootPoint - m_origin;
    const QPointF screenOrigin = screen->rootGeometry.topLeft();
    // With origin (0, 0) and a screen at (1920, 0) of ratio 2, root (2120, 100) becomes 1920 + 200
    // / 2 = 2020 and 100 / 2 = 50; rootFromPoints() turns (2020, 50) back.
    return screenOrigin + (rootPoint - screenOrigin) / screen->ratio - m_origin;
}

QRectF RootPointMapping::pointsFromRoot(const QRectF& rootRect) const {
    const Screen* screen = screenAtRoot(rootRect.topLeft());
    const qreal ratio = screen && screen->ratio > 0 ? screen->ratio : 1;
    return {pointsFromRoot(rootRect.topLeft()), rootRect.size() / ratio};
}

QPointF RootPointMapping::rootFromPoints(QPointF point) const {
    const QPointF qtPoint = point + m_origin;
    for (const Screen& screen : m_screens) {
        if (screen.ratio <= 0)
            continue;
        const QPointF screenOrigin = screen.rootGeometry.topLeft();
        const QRectF inPoints(screenOrigin, QSizeF(screen.rootGeometry.size()) / screen.ratio);
        if (inPoints.contains(qtPoint))
            return screenOrigin + (qtPoint - screenOrigin) * screen.ratio;
    }
    return qtPoint;
}

QJsonValue RootPointMapping::screensToJson() const {
    QJsonArray screens;
    for (const Screen& screen : m_screens) {
        const QRect& g = screen.rootGeometry;
        screens.append(QJsonArray{g.x(), g.y(), g.width(), g.height(), screen.ratio});
    }
    return screens;
}

// One bad entry rejects the whole list, while an empty array gives an empty list.
std::optional<QList<RootPointMapping::Screen>> RootPointMapping::screensFromJson(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    QList<Screen> screens;
    for (const QJsonValue& item : value.toArray()) {
        const QJsonArray numbers = item.toArray();
        // toArray() gives an empty array for an item that is not one, so this rejects those as
        // well.
        if (numbers.size() != 5)
            return std::nullopt;
        for (const QJsonValue& number : numbers) {
            if (!number.isDouble() || !std::isfinite(number.toDouble()))
                return std::nullopt;
        }
        const qreal ratio = numbers.at(4).toDouble();
        if (ratio <= 0)
            return std::nullopt;
        screens.append({QRect(numbers.at(0).toInt(), numbers.at(1).toInt(), numbers.at(2).toInt(),
                              numbers.at(3).toInt()),
                        ratio});
    }
    return screens;
}
