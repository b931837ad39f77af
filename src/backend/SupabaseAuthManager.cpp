/*
 * Runs the browser sign-in and keeps the resulting session in memory and in the session store.
 * signInWithGoogle() waits for the browser's callback, exchanges the code in it for a session and
 * passes that to storeSession(); signOut() ends the session on the server and then locally. The
 * setters emit a signal only on a real change. Both coroutines may outlive the manager or be
 * overtaken while suspended, so they check a QPointer after each wait, and a sign-in also compares
 * its attempt number.
 */
#include "backend/SupabaseAuthManager.h"

#include "backend/SupabaseAuthError.h"
#include "backend/WebAuthenticationSession.h"
#include "platform/linux/DesktopBrowserOpener.h"
#include "platform/linux/KeychainSecretStore.h"
#include "shared/Language.h"
#include "shared/Log.h"
#include "shared/SystemClock.h"
#include "shared/UserDefaults.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <utility>
#include <vector>

#include <qcoro/qcorosignal.h>

namespace {

// The value of the first query item with this name; none when it is missing or has no "=".
std::optional<QString> firstQueryItemValue(const QUrl& url, const QString& name) {
    if (!url.hasQuery())
        return std::nullopt;
    // The query is split while still percent-encoded and each piece is decoded afterwards. In
    // "code=a%26b&x=1" the encoded "&" thus stays inside the value, and the result is "a&b".
    const QByteArray query = url.query(QUrl::FullyEncoded).toUtf8();
    for (const QByteArray& item : query.split('&')) {
        const qsizetype equals = item.indexOf('=');
        const QByteArray itemName = equals < 0 ? item : item.left(equals);
        if (QUrl::fromPercentEncoding(itemName) != name)
            continue;
        if (equals < 0)
            return std::nullopt;
        return QUrl::fromPercentEncoding(item.mid(equals + 1));
    }
    return std::nullopt;
}

// Built outside the coroutines: GCC 12 miscompiles braced initializer lists inside them.
QJsonObject jsonObject(const QString& key1, const QString& value1, const QString& key2,
                       const QString& value2) {
    return QJsonObject{{key1, value1}, {key2, value2}};
}

} // namespace

// The platform objects behind the shared instance. The manager holds references to them, so they
// must live as long as it does.
struct SupabaseAuthManager::OwnedPlatform {
    KeychainSecretStore secretStore;
    DesktopBrowserOpener browser;
    SystemClock clock;
    UserDefaults userDefaults;
};

SupabaseAuthManager& SupabaseAuthManager::shared() {
    static SupabaseAuthManager* instance = [] {
        // The dependencies point into this heap object. Moving the unique_ptr into the manager
        // below leaves the objects where they are, so the pointers stay valid.
        auto platform = std::make_unique<OwnedPlatform>();
        Dependencies dependencies{BackendConfiguration::fromBuildSettings(),
                                  &platform->secretStore,
                                  &platform->browser,
                                  &platform->clock,
                                  &platform->userDefaults,
                                  {}};
        // As a child of the application object, the manager is deleted together with it.
        auto* manager = new SupabaseAuthManager(std::move(dependencies), QCoreApplication::instance());
        manager->m_ownedPlatform = std::move(platform);
        return manager;
    }();
    return *instance;
}

