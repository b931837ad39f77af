#pragma once

#include "backend/SupabaseSession.h"

#include <qcoro/qcorotask.h>

#include <optional>

class SecretStore;

// The one keychain item that keeps the session across launches. Failures are silent: a load that
// fails means not signed in; a failed save or delete goes unnoticed. A save replaces the item in one
// step, so a failed save keeps the previous session rather than losing it.
class SupabaseSessionStore {
public:
    static inline const QString service = QStringLiteral("com.glimmerbay.supabase-session");
    static inline const QString account = QStringLiteral("current");

    explicit SupabaseSessionStore(SecretStore& secretStore);

    QCoro::Task<std::optional<SupabaseSession>> loadStoredSession();
    QCoro::Task<> saveSession(SupabaseSession session);
    QCoro::Task<> deleteStoredSession();

private:
    SecretStore& m_secretStore;
};
