/*
 * Describes the screens and the pointer in global coordinates, flipping both through
 * QtDesktopGeometry so that they can be compared.
 */
#include "platform/qt/QtScreenProvider.h"

#include "platform/qt/QtDesktopGeometry.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

QList<ScreenDescriptor> QtScreenProvider::screens() const {
    QList<ScreenDescriptor> result;
    const QScreen* primary = QGuiApplication::primaryScreen();
    QList<QScreen*> ordered = QGuiApplication::screens();
    // The primary screen goes first whatever order Qt lists them in; the others keep their order.
    // removeOne() guards against adding a screen that is not in the list.
    if (primary && ordered.removeOne(const_cast<QScreen*>(primary)))
        ordered.prepend(const_cast<QScreen*>(primary));
    for (const QScreen* screen : std::as_const(ordered)) {
        result.append({QtDesktopGeometry::globalFromQt(QRectF(screen->geometry())),
                       QtDesktopGeometry::displayIdentifier(screen), screen->name(),
                       screen->devicePixelRatio()});
    }
    return result;
}

QPointF QtScreenProvider::mouseLocation() const {
    return QtDesktopGeometry::globalFromQt(QPointF(QCursor::pos()));
}
