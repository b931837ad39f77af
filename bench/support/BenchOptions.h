#pragma once

#include <QStringList>

// A benchmark's command line: how many rounds, and how many CPU-burning processes to keep running
// ("--busy N") and which applications to read ("--application KIND", repeated).
struct BenchOptions {
    int rounds = 0;
    int busy = 0;
    QStringList applications;

    static BenchOptions parse(const QStringList& arguments, int defaultRounds);
};
