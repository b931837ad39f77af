#pragma once

#include "shared/Clock.h"

#include <functional>

// The helper's clock for work done ahead of a request: once a request waits, time is up, so that the
// work stops at its next look at the clock and the request is answered.
class InterruptibleClock final : public Clock {
public:
    InterruptibleClock(const Clock& base, std::function<bool()> requestWaiting)
        : m_base(base)
        , m_requestWaiting(std::move(requestWaiting)) {}

    Duration now() const override {
        // An hour on: past any budget of the work under way.
        return m_requestWaiting() ? m_base.now() + std::chrono::hours(1) : m_base.now();
    }
    TimerId schedule(Duration, QObject*, std::function<void()>) override { return 0; }
    void cancel(TimerId) override {}

private:
    const Clock& m_base;
    std::function<bool()> m_requestWaiting;
};
