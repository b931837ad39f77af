#pragma once

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QTemporaryDir;

// One run of the real glimmerbay binary in the headless desktop with its own settings, data and
// runtime folders (inside the given folder), its output (the sanitizers' reports included) collected.
class LaunchedApplication {
public:
    // A backend address (http on loopback) points the launch at a local backend on a port of its own.
    LaunchedApplication(const QString& program, const QTemporaryDir& folders, const QUrl& backend = {});
    ~LaunchedApplication();
    LaunchedApplication(const LaunchedApplication&) = delete;
    LaunchedApplication& operator=(const LaunchedApplication&) = delete;

    bool start(const QStringList& arguments = {});
    qint64 processIdentifier() const { return m_process.processId(); }
    QProcess& process() { return m_process; }

    QString output();
    bool waitForOutput(const QString& line, int timeoutMs = 20000);

    // The shown windows of the process, in root coordinates; one of a size; and the tray icon (a
    // small window of ours that the tray holds at the top of the screen, or where a StatusNotifier
    // host draws it).
    QList<QRect> shownWindows() const;
    std::optional<QRect> shownWindowOfSize(QSize size) const;
    std::optional<QRect> trayIcon() const;
    // The screen frame of a showing element of the process, found by role and name on the
    // accessibility bus, as the user would see and click it.
    std::optional<QRect> accessibleElement(const QString& role, const QString& name) const;
    // True while an X window of the process has the keyboard focus.
    bool hasKeyboardFocus() const;

    // As the user asks: a click on the tray icon, the question typed into the panel once it has the
    // keyboard, and Return. The pointer stays on the icon.
    bool ask(const QRect& icon, const QString& question);

    // Makes a script the handler of web addresses in the launch's folders, playing the user's browser.
    static bool installBrowser(const QTemporaryDir& folders, const QByteArray& script);

private:
    QProcess m_process;
    QString m_program;
    QString m_output;
};

namespace Desktop {
// The shown windows of a process, in root coordinates, and its tray icon among them.
QList<QRect> shownWindows(qint64 processIdentifier);
std::optional<QRect> trayIcon(qint64 processIdentifier);
bool clickAt(QPoint point);
// Opens the tray icon's context menu and picks an item by keys ("Up", "Return").
bool chooseFromTrayMenu(const QRect& icon, const QStringList& keys);
} // namespace Desktop
