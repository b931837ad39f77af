/*
 * Opens the desktop's settings application at the page for a given permission or accessibility
 * pane. environmentLookup() gathers the desktop names and the search functions, commandFor() turns
 * them into a program with arguments or into nothing, and openPane() starts the result detached.
 * hasPane() goes through the same choice without starting anything, so the two agree as long as
 * the environment stays the same. Passing the lookup in keeps the choice itself independent of the
 * real system.
 */
#include "platform/xdg/XdgSystemSettingsLauncher.h"

#include "shared/Log.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Compares whole entries and ignores case: the list from "ubuntu:GNOME" matches GNOME, while a
// lone "GNOME-Classic" does not.
bool runsOn(const QStringList& desktopNames, QLatin1String desktop) {
    for (const QString& name : desktopNames) {
        if (name.compare(desktop, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString paneName(SystemSettingsPane pane) {
    return pane == SystemSettingsPane::screenRecording ? QStringLiteral("Screen Recording")
                                                       : QStringLiteral("Accessibility");
}

std::optional<XdgSystemSettingsLauncher::Command>
gnomeCommand(SystemSettingsPane pane, const XdgSystemSettingsLauncher::Lookup& lookup) {
    // Screen capture has no panel of its own; GNOME's privacy panel is where such grants live.
    const QString panel = pane == SystemSettingsPane::screenRecording ? QStringLiteral("privacy")
                                                                      : QStringLiteral("universal-access");
    // Older GNOME releases have no privacy panel; asked for it, they would open some other page.
    if (!lookup.hasApplicationEntry(QStringLiteral("gnome-%1-panel.desktop").arg(panel)))
        return std::nullopt;
    // An installed panel entry does not prove that the program is in PATH, so both must be found.
    const QString program = lookup.findExecutable(QStringLiteral("gnome-control-center"));
    if (program.isEmpty())
        return std::nullopt;
    return XdgSystemSettingsLauncher::Command{program, {panel}};
}

std::optional<XdgSystemSettingsLauncher::Command>
kdeCommand(SystemSettingsPane pane, const XdgSystemSettingsLauncher::Lookup& lookup) {
    // Plasma has no module that governs screen capture.
    if (pane != SystemSettingsPane::accessibility)
        return std::nullopt;
    // The order is the preference: kcmshell5 is used only if the three before it are missing. Each
    // is given the module's name as its one argument.
    const QStringList programs{QStringLiteral("systemsettings"), QStringLiteral("systemsettings5"),
                               QStringLiteral("kcmshell6"), QStringLiteral("kcmshell5")};
    for (const QString& name : programs) {
        const QString program = lookup.findExecutable(name);
        if (!program.isEmpty())
            return XdgSystemSettingsLauncher::Command{program, {QStringLiteral("kcm_access")}};
    }
    return std::nullopt;
}

} // namespace

XdgSystemSettingsLauncher::Lookup XdgSystemSettingsLauncher::environmentLookup() {
    Lookup lookup;
    // An unset variable gives an empty list, for which commandFor() finds no command.
    lookup.desktopNames = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
    lookup.findExecutable = [](const QString& name) {
        // Relative entries of PATH would make the program depend on the current folder.
        QStringList folders;
        for (const QString& folder : qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts)) {
            if (QDir::isAbsolutePath(folder))
                folders.append(folder);
        }
        // With an empty folder list, findExecutable() would search PATH itself and bring the
        // relative entries back.
        return folders.isEmpty() ? QString() : QStandardPaths::findExecutable(name, folders);
    };
    lookup.hasApplicationEntry = [](const QString& fileName) {
        return !QStandardPaths::locate(QStandardPaths::ApplicationsLocation, fileName).isEmpty();
    };
    return lookup;
}

std::optional<XdgSystemSettingsLauncher::Command>
XdgSystemSettingsLauncher::commandFor(SystemSettingsPane pane, const Lookup& lookup) {
    // The first desktop that matches decides: a GNOME session without the panel gives nothing,
    // even if KDE is listed too.
    if (runsOn(lookup.desktopNames, QLatin1String("GNOME")))
        return gnomeCommand(pane, lookup);
    if (runsOn(lookup.desktopNames, QLatin1String("KDE")))
        return kdeCommand(pane, lookup);
    return std::nullopt;
}

bool XdgSystemSettingsLauncher::hasPane(SystemSettingsPane pane) const {
    return commandFor(pane, environmentLookup()).has_value();
}

bool XdgSystemSettingsLauncher::openPane(SystemSettingsPane pane) {
    // One lookup serves both the choice and the log message, so the message names the desktop that
    // was judged.
    const Lookup lookup = environmentLookup();
    const std::optional<Command> command = commandFor(pane, lookup);
    if (!command) {
        const QString desktop =
            lookup.desktopNames.isEmpty() ? QStringLiteral("unknown") : lookup.desktopNames.join(u':');
        Log::line(QStringLiteral("⚠️ System Settings: no %1 settings on this desktop (%2)")
                      .arg(paneName(pane), desktop));
        return false;
    }
    // Set up as an object because the output redirection belongs to it; the detached program
    // outlives it.
    QProcess process;
    process.setProgram(command->program);
    process.setArguments(command->arguments);
    // Its chatter stays out of our own output.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        Log::line(QStringLiteral("⚠️ System Settings: could not start %1").arg(command->program));
        return false;
    }
    // Says only that the program started, not that the page was shown.
    return true;
}
