/*
 * Runs callbacks from a map ordered by due time and then by id, so callbacks due at the same
 * moment run in the order they were scheduled.
 */
#include "FakeClock.h"

#include <QCoreApplication>

Clock::TimerId FakeClock::schedule(Duration delay, QObject* context, std::function<void()> fn) {
    const TimerId id = m_nextId++;
    // A negative delay counts as zero; the callback still waits for the next advance().
    const Duration due = m_now + std::max(delay, Duration::zero());
    m_pending.emplace(std::make_pair(due, id), Entry{id, context, context != nullptr, std::move(fn)});
    return id;
}

void FakeClock::cancel(TimerId id) {
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->second.id == id) {
            m_pending.erase(it);
            return;
        }
    }
}

void FakeClock::advance(Duration step) {
    const Duration end = m_now + step;
    QCoreApplication::processEvents();
    while (!m_pending.empty() && m_pending.begin()->first.first <= end) {
        // Taken out of the map before it runs, so the callback can schedule or cancel freely.
        auto node = m_pending.extract(m_pending.begin());
        // Time stands at the due moment during the callback: in a 10 s step from 0, one due at 2 s
        // that schedules another 3 s later sees it run at 5 s.
        m_now = node.key().first;
        Entry& entry = node.mapped();
        if (!entry.hasContext || entry.context)
            entry.fn();
        QCoreApplication::processEvents();
    }
    m_now = end;
    QCoreApplication::processEvents();
}
