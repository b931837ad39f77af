// The sign-in manager's session: reading it from the keyring at start, handing out access tokens,
// refreshing them, and telling why there is none.
#include "backend/SupabaseAuthManager.h"

#include "backend/ChatRequestError.h"
#include "backend/SupabaseAuthError.h"
#include "shared/Language.h"
#include "shared/Log.h"
#include "shared/UserDefaults.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <utility>
#include <vector>

#include <qcoro/qcorosignal.h>

namespace {

constexpr auto refreshMargin = std::chrono::seconds(60);

// Built outside the coroutines: GCC 12 miscompiles braced initializer lists inside them.
QJsonObject refreshBody(const QString& refreshToken) {
    return QJsonObject{{QStringLiteral("refresh_token"), refreshToken}};
}

} // namespace

// One refresh under way and the callers waiting for its outcome.
struct SupabaseAuthManager::RefreshInFlight {
    bool finished = false;
    std::optional<QString> accessToken;
    std::optional<Error> failure;
    std::vector<std::coroutine_handle<>> waiters;

    struct Awaiter {
        explicit Awaiter(std::shared_ptr<RefreshInFlight> refresh)
            : refresh(std::move(refresh)) {}
        std::shared_ptr<RefreshInFlight> refresh;
        bool await_ready() const { return refresh->finished; }
        void await_suspend(std::coroutine_handle<> handle) { refresh->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    void finish() {
        finished = true;
        // From the event loop, never from inside the finishing coroutine.
        for (const std::coroutine_handle<> handle : std::exchange(waiters, {}))
            QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
    }

    Result<QString> outcome() const {
        if (accessToken)
            return *accessToken;
        return failure.value_or(ChatRequestError::notSignedIn());
    }
};

// --- The stored session ---

void SupabaseAuthManager::readStoredSession() {
    if (m_isReadingStoredSession)
        return;
    m_isReadingStoredSession = true;
    m_storedSessionState = StoredSessionState::reading;
    m_storeTimer =
        m_clock.schedule(SupabaseSessionStore::storeTimeout, this, [this] { storeDidNotAnswer(); });
    awaitStoredSession();
}

QCoro::Task<> SupabaseAuthManager::awaitStoredSession() {
    QPointer<SupabaseAuthManager> self(this);
    Result<std::optional<SupabaseSession>> stored = co_await m_sessionStore.readStoredSession();
    if (self)
        storedSessionRead(std::move(stored));
}

void SupabaseAuthManager::storedSessionRead(Result<std::optional<SupabaseSession>> stored) {
    m_clock.cancel(m_storeTimer);
    m_isReadingStoredSession = false;
    const bool wasLate = m_storedSessionState == StoredSessionState::notAnswering;
    if (!stored) {
        Log::line(QStringLiteral("🔑 The keyring could not be read: ") + stored.error().description);
        m_storedSessionState = StoredSessionState::failed;
        Q_EMIT storedSessionLoaded();
        return;
    }
    m_storedSessionState = StoredSessionState::loaded;
    // A sign-in or sign-out that finished meanwhile is newer than what was stored.
    if (!m_sessionChangedBeforeLoad) {
        if (wasLate && stored.value())
            Log::line(QStringLiteral("🔑 The keyring answered: signed in as ") +
                      stored.value()->email.value_or(stored.value()->userIdentifier));
        setCurrentSession(std::move(stored.value()));
    }
    Q_EMIT storedSessionLoaded();
}

void SupabaseAuthManager::storeDidNotAnswer() {
    if (m_storedSessionState != StoredSessionState::reading)
        return;
    Log::line(QStringLiteral("🔑 The keyring (Secret Service) did not answer within %1 s; the stored sign-in "
                             "will be read when it answers")
                  .arg(std::chrono::duration_cast<std::chrono::seconds>(SupabaseSessionStore::storeTimeout)
                           .count()));
    m_storedSessionState = StoredSessionState::notAnswering;
    Q_EMIT storedSessionLoaded();
}

QCoro::Task<> SupabaseAuthManager::waitForStoredSession() {
    if (hasLoadedStoredSession())
        co_return;
    co_await qCoro(this, &SupabaseAuthManager::storedSessionLoaded);
}

bool SupabaseAuthManager::isKeychainUnavailable() const {
    return m_storedSessionState == StoredSessionState::notAnswering ||
           m_storedSessionState == StoredSessionState::failed;
}

// --- Access tokens ---

QCoro::Task<std::optional<QString>> SupabaseAuthManager::validAccessToken() {
    const Result<QString> token = co_await accessToken();
    if (!token)
        co_return std::nullopt;
    co_return std::optional<QString>(token.value());
}

QCoro::Task<Result<QString>> SupabaseAuthManager::accessToken() {
    QPointer<SupabaseAuthManager> self(this);
    co_await waitForStoredSession();
    // A keyring that failed may answer now: it is asked once more, within its time limit.
    if (self && !m_currentSession && m_storedSessionState == StoredSessionState::failed) {
        readStoredSession();
        co_await waitForStoredSession();
    }
    if (!self)
        co_return ChatRequestError::notSignedIn();
    if (!m_currentSession) {
        if (isKeychainUnavailable() && !m_sessionChangedBeforeLoad)
            co_return ChatRequestError::keychainNotAnswering();
        co_return m_isSessionExpired ? ChatRequestError::sessionExpired() : ChatRequestError::notSignedIn();
    }
    // A copy: QCoro 0.8 moves from a named value handed to co_return, which would empty the session.
    if (m_currentSession->accessTokenExpirationDate > now().addSecs(refreshMargin.count()))
        co_return QString(m_currentSession->accessToken);
    co_return co_await refreshSession();
}

QCoro::Task<Result<QString>> SupabaseAuthManager::renewRejectedAccessToken(QString rejectedToken) {
    QPointer<SupabaseAuthManager> self(this);
    co_await waitForStoredSession();
    if (!self)
        co_return ChatRequestError::notSignedIn();
    if (!m_currentSession)
        co_return m_isSessionExpired ? ChatRequestError::sessionExpired() : ChatRequestError::notSignedIn();
    // Another caller renewed it meanwhile.
    if (m_currentSession->accessToken != rejectedToken)
        co_return co_await accessToken();
    co_return co_await refreshSession();
}

void SupabaseAuthManager::renewedAccessTokenRefused(QString token) {
    if (!m_currentSession || m_currentSession->accessToken != token)
        return;
    Log::line(QStringLiteral("🔑 The renewed access token was refused too, signing out"));
    sessionRefused();
}

QCoro::Task<Result<QString>> SupabaseAuthManager::refreshSession() {
    // The backend rotates the refresh token: a second refresh with the same one would be refused and
    // sign the user out, so callers share one.
    if (!m_refreshInFlight) {
        m_refreshInFlight = std::make_shared<RefreshInFlight>();
        runRefresh(m_refreshInFlight, m_currentSession->refreshToken);
    }
    const std::shared_ptr<RefreshInFlight> refresh = m_refreshInFlight;
    co_await RefreshInFlight::Awaiter(refresh);
    // Every waiter reads the same outcome.
    co_return refresh->outcome();
}

QCoro::Task<> SupabaseAuthManager::runRefresh(std::shared_ptr<RefreshInFlight> refresh,
                                              QString refreshToken) {
    QPointer<SupabaseAuthManager> self(this);
    Result<SupabaseSession> refreshed =
        co_await requestToken(QStringLiteral("refresh_token"), refreshBody(refreshToken));
    if (self) {
        m_refreshInFlight.reset();
        if (!m_currentSession) {
            // Signed out while the refresh was under way: the sign-out stands.
            refresh->failure = ChatRequestError::notSignedIn();
        } else if (m_currentSession->refreshToken != refreshToken) {
            // A new sign-in replaced the session meanwhile; its token is the one to use.
            refresh->accessToken = m_currentSession->accessToken;
        } else if (refreshed) {
            storeSession(*refreshed);
            refresh->accessToken = refreshed->accessToken;
        } else if (const auto status = SupabaseAuthError::unexpectedResponseStatus(refreshed.error());
                   status && *status >= 400 && *status <= 499) {
            Log::line(QStringLiteral("🔑 Refresh token rejected, signing out"));
            sessionRefused();
            refresh->failure = ChatRequestError::sessionExpired();
        } else {
            Log::line(QStringLiteral("🔑 Token refresh failed: ") + refreshed.error().description);
            refresh->failure = ChatRequestError::renewalFailed(refreshed.error());
        }
    }
    refresh->finish();
}

void SupabaseAuthManager::sessionRefused() {
    clearLocalSession();
    m_isSessionExpired = true;
    setLastSignInErrorMessage(
        localized(m_userDefaults, QStringLiteral("로그인이 만료됐어요. Google로 다시 로그인해 주세요."),
                  QStringLiteral("Your sign-in has expired. Sign in with Google again.")));
}
