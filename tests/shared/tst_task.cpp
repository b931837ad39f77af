/*
 * Tests coroutine tasks, their cancellation and the timers they sleep on, mostly with a clock that
 * moves only when the test advances it. Starting a task runs its body at once up to the first
 * wait; advancing the clock or cancelling then lets it go on. Bodies write to locals captured by
 * reference, so those locals must outlive the task. Where a cancelled body resumes from the event
 * loop, the test has to let that loop run before it looks at the result.
 */
#include "FakeClock.h"
#include "shared/ClockTimer.h"
#include "shared/SystemClock.h"
#include "shared/Task.h"

#include <QSignalSpy>
#include <QTest>

class TaskTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sleepCompletesWhenTimePasses();
    void cancelEndsASleepAtOnceButNotInsideCancel();
    void sleepOnACancelledTokenReturnsAtOnce();
    void handleKeepsCapturesAliveUntilTheEnd();
    void cancelledTaskStopsAtItsCheckpoint();
    void slotHoldsTheTaskBeforeItsBodyRuns();
    void realClockSleeps();
    void clockTimerRepeatsUntilStopped();
};

void TaskTest::sleepCompletesWhenTimePasses() {
    FakeClock clock;
    QStringList steps;
    TaskHandle task = TaskHandle::start([&](CancellationToken token) -> QCoro::Task<> {
        steps << QStringLiteral("start");
        const bool completed = co_await sleepFor(clock, seconds(0.3), token);
        steps << (completed ? QStringLiteral("slept") : QStringLiteral("cancelled"));
    });
    // The body has already run up to its sleep when start returns.
    QCOMPARE(steps, QStringList{QStringLiteral("start")});
    clock.advanceSeconds(0.29);
    QCOMPARE(steps.size(), 1);
    // 0.29 s was just short of the 0.3 s sleep; this step reaches it, and the body has finished by
    // the time the advance returns.
    clock.advanceSeconds(0.01);
    QCOMPARE(steps, (QStringList{QStringLiteral("start"), QStringLiteral("slept")}));
    QVERIFY(task.isFinished());
}

void TaskTest::cancelEndsASleepAtOnceButNotInsideCancel() {
    FakeClock clock;
    QStringList steps;
    TaskHandle task = TaskHandle::start([&](CancellationToken token) -> QCoro::Task<> {
        const bool completed = co_await sleepFor(clock, seconds(10), token);
        steps << (completed ? QStringLiteral("slept") : QStringLiteral("cancelled"));
    });
    task.cancel();
    QVERIFY(steps.isEmpty()); // the canceller's own work is never interrupted
    // The body resumes from the event loop, which QTRY_COMPARE keeps running while it waits. The
    // clock itself never moves.
    QTRY_COMPARE(steps, QStringList{QStringLiteral("cancelled")});
    // A cancelled sleep must also take its entry off the clock.
    QCOMPARE(clock.pendingCount(), 0);
}

// A body whose first stretch cancels or replaces what the slot holds (a Stop, a second question)
// reaches the task that is starting.
void TaskTest::slotHoldsTheTaskBeforeItsBodyRuns() {
    FakeClock clock;
    TaskHandle slot;
    bool cancelledThroughSlot = false;
    // Starts as true, so the false checked at the end can only come from the sleep that was cut
    // short.
    bool slept = true;
    // This form fills the handle it is given before the body runs. If the handle were only
    // returned, slot would still be empty at slot.cancel() and the token would stay uncancelled.
    TaskHandle::start(slot, [&](CancellationToken token) -> QCoro::Task<> {
        slot.cancel();
        cancelledThroughSlot = token.isCancelled();
        slept = co_await sleepFor(clock, seconds(1), token);
    });
    QVERIFY(cancelledThroughSlot);
    QTRY_VERIFY(slot.isFinished());
    QVERIFY(!slept);
}

void TaskTest::sleepOnACancelledTokenReturnsAtOnce() {
    FakeClock clock;
    CancellationToken token;
    token.cancel();
    bool result = true;
    // The body ignores its own task's token and sleeps on the one cancelled beforehand. The check
    // follows with no turn of the event loop, so the sleep must return false without suspending.
    TaskHandle::start(
        [&](CancellationToken) -> QCoro::Task<> { result = co_await sleepFor(clock, seconds(1), token); });
    QVERIFY(!result);
}

void TaskTest::handleKeepsCapturesAliveUntilTheEnd() {
    FakeClock clock;
    auto shared = std::make_shared<QString>(QStringLiteral("kept"));
    QString seen;
    {
        // The returned handle is dropped at once, yet the body still resumes after its sleep. A
        // lambda coroutine reads its captures from the lambda object, not from its own frame, so
        // that object has to be kept until the body ends.
        TaskHandle::start([&clock, &seen, shared](CancellationToken token) -> QCoro::Task<> {
            co_await sleepFor(clock, seconds(1), token);
            seen = *shared;
        });
    }
    // From here the captured copy is the only owner of the string.
    shared.reset();
    clock.advanceSeconds(1);
    QCOMPARE(seen, QStringLiteral("kept"));
}

void TaskTest::cancelledTaskStopsAtItsCheckpoint() {
    FakeClock clock;
    int touched = 0;
    TaskHandle task = TaskHandle::start([&](CancellationToken token) -> QCoro::Task<> {
        co_await sleepFor(clock, seconds(1), token);
        // A cancelled sleep returns false instead of throwing, so a body has to test for
        // cancellation itself before it goes on.
        if (token.isCancelled())
            co_return;
        ++touched;
    });
    clock.advanceSeconds(0.5);
    // Unlike dropping a temporary handle, reset cancels the task, here half way through its sleep.
    task.reset();
    // Moves the clock to 1.5 s, past the end of the 1 s sleep, so a task that was still alive
    // would have counted.
    clock.advanceSeconds(1);
    // Gives a body that resumes from the event loop its chance to run before the count is checked.
    QTest::qWait(1);
    QCOMPARE(touched, 0);
}

void TaskTest::realClockSleeps() {
    SystemClock clock;
    bool done = false;
    TaskHandle::start([&](CancellationToken token) -> QCoro::Task<> {
        done = co_await sleepFor(clock, seconds(0.02), token);
    });
    QTRY_VERIFY(done);
}

void TaskTest::clockTimerRepeatsUntilStopped() {
    FakeClock clock;
    ClockTimer timer(clock);
    QSignalSpy ticks(&timer, &ClockTimer::timeout);
    timer.start(seconds(1.5));
    // One advance delivers every tick that falls due in it: at 1.5, 3.0 and 4.5 s, with the next
    // not before 6.0.
    clock.advanceSeconds(4.6);
    QCOMPARE(ticks.count(), 3);
    timer.stop();
    clock.advanceSeconds(10);
    QCOMPARE(ticks.count(), 3);
    // With false the timer fires once only: 5 s at an interval of 1 s add a single tick, from 3 to
    // 4.
    timer.start(seconds(1), false);
    clock.advanceSeconds(5);
    QCOMPARE(ticks.count(), 4);
}

QTEST_GUILESS_MAIN(TaskTest)
#include "tst_task.moc"
