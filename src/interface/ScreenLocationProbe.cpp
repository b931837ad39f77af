/*
 * Converts the watched view's centre from Qt's global coordinates to the desktop's.
 */
#include "interface/ScreenLocationProbe.h"

#include "platform/qt/QtDesktopGeometry.h"

std::optional<QPointF> ScreenLocationProbe::currentScreenLocation() const {
    QWidget* view = m_probeView.data();
    // The window handle is null until a native window has been created.
    if (!view || !view->window()->windowHandle())
        return std::nullopt;
    const QPointF centre = view->mapToGlobal(QPointF(view->width() / 2.0, view->height() / 2.0));
    return QtDesktopGeometry::globalFromQt(centre);
}
