#include "backend/SupabaseSessionStore.h"

#include "backend/TimeLimitedTask.h"
#include "platform/SecretStore.h"

SupabaseSessionStore::SupabaseSessionStore(SecretStore& secretStore, Clock& clock, QObject* owner)
    : m_secretStore(secretStore)
    , m_clock(clock)
    , m_owner(owner) {}

QCoro::Task<std::optional<SupabaseSession>> SupabaseSessionStore::loadStoredSession() {
    const auto stored =
        co_await TimeLimitedTask::await(m_secretStore.read(service, account), m_clock, storeTimeout, m_owner);
    if (!stored || !*stored || !stored->value())
        co_return std::nullopt;
    co_return SupabaseSession::fromJSON(stored->value()->toUtf8());
}

QCoro::Task<Result<std::optional<SupabaseSession>>> SupabaseSessionStore::readStoredSession() {
    const Result<std::optional<QString>> stored = co_await m_secretStore.read(service, account);
    if (!stored)
        co_return stored.error();
    if (!stored.value())
        co_return std::optional<SupabaseSession>();
    co_return SupabaseSession::fromJSON(stored.value()->toUtf8());
}

QCoro::Task<> SupabaseSessionStore::saveSession(SupabaseSession session) {
    const QByteArray json = session.toJSON();
    (void)co_await TimeLimitedTask::await(m_secretStore.write(service, account, QString::fromUtf8(json)),
                                          m_clock, storeTimeout, m_owner);
}

QCoro::Task<> SupabaseSessionStore::deleteStoredSession() {
    (void)co_await TimeLimitedTask::await(m_secretStore.remove(service, account), m_clock, storeTimeout,
                                          m_owner);
}
