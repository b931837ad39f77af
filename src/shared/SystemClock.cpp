#include "shared/SystemClock.h"

SystemClock::SystemClock() {
    m_elapsed.start();
}

SystemClock::~SystemClock() {
    for (const auto& timer : std::as_const(m_timers)) {
        if (timer)
            timer->deleteLater();
    }
}

Clock::Duration SystemClock::now() const {
    return std::chrono::nanoseconds(m_elapsed.nsecsElapsed());
}

Clock::TimerId SystemClock::schedule(Duration delay, QObject* context, std::function<void()> fn) {
    const TimerId id = m_nextId++;
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, Duration::zero()));
    timer->setInterval(milliseconds);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fn = std::move(fn)] {
        m_timers.remove(id);
        timer->deleteLater();
        fn();
    });
    m_timers.insert(id, timer);
    timer->start();
    return id;
}

void SystemClock::cancel(TimerId id) {
    const auto timer = m_timers.take(id);
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
}
