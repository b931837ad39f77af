/*
 * Keeps one session as a JSON text in the secret store, under a fixed service and an account
 * chosen by backend. Loading, saving and deleting give up after storeTimeout, and the last two
 * drop their outcome. readStoredSession alone waits without a limit, because the manager runs its
 * own timer and still takes a late answer.
 */
#include "backend/SupabaseSessionStore.h"

#include "backend/TimeLimitedTask.h"
#include "platform/SecretStore.h"

// A local backend has its own item, so signing in there does not overwrite the regular session.
QString SupabaseSessionStore::accountFor(const BackendConfiguration& backend) {
    return backend.isLocalOverride ? localBackendAccount : account;
}

SupabaseSessionStore::SupabaseSessionStore(SecretStore& secretStore, Clock& clock, QObject* owner,
                                           QString itemAccount)
    : m_secretStore(secretStore)
    , m_clock(clock)
    , m_owner(owner)
    , m_account(std::move(itemAccount)) {}

QCoro::Task<std::optional<SupabaseSession>> SupabaseSessionStore::loadStoredSession() {
    const auto stored = co_await TimeLimitedTask::await(m_secretStore.read(service, m_account), m_clock,
                                                        storeTimeout, m_owner);
    // Unwrapped from the outside in: an answer in time, a successful read, an existing item. The
    // caller can't tell which one was lacking.
    if (!stored || !*stored || !stored->value())
        co_return std::nullopt;
    co_return SupabaseSession::fromJSON(stored->value()->toUtf8());
}

QCoro::Task<Result<std::optional<SupabaseSession>>> SupabaseSessionStore::readStoredSession() {
    const Result<std::optional<QString>> stored = co_await m_secretStore.read(service, m_account);
    // The error is passed on, so the manager can tell a failing store from an empty one. Text that
    // can't be parsed counts as no session, not as an error.
    if (!stored)
        co_return stored.error();
    if (!stored.value())
        co_return std::optional<SupabaseSession>();
    co_return SupabaseSession::fromJSON(stored.value()->toUtf8());
}

QCoro::Task<> SupabaseSessionStore::saveSession(SupabaseSession session) {
    const QByteArray json = session.toJSON();
    (void)co_await TimeLimitedTask::await(m_secretStore.write(service, m_account, QString::fromUtf8(json)),
                                          m_clock, storeTimeout, m_owner);
}

QCoro::Task<> SupabaseSessionStore::deleteStoredSession() {
    (void)co_await TimeLimitedTask::await(m_secretStore.remove(service, m_account), m_clock, storeTimeout,
                                          m_owner);
}
