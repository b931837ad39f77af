#pragma once

#include <QObject>
#include <QString>

// The process-wide notifications that cross subsystems. The application creates one hub and hands it
// to every manager that posts or observes.
class NotificationHub : public QObject {
    Q_OBJECT

public:
    static inline const QString dismissPanelName = QStringLiteral("tappetDismissPanel");
    static inline const QString openSettingsWindowName = QStringLiteral("glimmerbayOpenSettingsWindow");

    using QObject::QObject;

    void postDismissPanel() { Q_EMIT dismissPanel(); }
    void postOpenSettingsWindow() { Q_EMIT openSettingsWindow(); }

Q_SIGNALS:
    void dismissPanel();
    void openSettingsWindow();
};
