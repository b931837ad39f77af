#pragma once

#include "shared/Clock.h"

#include <QPointer>

#include <map>
#include <utility>

// A clock that moves only when the test advances it. Due callbacks run in time order; callbacks
// scheduled while advancing run too when they fall due before the end of the step.
class FakeClock final : public Clock {
public:
    Duration now() const override { return m_now; }
    TimerId schedule(Duration delay, QObject* context, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    // Moves time forward, running what falls due, and lets posted Qt events run between steps.
    void advance(Duration step);
    void advanceSeconds(double value) { advance(seconds(value)); }
    int pendingCount() const { return static_cast<int>(m_pending.size()); }

private:
    struct Entry {
        TimerId id;
        QPointer<QObject> context;
        bool hasContext;
        std::function<void()> fn;
    };

    Duration m_now{};
    TimerId m_nextId = 1;
    std::multimap<std::pair<Duration, TimerId>, Entry> m_pending;
};
