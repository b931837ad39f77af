#pragma once

#include "interface/StatusItem.h"

#include <QSystemTrayIcon>

class QMenu;
class QScreen;

// The status item in the desktop's system tray. Every left click is a click on the item (the second
// of two quick ones included); the context and middle buttons are left to the tray.
class SystemTrayStatusItem final : public StatusItem {
    Q_OBJECT

public:
    SystemTrayStatusItem(const QIcon& icon, QObject* parent = nullptr);

    bool isVisible() const override;
    void setVisible(bool visible) override;
    std::optional<QRectF> iconFrame() const override;
    std::optional<QRectF> screenVisibleFrame() const override;
    std::optional<QRectF> screenVisibleFrameAt(QPointF point) const override;

    QSystemTrayIcon& trayIcon() { return m_trayIcon; }
    // The menu of the icon's context button; its use counts as the item's.
    void setContextMenu(QMenu* menu);

private:
    static std::optional<QRectF> visibleFrameOf(const QScreen* screen);

    QSystemTrayIcon m_trayIcon;
};
