#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

// Shared flag that the holder of a task sets to cancel it. The task checks it at its checkpoints;
// sleeps and network requests subscribe to it so that they end at once.
class CancellationToken {
public:
    using CallbackId = quint64;

    CancellationToken();

    bool isCancelled() const;
    // Sets the flag and runs the subscribed callbacks once, in subscription order.
    void cancel() const;
    // Runs fn on cancel, or at once when already cancelled (then returns 0).
    CallbackId onCancel(std::function<void()> fn) const;
    void removeCallback(CallbackId id) const;

    friend bool operator==(const CancellationToken& a, const CancellationToken& b) {
        return a.m_state == b.m_state;
    }

private:
    struct State;
    std::shared_ptr<State> m_state;
};
