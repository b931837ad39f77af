/*
 * Builds a restartable, optionally repeating timer from the clock's one-shot schedule, with at
 * most one shot pending.
 */
#include "shared/ClockTimer.h"

ClockTimer::ClockTimer(Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock) {}

ClockTimer::~ClockTimer() {
    stop();
}

void ClockTimer::start(Clock::Duration interval, bool repeating) {
    stop();
    m_interval = interval;
    m_repeating = repeating;
    m_active = true;
    arm();
}

void ClockTimer::stop() {
    if (m_pending != 0)
        m_clock.cancel(m_pending);
    m_pending = 0;
    m_active = false;
}

void ClockTimer::arm() {
    m_pending = m_clock.schedule(m_interval, this, [this] {
        m_pending = 0;
        if (!m_active)
            return;
        // Armed again before the signal, so that a slot calling stop() cancels the next shot too.
        if (m_repeating)
            arm();
        else
            m_active = false;
        Q_EMIT timeout();
    });
}
