#pragma once

#include "backend/BackendConfiguration.h"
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
    // A local backend's session (the demo's, the tests') lives in an item of its own: an installed
    // application's tokens must never be sent to it, nor its tokens replace the installed one's.
    static inline const QString localBackendAccount = QStringLiteral("local-backend");
    static constexpr Clock::Duration storeTimeout = std::chrono::seconds(5);

    static QString accountFor(const BackendConfiguration& backend);

    // The time limit runs on the clock while the owner lives.
    SupabaseSessionStore(SecretStore& secretStore, Clock& clock, QObject* owner,
                         QString itemAccount = account);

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
    QString m_account;
};
