#pragma once

#include "shared/Clock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

// The real clock. Every step it schedules is one timer of a single object of its own: the tracking
// and frame timers fire sixty times a second, and an object made and deleted for each would cost more
// than the step it runs.
class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;

    Duration now() const override;
    TimerId schedule(Duration delay, QObject* context, std::function<void()> fn) override;
    void cancel(TimerId id) override;

private:
    class TimerHost;
    struct Step {
        TimerId id = 0;
        bool hasContext = false;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    void fire(int qtTimer);

    QElapsedTimer m_elapsed;
    TimerId m_nextId = 1;
    std::unique_ptr<TimerHost> m_host;
    // By the host's timer, and the host's timer by step.
    QHash<int, Step> m_steps;
    QHash<TimerId, int> m_qtTimers;
};
