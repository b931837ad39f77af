#pragma once

#include "platform/LoginItemService.h"

#include <QString>
#include <QStringList>

#include <optional>

// The freedesktop autostart entry: <id>.desktop in the user's autostart folder
// (XDG_CONFIG_HOME/autostart), which overrides an entry of the same name in the system's folders
// (XDG_CONFIG_DIRS). An entry counts as on unless it says Hidden=true or
// X-GNOME-Autostart-enabled=false.
class XdgAutostartLoginItem final : public LoginItemService {
public:
    XdgAutostartLoginItem(QString desktopFileId, QString applicationName, QString executablePath);

    Status status() const override;
    Result<void> registerItem() override;
    // Removes the user's entry, or, when a system entry would still start the application, replaces
    // it with one that hides that entry.
    Result<void> unregisterItem() override;

    QString userEntryPath() const;
    // The entry that registration writes; none when the executable's path cannot be written into it.
    std::optional<QString> desktopEntry() const;
    // What an entry's text says about starting the application.
    static Status statusOfEntry(const QString& text);

private:
    std::optional<QString> systemEntryPath() const;
    Result<void> writeUserEntry(const QString& text) const;

    QString m_desktopFileId;
    QString m_applicationName;
    QString m_executablePath;
};
