/*
 * Presents a QSystemTrayIcon as a StatusItem, passing on its activations and its menu's signals as
 * the item's own. Tray and screen rectangles are converted from Qt's coordinates to global ones
 * before they are returned, and a caller's point is converted to Qt's before its screen is looked
 * up. An empty tray rectangle or a point on no screen gives an absent result.
 */
#include "interface/SystemTrayStatusItem.h"

#include "platform/qt/QtDesktopGeometry.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

SystemTrayStatusItem::SystemTrayStatusItem(const QIcon& icon, QObject* parent)
    : StatusItem(parent)
    , m_trayIcon(icon) {
    connect(&m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        Q_EMIT used();
        // A quick second click arrives as a double click: it is a click all the same.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT clicked();
    });
}

void SystemTrayStatusItem::setContextMenu(QMenu* menu) {
    m_trayIcon.setContextMenu(menu);
    if (!menu)
        return;
    // These connect signal to signal, so the menu's events come out as used() without a slot
    // between; the action that triggered() carries is dropped.
    connect(menu, &QMenu::aboutToShow, this, &StatusItem::used);
    connect(menu, &QMenu::aboutToHide, this, &StatusItem::used);
    connect(menu, &QMenu::triggered, this, &StatusItem::used);
}

bool SystemTrayStatusItem::isVisible() const {
    return m_trayIcon.isVisible();
}

void SystemTrayStatusItem::setVisible(bool visible) {
    m_trayIcon.setVisible(visible);
}

std::optional<QRectF> SystemTrayStatusItem::iconFrame() const {
    const QRect geometry = m_trayIcon.geometry();
    if (!m_trayIcon.isVisible() || geometry.isEmpty())
        return std::nullopt;
    return QtDesktopGeometry::globalFromQt(QRectF(geometry));
}

std::optional<QRectF> SystemTrayStatusItem::screenVisibleFrame() const {
    const QRect geometry = m_trayIcon.geometry();
    if (geometry.isEmpty())
        return std::nullopt;
    // screenAt() expects Qt's own coordinates, so the centre is passed as the tray gave it, before
    // any conversion.
    return visibleFrameOf(QGuiApplication::screenAt(geometry.center()));
}

std::optional<QRectF> SystemTrayStatusItem::screenVisibleFrameAt(QPointF point) const {
    return visibleFrameOf(QGuiApplication::screenAt(QtDesktopGeometry::qtFromGlobal(point).toPoint()));
}

std::optional<QRectF> SystemTrayStatusItem::visibleFrameOf(const QScreen* screen) {
    if (!screen)
        return std::nullopt;
    return QtDesktopGeometry::globalFromQt(QRectF(screen->availableGeometry()));
}
