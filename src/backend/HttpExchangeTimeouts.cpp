/*
 * Aborts an HTTP exchange when a time limit expires. One timer covers the whole run and is not
 * restarted; an optional idle timer starts anew at each progressed() of the exchange. Timers and
 * signal hold the shared state only weakly, so callbacks that come after this object is gone do
 * nothing.
 */
#include "backend/HttpExchangeTimeouts.h"

#include "backend/HttpExchange.h"

struct HttpExchangeTimeouts::State {
    Clock* clock = nullptr;
    QPointer<HttpExchange> exchange;
    Error failure;
    std::optional<Clock::Duration> idle;
    Clock::TimerId overallTimer = 0;
    Clock::TimerId idleTimer = 0;
    QMetaObject::Connection progress;
    bool fired = false;

    static std::function<void()> expiry(const std::shared_ptr<State>& state) {
        return [weak = std::weak_ptr<State>(state)] {
            const std::shared_ptr<State> held = weak.lock();
            if (!held || held->fired)
                return;
            // Set before abort(), which emits progressed() at once: restartIdle() then sees it and
            // schedules no new timer.
            held->fired = true;
            if (held->exchange)
                held->exchange->abort(held->failure);
        };
    }

    static void restartIdle(const std::shared_ptr<State>& state) {
        if (state->fired || !state->exchange || !state->idle)
            return;
        // With an idle limit of 30 s, progress at 20 s moves the expiry to 50 s.
        state->clock->cancel(state->idleTimer);
        state->idleTimer = state->clock->schedule(*state->idle, state->exchange.data(), expiry(state));
    }
};

HttpExchangeTimeouts::HttpExchangeTimeouts(Clock& clock, HttpExchange& exchange, Error failure,
                                           Clock::Duration overall, std::optional<Clock::Duration> idle)
    : m_state(std::make_shared<State>()) {
    m_state->clock = &clock;
    m_state->exchange = &exchange;
    m_state->failure = std::move(failure);
    m_state->idle = idle;
    m_state->overallTimer = clock.schedule(overall, &exchange, State::expiry(m_state));
    State::restartIdle(m_state);
    if (idle) {
        m_state->progress = QObject::connect(&exchange, &HttpExchange::progressed, &exchange,
                                             [weak = std::weak_ptr<State>(m_state)] {
                                                 if (const std::shared_ptr<State> held = weak.lock())
                                                     State::restartIdle(held);
                                             });
    }
}

// Says that a limit expired, not that it decided the outcome: an exchange that had already ended
// keeps its own.
bool HttpExchangeTimeouts::hasFired() const {
    return m_state->fired;
}

HttpExchangeTimeouts::~HttpExchangeTimeouts() {
    // Without an idle limit this connection is empty and the call has no effect.
    QObject::disconnect(m_state->progress);
    // The clock belongs to the exchange's owner, which outlives the exchange.
    if (m_state->exchange) {
        m_state->clock->cancel(m_state->overallTimer);
        m_state->clock->cancel(m_state->idleTimer);
    }
}
