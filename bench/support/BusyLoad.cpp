/*
 * Runs shell loops as child processes to load the CPUs, and reads the kernel's counters to tell
 * how loaded the machine was.
 */
#include "BusyLoad.h"

#include <QFile>

BusyLoad::~BusyLoad() {
    stop();
}

// Adds to the processes already running, and keeps just those that started, so size() can be less
// than the sum asked for.
void BusyLoad::start(int processes) {
    for (int i = 0; i < processes; ++i) {
        auto process = std::make_shared<QProcess>();
        process->start(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        if (process->waitForStarted())
            m_processes.append(std::move(process));
    }
}

void BusyLoad::stop() {
    for (const auto& process : m_processes) {
        process->kill();
        process->waitForFinished(2000);
    }
    m_processes.clear();
}

double BusyLoad::loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

BusyLoad::CpuSample BusyLoad::sampleCpu() {
    QFile file(QStringLiteral("/proc/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // cpu user nice system idle iowait irq softirq steal ...
    const QList<QByteArray> fields = file.readLine().simplified().split(' ');
    CpuSample sample;
    // Field 0 is the label "cpu". The sum ends at field 8, steal, because the kernel already
    // counts the guest times after it within user and nice.
    for (qsizetype i = 1; i < fields.size() && i <= 8; ++i) {
        const qint64 jiffies = fields[i].toLongLong();
        sample.total += jiffies;
        if (i != 4 && i != 5)
            sample.busy += jiffies;
    }
    return sample;
}

// With 150 busy jiffies out of 200 between the samples the result is 75; samples with no time
// between them give 0.
double BusyLoad::busyPercent(const CpuSample& from, const CpuSample& to) {
    const qint64 total = to.total - from.total;
    return total > 0 ? 100.0 * static_cast<double>(to.busy - from.busy) / static_cast<double>(total) : 0;
}
