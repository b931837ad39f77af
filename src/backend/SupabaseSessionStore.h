#pragma once

#include "backend/SupabaseSession.h"
#include "shared/Clock.h"
#include "shared/Result.h"

#include <qcoro/qcorotask.h>

#include <optional>

class QObject;
class SecretStore;

// The one keychain item that keeps the session across launches. Failures are silent: a load that
// fails means not signed in; a failed save or delete goes unnoticed. A save replaces the item in one
// step, so a failed save keeps the previous session rather than losing it. A store that does not answer
// within storeTimeout counts as unavailable, so that nobody waits on a hung Secret Service.
class SupabaseSessionStore {
public:
    static inline const QString service = QStringLiteral("com.glimmerbay.supabase-session");
    static inline const QString account = QStringLiteral("current");
    static constexpr Clock::Duration storeTimeout = std::chrono::seconds(5);

    // The time limit runs on the clock while the owner lives.
    SupabaseSessionStore(SecretStore& secretStore, Clock& clock, QObject* owner);

    QCoro::Task<std::optional<SupabaseSession>> loadStoredSession();
    // What the store answers, however long it takes: the session (none when there is no readable one),
    // or the store's failure.
    QCoro::Task<Result<std::optional<SupabaseSession>>> readStoredSession();
    QCoro::Task<> saveSession(SupabaseSession session);
    QCoro::Task<> deleteStoredSession();

private:
    SecretStore& m_secretStore;
    Clock& m_clock;
    QObject* m_owner;
};
