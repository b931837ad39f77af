/*
 * Suspends coroutines until a clock step, a cancellation or a later event-loop turn resumes them.
 * sleepFor() registers with both the clock and the token; whichever arrives first resumes the
 * coroutine, and the other finds the resumed flag set.
 */
#include "shared/Task.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// Resumes the sleeping coroutine exactly once: from the clock when the time is up, or from the event
// loop (never from inside cancel(), which may run in the middle of the canceller's own work).
class SleepAwaiter {
public:
    SleepAwaiter(Clock& clock, Clock::Duration duration, CancellationToken token)
        : m_clock(clock)
        , m_duration(duration)
        , m_token(std::move(token))
        , m_shared(std::make_shared<Shared>()) {}

    // A token cancelled beforehand skips the suspension; completed is still false, so the sleep
    // reports false.
    bool await_ready() const noexcept { return m_token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> handle) {
        // The callbacks hold the shared state themselves, because the awaiter may be gone by the
        // time a late one runs.
        auto shared = m_shared;
        shared->handle = handle;
        shared->timer = m_clock.schedule(m_duration, QCoreApplication::instance(), [shared] {
            shared->completed = true;
            shared->resumeOnce();
        });
        Clock* clock = &m_clock;
        shared->callback = m_token.onCancel([shared, clock] {
            clock->cancel(shared->timer);
            QTimer::singleShot(0, QCoreApplication::instance(), [shared] { shared->resumeOnce(); });
        });
    }

    bool await_resume() const noexcept {
        // After a normal wake-up the token may live on, so the callback is taken off it.
        if (m_shared->callback != 0 && !m_token.isCancelled())
            m_token.removeCallback(m_shared->callback);
        return m_shared->completed && !m_token.isCancelled();
    }

private:
    struct Shared {
        std::coroutine_handle<> handle;
        Clock::TimerId timer = 0;
        CancellationToken::CallbackId callback = 0;
        bool resumed = false;
        bool completed = false;
        void resumeOnce() {
            // Resuming the same suspension twice is undefined behaviour; the flag is set before
            // resume(), which may run the coroutine to its end.
            if (resumed)
                return;
            resumed = true;
            handle.resume();
        }
    };

    Clock& m_clock;
    Clock::Duration m_duration;
    CancellationToken m_token;
    std::shared_ptr<Shared> m_shared;
};

struct YieldAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<bool> sleepFor(Clock& clock, Clock::Duration duration, CancellationToken token) {
    co_return co_await SleepAwaiter(clock, duration, token);
}

QCoro::Task<> yieldOnce() {
    co_await YieldAwaiter{};
}
