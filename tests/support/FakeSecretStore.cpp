/*
 * Each operation gives way once before it touches the map, then checks through a QPointer that the
 * store still exists. Reads may wait a second time, for the signal that releaseReads() emits.
 */
#include "FakeSecretStore.h"

#include "shared/Task.h"

#include <QCoreApplication>
#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace {
Error fakeFailure() {
    return {QStringLiteral("FakeSecretStore"), -1, QStringLiteral("The store is unavailable")};
}
} // namespace

QCoro::Task<Result<std::optional<QString>>> FakeSecretStore::read(QString service, QString account) {
    QPointer<FakeSecretStore> self(this);
    co_await yieldOnce();
    // Looked at only after the yield, so holdReads() also catches a read that was started just
    // before it.
    if (self && m_readsHeld)
        co_await qCoro(this, &FakeSecretStore::readsReleased);
    // The test may have ended meanwhile.
    if (!self || failReads)
        co_return fakeFailure();
    const auto item = items.constFind({service, account});
    // A missing item is a success without a value, not an error.
    if (item == items.constEnd())
        co_return std::optional<QString>();
    co_return std::optional<QString>(*item);
}

QCoro::Task<Result<void>> FakeSecretStore::write(QString service, QString account, QString secret) {
    QPointer<FakeSecretStore> self(this);
    co_await yieldOnce();
    if (!self)
        co_return fakeFailure();
    // Counted before the failure check: a refused write raises the count but leaves items
    // untouched.
    ++writeCount;
    if (failWrites)
        co_return fakeFailure();
    items.insert({service, account}, secret);
    co_return Result<void>();
}

QCoro::Task<Result<void>> FakeSecretStore::remove(QString service, QString account) {
    QPointer<FakeSecretStore> self(this);
    co_await yieldOnce();
    if (!self)
        co_return fakeFailure();
    ++removeCount;
    if (failRemoves)
        co_return fakeFailure();
    // Removing an absent key succeeds as well.
    items.remove({service, account});
    co_return Result<void>();
}

void FakeSecretStore::releaseReads() {
    // Cleared before the signal, so a read that reaches its check later does not wait for a signal
    // that has already gone.
    m_readsHeld = false;
    Q_EMIT readsReleased();
    // The held reads resume through queued calls: finish them now, or a test that ends here leaves
    // their coroutines suspended for good.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}
