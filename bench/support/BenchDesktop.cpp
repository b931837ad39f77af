/*
 * Gives the benchmarks a clock, a polling wait and a view of the desktop's windows and
 * accessibility bus. The desktop is queried through short-lived child processes, xdotool or
 * Python, each waited for up to 10 seconds. Those waits block, whereas waitUntil processes Qt
 * events between checks of its condition.
 */
#include "BenchDesktop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>

namespace BenchDesktop {

namespace {

QElapsedTimer& benchClock() {
    // Started by the first call and shared from then on, so readings compare within this process
    // but not with another's.
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock;
}

} // namespace

double nowMs() {
    return static_cast<double>(benchClock().nsecsElapsed()) / 1e6;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // The condition is tested before the deadline, so it runs at least once even with a
        // timeout of 0. Its own running time can carry the wait past the deadline.
        if (deadline.hasExpired())
            return false;
        // Lets this thread's sockets and timers proceed while waiting; their handlers can
        // therefore run inside the caller's wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void pause(int milliseconds) {
    waitUntil([] { return false; }, milliseconds);
}

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    // The exit code is not looked at: a program that fails to start gives an empty string.
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

QList<Window> shownWindows(qint64 processIdentifier) {
    QList<Window> windows;
    const QStringList identifiers =
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--pid"), QString::number(processIdentifier)})
            .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& identifier : identifiers) {
        QMap<QString, int> values;
        const QStringList lines = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                                  QStringLiteral("--shell"), identifier})
                                      .split(u'\n', Qt::SkipEmptyParts);
        // A line such as WIDTH=640 is stored as WIDTH with 640. Missing keys read as 0 below, so a
        // window that closed since the search gets an empty frame.
        for (const QString& line : lines)
            values.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
        windows.append(
            {identifier,
             QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                   values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")))});
    }
    return windows;
}

qint64 activeWindowProcess() {
    // The first command hands its window to the second; without a number in the output the result
    // is 0.
    return run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")})
        .trimmed()
        .toLongLong();
}

bool isOnAccessibilityBus(qint64 processIdentifier) {
    static const QString script = QStringLiteral(R"PY(
import sys, pyatspi
pid = int(sys.argv[1])
desktop = pyatspi.Registry.getDesktop(0)
for i in range(desktop.childCount):
    app = desktop.getChildAtIndex(i)
    if app is not None and app.get_process_id() == pid:
        sys.exit(0)
sys.exit(1)
)PY");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), script, QString::number(processIdentifier)});
    // The exit code means something only after a normal exit, hence both checks; the script exits
    // with 0 on a match.
    return python.waitForFinished(10000) && python.exitStatus() == QProcess::NormalExit &&
           python.exitCode() == 0;
}

} // namespace BenchDesktop
