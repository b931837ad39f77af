/*
 * Runs each scheduled step once, from a Qt timer on one host object. Steps are filed under the Qt
 * timer id, with a second map from the step's own id for cancel(); fire() and cancel() clear both
 * maps together.
 */
#include "shared/SystemClock.h"

#include <QTimerEvent>

#include <algorithm>

class SystemClock::TimerHost final : public QObject {
public:
    explicit TimerHost(SystemClock& clock)
        : m_clock(clock) {}

protected:
    void timerEvent(QTimerEvent* event) override { m_clock.fire(event->timerId()); }

private:
    SystemClock& m_clock;
};

SystemClock::SystemClock()
    : m_host(std::make_unique<TimerHost>(*this)) {
    m_elapsed.start();
}

SystemClock::~SystemClock() = default;

Clock::Duration SystemClock::now() const {
    return std::chrono::nanoseconds(m_elapsed.nsecsElapsed());
}

Clock::TimerId SystemClock::schedule(Duration delay, QObject* context, std::function<void()> fn) {
    const TimerId id = m_nextId++;
    // Rounds up so that a step does not run early: 1.2 ms becomes 2 ms, and a negative delay
    // becomes 0.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, Duration::zero()));
    const int qtTimer = m_host->startTimer(milliseconds, Qt::PreciseTimer);
    if (qtTimer == 0)
        return id;
    // The flag tells a step given no context from one whose context has since been deleted; the
    // QPointer is null in both.
    m_steps.insert(qtTimer, {id, context != nullptr, context, std::move(fn)});
    m_qtTimers.insert(id, qtTimer);
    return id;
}

void SystemClock::cancel(TimerId id) {
    const auto qtTimer = m_qtTimers.constFind(id);
    if (qtTimer == m_qtTimers.cend())
        return;
    m_host->killTimer(*qtTimer);
    m_steps.remove(*qtTimer);
    m_qtTimers.erase(qtTimer);
}

void SystemClock::fire(int qtTimer) {
    // Qt timers repeat until killed. Both maps are cleared before the step runs, so it can
    // schedule or cancel without meeting its own entry.
    m_host->killTimer(qtTimer);
    const Step step = m_steps.take(qtTimer);
    m_qtTimers.remove(step.id);
    // A step whose context has gone does nothing, as a timer owned by that context would not have fired.
    if ((!step.hasContext || step.context) && step.fn)
        step.fn();
}
