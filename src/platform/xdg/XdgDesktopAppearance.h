#pragma once

#include "platform/DesktopAppearance.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class GnomeInterfaceSettings;
class QDBusPendingCallWatcher;
class QDBusVariant;

// The desktop's colour scheme and reduce-motion setting on Linux: the XDG desktop portal's
// org.freedesktop.appearance settings where a portal runs (read once, then followed through its
// SettingChanged signal); GNOME's org.gnome.desktop.interface through GSettings; KDE's kdeglobals in
// the user's configuration folder (watched). The first of them that states a preference wins.
class XdgDesktopAppearance final : public QObject, public DesktopAppearance {
    Q_OBJECT

public:
    explicit XdgDesktopAppearance(QObject* parent = nullptr);
    ~XdgDesktopAppearance() override;

    bool prefersDarkAppearance() const override { return m_prefersDark; }
    bool prefersReducedMotion() const override { return m_prefersReducedMotion; }
    void watchChanges(QObject* context, std::function<void()> changed) override;

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void portalSettingChanged(const QString& settingsNamespace, const QString& key,
                              const QDBusVariant& value);

private:
    void readPortal(const QString& key);
    void portalValueRead(const QString& key, QDBusPendingCallWatcher* call);
    void setPortalValue(const QString& key, std::optional<quint32> value);
    void readKdeGlobals();
    void update();

    std::optional<quint32> m_portalColorScheme;
    std::optional<quint32> m_portalReducedMotion;
    std::unique_ptr<GnomeInterfaceSettings> m_gnome;
    QString m_kdeGlobalsPath;
    QByteArray m_kdeGlobals;
    QFileSystemWatcher m_kdeGlobalsWatcher;
    bool m_prefersDark = false;
    bool m_prefersReducedMotion = false;
};
