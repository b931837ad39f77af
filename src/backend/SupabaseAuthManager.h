#pragma once

#include "backend/AccessTokenProvider.h"
#include "backend/BackendConfiguration.h"
#include "backend/SupabaseSession.h"
#include "backend/SupabaseSessionStore.h"
#include "shared/Clock.h"
#include "shared/Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class BrowserOpener;
class QNetworkAccessManager;
class QNetworkReply;
class SecretStore;
class UserDefaults;
class WebAuthenticationSession;

// The process-wide sign-in state: Google sign-in through the backend's authentication service with
// PKCE in the user's browser, token exchange and refresh, logout, and the session kept in the secret
// store across launches. The chat client asks it for a valid access token before every request. A
// session the backend refuses is cleared and the user is told to sign in again; a keyring that does not
// answer in time is named as such, and the session it holds is taken whenever it answers.
class SupabaseAuthManager : public QObject, public AccessTokenProvider {
    Q_OBJECT

public:
    static inline const QString callbackScheme = QStringLiteral("glimmerbay");
    static inline const QString redirectAddress = QStringLiteral("glimmerbay://auth-callback");

    struct Dependencies {
        BackendConfiguration backend;
        SecretStore* secretStore = nullptr;
        BrowserOpener* browser = nullptr;
        Clock* clock = nullptr;
        // The interface language of the error texts.
        UserDefaults* userDefaults = nullptr;
        // The current date; the system's when not given.
        std::function<QDateTime()> currentDate;
    };

    // The application's instance, created on first use with the build's backend settings, the Secret
    // Service, the desktop's browser and the user's settings.
    static SupabaseAuthManager& shared();

    // Starts loading the stored session at once.
    explicit SupabaseAuthManager(Dependencies dependencies, QObject* parent = nullptr);
    ~SupabaseAuthManager() override;

    const std::optional<SupabaseSession>& currentSession() const { return m_currentSession; }
    bool isSignedIn() const { return m_currentSession.has_value(); }
    bool isSigningIn() const { return m_isSigningIn; }
    const std::optional<QString>& lastSignInErrorMessage() const { return m_lastSignInErrorMessage; }

    // The stored session is read asynchronously from the secret store after construction; it counts as
    // loaded once the store answered, or did not answer within the store's time limit.
    bool hasLoadedStoredSession() const { return m_storedSessionState != StoredSessionState::reading; }
    QCoro::Task<> waitForStoredSession();
    // The store failed, or has not answered yet: what it holds is not known.
    bool isKeychainUnavailable() const;

    // True when a session was obtained and stored. A sign-in still waiting for the browser is ended as
    // cancelled by a new one; while its code is being exchanged, a new one is refused.
    QCoro::Task<bool> signInWithGoogle();
    // A usable access token, or none. Every caller while a refresh is under way shares that one refresh.
    QCoro::Task<std::optional<QString>> validAccessToken();
    QCoro::Task<Result<QString>> accessToken() override;
    QCoro::Task<Result<QString>> renewRejectedAccessToken(QString rejectedToken) override;
    void renewedAccessTokenRefused(QString token) override;
    // Logs out at the backend as far as possible and always clears the local session.
    QCoro::Task<> signOut();

    // The browser's hand-back of an address of the "glimmerbay" scheme. False when no sign-in waits.
    bool handleCallbackURL(const QUrl& url);
    // The address with the values of its query and fragment left out, fit for a log line or a message.
    static QString redactedAddress(const QUrl& url);

    // 64 random bytes from the system's secure generator as base64url without padding (86 characters).
    static std::optional<QString> makeCodeVerifier();
    // SHA-256 of the verifier's UTF-8 bytes, encoded the same way (43 characters).
    static QString makeCodeChallenge(const QString& verifier);
    QUrl authorizeURL(const QString& codeChallenge) const;

Q_SIGNALS:
    void currentSessionChanged();
    void isSigningInChanged();
    void lastSignInErrorMessageChanged();
    void storedSessionLoaded();

private:
    struct OwnedPlatform;
    struct RefreshInFlight;
    enum class StoredSessionState { reading, loaded, notAnswering, failed };

    static constexpr Clock::Duration authRequestTimeout = std::chrono::seconds(60);

    // Reads the stored session; after the store's time limit the readers go on without it, and the
    // session is taken when the store answers.
    void readStoredSession();
    QCoro::Task<> awaitStoredSession();
    void storedSessionRead(Result<std::optional<SupabaseSession>> stored);
    void storeDidNotAnswer();
    // Joins the refresh under way, or starts one with the current session's refresh token.
    QCoro::Task<Result<QString>> refreshSession();
    QCoro::Task<> runRefresh(std::shared_ptr<RefreshInFlight> refresh, QString refreshToken);
    QCoro::Task<Result<SupabaseSession>> requestToken(QString grantType, QJsonObject body);
    QCoro::Task<> sendLogout(QString accessToken);
    // A reply that brought no usable answer: its time limit, or what the network said.
    Error failedReplyError(const QNetworkReply& reply, bool timedOut) const;
    void storeSession(const SupabaseSession& session);
    void clearLocalSession();
    // The backend refused the session: it is cleared, and the user is told to sign in again.
    void sessionRefused();

    void setCurrentSession(std::optional<SupabaseSession> session);
    void setIsSigningIn(bool value);
    void setLastSignInErrorMessage(std::optional<QString> message);
    Error insecureBackendError() const;
    Error timeoutError() const;
    QDateTime now() const;

    std::unique_ptr<OwnedPlatform> m_ownedPlatform;
    BackendConfiguration m_backend;
    Clock& m_clock;
    UserDefaults& m_userDefaults;
    std::function<QDateTime()> m_currentDate;
    SupabaseSessionStore m_sessionStore;
    QNetworkAccessManager* m_network = nullptr;
    WebAuthenticationSession* m_webAuthentication = nullptr;

    std::optional<SupabaseSession> m_currentSession;
    bool m_isSigningIn = false;
    std::optional<QString> m_lastSignInErrorMessage;
    StoredSessionState m_storedSessionState = StoredSessionState::reading;
    bool m_isReadingStoredSession = false;
    Clock::TimerId m_storeTimer = 0;
    bool m_sessionChangedBeforeLoad = false;
    // The backend refused the last session, and nobody has signed in or out since.
    bool m_isSessionExpired = false;
    quint64 m_signInAttempt = 0;
    std::shared_ptr<RefreshInFlight> m_refreshInFlight;
};
