#pragma once

#include <QtGlobal>

// What a process holds in memory, from /proc/<pid>/status, in kilobytes; all zero for a process that
// is gone.
struct ProcessMemory {
    // Resident set: the three kinds below together.
    qint64 resident = 0;
    // Heap, stacks and other private memory.
    qint64 anonymous = 0;
    // Mapped files: the executable, libraries, fonts, locale data.
    qint64 files = 0;
    // Shared memory: image segments shared with the X server, among others.
    qint64 shared = 0;

    static ProcessMemory of(qint64 processIdentifier);

    ProcessMemory operator+(const ProcessMemory& other) const {
        return {resident + other.resident, anonymous + other.anonymous, files + other.files,
                shared + other.shared};
    }
};
