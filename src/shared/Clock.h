#pragma once

#include <QObject>

#include <chrono>
#include <functional>

// Time as the engine and the views see it. The real clock runs on Qt timers; tests drive a fake one
// so that timing that is behaviour can be tested without sleeping.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimerId = quint64;

    virtual ~Clock() = default;

    // Monotonic time since an arbitrary start.
    virtual Duration now() const = 0;
    // Runs fn once after delay on the GUI thread, unless the context is gone or the timer is cancelled.
    virtual TimerId schedule(Duration delay, QObject* context, std::function<void()> fn) = 0;
    virtual void cancel(TimerId id) = 0;
};

inline constexpr Clock::Duration seconds(double value) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(value));
}
inline constexpr double toSeconds(Clock::Duration value) {
    return std::chrono::duration<double>(value).count();
}
