#pragma once

#include "platform/SystemSettingsLauncher.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The running desktop's settings application, chosen by XDG_CURRENT_DESKTOP: GNOME Settings
// (gnome-control-center) with the pane's panel, KDE System Settings (systemsettings or kcmshell) with
// the pane's module. The program is found in the absolute folders of PATH and started detached with
// fixed arguments, never through a shell. Other desktops have no such pane: that is logged.
class XdgSystemSettingsLauncher final : public SystemSettingsLauncher {
public:
    struct Command {
        // Absolute path of the program.
        QString program;
        QStringList arguments;

        friend bool operator==(const Command&, const Command&) = default;
    };

    // What the choice depends on; environmentLookup() reads the real one.
    struct Lookup {
        // The entries of XDG_CURRENT_DESKTOP.
        QStringList desktopNames;
        // The absolute path of an executable of that name, or an empty string.
        std::function<QString(const QString&)> findExecutable;
        // Whether a .desktop file of that name is installed among the applications.
        std::function<bool(const QString&)> hasApplicationEntry;
    };

    static Lookup environmentLookup();
    static std::optional<Command> commandFor(SystemSettingsPane pane, const Lookup& lookup);

    bool openPane(SystemSettingsPane pane) override;
    bool hasPane(SystemSettingsPane pane) const override;
};
