/*
 * Takes a process's memory figures from the kernel's status text, picking lines by their prefix.
 */
#include "ProcessMemory.h"

#include <QByteArray>
#include <QFile>

ProcessMemory ProcessMemory::of(qint64 processIdentifier) {
    ProcessMemory memory;
    if (processIdentifier <= 0)
        return memory;
    QFile status(QStringLiteral("/proc/%1/status").arg(processIdentifier));
    if (!status.open(QIODevice::ReadOnly))
        return memory;
    // Lines such as "VmRSS:\t   45720 kB".
    for (const QByteArray& line : status.readAll().split('\n')) {
        // For "VmRSS:\t   45720 kB" this leaves "45720 kB" after trimming, then "45720". Prefixes
        // that do not occur, as in a kernel thread's status, leave their fields at zero.
        const QByteArray value = line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0);
        if (line.startsWith("VmRSS:"))
            memory.resident = value.toLongLong();
        else if (line.startsWith("RssAnon:"))
            memory.anonymous = value.toLongLong();
        else if (line.startsWith("RssFile:"))
            memory.files = value.toLongLong();
        else if (line.startsWith("RssShmem:"))
            memory.shared = value.toLongLong();
    }
    return memory;
}
