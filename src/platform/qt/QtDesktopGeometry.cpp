/*
 * Converts points and rectangles between coordinate spaces by way of the top-left one: the global
 * conversions shift by the primary screen's corner and flip y by its height. The primary geometry
 * is read afresh on each call, so results follow a change of screens. Native pixels are handled
 * apart, screen by screen.
 */
#include "platform/qt/QtDesktopGeometry.h"

#include <QGuiApplication>
#include <QHash>
#include <QScreen>

namespace QtDesktopGeometry {

QRectF primaryGeometry() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Without a screen the rectangle is empty, and the conversions then shift by nothing.
    return primary ? QRectF(primary->geometry()) : QRectF();
}

QPointF topLeftFromQt(QPointF qtPoint) {
    return qtPoint - primaryGeometry().topLeft();
}

QPointF qtFromTopLeft(QPointF topLeftPoint) {
    return topLeftPoint + primaryGeometry().topLeft();
}

QRectF topLeftFromQt(const QRectF& qtRect) {
    return qtRect.translated(-primaryGeometry().topLeft());
}

QRectF qtFromTopLeft(const QRectF& topLeftRect) {
    return topLeftRect.translated(primaryGeometry().topLeft());
}

QPointF globalFromQt(QPointF qtPoint) {
    const QPointF topLeft = topLeftFromQt(qtPoint);
    return {topLeft.x(), primaryGeometry().height() - topLeft.y()};
}

QPointF qtFromGlobal(QPointF globalPoint) {
    return qtFromTopLeft({globalPoint.x(), primaryGeometry().height() - globalPoint.y()});
}

QRectF globalFromQt(const QRectF& qtRect) {
    const QRectF topLeft = topLeftFromQt(qtRect);
    // The origin moves to the bottom edge: on a primary screen 1080 high, a top-left y of 100 and
    // a height of 200 give 1080 - 100 - 200 = 780.
    return {topLeft.x(), primaryGeometry().height() - topLeft.y() - topLeft.height(), topLeft.width(),
            topLeft.height()};
}

QRectF qtFromGlobal(const QRectF& globalRect) {
    const qreal height = primaryGeometry().height();
    return qtFromTopLeft(QRectF(globalRect.x(), height - globalRect.y() - globalRect.height(),
                                globalRect.width(), globalRect.height()));
}

QRect nativeGeometry(const QScreen* screen) {
    if (!screen)
        return {};
    const QRect geometry = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    return {geometry.topLeft(), QSize(qRound(geometry.width() * ratio), qRound(geometry.height() * ratio))};
}

QRectF qtFromNative(const QRect& nativeRect) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect native = nativeGeometry(screen);
        if (!native.contains(nativeRect.topLeft()))
            continue;
        const qreal ratio = screen->devicePixelRatio();
        const QPointF origin = native.topLeft();
        // With a screen at (1920, 0) and ratio 2, the native corner (2120, 100) and size 400x200
        // become (2020, 50) and 200x100.
        return {origin + (QPointF(nativeRect.topLeft()) - origin) / ratio, QSizeF(nativeRect.size()) / ratio};
    }
    // A corner on no screen has no scale to go by, so the rectangle keeps its numbers.
    return QRectF(nativeRect);
}

RootPointMapping rootPointMapping() {
    QList<RootPointMapping::Screen> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append({nativeGeometry(screen), screen->devicePixelRatio()});
    return {primaryGeometry().topLeft(), screens};
}

quint32 displayIdentifier(const QScreen* screen) {
    if (!screen)
        return 0;
    // Seeded hashing would change between runs; the name of the output is stable.
    const QByteArray name = screen->name().toUtf8();
    quint32 hash = 2166136261u;
    for (const char byte : name) {
        // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, which
        // would change the hash.
        hash ^= static_cast<quint8>(byte);
        hash *= 16777619u;
    }
    // 0 is kept for a missing screen.
    return hash == 0 ? 1 : hash;
}

} // namespace QtDesktopGeometry
