/*
 * Implements a one-way cancel flag with callbacks, held in a state that copies of a token share;
 * it takes no lock.
 */
#include "shared/CancellationToken.h"

#include <map>

struct CancellationToken::State {
    bool cancelled = false;
    CallbackId nextId = 1;
    std::map<CallbackId, std::function<void()>> callbacks;
};

CancellationToken::CancellationToken()
    : m_state(std::make_shared<State>()) {}

bool CancellationToken::isCancelled() const {
    return m_state->cancelled;
}

void CancellationToken::cancel() const {
    if (m_state->cancelled)
        return;
    m_state->cancelled = true;
    // Moved out first, so that a callback may subscribe or remove without disturbing this loop.
    auto callbacks = std::move(m_state->callbacks);
    m_state->callbacks.clear();
    for (auto& [id, fn] : callbacks)
        fn();
}

CancellationToken::CallbackId CancellationToken::onCancel(std::function<void()> fn) const {
    if (m_state->cancelled) {
        fn();
        return 0;
    }
    // Ids start at 1, leaving 0 for "nothing subscribed"; the map's ascending order is the
    // subscription order.
    const CallbackId id = m_state->nextId++;
    m_state->callbacks.emplace(id, std::move(fn));
    return id;
}

void CancellationToken::removeCallback(CallbackId id) const {
    m_state->callbacks.erase(id);
}
