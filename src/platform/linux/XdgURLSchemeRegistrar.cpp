/*
 * Describes the application in a desktop entry and makes it the handler of a URL scheme.
 * desktopEntry() builds the text, with the path escaped by execArgument(); registerScheme() writes
 * it if it differs from what is on disk and then runs xdg-mime, while isRegistered() compares the
 * same text with the file. Both therefore depend on desktopEntry() giving identical output for
 * identical input.
 */
#include "platform/linux/XdgURLSchemeRegistrar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

Error registrationError(const QString& description) {
    return {QStringLiteral("XdgURLSchemeRegistrar"), -1, description};
}

bool isValidScheme(const QString& scheme) {
    static const QRegularExpression pattern(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
    return pattern.match(scheme).hasMatch();
}

} // namespace

XdgURLSchemeRegistrar::XdgURLSchemeRegistrar(QString desktopFileId, QString applicationName)
    : m_desktopFileId(std::move(desktopFileId))
    , m_applicationName(std::move(applicationName)) {}

std::optional<QString> XdgURLSchemeRegistrar::execArgument(const QString& executablePath) {
    if (!QDir::isAbsolutePath(executablePath))
        return std::nullopt;
    // A control character such as a line break would end the Exec line early or spoil it.
    for (const QChar c : executablePath) {
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/_.+,@=:-]+$"));
    QString argument;
    if (plain.match(executablePath).hasMatch()) {
        argument = executablePath;
    } else {
        // Quoted argument: ", `, $ and \ escaped with a backslash.
        argument = QStringLiteral("\"");
        // The two rounds of escaping add up: /opt/a$b becomes "/opt/a\$b" here and "/opt/a\\$b"
        // once the backslash is doubled below.
        for (const QChar c : executablePath) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                argument += u'\\';
            argument += c;
        }
        argument += u'"';
    }
    // The value is a string first: its backslashes are escaped once more; "%" introduces field codes.
    argument.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    // A percent sign is not in the plain pattern, so such a path is already quoted: /opt/50% ends
    // as "/opt/50%%".
    argument.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return argument;
}

std::optional<QString> XdgURLSchemeRegistrar::desktopEntry(const QString& scheme,
                                                           const QString& executablePath) const {
    const auto exec = execArgument(executablePath);
    if (!exec || !isValidScheme(scheme))
        return std::nullopt;
    // The three values are put in by one arg() call, so a %1 inside a name or path is not replaced
    // in turn; %u has no digit and stays for the launcher to fill in.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2 %u\n"
                          "Terminal=false\n"
                          "Categories=Utility;\n"
                          "MimeType=x-scheme-handler/%3;\n")
        .arg(m_applicationName, *exec, scheme);
}

QString XdgURLSchemeRegistrar::entryPath() const {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/applications/") + m_desktopFileId;
}

// An executable that has moved makes this false, since its Exec line differs. Whether the entry is
// still the default handler is not asked.
bool XdgURLSchemeRegistrar::isRegistered(const QString& scheme, const QString& executablePath) const {
    const auto entry = desktopEntry(scheme, executablePath);
    QFile existing(entryPath());
    return entry && existing.open(QIODevice::ReadOnly) && existing.readAll() == entry->toUtf8();
}

Result<void> XdgURLSchemeRegistrar::registerScheme(const QString& scheme, const QString& executablePath) {
    const auto entry = desktopEntry(scheme, executablePath);
    if (!entry)
        return registrationError(QStringLiteral("The handler cannot be described for this scheme or path"));

    const QString path = entryPath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return registrationError(QStringLiteral("Cannot create ") + folder);
    const QByteArray contents = entry->toUtf8();
    QFile existing(path);
    if (!existing.open(QIODevice::ReadOnly) || existing.readAll() != contents) {
        // Written to a temporary file and renamed on commit, so a failed write leaves the old
        // entry whole.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit())
            return registrationError(QStringLiteral("Cannot write ") + path);
    }

    // Run even when the entry was up to date, as the default can change without it. The wait
    // blocks the caller for up to ten seconds.
    QProcess xdgMime;
    xdgMime.start(QStringLiteral("xdg-mime"),
                  {QStringLiteral("default"), m_desktopFileId, QStringLiteral("x-scheme-handler/") + scheme});
    if (!xdgMime.waitForFinished(10000) || xdgMime.exitStatus() != QProcess::NormalExit ||
        xdgMime.exitCode() != 0) {
        xdgMime.kill();
        return registrationError(QStringLiteral("xdg-mime could not make the handler the default"));
    }
    return {};
}
