/*
 * Queues desktop input until it is clear whether one of our own surfaces answered it, then drops
 * or delivers it. Adding an event or its release rearms a single timer for the front entry, and
 * decideDue settles entries from there. Noting a use only records its time, which is compared when
 * an entry is decided or an unqueued event arrives.
 */
#include "platform/OwnSurfaceInputFilter.h"

#include <QPointer>

OwnSurfaceInputFilter::OwnSurfaceInputFilter(Clock& clock, Deliver deliver, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_deliver(std::move(deliver)) {}

OwnSurfaceInputFilter::~OwnSurfaceInputFilter() {
    if (m_decision)
        m_clock.cancel(*m_decision);
}

void OwnSurfaceInputFilter::add(const GlobalInputEvent& event, quint32 button, Tag tag) {
    const Clock::Duration now = m_clock.now();
    // Entries still held after waiting is switched off keep later events queued behind them, so
    // the order holds.
    if (!m_waitsForOtherProcesses && m_held.empty()) {
        if (!m_lastOwnSurfaceUse || now - *m_lastOwnSurfaceUse > answerTime)
            m_deliver(event, tag);
        return;
    }
    Held held{event, button, tag, now, std::nullopt};
    if (button == 0)
        held.releasedAt = now;
    m_held.push_back(held);
    scheduleDecision();
}

void OwnSurfaceInputFilter::release(quint32 button) {
    for (Held& held : m_held) {
        if (held.button == button && !held.releasedAt) {
            held.releasedAt = m_clock.now();
            break;
        }
    }
    scheduleDecision();
}

void OwnSurfaceInputFilter::noteOwnSurfaceUse() {
    m_lastOwnSurfaceUse = m_clock.now();
}

void OwnSurfaceInputFilter::setWaitsForOtherProcesses(bool waits) {
    m_waitsForOtherProcesses = waits;
}

Clock::Duration OwnSurfaceInputFilter::decisionTime(const Held& held) const {
    return held.releasedAt ? *held.releasedAt + answerTime : held.seenAt + longestPress;
}

void OwnSurfaceInputFilter::decideDue() {
    m_decision.reset();
    // Delivering may destroy this filter, so members are touched again only while self is set.
    const QPointer<OwnSurfaceInputFilter> self(this);
    // Only the front is tested: a key seen at 10 ms stays behind a press released at 150 ms until
    // 350 ms.
    while (self && !m_held.empty() && decisionTime(m_held.front()) <= m_clock.now()) {
        const Held held = m_held.front();
        m_held.pop_front();
        const bool answeredByOwnSurface = m_lastOwnSurfaceUse && *m_lastOwnSurfaceUse >= held.seenAt;
        if (!answeredByOwnSurface)
            m_deliver(held.event, held.tag);
    }
    if (self)
        scheduleDecision();
}

void OwnSurfaceInputFilter::scheduleDecision() {
    if (m_decision) {
        m_clock.cancel(*m_decision);
        m_decision.reset();
    }
    if (m_held.empty())
        return;
    const Clock::Duration delay =
        std::max(Clock::Duration::zero(), decisionTime(m_held.front()) - m_clock.now());
    m_decision = m_clock.schedule(delay, this, [this] { decideDue(); });
}
