#pragma once

#include "shared/Clock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTimer>

class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;

    Duration now() const override;
    TimerId schedule(Duration delay, QObject* context, std::function<void()> fn) override;
    void cancel(TimerId id) override;

private:
    QElapsedTimer m_elapsed;
    TimerId m_nextId = 1;
    QHash<TimerId, QPointer<QTimer>> m_timers;
};
