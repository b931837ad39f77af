#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

// What the request benchmarks do on the desktop as a user would, and their clock.
namespace BenchDesktop {

// Milliseconds since the benchmark started.
double nowMs();
// Runs the event loop until the condition holds or the time is up; whether it held.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);
void pause(int milliseconds);

QString run(const QString& program, const QStringList& arguments);
bool xdotool(const QStringList& arguments);

struct Window {
    QString identifier;
    QRect frame;
};
// The shown top-level windows of a process, in root coordinates.
QList<Window> shownWindows(qint64 processIdentifier);
qint64 activeWindowProcess();
// Whether another accessibility client (pyatspi) finds an application of the process on the
// accessibility bus. Lists the applications only: nothing of the application's tree is read.
bool isOnAccessibilityBus(qint64 processIdentifier);

} // namespace BenchDesktop
