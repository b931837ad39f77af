#pragma once

#include "platform/URLSchemeRegistrar.h"

#include <optional>

// The freedesktop way: a .desktop entry with "MimeType=x-scheme-handler/<scheme>" in the user's
// applications folder (XDG_DATA_HOME/applications), made the default handler with xdg-mime.
class XdgURLSchemeRegistrar final : public URLSchemeRegistrar {
public:
    explicit XdgURLSchemeRegistrar(QString desktopFileId, QString applicationName);

    Result<void> registerScheme(const QString& scheme, const QString& executablePath) override;
    // The user's entry exists with exactly the text registration writes.
    bool isRegistered(const QString& scheme, const QString& executablePath) const override;

    // The entry's text; none when the scheme or the path cannot be written safely into it.
    std::optional<QString> desktopEntry(const QString& scheme, const QString& executablePath) const;
    // The path as one argument of an Exec line, quoted as the Desktop Entry rules require.
    static std::optional<QString> execArgument(const QString& executablePath);

private:
    QString entryPath() const;

    QString m_desktopFileId;
    QString m_applicationName;
};
