#pragma once

#include "shared/Clock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <optional>

// Awaits a task for at most a given time on the clock: its value, or none once the time ran out. A task
// that outlasts the limit goes on in the background and its value is dropped.
class TimeLimitedTask {
public:
    template <typename T>
    static QCoro::Task<std::optional<T>> await(QCoro::Task<T> task, Clock& clock, Clock::Duration limit,
                                               QObject* owner) {
        const std::shared_ptr<Race<T>> race = start(std::move(task), clock, limit, owner);
        const QPointer<QObject> guard(owner);
        co_await awaiter(race);
        // The clock belongs to the owner's world; once the owner is gone it may be gone too.
        if (guard)
            clock.cancel(race->timer);
        co_return std::move(race->value);
    }

private:
    template <typename T> struct Race {
        std::optional<T> value;
        Clock::TimerId timer = 0;
        bool settled = false;
        std::coroutine_handle<> waiter;

        void settle() {
            if (settled)
                return;
            settled = true;
            if (const std::coroutine_handle<> handle = waiter)
                QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
        }
    };

    template <typename T> struct Awaiter {
        explicit Awaiter(std::shared_ptr<Race<T>> race)
            : race(std::move(race)) {}
        std::shared_ptr<Race<T>> race;
        bool await_ready() const { return race->settled; }
        void await_suspend(std::coroutine_handle<> handle) { race->waiter = handle; }
        void await_resume() const noexcept {}
    };

    // Outside the coroutine: GCC 12 miscompiles lambdas with captures and braced initialisers inside them.
    template <typename T>
    static std::shared_ptr<Race<T>> start(QCoro::Task<T> task, Clock& clock, Clock::Duration limit,
                                          QObject* owner) {
        auto race = std::make_shared<Race<T>>();
        runInto(std::move(task), race);
        race->timer = clock.schedule(limit, owner, [race] { race->settle(); });
        return race;
    }
    template <typename T> static Awaiter<T> awaiter(std::shared_ptr<Race<T>> race) {
        return Awaiter<T>(std::move(race));
    }

    template <typename T> static QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<Race<T>> race) {
        T value = co_await std::move(task);
        if (race->settled)
            co_return;
        race->value = std::move(value);
        race->settle();
    }
};
