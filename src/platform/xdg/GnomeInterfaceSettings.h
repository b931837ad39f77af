#pragma once

#include <QString>

#include <functional>
#include <memory>

// GNOME's org.gnome.desktop.interface settings through GSettings (the GLib main loop that Qt runs
// delivers their changes). Without the schema installed it is unavailable and reads as defaults.
class GnomeInterfaceSettings {
public:
    // changed runs after any of the settings read here changes.
    explicit GnomeInterfaceSettings(std::function<void()> changed);
    ~GnomeInterfaceSettings();
    GnomeInterfaceSettings(const GnomeInterfaceSettings&) = delete;
    GnomeInterfaceSettings& operator=(const GnomeInterfaceSettings&) = delete;

    bool isAvailable() const;
    // "default", "prefer-dark" or "prefer-light"; empty where the schema has no such key (before GNOME 42).
    QString colorScheme() const;
    QString gtkTheme() const;
    bool enableAnimations() const;

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
    std::function<void()> m_changed;
};
