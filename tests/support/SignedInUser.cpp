/*
 * Prepares what a launched application finds when its user has already signed in and finished the
 * onboarding. The session goes through the application's own token decoder and session store into
 * the keyring, while the settings are written as a plain file in the launch's folders. The keyring
 * outlives the process, so forgetSession() is the counterpart to storeSession().
 */
#include "SignedInUser.h"

#include "AwaitTask.h"
#include "DevBackend.h"
#include "backend/SupabaseSessionStore.h"
#include "backend/SupabaseTokenResponse.h"
#include "platform/linux/KeychainSecretStore.h"
#include "shared/SystemClock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace SignedInUser {

bool storeSession(DevBackend& backend) {
    const auto minted = backend.mintSession();
    if (!minted)
        return false;
    // The minted object is turned back into JSON text so that it passes through the same decoding
    // as a real token response.
    const auto response = SupabaseTokenResponse::decode(QJsonDocument(*minted).toJson());
    if (!response)
        return false;
    KeychainSecretStore secrets;
    SystemClock clock;
    // The launches are pointed at a local backend, whose session has an item of its own.
    SupabaseSessionStore store(secrets, clock, nullptr, SupabaseSessionStore::localBackendAccount);
    TestSupport::awaitTask(store.saveSession(response->session(QDateTime::currentDateTimeUtc())));
    return true;
}

bool forgetSession() {
    // The service and account must stay those that storeSession() writes under, or the item would
    // be left behind.
    return TestSupport::awaitTask(KeychainSecretStore().remove(SupabaseSessionStore::service,
                                                               SupabaseSessionStore::localBackendAccount))
        .hasValue();
}

bool writeOnboardedSettings(const QTemporaryDir& folders) {
    // QFile does not create missing folders, so the open below would fail without this.
    QDir().mkpath(folders.filePath(QStringLiteral("config/glimmerbay")));
    QFile file(folders.filePath(QStringLiteral("config/glimmerbay/glimmerbay.ini")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("[General]\nhasCompletedFirstRunOnboarding=true\nhasCompletedOnboarding=true\n"
               "hasScreenContentPermission=true\nhasRegisteredLoginItemOnce=true\n");
    return true;
}

} // namespace SignedInUser
