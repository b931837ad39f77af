/*
 * Starts the program in an environment of its own, then finds its windows and sends clicks and
 * keys through the desktop's tools, as a user would. The environment is fixed in the constructor,
 * before start(). Window and focus queries go by process id, so they need a running process.
 * installBrowser() writes below the same folders that the constructor hands to the program, so
 * both must be given the same QTemporaryDir.
 */
#include "LaunchedApplication.h"

#include "DesktopTools.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

LaunchedApplication::LaunchedApplication(const QString& program, const QTemporaryDir& folders,
                                         const QUrl& backend)
    : m_program(program) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without a backend, a value inherited from the test's own environment stays in force.
    if (!backend.isEmpty())
        environment.insert(QStringLiteral("GLIMMERBAY_BACKEND_BASE_URL"), backend.toString());
    // No desktop environment: xdg-open goes by the handlers registered in these folders.
    environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    for (const auto& [variable, folder] :
         {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
          std::pair{"XDG_RUNTIME_DIR", "runtime"}}) {
        const QString path = folders.filePath(QString::fromLatin1(folder));
        QDir().mkpath(path);
        // The XDG rules require the runtime folder to be accessible to its owner only; the other
        // two get the same permissions.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QString::fromLatin1(variable), path);
    }
    m_process.setProcessEnvironment(environment);
    // The sanitizers report on the error output.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

LaunchedApplication::~LaunchedApplication() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        // Waits for the end, so that the QProcess is not destroyed while its program still runs.
        m_process.waitForFinished();
    }
}

bool LaunchedApplication::start(const QStringList& arguments) {
    m_process.start(m_program, arguments);
    return m_process.waitForStarted(10000);
}

QString LaunchedApplication::output() {
    // Reading empties the process's buffer, so the text is added to what came before and a later
    // search still finds earlier lines.
    m_output += QString::fromUtf8(m_process.readAllStandardOutput());
    return m_output;
}

bool LaunchedApplication::waitForOutput(const QString& line, int timeoutMs) {
    // The event loop runs between checks, so a local server in the test process can keep
    // answering. Text printed before the call counts too.
    return QTest::qWaitFor([&] { return output().contains(line); }, timeoutMs);
}

QList<QRect> LaunchedApplication::shownWindows() const {
    return Desktop::shownWindows(processIdentifier());
}

std::optional<QRect> LaunchedApplication::shownWindowOfSize(QSize size) const {
    for (const QRect& window : shownWindows()) {
        // The size must match exactly; of several such windows, the first that xdotool lists is
        // returned.
        if (window.size() == size)
            return window;
    }
    return std::nullopt;
}

std::optional<QRect> LaunchedApplication::trayIcon() const {
    return Desktop::trayIcon(processIdentifier());
}

std::optional<QRect> LaunchedApplication::accessibleElement(const QString& role, const QString& name) const {
    return Desktop::accessibleElementFrame(processIdentifier(), role, name);
}

bool LaunchedApplication::hasKeyboardFocus() const {
    // One xdotool run with two chained commands: the first finds the focused window, the second
    // prints the process id of that window.
    const QString focused = Desktop::run(QStringLiteral("xdotool"),
                                         {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowpid")});
    return focused.trimmed() == QString::number(processIdentifier());
}

bool LaunchedApplication::ask(const QRect& icon, const QString& question) {
    // Keys go to whichever window has the focus, so typing waits until the program has it, for up
    // to 10 seconds.
    if (!Desktop::clickAt(icon.center()) || !QTest::qWaitFor([this] { return hasKeyboardFocus(); }, 10000))
        return false;
    return Desktop::xdotool(
               {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), question}) &&
           Desktop::xdotool({QStringLiteral("key"), QStringLiteral("Return")});
}

bool LaunchedApplication::installBrowser(const QTemporaryDir& folders, const QByteArray& script) {
    const QString scriptPath = folders.filePath(QStringLiteral("browser.py"));
    QFile scriptFile(scriptPath);
    if (!scriptFile.open(QIODevice::WriteOnly) || scriptFile.write(script) < 0)
        return false;
    // Closed before use, so that the script is completely on disk when it is run.
    scriptFile.close();
    scriptFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString applications = folders.filePath(QStringLiteral("data/applications"));
    QDir().mkpath(applications);
    QFile entry(applications + QStringLiteral("/test-browser.desktop"));
    if (!entry.open(QIODevice::WriteOnly))
        return false;
    // The %u is replaced by the address being opened, which the script receives as its argument.
    entry.write("[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + scriptPath.toUtf8() +
                " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    // The folder may not exist yet, as this can run before a LaunchedApplication has been
    // constructed.
    QDir().mkpath(folders.filePath(QStringLiteral("config")));
    QFile defaults(folders.filePath(QStringLiteral("config/mimeapps.list")));
    if (!defaults.open(QIODevice::WriteOnly))
        return false;
    // These names must equal the file name of the entry written above, or the addresses find no
    // handler.
    defaults.write("[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
                   "x-scheme-handler/https=test-browser.desktop\n");
    return true;
}

namespace Desktop {

QList<QRect> shownWindows(qint64 processIdentifier) {
    using Desktop::run;
    QList<QRect> windows;
    // Asks for the visible windows first, one id per line, then for the geometry of each in a
    // separate run.
    const QStringList identifiers =
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--pid"), QString::number(processIdentifier)})
            .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& identifier : identifiers) {
        const QStringList lines = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                                  QStringLiteral("--shell"), identifier})
                                      .split(u'\n', Qt::SkipEmptyParts);
        QMap<QString, int> values;
        // A line such as "WIDTH=380" is stored as WIDTH and 380. A key that is not printed reads
        // as 0 below, so a window without any output becomes an empty rectangle at the origin.
        for (const QString& line : lines)
            values.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
        windows.append(QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                             values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT"))));
    }
    return windows;
}

std::optional<QRect> trayIcon(qint64 processIdentifier) {
    // A StatusNotifier host draws the icon itself, so the search through the process's own windows
    // would not find it.
    if (hasStatusNotifierTray())
        return statusNotifierIcon();
    for (const QRect& window : shownWindows(processIdentifier)) {
        // Tells the icon from other windows by size and place: 22 by 22 at y 5 is taken, while the
        // same window at y 40 or a panel 380 wide is not.
        if (window.width() <= 32 && window.height() <= 32 && window.top() < 40)
            return window;
    }
    return std::nullopt;
}

bool clickAt(QPoint point) {
    // Moves and clicks in one xdotool run; button 1 is the left one, and the pointer stays at the
    // point.
    return xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

bool chooseFromTrayMenu(const QRect& icon, const QStringList& keys) {
    // Button 3, the right one, opens the context menu.
    if (!xdotool({QStringLiteral("mousemove"), QString::number(icon.center().x()),
                  QString::number(icon.center().y()), QStringLiteral("click"), QStringLiteral("3")}))
        return false;
    // Gives the menu time to open and take the keyboard; keys sent sooner could go elsewhere.
    QTest::qWait(500);
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")};
    // The keys are pressed in the order given: "Up", "Return" moves the selection and then
    // activates it.
    arguments.append(keys);
    return xdotool(arguments);
}

} // namespace Desktop