// The store, browser, clock and defaults are dereferenced at once, so none of these pointers may
// be null, and what they point to must outlive the manager.
SupabaseAuthManager::SupabaseAuthManager(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_backend(std::move(dependencies.backend))
    , m_clock(*dependencies.clock)
    , m_userDefaults(*dependencies.userDefaults)
    , m_currentDate(std::move(dependencies.currentDate))
    , m_sessionStore(*dependencies.secretStore, *dependencies.clock, this,
                     SupabaseSessionStore::accountFor(m_backend))
    , m_network(new QNetworkAccessManager(this))
    , m_webAuthentication(new WebAuthenticationSession(*dependencies.browser, *dependencies.clock, this)) {
    // Without an injected date function the system's UTC time is used.
    if (!m_currentDate)
        m_currentDate = [] { return QDateTime::currentDateTimeUtc(); };
    // Without a browser the address is shown to be opened by hand; the sign-in goes on waiting.
    connect(
        m_webAuthentication, &WebAuthenticationSession::browserUnavailable, this, [this](const QUrl& url) {
            const QString address = url.toString(QUrl::FullyEncoded);
            Log::line(QStringLiteral("🔑 No web browser could be opened; sign in at ") + address);
            setLastSignInErrorMessage(
                localized(
                    m_userDefaults,
                    QStringLiteral("웹 브라우저를 열 수 없어요. 브라우저에서 이 주소를 열어 주세요: "),
                    QStringLiteral("The web browser could not be opened. Open this address in a browser: ")) +
                address);
        });
    // A redirect would carry the code, the verifier or a token to wherever it points.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Construction goes on with a refused address; signInWithGoogle() then fails before it opens
    // the browser, and signOut() sends nothing.
    if (!m_backend.isAcceptable())
        Log::line(QStringLiteral(
            "⚠️ Backend address refused: tokens travel only over https, or http to this machine"));
    readStoredSession();
}

SupabaseAuthManager::~SupabaseAuthManager() {
    // The browser hand-over waits on the clock and browser of m_ownedPlatform, which the members'
    // destruction frees before QObject deletes the children: end it first.
    delete m_webAuthentication;
    m_webAuthentication = nullptr;
}

// The callback goes to the same object whose start() signInWithGoogle() is waiting on.
bool SupabaseAuthManager::handleCallbackURL(const QUrl& url) {
    return m_webAuthentication->deliverCallback(url);
}

// Gives true only after a session was obtained and stored. A cancellation, a failure, a refused
// second call and the destruction of the manager all give false.
QCoro::Task<bool> SupabaseAuthManager::signInWithGoogle() {
    // While a sign-in is running, a second call is turned away unless the browser step can still
    // be replaced by a new one.
    if (m_isSigningIn && !m_webAuthentication->canBeReplaced())
        co_return false;
    // The manager may be destroyed during a co_await. No member may be touched after one until
    // this pointer has been checked.
    QPointer<SupabaseAuthManager> self(this);
    // If this call gets number 4 and a newer one gets 5 during the wait, 4 no longer matches
    // m_signInAttempt at the end, and this call leaves the flag and the message to the newer one.
    const quint64 attempt = ++m_signInAttempt;
    setIsSigningIn(true);
    setLastSignInErrorMessage(std::nullopt);

    bool cancelled = false;
    std::optional<Error> failure;
    const std::optional<QString> verifier = makeCodeVerifier();
    if (!m_backend.isAcceptable()) {
        failure = insecureBackendError();
    } else if (!verifier) {
        failure = Error{QStringLiteral("SecureRandom"), -1,
                        localized(m_userDefaults, QStringLiteral("보안 난수를 만들 수 없어요"),
                                  QStringLiteral("No secure random bytes are available"))};
    } else {
        // Only the challenge derived from the verifier goes into the browser's address. The
        // verifier itself stays in this coroutine and is sent with the code in the token request,
        // which lets the server check that both come from the same client.
        const auto outcome =
            co_await m_webAuthentication->start(authorizeURL(makeCodeChallenge(*verifier)), callbackScheme);
        if (!self)
            co_return false;
        switch (outcome.kind) {
        case WebAuthenticationSession::Outcome::Kind::cancelled:
            cancelled = true;
            break;
        case WebAuthenticationSession::Outcome::Kind::callback: {
            const QUrl& callback = outcome.callbackURL;
            if (const auto code = firstQueryItemValue(callback, QStringLiteral("code"))) {
                Result<SupabaseSession> session = co_await requestToken(
                    QStringLiteral("pkce"), jsonObject(QStringLiteral("auth_code"), *code,
                                                       QStringLiteral("code_verifier"), *verifier));
                if (!self)
                    co_return false;
                if (session) {
                    // Reset before storeSession(), which emits currentSessionChanged: directly
                    // connected slots run inside that call.
                    m_isSessionExpired = false;
                    storeSession(*session);
                    Log::line(QStringLiteral("🔑 Signed in as ") +
                              session->email.value_or(session->userIdentifier));
                    setLastSignInErrorMessage(std::nullopt);
                    setIsSigningIn(false);
                    co_return true;
                }
                failure = session.error();
            } else {
                // The provider's own description is preferred; the callback address stands in only
                // when there is none.
                const auto description = firstQueryItemValue(callback, QStringLiteral("error_description"));
                // A misconfigured provider may put tokens into the address: show it without values.
                failure = SupabaseAuthError::missingAuthorizationCode(
                              description.value_or(redactedAddress(callback)))
                              .toError(m_userDefaults);
            }
            break;
        }
        }
    }

    // A cancellation goes to the log alone. A failure is also shown as a message, but only if no
    // newer attempt has begun.
    if (cancelled) {
        Log::line(QStringLiteral("🔑 Sign-in cancelled"));
    } else {
        Log::line(QStringLiteral("🔑 Sign-in failed: ") + failure->description);
        if (attempt == m_signInAttempt)
            setLastSignInErrorMessage(failure->description);
    }
    // A newer sign-in that replaced this one owns the flag now.
    if (attempt == m_signInAttempt)
        setIsSigningIn(false);
    co_return false;
}

QCoro::Task<> SupabaseAuthManager::signOut() {
    QPointer<SupabaseAuthManager> self(this);
    // The stored session must have been read first; otherwise m_currentSession could still be
    // empty and the server would not be told of the sign-out.
    co_await waitForStoredSession();
    if (!self)
        co_return;
    if (m_currentSession && m_backend.isAcceptable()) {
        // The result of the logout request is not looked at: the local session is cleared whether
        // or not the server could be reached.
        co_await sendLogout(m_currentSession->accessToken);
        if (!self)
            co_return;
    }
    m_isSessionExpired = false;
    clearLocalSession();
}

// The session changes in memory first, so slots of currentSessionChanged run before the store is
// asked to save it.
void SupabaseAuthManager::storeSession(const SupabaseSession& session) {
    m_sessionChangedBeforeLoad = true;
    setCurrentSession(session);
    m_sessionStore.saveSession(session);
}

void SupabaseAuthManager::clearLocalSession() {
    m_sessionChangedBeforeLoad = true;
    setCurrentSession(std::nullopt);
    m_sessionStore.deleteStoredSession();
}

void SupabaseAuthManager::setCurrentSession(std::optional<SupabaseSession> session) {
    // An equal session causes no signal, though storeSession() still passes it on to be saved.
    if (m_currentSession == session)
        return;
    // Assigned before the signal, so that a slot reading the session finds the new one.
    m_currentSession = std::move(session);
    Q_EMIT currentSessionChanged();
}

void SupabaseAuthManager::setIsSigningIn(bool value) {
    if (m_isSigningIn == value)
        return;
    m_isSigningIn = value;
    Q_EMIT isSigningInChanged();
}

void SupabaseAuthManager::setLastSignInErrorMessage(std::optional<QString> message) {
    if (m_lastSignInErrorMessage == message)
        return;
    m_lastSignInErrorMessage = std::move(message);
    Q_EMIT lastSignInErrorMessageChanged();
}

// Makes an address fit to show: user info is dropped, and values in the query and the fragment
// become "…" while their names stay. "?error=denied&x#access_token=abc" becomes
// "?error=…&x#access_token=…". The fragment is treated like the query because tokens can be
// returned there.
QString SupabaseAuthManager::redactedAddress(const QUrl& url) {
    const auto namesOnly = [](const QString& items) {
        QStringList names;
        for (const QString& item : items.split(u'&')) {
            const qsizetype equals = item.indexOf(u'=');
            names.append(equals < 0 ? item : item.left(equals + 1) + QStringLiteral("…"));
        }
        return names.join(u'&');
    };
    QString address =
        url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo | QUrl::FullyEncoded);
    if (url.hasQuery())
        address += u'?' + namesOnly(url.query(QUrl::FullyEncoded));
    if (url.hasFragment())
        address += u'#' + namesOnly(url.fragment(QUrl::FullyEncoded));
    return address;
}

// Shares its domain with insecureBackendError(); the codes -3 and -2 tell the two apart. The text
// is fixed in the language in use when the error is made.
Error SupabaseAuthManager::timeoutError() const {
    return {QStringLiteral("SupabaseAuthManager"), -3,
            localized(m_userDefaults, QStringLiteral("로그인 서버가 제시간에 응답하지 않았어요"),
                      QStringLiteral("The sign-in server did not answer in time"))};
}

Error SupabaseAuthManager::insecureBackendError() const {
    return {QStringLiteral("SupabaseAuthManager"), -2,
            localized(m_userDefaults, QStringLiteral("백엔드 주소가 안전하지 않아요 (https가 필요해요)"),
                      QStringLiteral("The backend address is not secure (https is required)"))};
}

// The constructor fills m_currentDate when none was injected, so this call does not meet an empty
// function, which would throw.
QDateTime SupabaseAuthManager::now() const {
    return m_currentDate();
}
