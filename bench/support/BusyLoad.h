#pragma once

#include <QList>
#include <QProcess>

#include <memory>

// CPU-burning child processes that keep the machine busy while a benchmark times its rounds, as a
// user's machine is while builds or other programs run.
class BusyLoad {
public:
    BusyLoad() = default;
    ~BusyLoad();
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

    void start(int processes);
    void stop();
    int size() const { return static_cast<int>(m_processes.size()); }

    // The one-minute load average of the machine, from /proc/loadavg.
    static double loadAverage();

    // How busy all the machine's CPUs were between two samples, in percent (from /proc/stat).
    struct CpuSample {
        qint64 busy = 0;
        qint64 total = 0;
    };
    static CpuSample sampleCpu();
    static double busyPercent(const CpuSample& from, const CpuSample& to);

private:
    QList<std::shared_ptr<QProcess>> m_processes;
};
