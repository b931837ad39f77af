/*
 * Starts the application at login by managing a desktop entry in the user's autostart folder.
 * Status comes from the user's entry if there is one, otherwise from the first system entry of the
 * same name, and the entry's text then decides between enabled and disabled. Registering writes a
 * full entry; unregistering deletes it or overwrites it with a hiding one, depending on whether a
 * system entry exists. No state is cached: each call looks at the disk again.
 */
#include "platform/xdg/XdgAutostartLoginItem.h"

#include "platform/linux/XdgURLSchemeRegistrar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

Error loginItemError(const QString& description) {
    return {QStringLiteral("XdgAutostartLoginItem"), -1, description};
}

// No value means the file could not be opened; an empty file gives an empty string instead.
std::optional<QString> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

bool isFalse(const QString& value) {
    return value.trimmed() == QLatin1String("false");
}

bool isTrue(const QString& value) {
    return value.trimmed() == QLatin1String("true");
}

} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString desktopFileId, QString applicationName,
                                             QString executablePath)
    : m_desktopFileId(std::move(desktopFileId))
    , m_applicationName(std::move(applicationName))
    , m_executablePath(std::move(executablePath)) {}

QString XdgAutostartLoginItem::userEntryPath() const {
    // The id is appended as it stands, so it must already carry its file suffix.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + m_desktopFileId;
}

std::optional<QString> XdgAutostartLoginItem::systemEntryPath() const {
    const QString userFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    for (const QString& folder : folders) {
        // standardLocations() lists the user's folder too, and finding the user's own entry there
        // would pass it off as a system one. cleanPath() makes "/a/autostart/.." and "/a" compare
        // equal.
        if (QDir::cleanPath(folder) == QDir::cleanPath(userFolder))
            continue;
        const QString path = folder + QStringLiteral("/autostart/") + m_desktopFileId;
        if (QFileInfo::exists(path))
            return path;
    }
    return std::nullopt;
}

// Starts from enabled, and a single disabling key in the main group settles it: a later
// Hidden=false does not switch it back. "Hidden = true" splits into the key "Hidden" and the value
// " true", which is trimmed and disables; "Hidden=True" does not, as the comparison is
// case-sensitive.
LoginItemService::Status XdgAutostartLoginItem::statusOfEntry(const QString& text) {
    bool inMainGroup = false;
    bool sawMainGroup = false;
    Status status = Status::enabled;
    const QStringList lines = text.split(u'\n');
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Any other group header ends the main group, so a Hidden key under an action's group
            // is ignored.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1);
        if ((key == QLatin1String("Hidden") && isTrue(value)) ||
            (key == QLatin1String("X-GNOME-Autostart-enabled") && isFalse(value)))
            status = Status::disabled;
    }
    // A file without the main group is no entry the desktop would start.
    return sawMainGroup ? status : Status::disabled;
}

LoginItemService::Status XdgAutostartLoginItem::status() const {
    QString path = userEntryPath();
    if (!QFileInfo::exists(path)) {
        const auto system = systemEntryPath();
        if (!system)
            return Status::notRegistered;
        path = *system;
    }
    const auto text = readFile(path);
    // An entry that exists but cannot be read counts as disabled, not as unregistered.
    return text ? statusOfEntry(*text) : Status::disabled;
}

std::optional<QString> XdgAutostartLoginItem::desktopEntry() const {
    const auto exec = XdgURLSchemeRegistrar::execArgument(m_executablePath);
    if (!exec)
        return std::nullopt;
    // Both values go through one arg() call, so a "%2" inside the application's name is not taken
    // for a placeholder.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(m_applicationName, *exec);
}

Result<void> XdgAutostartLoginItem::writeUserEntry(const QString& text) const {
    const QString path = userEntryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return loginItemError(QStringLiteral("Cannot create ") + QFileInfo(path).absolutePath());
    const QByteArray contents = text.toUtf8();
    // QSaveFile writes to a temporary file and replaces the target on commit(), so a failed write
    // leaves the previous entry whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit())
        return loginItemError(QStringLiteral("Cannot write ") + path);
    return {};
}

Result<void> XdgAutostartLoginItem::registerItem() {
    const auto entry = desktopEntry();
    if (!entry)
        return loginItemError(QStringLiteral("The application's path cannot be written into an entry"));
    return writeUserEntry(*entry);
}

Result<void> XdgAutostartLoginItem::unregisterItem() {
    // Afterwards status() reads Hidden=true from the user's entry and reports disabled rather than
    // notRegistered.
    if (systemEntryPath())
        return writeUserEntry(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nHidden=true\n")
                                  .arg(m_applicationName));
    QFile file(userEntryPath());
    // A missing file is success, so unregistering twice does no harm.
    if (file.exists() && !file.remove())
        return loginItemError(QStringLiteral("Cannot remove ") + userEntryPath());
    return {};
}
