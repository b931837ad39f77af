#include "backend/SupabaseSessionStore.h"

#include "platform/SecretStore.h"

SupabaseSessionStore::SupabaseSessionStore(SecretStore& secretStore)
    : m_secretStore(secretStore) {}

QCoro::Task<std::optional<SupabaseSession>> SupabaseSessionStore::loadStoredSession() {
    const auto stored = co_await m_secretStore.read(service, account);
    if (!stored || !stored.value())
        co_return std::nullopt;
    co_return SupabaseSession::fromJSON(stored.value()->toUtf8());
}

QCoro::Task<> SupabaseSessionStore::saveSession(SupabaseSession session) {
    const QByteArray json = session.toJSON();
    (void)co_await m_secretStore.write(service, account, QString::fromUtf8(json));
}

QCoro::Task<> SupabaseSessionStore::deleteStoredSession() {
    (void)co_await m_secretStore.remove(service, account);
}
