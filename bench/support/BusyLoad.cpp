#include "BusyLoad.h"

#include <QFile>

BusyLoad::~BusyLoad() {
    stop();
}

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
