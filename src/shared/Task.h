#pragma once

#include "shared/CancellationToken.h"
#include "shared/Clock.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <type_traits>
#include <utility>

// A coroutine on the GUI thread that its holder can cancel: the stand-in for a cancellable task
// kept in a property. Starting one runs its body at once up to the first suspension.
class TaskHandle {
public:
    TaskHandle() = default;

    // body: a callable taking a CancellationToken and returning QCoro::Task<>. The callable is kept
    // alive until the coroutine ends, so lambdas may capture.
    template <typename Body> static TaskHandle start(Body&& body) {
        TaskHandle handle;
        handle.m_state = std::make_shared<State>();
        auto callable = std::make_shared<std::decay_t<Body>>(std::forward<Body>(body));
        run(std::move(callable), handle.m_state);
        return handle;
    }

    // As above, but the new task is stored in `slot` before its body runs, so that a cancel or a
    // replacement made while the body's first stretch runs reaches this task. The task that was in
    // `slot` is forgotten, not cancelled.
    template <typename Body> static void start(TaskHandle& slot, Body&& body) {
        auto state = std::make_shared<State>();
        slot.m_state = state;
        auto callable = std::make_shared<std::decay_t<Body>>(std::forward<Body>(body));
        run(std::move(callable), std::move(state));
    }

    bool isSet() const { return m_state != nullptr; }
    bool isFinished() const { return m_state && m_state->finished; }
    bool isCancelled() const { return m_state && m_state->token.isCancelled(); }
    CancellationToken token() const { return m_state ? m_state->token : CancellationToken(); }

    // Cancels the task; the handle stays set (as a cancelled task handle does).
    void cancel() const {
        if (m_state)
            m_state->token.cancel();
    }
    // Cancels and forgets the task.
    void reset() {
        cancel();
        m_state.reset();
    }

    friend bool operator==(const TaskHandle& a, const TaskHandle& b) { return a.m_state == b.m_state; }

private:
    struct State {
        CancellationToken token;
        bool finished = false;
    };

    template <typename Callable>
    static QCoro::Task<> run(std::shared_ptr<Callable> callable, std::shared_ptr<State> state) {
        co_await (*callable)(state->token);
        state->finished = true;
    }

    std::shared_ptr<State> m_state;
};

// Sleeps on the clock; ends at once when the token is cancelled. Returns true when the full duration
// passed, false when cancelled (before or during the sleep).
QCoro::Task<bool> sleepFor(Clock& clock, Clock::Duration duration, CancellationToken token);

// Gives other work on the GUI thread one turn before continuing.
QCoro::Task<> yieldOnce();
