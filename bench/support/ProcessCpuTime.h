#pragma once

#include <QByteArray>
#include <QList>

// CPU time a process has run so far, all its threads together, in nanoseconds (the first field of
// /proc/<pid>/task/*/schedstat); 0 for a process that is gone.
namespace ProcessCpuTime {

qint64 nanoseconds(qint64 processIdentifier);
// The same for the process's main thread alone (the interface thread of a Qt application).
qint64 mainThreadNanoseconds(qint64 processIdentifier);

// The first process whose command line holds every one of the texts, or 0.
qint64 processWithCommandLine(const QList<QByteArray>& texts);

// A child of the process whose executable's name (as /proc/<pid>/comm gives it, at most 15
// characters) is the name given, or 0.
qint64 childProcess(qint64 parentIdentifier, const QByteArray& name);

} // namespace ProcessCpuTime
