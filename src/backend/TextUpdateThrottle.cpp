/*
 * Delivers the first text at once and later ones no sooner than the frame allows, keeping just the
 * newest in between. offer() either delivers directly or parks the text and arms one timer; the
 * timer and flush() both end in deliver(). The timer holds the shared state weakly, so it does
 * nothing once the throttle has gone.
 */
#include "backend/TextUpdateThrottle.h"

#include <QObject>
#include <QTimer>

struct TextUpdateThrottle::State {
    std::function<void(const QString&)> receiver;
    QElapsedTimer sinceDelivery;
    QString waiting;
    bool hasWaiting = false;
    bool isTimerArmed = false;
    bool isAlive = true;
};

TextUpdateThrottle::TextUpdateThrottle(std::function<void(const QString&)> receiver, QObject* context)
    : m_state(std::make_shared<State>())
    , m_context(context) {
    m_state->receiver = std::move(receiver);
}

TextUpdateThrottle::~TextUpdateThrottle() {
    m_state->isAlive = false;
}

// The state is settled before the receiver runs, so a receiver that calls offer() sees this
// delivery as done.
void TextUpdateThrottle::deliver(State& state, QString text) {
    state.hasWaiting = false;
    state.waiting.clear();
    state.sinceDelivery.start();
    if (state.receiver)
        state.receiver(text);
}

void TextUpdateThrottle::offer(const QString& text) {
    State& state = *m_state;
    const auto elapsed =
        std::chrono::milliseconds(state.sinceDelivery.isValid() ? state.sinceDelivery.elapsed() : 0);
    if (!state.sinceDelivery.isValid() || elapsed >= frameInterval) {
        deliver(state, text);
        return;
    }
    state.waiting = text;
    state.hasWaiting = true;
    // The armed timer reads the waiting text when it fires, so it picks up this newer one.
    if (state.isTimerArmed)
        return;
    state.isTimerArmed = true;
    // Waits for the rest of the frame: 5 ms after a delivery, the timer runs for 11 ms.
    QTimer::singleShot(frameInterval - elapsed, m_context, [weak = std::weak_ptr<State>(m_state)] {
        const std::shared_ptr<State> held = weak.lock();
        if (!held)
            return;
        held->isTimerArmed = false;
        if (held->isAlive && held->hasWaiting)
            deliver(*held, std::move(held->waiting));
    });
}

void TextUpdateThrottle::flush() {
    if (m_state->hasWaiting)
        deliver(*m_state, std::move(m_state->waiting));
}
