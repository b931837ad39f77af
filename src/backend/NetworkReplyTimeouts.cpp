/*
 * Puts an overall timer and, if asked, an idle timer on a reply; both end in the same expiry
 * callback, which marks the shared State as fired and aborts. Upload progress and arriving bytes
 * restart the idle timer, while the overall one is scheduled once. The callbacks hold State
 * weakly, so one that runs after this object is gone finds nothing and returns.
 */
#include "backend/NetworkReplyTimeouts.h"

#include <QNetworkReply>

#include <vector>

struct NetworkReplyTimeouts::State {
    Clock* clock = nullptr;
    QPointer<QNetworkReply> reply;
    std::optional<Clock::Duration> idle;
    Clock::TimerId overallTimer = 0;
    Clock::TimerId idleTimer = 0;
    std::vector<QMetaObject::Connection> progress;
    bool fired = false;

    static std::function<void()> expiry(const std::shared_ptr<State>& state) {
        return [weak = std::weak_ptr<State>(state)] {
            const std::shared_ptr<State> held = weak.lock();
            if (!held || held->fired)
                return;
            // Set before abort(), which emits finished at once: a slot run from there already sees
            // hasFired() as true.
            held->fired = true;
            if (held->reply)
                held->reply->abort();
        };
    }

    static void restartIdle(const std::shared_ptr<State>& state) {
        if (state->fired || !state->reply || !state->idle)
            return;
        // With an idle limit of 60 s, bytes arriving at 50 s move the expiry to 110 s; left
        // uncancelled, the earlier timer would still abort at 60 s.
        state->clock->cancel(state->idleTimer);
        state->idleTimer = state->clock->schedule(*state->idle, state->reply.data(), expiry(state));
    }
};

NetworkReplyTimeouts::NetworkReplyTimeouts(Clock& clock, QNetworkReply* reply, Clock::Duration overall,
                                           std::optional<Clock::Duration> idle)
    : m_state(std::make_shared<State>()) {
    m_state->clock = &clock;
    m_state->reply = reply;
    m_state->idle = idle;
    // Without a reply no timer starts, and hasFired() stays false.
    if (!reply)
        return;
    m_state->overallTimer = clock.schedule(overall, reply, State::expiry(m_state));
    State::restartIdle(m_state);
    if (idle) {
        const auto restart = [weak = std::weak_ptr<State>(m_state)](qint64, qint64) {
            if (const std::shared_ptr<State> held = weak.lock())
                State::restartIdle(held);
        };
        m_state->progress.push_back(QObject::connect(reply, &QNetworkReply::uploadProgress, reply, restart));
        // Qt spaces its progress signals out: every arrival counts.
        m_state->progress.push_back(
            QObject::connect(reply, &QNetworkReply::readyRead, reply, [restart] { restart(0, 0); }));
    }
}

bool NetworkReplyTimeouts::hasFired() const {
    return m_state->fired;
}

NetworkReplyTimeouts::~NetworkReplyTimeouts() {
    for (const QMetaObject::Connection& connection : m_state->progress)
        QObject::disconnect(connection);
    // The clock belongs to the reply's owner, which outlives the reply.
    if (m_state->reply) {
        m_state->clock->cancel(m_state->overallTimer);
        m_state->clock->cancel(m_state->idleTimer);
    }
}
