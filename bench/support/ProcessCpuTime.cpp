/*
 * Reads CPU times from the scheduler's per-thread files under /proc, and finds the processes to
 * measure by scanning the numbered directories there. Both searches return the first match in
 * directory order, and pass over a process that ends before its file can be opened.
 */
#include "ProcessCpuTime.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace ProcessCpuTime {

namespace {
qint64 taskNanoseconds(const QString& task) {
    QFile schedstat(task + QStringLiteral("/schedstat"));
    if (!schedstat.open(QIODevice::ReadOnly))
        return 0;
    return schedstat.readAll().split(' ').value(0).toLongLong();
}
} // namespace

qint64 nanoseconds(qint64 processIdentifier) {
    if (processIdentifier <= 0)
        return 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(processIdentifier);
    qint64 total = 0;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        total += taskNanoseconds(tasks + QLatin1Char('/') + task);
    return total;
}

qint64 mainThreadNanoseconds(qint64 processIdentifier) {
    if (processIdentifier <= 0)
        return 0;
    // On Linux the main thread's identifier equals the process's, so one number fills both places
    // in the path.
    return taskNanoseconds(QStringLiteral("/proc/%1/task/%1").arg(processIdentifier));
}

qint64 processWithCommandLine(const QList<QByteArray>& texts) {
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const qint64 identifier = entry.toLongLong(&isNumber);
        if (!isNumber)
            continue;
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(identifier));
        if (!commandLine.open(QIODevice::ReadOnly))
            continue;
        // The kernel separates the arguments with NUL bytes, not spaces, so a text that spans two
        // arguments with a space between them does not match. An empty list of texts matches the
        // first process that can be read.
        const QByteArray line = commandLine.readAll();
        if (std::all_of(texts.cbegin(), texts.cend(),
                        [&line](const QByteArray& text) { return line.contains(text); }))
            return identifier;
    }
    return 0;
}

qint64 childProcess(qint64 parentIdentifier, const QByteArray& name) {
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const qint64 identifier = entry.toLongLong(&isNumber);
        if (!isNumber)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(identifier));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...: the name may hold spaces and parentheses, so read from the last ')'.
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // Skips the parenthesis and the space after it: from "42 (my prog) S 7 ..." the rest
        // starts with "S", "7", so index 1 is the parent.
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        // The kernel cuts the name to 15 characters, so the name asked for is cut alike before
        // comparing.
        if (line.mid(open + 1, close - open - 1) == name.left(15) &&
            rest.value(1).toLongLong() == parentIdentifier)
            return identifier;
    }
    return 0;
}

} // namespace ProcessCpuTime
