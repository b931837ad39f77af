/*
 * Drives SupabaseAuthManager through sign-in, refresh, sign-out and stored-session loading against
 * a local DevBackend, with the secret store, browser and timers replaced by fakes. Fixtures are
 * renewed before each case, and the cases put a stored session or a queued reply in place before
 * makeManager() builds the manager that will meet it. A sign-in runs from signInWithGoogle()
 * through the fake browser's onOpen callback into handleCallbackURL() and on to the token
 * endpoint. Outcomes are read from the manager's state, the requests the backend recorded, the
 * stored items and the captured log. Two times are kept apart: m_now decides when a token expires,
 * m_clock drives the timeouts.
 */
#include "AwaitTask.h"
#include "DevBackend.h"
#include "FakeBrowserOpener.h"
#include "FakeClock.h"
#include "FakeSecretStore.h"
#include "ScriptedHttpServer.h"
#include "TestSupport.h"
#include "backend/ChatRequestError.h"
#include "backend/OpenAIAPI.h"
#include "backend/SupabaseAuthManager.h"
#include "shared/DefaultsKeys.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {

// The item an ordinary backend configuration reads and writes. A configuration marked as a local
// override uses another account under the same service, see localBackendKeepsItsSessionApart().
const FakeSecretStore::Key itemKey{SupabaseSessionStore::service, SupabaseSessionStore::account};

// Lets the system pick a free port, notes its number and closes the listener again when probe goes
// out of scope. The address is well formed, but nothing is listening there once the function has
// returned, so a connection fails without any outside network being involved.
QUrl unreachableBaseURL() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort()));
}

// The backend records a request's body as text. A body that is missing or is not a JSON object
// comes out as an empty object, so a lookup in it yields an empty string and the comparison in the
// caller fails instead of the parsing.
QJsonObject requestBody(const QJsonValue& request) {
    return QJsonDocument::fromJson(request.toObject().value(QStringLiteral("body")).toString().toUtf8())
        .object();
}

// Gives three calls with different result types one common task type, dropping their results, so
// that the timeout case can hold and poll whichever it started. The request name is taken by value
// and so belongs to the coroutine frame; the manager is a plain pointer and has to outlive the
// task. Names other than "pkce" and "refresh" end in signOut().
QCoro::Task<> runAuthRequest(SupabaseAuthManager* manager, QString request) {
    if (request == QLatin1String("pkce"))
        co_await manager->signInWithGoogle();
    else if (request == QLatin1String("refresh"))
        co_await manager->validAccessToken();
    else
        co_await manager->signOut();
}

} // namespace

// QTest runs the private slots as cases. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row, with init() and cleanup() around each row, so rows
// do not see each other's sessions or requests.
class SupabaseAuthManagerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void proofKeyAndAuthorizeAddress();
    void signInExchangesTheCodeStoresAndReloadsTheSession();
    void failedSignIn_data();
    void failedSignIn();
    void tokenReplyShapes_data();
    void tokenReplyShapes();
    void secondSignInIsRefusedWhileTheCodeIsExchanged();
    void newSignInEndsTheOneLeftInTheBrowser();
    void waitingSignInEndsAfterTenMinutes();
    void withoutABrowserTheAddressIsShownAndTheSignInWaits();
    void validAccessTokenRefreshesWithinTheMargin_data();
    void validAccessTokenRefreshesWithinTheMargin();
    void refreshFailures_data();
    void refreshFailures();
    void signOut_data();
    void signOut();
    void signOutDuringARefreshStaysSignedOut();
    void lateStoredSessionDoesNotReplaceANewerSignIn();
    void concurrentCallersShareOneRefresh();
    void refusalOfAReplacedSessionsRefreshKeepsTheNewOne();
    void chatRefusalRenewsTheSessionOnce_data();
    void chatRefusalRenewsTheSessionOnce();
    void silentSecretStoreCostsAtMostTheBound();
    void failingSecretStoreIsAskedAgain();
    void authRequestsTimeOutOnTheClock_data();
    void authRequestsTimeOutOnTheClock();
    void redirectsAreNotFollowed();
    void localBackendKeepsItsSessionApart();

private:
    std::unique_ptr<SupabaseAuthManager>
    makeManager(std::optional<BackendConfiguration> backend = std::nullopt);
    // Leaves a reference to the manager in m_browser.onOpen, so the manager has to live until the
    // callback is replaced or cleanup() drops it.
    void actAsBrowser(SupabaseAuthManager& manager);
    // A session minted by the local backend, stored as the keychain item, expiring secondsLeft from now.
    SupabaseSession storeMintedSession(qint64 secondsLeft);

    // One server process or thread of work for the whole run would carry state from case to case,
    // which is why init() resets it.
    DevBackend m_backend;
    std::unique_ptr<ScratchDefaults> m_defaults;
    std::unique_ptr<FakeSecretStore> m_secrets;
    FakeBrowserOpener m_browser;
    // Not renewed by init(): time moved forward in one case stays moved in the next. Cases
    // therefore reason in steps from where the clock stands, not in absolute times.
    FakeClock m_clock;
    // The manager's idea of the present. It stands still during a case, so an expected expiry can
    // be compared for equality.
    QDateTime m_now;
};

void SupabaseAuthManagerTest::initTestCase() {
    // When this fails QTest runs none of the cases, so a backend that cannot start is reported
    // once, with its own error text, and not as a failure of each case.
    QVERIFY2(m_backend.start(), qPrintable(m_backend.lastError()));
}

void SupabaseAuthManagerTest::init() {
    // Many cases compare the number of recorded requests with 0, 1 or 2, which holds only if the
    // requests of the case before are gone.
    QVERIFY(m_backend.reset());
    m_defaults = std::make_unique<ScratchDefaults>();
    m_secrets = std::make_unique<FakeSecretStore>();
    // A fresh object also undoes isAvailable = false and empties openedURLs, both of which would
    // otherwise leak into the next case.
    m_browser = FakeBrowserOpener();
    m_now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
}

void SupabaseAuthManagerTest::cleanup() {
    // The callback holds a reference to a manager that was local to the case and is destroyed by
    // now. Dropping it here keeps a later sign-in from calling into that manager.
    m_browser.onOpen = {};
}

// Builds a manager on the shared fixtures; calling it twice in a case stands for quitting and
// launching again, since both managers meet the same store. The manager receives plain pointers,
// so it must be gone before init() replaces the defaults and the store, which holds as long as
// managers stay local to a case. Without an argument it talks to m_backend.
std::unique_ptr<SupabaseAuthManager>
SupabaseAuthManagerTest::makeManager(std::optional<BackendConfiguration> backend) {
    return std::make_unique<SupabaseAuthManager>(SupabaseAuthManager::Dependencies{
        backend.value_or(m_backend.configuration()), m_secrets.get(), &m_browser, &m_clock,
        &m_defaults->defaults(), [this] { return m_now; }});
}

// Plays the user who finishes the page at once: the address is followed on the backend and the
// resulting callback is handed over while the manager is still inside its call to open the
// browser. The manager must therefore be ready for a callback before that call returns. A failed
// check leaves just the lambda; the case goes on, already marked as failed.
void SupabaseAuthManagerTest::actAsBrowser(SupabaseAuthManager& manager) {
    m_browser.onOpen = [this, &manager](const QUrl& url) {
        const auto location = m_backend.followSignInPage(url);
        QVERIFY2(location, qPrintable(m_backend.lastError()));
        QVERIFY(manager.handleCallbackURL(QUrl(*location)));
    };
}

SupabaseSession SupabaseAuthManagerTest::storeMintedSession(qint64 secondsLeft) {
    const auto minted = m_backend.mintSession();
    // The tokens are ones the backend knows, so it can accept a refresh or a logout made with
    // them. The expiry is set from m_now and not from the backend's reply, which lets a case
    // choose either side of the refresh margin.
    const SupabaseSession session{minted->value(QStringLiteral("access_token")).toString(),
                                  minted->value(QStringLiteral("refresh_token")).toString(),
                                  m_now.addSecs(secondsLeft),
                                  QStringLiteral("user-1"),
                                  QStringLiteral("dev@glimmerbay.local"),
                                  std::nullopt};
    // Put straight into the map and not written through the store, so writeCount still tells what
    // the manager itself wrote.
    m_secrets->items.insert(itemKey, QString::fromUtf8(session.toJSON()));
    return session;
}

void SupabaseAuthManagerTest::proofKeyAndAuthorizeAddress() {
    const auto verifier = SupabaseAuthManager::makeCodeVerifier();
    QVERIFY(verifier);
    // Without padding, 86 base64url characters are what 64 bytes encode to: 512 bits at 6 bits per
    // character make 85.3, rounded up. The length lies within the 43 to 128 characters that RFC
    // 7636 permits.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{86}$")).match(*verifier).hasMatch());
    // A verifier that repeated would let one sign-in's challenge match another's, so two calls in
    // a row have to differ.
    QVERIFY(*SupabaseAuthManager::makeCodeVerifier() != *verifier);
    // The example of RFC 7636, appendix B.
    QCOMPARE(
        SupabaseAuthManager::makeCodeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
        QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));

    // The base address has no trailing slash here, while the backend addresses built elsewhere in
    // these cases end in one. Joining the path has to work for this form too.
    const auto manager = makeManager(
        BackendConfiguration{QUrl(QStringLiteral("https://proj.example.co")), QStringLiteral("k")});
    // Compared as a fully encoded string, which pins the order of the query items and the spelling
    // of the redirect address as well as their values.
    QCOMPARE(
        manager->authorizeURL(QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"))
            .toString(QUrl::FullyEncoded),
        QStringLiteral(
            "https://proj.example.co/auth/v1/authorize?provider=google&redirect_to=glimmerbay://auth-callback"
            "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=s256"));
}

void SupabaseAuthManagerTest::signInExchangesTheCodeStoresAndReloadsTheSession() {
    const auto manager = makeManager();
    actAsBrowser(*manager);
    // Attached before the sign-in starts, so that the change to true is counted as well as the one
    // back to false: two in total.
    QSignalSpy signingIn(manager.get(), &SupabaseAuthManager::isSigningInChanged);
    LogCapture log;
    QVERIFY(TestSupport::awaitTask(manager->signInWithGoogle()));

    QVERIFY(manager->isSignedIn());
    const SupabaseSession session = *manager->currentSession();
    QCOMPARE(session.email, std::optional<QString>(QStringLiteral("dev@glimmerbay.local")));
    QCOMPARE(session.displayName, std::optional<QString>(QStringLiteral("Glimmerbay Developer")));
    QCOMPARE(session.userIdentifier, QStringLiteral("00000000-0000-4000-8000-000000000001"));
    QCOMPARE(session.accessTokenExpirationDate, m_now.addSecs(3600));
    QVERIFY(!manager->isSigningIn());
    QCOMPARE(signingIn.count(), 2);
    QCOMPARE(manager->lastSignInErrorMessage(), std::optional<QString>());
    // The whole list is compared, so an additional line, such as one that mentions a token, would
    // fail the case too.
    QCOMPARE(log.lines(), QStringList{QStringLiteral("🔑 Signed in as dev@glimmerbay.local")});

    // The exchange proves the verifier behind the challenge of the opened address.
    const QJsonArray authorize = m_backend.requests(QStringLiteral("authorize"));
    const QJsonArray token = m_backend.requests(QStringLiteral("token"));
    // Checked before first() is used below, which must not be called on an empty array.
    QCOMPARE(authorize.size(), 1);
    QCOMPARE(token.size(), 1);
    const QJsonObject exchange = token.first().toObject();
    QCOMPARE(
        exchange.value(QStringLiteral("query")).toObject().value(QStringLiteral("grant_type")).toString(),
        QStringLiteral("pkce"));
    const QJsonObject headers = exchange.value(QStringLiteral("headers")).toObject();
    QCOMPARE(headers.value(QStringLiteral("apikey")).toString(), m_backend.anonymousKey());
    // At this point there is no user session to present; the exchange identifies the application
    // with the anonymous key alone.
    QVERIFY(!headers.contains(QStringLiteral("authorization")));
    const QString verifier = requestBody(exchange).value(QStringLiteral("code_verifier")).toString();
    QCOMPARE(SupabaseAuthManager::makeCodeChallenge(verifier), authorize.first()
                                                                   .toObject()
                                                                   .value(QStringLiteral("query"))
                                                                   .toObject()
                                                                   .value(QStringLiteral("code_challenge"))
                                                                   .toString());

    // The sign-in may return before the store has finished writing, so the item is polled for.
    // Reading it back through fromJSON() also shows that the expiry and the optional fields
    // survive the round trip.
    QTRY_COMPARE(SupabaseSession::fromJSON(m_secrets->items.value(itemKey).toUtf8()), std::optional(session));
    // A second manager on the same store stands for the next launch. It has to come up with an
    // equal session without a new sign-in.
    const auto relaunched = makeManager();
    TestSupport::awaitTask(relaunched->waitForStoredSession());
    QCOMPARE(relaunched->currentSession(), std::optional(session));
}

// A row fails in one of two places. With a callback address, that address is handed back in place
// of the backend's, and the sign-in ends before a code can be exchanged. With an empty callback
// the browser step succeeds and the queued token reply makes the exchange fail.
void SupabaseAuthManagerTest::failedSignIn_data() {
    QTest::addColumn<QString>("callback");
    QTest::addColumn<QJsonObject>("tokenReply");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expectedMessage");
    const QString english = QStringLiteral("english");
    const QString korean = QStringLiteral("korean");
    const QString denied =
        QStringLiteral("glimmerbay://auth-callback?error=access_denied&error_description=Denied");
    QTest::newRow("error description")
        << denied << QJsonObject() << english << QStringLiteral("The sign-in response had no code: Denied");
    QTest::newRow("error description, Korean")
        << denied << QJsonObject() << korean << QStringLiteral("로그인 응답에 코드가 없어요: Denied");
    // With no description to quote, the message falls back to the callback address itself, so a
    // report still shows what came back.
    QTest::newRow("no query") << QStringLiteral("glimmerbay://auth-callback") << QJsonObject() << english
                              << QStringLiteral(
                                     "The sign-in response had no code: glimmerbay://auth-callback");
    // A code item without a value counts as no code. It also shows how the quoted address is
    // masked: state=1 becomes state=…, while code, which has no value to hide, stays as it is.
    QTest::newRow("code without a value")
        << QStringLiteral("glimmerbay://auth-callback?code&state=1") << QJsonObject() << english
        << QStringLiteral("The sign-in response had no code: glimmerbay://auth-callback?code&state=…");
    // Masking has to cover the fragment as well as the query, because tokens can arrive there.
    // Names are kept, since they tell what kind of response it was, and the three values are
    // replaced.
    QTest::newRow("tokens in the address are left out")
        << QStringLiteral("glimmerbay://auth-callback?state=s3cret#access_token=s3cret&refresh_token=s3cret")
        << QJsonObject() << english
        << QStringLiteral("The sign-in response had no code: "
                          "glimmerbay://auth-callback?state=…#access_token=…&refresh_token=…");
    // The message ends up in the log and on the screen, so a quoted text is cut: of the 60000
    // characters the first 300 remain, followed by an ellipsis.
    QTest::newRow("a very long error description")
        << QStringLiteral("glimmerbay://auth-callback?error=server_error&error_description=") +
               QString(60000, u'd')
        << QJsonObject() << english
        << QStringLiteral("The sign-in response had no code: ") + QString(300, u'd') + QStringLiteral("…");
    // A description that is present but empty gets a placeholder in the chosen language, so the
    // message does not stop after its colon.
    QTest::newRow("an empty error description")
        << QStringLiteral("glimmerbay://auth-callback?error=server_error&error_description=") << QJsonObject()
        << korean << QStringLiteral("로그인 응답에 코드가 없어요: (서버가 자세한 내용을 보내지 않았어요)");
    // Shared by the English and the Korean row. Just the frame of the message is translated; the
    // server's own words are quoted unchanged in both.
    const QJsonObject rejected{{QStringLiteral("status"), 400},
                               {QStringLiteral("body"), QStringLiteral("{\"error\":\"B\"}")}};
    QTest::newRow("token endpoint 400") << QString() << rejected << english
                                        << QStringLiteral("Sign-in server error (400): {\"error\":\"B\"}");
    QTest::newRow("token endpoint 400, Korean")
        << QString() << rejected << korean << QStringLiteral("로그인 서버 오류 (400): {\"error\":\"B\"}");
    // What a proxy in front of the backend sends: its page's title, never its markup.
    QTest::newRow("token endpoint 502 with a proxy's HTML page")
        << QString()
        << QJsonObject{{QStringLiteral("status"), 502},
                       {QStringLiteral("body"),
                        QStringLiteral(
                            "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
                            "<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>nginx</center>"
                            "\r\n</body>\r\n</html>\r\n")},
                       {QStringLiteral("headers"),
                        QJsonObject{{QStringLiteral("Content-Type"), QStringLiteral("text/html")}}}}
        << english << QStringLiteral("Sign-in server error (502): 502 Bad Gateway");
    // The same limit as for an error description applies to a reply body: 200000 characters shrink
    // to 300 and an ellipsis.
    QTest::newRow("token endpoint 500 with a body of 200 KB")
        << QString()
        << QJsonObject{{QStringLiteral("status"), 500}, {QStringLiteral("body"), QString(200000, u'x')}}
        << english
        << QStringLiteral("Sign-in server error (500): ") + QString(300, u'x') + QStringLiteral("…");
    // An empty body leaves nothing to quote, so the standard phrase of the status code takes its
    // place, untranslated even in the Korean message.
    QTest::newRow("token endpoint 500 with an empty body")
        << QString() << QJsonObject{{QStringLiteral("status"), 500}, {QStringLiteral("body"), QString()}}
        << korean << QStringLiteral("로그인 서버 오류 (500): Internal Server Error");
    // The redirect is reported as an error of its own instead of being followed or described by
    // its empty body. That no request reaches the other address is checked by
    // redirectsAreNotFollowed().
    QTest::newRow("token endpoint redirects")
        << QString()
        << QJsonObject{{QStringLiteral("status"), 302},
                       {QStringLiteral("body"), QString()},
                       {QStringLiteral("headers"),
                        QJsonObject{{QStringLiteral("Location"), QStringLiteral("https://example.com/")}}}}
        << english
        << QStringLiteral("Sign-in server error (302): the server sent a redirect to another address, which "
                          "is not followed");
    // The lifetime is pasted in as text, so it reaches the manager as the exact digits given here,
    // without passing through a double first. The other fields are complete, which leaves the
    // lifetime as the one reason for a row to fail.
    const auto tokenReplyWithLifetime = [](const char* lifetime) {
        return QJsonObject{{QStringLiteral("status"), 200},
                           {QStringLiteral("body"),
                            QStringLiteral(R"({"access_token":"a","refresh_token":"r","expires_in":%1,)"
                                           R"("user":{"id":"u"}})")
                                .arg(QString::fromLatin1(lifetime))}};
    };
    const QString unreadable =
        QStringLiteral("The sign-in response couldn’t be read because it isn’t in the correct format");
    // In milliseconds this is 9,000,000,000,000,000,000, just short of what 64 signed bits can
    // hold. It has to be turned down as an unreadable reply, not become a session with a
    // nonsensical expiry.
    QTest::newRow("lifetime past any stored session")
        << QString() << tokenReplyWithLifetime("9000000000000000") << english << unreadable;
    // About 31,700 years, which puts the expiry beyond the year 33,000. A date can still be
    // computed, but the session would be lost at the next launch if its stored form could not be
    // read, so the reply is refused at sign-in.
    QTest::newRow("lifetime whose expiry would not read back")
        << QString() << tokenReplyWithLifetime("999900000000") << english << unreadable;
    // The token is a number where a string is expected, and the remaining fields are missing. Such
    // a reply must not turn into a session with empty tokens.
    QTest::newRow("undecodable token reply")
        << QString()
        << QJsonObject{{QStringLiteral("status"), 200},
                       {QStringLiteral("body"), QStringLiteral("{\"access_token\":1}")}}
        << english
        << QStringLiteral("The sign-in response couldn’t be read because it isn’t in the correct format");
}

void SupabaseAuthManagerTest::failedSignIn() {
    QFETCH(QString, callback);
    QFETCH(QJsonObject, tokenReply);
    QFETCH(QString, language);
    QFETCH(QString, expectedMessage);
    // Set before the manager exists, so the language is settled by the time a message is put
    // together.
    m_defaults->defaults().setString(DefaultsKeys::appLanguagePreference, language);
    // An empty object means that nothing is queued. The rows with a callback of their own never
    // get as far as the token endpoint.
    if (!tokenReply.isEmpty())
        QVERIFY(m_backend.queueReply(QStringLiteral("token"), tokenReply));
    const auto manager = makeManager();
    if (callback.isEmpty()) {
        actAsBrowser(*manager);
    } else {
        // The callback is accepted even though it carries no code: it belongs to the waiting
        // sign-in and is what ends it. The failure shows in the result of signInWithGoogle(), not
        // in the return value here.
        m_browser.onOpen = [&manager, callback](const QUrl&) {
            QVERIFY(manager->handleCallbackURL(QUrl(callback)));
        };
    }
    LogCapture log;
    QVERIFY(!TestSupport::awaitTask(manager->signInWithGoogle()));

    QCOMPARE(manager->lastSignInErrorMessage(), std::optional(expectedMessage));
    // The log repeats the message the user sees, so the masking and the cutting checked by the
    // rows hold for the log as well.
    QCOMPARE(log.lines(), QStringList{QStringLiteral("🔑 Sign-in failed: ") + expectedMessage});
    QVERIFY(!manager->isSigningIn());
    QVERIFY(!manager->isSignedIn());
    // A sign-in that fails must not touch the store, not even to write something and remove it
    // again, which looking at the items alone would miss.
    QCOMPARE(m_secrets->writeCount, 0);
}

// Varies the user object of a successful token reply. signedInAs is what the log line is expected
// to name: the email address if there is one, otherwise the identifier.
void SupabaseAuthManagerTest::tokenReplyShapes_data() {
    QTest::addColumn<QJsonObject>("user");
    QTest::addColumn<std::optional<QString>>("displayName");
    QTest::addColumn<QString>("signedInAs");
    QTest::newRow("no user_metadata") << QJsonObject{{QStringLiteral("id"), QStringLiteral("u-1")},
                                                     {QStringLiteral("email"), QStringLiteral("x@y.z")}}
                                      << std::optional<QString>() << QStringLiteral("x@y.z");
    // A JSON null has to count as absent, so that the search goes on to name. Taken as a string it
    // would give an empty display name.
    QTest::newRow("full_name null, then name")
        << QJsonObject{{QStringLiteral("id"), QStringLiteral("u-1")},
                       {QStringLiteral("email"), QStringLiteral("x@y.z")},
                       {QStringLiteral("user_metadata"),
                        QJsonObject{{QStringLiteral("full_name"), QJsonValue::Null},
                                    {QStringLiteral("name"), QStringLiteral("Nia")}}}}
        << std::optional<QString>(QStringLiteral("Nia")) << QStringLiteral("x@y.z");
    QTest::newRow("no email: the user identifier is logged")
        << QJsonObject{{QStringLiteral("id"), QStringLiteral("u-1")},
                       {QStringLiteral("user_metadata"),
                        QJsonObject{{QStringLiteral("full_name"), QStringLiteral("Ada")}}}}
        << std::optional<QString>(QStringLiteral("Ada")) << QStringLiteral("u-1");
}

void SupabaseAuthManagerTest::tokenReplyShapes() {
    QFETCH(QJsonObject, user);
    QFETCH(std::optional<QString>, displayName);
    QFETCH(QString, signedInAs);
    // Gives just the user and the lifetime, with no status or tokens. The sign-in still has to
    // succeed, so those are left to the backend.
    QVERIFY(m_backend.queueReply(QStringLiteral("token"),
                                 {{QStringLiteral("user"), user}, {QStringLiteral("expiresIn"), 3600}}));
    const auto manager = makeManager();
    actAsBrowser(*manager);
    LogCapture log;
    QVERIFY(TestSupport::awaitTask(manager->signInWithGoogle()));
    QCOMPARE(manager->currentSession()->displayName, displayName);
    QCOMPARE(manager->currentSession()->accessTokenExpirationDate, m_now.addSecs(3600));
    QCOMPARE(log.lines(), QStringList{QStringLiteral("🔑 Signed in as ") + signedInAs});
}

void SupabaseAuthManagerTest::secondSignInIsRefusedWhileTheCodeIsExchanged() {
    // Holds the token reply back for 300 ms, which is the time the second press below has to fall
    // into.
    QVERIFY(m_backend.queueReply(QStringLiteral("token"), {{QStringLiteral("delayMs"), 300}}));
    const auto manager = makeManager();
    actAsBrowser(*manager);
    auto first = manager->signInWithGoogle();
    // Once the backend has recorded the token request, the code has been handed over and the first
    // sign-in is past the browser step. Without this wait the second call could meet a sign-in
    // that is still waiting for the browser, which follows other rules.
    QTRY_COMPARE(m_backend.requests(QStringLiteral("token")).size(), 1);

    // Created after the first sign-in began, so both count just what the second press causes,
    // which has to be nothing.
    QSignalSpy signingIn(manager.get(), &SupabaseAuthManager::isSigningInChanged);
    QSignalSpy message(manager.get(), &SupabaseAuthManager::lastSignInErrorMessageChanged);
    QVERIFY(!TestSupport::awaitTask(manager->signInWithGoogle()));
    QVERIFY(manager->isSigningIn());
    QCOMPARE(signingIn.count(), 0);
    QCOMPARE(message.count(), 0);
    QVERIFY(!manager->isSignedIn());
    QCOMPARE(m_browser.openedURLs.size(), 1);

    // The refused press must not have disturbed the exchange under way: the first sign-in still
    // ends with a session.
    QVERIFY(TestSupport::awaitTask(std::move(first)));
    QVERIFY(manager->isSignedIn());
}

// A sign-in that waits for the browser can be replaced, unlike one whose code is being exchanged.
// No onOpen is set for the first call, so its page opens and nothing comes back.
void SupabaseAuthManagerTest::newSignInEndsTheOneLeftInTheBrowser() {
    const auto manager = makeManager();
    QSignalSpy signingIn(manager.get(), &SupabaseAuthManager::isSigningInChanged);
    LogCapture log;
    // The user closed the first browser tab without signing in.
    auto abandoned = manager->signInWithGoogle();
    QVERIFY(manager->isSigningIn());

    // A double press does nothing; a press after coming back from the browser starts afresh.
    QVERIFY(!TestSupport::awaitTask(manager->signInWithGoogle()));
    QCOMPARE(m_browser.openedURLs.size(), 1);
    QVERIFY(log.lines().isEmpty());
    // Takes the next press out of the time in which it counts as part of a double press. Without
    // it the call below would be turned away like the one above.
    m_clock.advanceSeconds(3);
    actAsBrowser(*manager);
    QVERIFY(TestSupport::awaitTask(manager->signInWithGoogle()));
    // The replaced sign-in has to finish with false. Left unfinished, its caller would wait for a
    // callback that now belongs to the newer one.
    QVERIFY(!TestSupport::awaitTask(std::move(abandoned)));
    QCOMPARE(log.lines(), (QStringList{QStringLiteral("🔑 Sign-in cancelled"),
                                       QStringLiteral("🔑 Signed in as dev@glimmerbay.local")}));
    QCOMPARE(m_browser.openedURLs.size(), 2);
    QVERIFY(manager->isSignedIn());
    QVERIFY(!manager->isSigningIn());
    // One change to true at the first press and one to false at the end. Handing over from the old
    // sign-in to the new one must not switch the state off and on in between.
    QCOMPARE(signingIn.count(), 2);
    QCOMPARE(manager->lastSignInErrorMessage(), std::optional<QString>());
}

void SupabaseAuthManagerTest::waitingSignInEndsAfterTenMinutes() {
    const auto manager = makeManager();
    // No sign-in is waiting yet, so the address is turned down. It must not be kept for a sign-in
    // that starts later.
    QVERIFY(!manager->handleCallbackURL(QUrl(QStringLiteral("glimmerbay://auth-callback?code=early"))));
    LogCapture log;
    auto waiting = manager->signInWithGoogle();
    // 599 s leaves the sign-in waiting and one more second, 600 in total, ends it, which fixes the
    // limit from both sides.
    m_clock.advanceSeconds(599);
    QVERIFY(manager->isSigningIn());
    QVERIFY(log.lines().isEmpty());
    m_clock.advanceSeconds(1);
    QVERIFY(!TestSupport::awaitTask(std::move(waiting)));
    QCOMPARE(log.lines(), QStringList{QStringLiteral("🔑 Sign-in cancelled")});
    QVERIFY(!manager->isSigningIn());
    // Running out of time is handled as a cancellation: it is logged, but no error is shown to a
    // user who simply walked away.
    QCOMPARE(manager->lastSignInErrorMessage(), std::optional<QString>());
    // After the time is up there is nothing for a callback to belong to, so a late one is refused
    // like an early one.
    QVERIFY(!manager->handleCallbackURL(QUrl(QStringLiteral("glimmerbay://auth-callback?code=late"))));
}

// Without a browser the address is shown to be opened by hand, and the sign-in still completes
// when the browser used by hand hands it back.
void SupabaseAuthManagerTest::withoutABrowserTheAddressIsShownAndTheSignInWaits() {
    // Failing to open a browser does not end the sign-in, because the user can still finish it
    // with the address alone.
    const auto manager = makeManager();
    m_browser.isAvailable = false;
    LogCapture log;
    auto waiting = manager->signInWithGoogle();
    QVERIFY(manager->isSigningIn());
    // The fake records the address even when it reports that no browser is available, so the case
    // can follow it by hand below.
    QCOMPARE(m_browser.openedURLs.size(), 1);
    const QString address = m_browser.openedURLs.first().toString(QUrl::FullyEncoded);
    // The outcome of opening the browser may arrive after signInWithGoogle() has first suspended,
    // so the message is polled for.
    QTRY_COMPARE(manager->lastSignInErrorMessage(),
                 std::optional<QString>(
                     QStringLiteral("The web browser could not be opened. Open this address in a browser: ") +
                     address));
    QVERIFY(log.contains(QStringLiteral("🔑 No web browser could be opened; sign in at ") + address));

    const auto location = m_backend.followSignInPage(m_browser.openedURLs.first());
    QVERIFY2(location, qPrintable(m_backend.lastError()));
    QVERIFY(manager->handleCallbackURL(QUrl(*location)));
    QVERIFY(TestSupport::awaitTask(std::move(waiting)));
    QVERIFY(manager->isSignedIn());
    // The address was shown in the place of an error message. Success has to clear it, or the page
    // would keep asking for a step already taken.
    QCOMPARE(manager->lastSignInErrorMessage(), std::optional<QString>());
}

// The margin is 60 s and includes its edge: with 61 s left the stored token is handed out, with
// exactly 60 s it is already renewed.
void SupabaseAuthManagerTest::validAccessTokenRefreshesWithinTheMargin_data() {
    QTest::addColumn<qint64>("secondsLeft");
    QTest::addColumn<bool>("refreshes");
    QTest::newRow("61 s left") << qint64(61) << false;
    QTest::newRow("exactly 60 s left") << qint64(60) << true;
    QTest::newRow("expired") << qint64(-5) << true;
}

void SupabaseAuthManagerTest::validAccessTokenRefreshesWithinTheMargin() {
    QFETCH(qint64, secondsLeft);
    QFETCH(bool, refreshes);
    const SupabaseSession stored = storeMintedSession(secondsLeft);
    const auto manager = makeManager();
    const std::optional<QString> token = TestSupport::awaitTask(manager->validAccessToken());
    QVERIFY(token);
    const QJsonArray requests = m_backend.requests(QStringLiteral("token"));
    if (!refreshes) {
        // Enough time is left, so the stored token comes back as it is and the token endpoint is
        // not asked.
        QCOMPARE(*token, stored.accessToken);
        QVERIFY(requests.isEmpty());
        // Handing out the token leaves the session whole.
        QCOMPARE(manager->currentSession(), std::optional(stored));
        QCOMPARE(TestSupport::awaitTask(manager->validAccessToken()), token);
        return;
    }
    // The renewed token must be both what the caller receives and what the manager keeps;
    // otherwise the next call would hand out the old one.
    QVERIFY(*token != stored.accessToken);
    QCOMPARE(manager->currentSession()->accessToken, *token);
    QCOMPARE(manager->currentSession()->accessTokenExpirationDate, m_now.addSecs(3600));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first()
                 .toObject()
                 .value(QStringLiteral("query"))
                 .toObject()
                 .value(QStringLiteral("grant_type"))
                 .toString(),
             QStringLiteral("refresh_token"));
    // The refresh has to present the refresh token of the stored session, not its access token.
    QCOMPARE(requestBody(requests.first()).value(QStringLiteral("refresh_token")).toString(),
             stored.refreshToken);
    // The store has to follow the refresh too. If it kept the old session, the next launch would
    // start from tokens that have already been replaced.
    QTRY_COMPARE(SupabaseSession::fromJSON(m_secrets->items.value(itemKey).toUtf8()),
                 manager->currentSession());
}

// Separates a refusal from a failure to get an answer. A 400 or 401 says that the refresh token is
// no longer good, so the session ends; a 503 or a missing connection says nothing about the
// session, so it stays. expectedLog is just the beginning of the line, since the wording of a
// network error depends on the platform.
void SupabaseAuthManagerTest::refreshFailures_data() {
    QTest::addColumn<QJsonObject>("tokenReply");
    QTest::addColumn<bool>("unknownRefreshToken");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("signsOut");
    QTest::addColumn<QString>("expectedLog");
    QTest::addColumn<ChatRequestError::Case>("expectedCase");
    QTest::newRow("rejected with 401")
        << QJsonObject{{QStringLiteral("status"), 401}, {QStringLiteral("body"), QStringLiteral("{}")}}
        << false << true << true << QStringLiteral("🔑 Refresh token rejected, signing out")
        << ChatRequestError::Case::sessionExpired;
    // No reply is queued here. The stored refresh token is swapped for one the backend did not
    // issue, so the refusal comes from the backend's own check.
    QTest::newRow("refresh token already used or unknown (400)")
        << QJsonObject() << true << true << true << QStringLiteral("🔑 Refresh token rejected, signing out")
        << ChatRequestError::Case::sessionExpired;
    QTest::newRow("503") << QJsonObject{{QStringLiteral("status"), 503},
                                        {QStringLiteral("body"), QStringLiteral("busy")}}
                         << false << true << false
                         << QStringLiteral("🔑 Token refresh failed: Sign-in server error (503): busy")
                         << ChatRequestError::Case::renewalFailed;
    QTest::newRow("no network") << QJsonObject() << false << false << false
                                << QStringLiteral("🔑 Token refresh failed: ")
                                << ChatRequestError::Case::renewalFailed;
}

void SupabaseAuthManagerTest::refreshFailures() {
    QFETCH(QJsonObject, tokenReply);
    QFETCH(bool, unknownRefreshToken);
    QFETCH(bool, reachable);
    QFETCH(bool, signsOut);
    QFETCH(QString, expectedLog);
    QFETCH(ChatRequestError::Case, expectedCase);
    // 30 s is inside the 60 s margin, so the first request for a token has to go through a
    // refresh.
    SupabaseSession stored = storeMintedSession(30);
    if (unknownRefreshToken) {
        stored.refreshToken = QStringLiteral("unknown");
        m_secrets->items.insert(itemKey, QString::fromUtf8(stored.toJSON()));
    }
    if (!tokenReply.isEmpty())
        QVERIFY(m_backend.queueReply(QStringLiteral("token"), tokenReply));
    const auto manager =
        makeManager(reachable ? m_backend.configuration()
                              : BackendConfiguration{unreachableBaseURL(), m_backend.anonymousKey()});
    LogCapture log;
    const Result<QString> token = TestSupport::awaitTask(manager->accessToken());
    QVERIFY(!token);
    QCOMPARE(ChatRequestError::caseOf(token.error()), std::optional(expectedCase));
    QCOMPARE(log.lines().size(), 1);
    QVERIFY2(log.lines().first().startsWith(expectedLog), qPrintable(log.lines().first()));
    QCOMPARE(manager->isSignedIn(), !signsOut);
    // The stored item follows the session: removed when the backend refused it, kept when the
    // refresh could be tried again. Removal may finish later, hence the polling.
    QTRY_COMPARE(m_secrets->items.contains(itemKey), !signsOut);
    // Where the session ends, it is the backend that ended it, so there is nothing left to log out
    // of and no request is due.
    QVERIFY(m_backend.requests(QStringLiteral("logout")).isEmpty());
    if (!signsOut) {
        // Not a sign-out: what failed is told, and the next question tries again.
        QVERIFY(!token.error().description.isEmpty());
        QCOMPARE(manager->lastSignInErrorMessage(), std::optional<QString>());
        return;
    }
    // Signed out by the backend: told so, also on the pages that show the sign-in, until a new sign-in.
    QCOMPARE(manager->lastSignInErrorMessage(),
             std::optional<QString>(QStringLiteral("Your sign-in has expired. Sign in with Google again.")));
    const Result<QString> next = TestSupport::awaitTask(manager->accessToken());
    QCOMPARE(ChatRequestError::caseOf(next.error()), std::optional(ChatRequestError::Case::sessionExpired));
}

void SupabaseAuthManagerTest::signOut_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("reachable");
    QTest::newRow("signed in") << true << true;
    QTest::newRow("signed in, backend unreachable") << true << false;
    QTest::newRow("signed out") << false << true;
}

// Signing out here has to succeed whether or not the backend hears of it: in each row the session
// and the stored item are gone, and just the logout request depends on the row.
void SupabaseAuthManagerTest::signOut() {
    QFETCH(bool, signedIn);
    QFETCH(bool, reachable);
    const std::optional<SupabaseSession> stored =
        signedIn ? std::optional(storeMintedSession(30)) : std::nullopt;
    const auto manager =
        makeManager(reachable ? m_backend.configuration()
                              : BackendConfiguration{unreachableBaseURL(), m_backend.anonymousKey()});
    // Called right after construction, without waiting for the stored session. signOut() therefore
    // has to take in the stored session itself, or it would have no token to send with the logout.
    TestSupport::awaitTask(manager->signOut());
    QVERIFY(!manager->isSignedIn());
    QTRY_VERIFY(m_secrets->items.isEmpty());
    QCOMPARE(m_backend.requests(QStringLiteral("token")).size(), 0);
    const QJsonArray logout = m_backend.requests(QStringLiteral("logout"));
    // One request when there is a session and a backend to tell, none otherwise. An attempt at the
    // unreachable address leaves no trace in this backend's records.
    QCOMPARE(logout.size(), signedIn && reachable ? 1 : 0);
    if (!logout.isEmpty()) {
        // The stored token as it is, not refreshed first, though it expires within the minute.
        const QJsonObject headers = logout.first().toObject().value(QStringLiteral("headers")).toObject();
        QCOMPARE(headers.value(QStringLiteral("authorization")).toString(),
                 QStringLiteral("Bearer ") + stored->accessToken);
        QCOMPARE(headers.value(QStringLiteral("apikey")).toString(), m_backend.anonymousKey());
    }
}

void SupabaseAuthManagerTest::signOutDuringARefreshStaysSignedOut() {
    storeMintedSession(10);
    // Keeps the refresh unanswered for 300 ms, so that the sign-out can overtake it.
    QVERIFY(m_backend.queueReply(QStringLiteral("token"), {{QStringLiteral("delayMs"), 300}}));
    QVERIFY(m_backend.queueReply(QStringLiteral("logout"), {{QStringLiteral("status"), 204}}));
    const auto manager = makeManager();
    auto refreshing = manager->validAccessToken();
    // Signing out before the refresh was sent would be a different situation, so the case waits
    // until the backend has seen the request.
    QTRY_COMPARE(m_backend.requests(QStringLiteral("token")).size(), 1);
    TestSupport::awaitTask(manager->signOut());
    // The refresh succeeds on the backend after the user has left. Its reply has to be thrown
    // away, and the caller gets no token.
    QCOMPARE(TestSupport::awaitTask(std::move(refreshing)), std::optional<QString>());
    QVERIFY(!manager->isSignedIn());
    QTRY_VERIFY(m_secrets->items.isEmpty());
    // An empty store alone would also fit a session that was written and then removed. The count
    // shows that the late reply was not written at all.
    QCOMPARE(m_secrets->writeCount, 0);
}

// The stored session is usable, with 3000 s left, so nothing but the order of events speaks
// against it when its read finally completes.
void SupabaseAuthManagerTest::lateStoredSessionDoesNotReplaceANewerSignIn() {
    storeMintedSession(3000);
    m_secrets->holdReads();
    const auto manager = makeManager();
    actAsBrowser(*manager);
    QVERIFY(TestSupport::awaitTask(manager->signInWithGoogle()));
    const SupabaseSession signedIn = *manager->currentSession();
    // Shows that the sign-in went through while the read was still held, which is the situation
    // the case is about.
    QVERIFY(!manager->hasLoadedStoredSession());
    // The old session arrives now. It has to mark the loading as finished without replacing the
    // session from the sign-in.
    m_secrets->releaseReads();
    QTRY_VERIFY(manager->hasLoadedStoredSession());
    QCOMPARE(manager->currentSession(), std::optional(signedIn));
}

void SupabaseAuthManagerTest::concurrentCallersShareOneRefresh() {
    const SupabaseSession stored = storeMintedSession(30);
    // The delay of 200 ms keeps the first refresh open long enough for the second caller to find
    // it under way and wait for it.
    QVERIFY(m_backend.queueReply(QStringLiteral("token"), {{QStringLiteral("delayMs"), 200}}));
    const auto manager = makeManager();
    LogCapture log;
    // Two questions in a row, the first one abandoned by its caller while its refresh is under way.
    auto abandoned = manager->validAccessToken();
    auto second = manager->validAccessToken();
    QTRY_COMPARE(m_backend.requests(QStringLiteral("token")).size(), 1);
    const std::optional<QString> token = TestSupport::awaitTask(std::move(second));
    QVERIFY(token);
    QVERIFY(*token != stored.accessToken);
    // The first task is collected last and gets the same token. Both callers hang on one refresh,
    // so it does not matter which of them is awaited first.
    QCOMPARE(TestSupport::awaitTask(std::move(abandoned)), token);
    QCOMPARE(m_backend.requests(QStringLiteral("token")).size(), 1);
    QVERIFY(manager->isSignedIn());
    QCOMPARE(manager->currentSession()->accessToken, *token);
    // A refresh that works is routine and leaves no line in the log.
    QVERIFY(log.lines().isEmpty());
    // The next call after the refresh finds a fresh token and sends nothing.
    QCOMPARE(TestSupport::awaitTask(manager->validAccessToken()), token);
    QCOMPARE(m_backend.requests(QStringLiteral("token")).size(), 1);
}

void SupabaseAuthManagerTest::refusalOfAReplacedSessionsRefreshKeepsTheNewOne() {
    SupabaseSession stored = storeMintedSession(30);
    // With 30 s left the old session needs a refresh, which the queued reply refuses after 400 ms.
    // That is the time in which the new sign-in has to complete.
    stored.refreshToken = QStringLiteral("already-rotated");
    m_secrets->items.insert(itemKey, QString::fromUtf8(stored.toJSON()));
    QVERIFY(m_backend.queueReply(QStringLiteral("token"), {{QStringLiteral("delayMs"), 400},
                                                           {QStringLiteral("status"), 400},
                                                           {QStringLiteral("body"), QStringLiteral("{}")}}));
    const auto manager = makeManager();
    auto refreshing = manager->validAccessToken();
    // The order matters: the refresh has to reach the backend first and use up the queued refusal,
    // so that the sign-in's code exchange meets an ordinary reply.
    QTRY_COMPARE(m_backend.requests(QStringLiteral("token")).size(), 1);
    actAsBrowser(*manager);
    QVERIFY(TestSupport::awaitTask(manager->signInWithGoogle()));
    const SupabaseSession signedIn = *manager->currentSession();

    LogCapture log;
    // The refusal concerns a session that has been replaced meanwhile. The waiting caller is
    // served with the new session's token instead of being told that it is signed out.
    QCOMPARE(TestSupport::awaitTask(std::move(refreshing)), std::optional(signedIn.accessToken));
    QCOMPARE(manager->currentSession(), std::optional(signedIn));
    // A "Refresh token rejected, signing out" line here would mean that the refusal was applied to
    // the new session.
    QVERIFY(log.lines().isEmpty());
    // The late refusal must not remove the item either; the store ends up holding the new session.
    QTRY_COMPARE(SupabaseSession::fromJSON(m_secrets->items.value(itemKey).toUtf8()),
                 std::optional(signedIn));
}

// renewedRefused matters just where the refresh is accepted, since otherwise there is no renewed
// token to refuse. That leaves three combinations.
void SupabaseAuthManagerTest::chatRefusalRenewsTheSessionOnce_data() {
    QTest::addColumn<bool>("refreshAccepted");
    QTest::addColumn<bool>("renewedRefused");
    QTest::newRow("refresh accepted: the question is sent again") << true << false;
    QTest::newRow("refresh refused: signed out") << false << false;
    QTest::newRow("renewed token refused too: signed out") << true << true;
}

void SupabaseAuthManagerTest::chatRefusalRenewsTheSessionOnce() {
    QFETCH(bool, refreshAccepted);
    QFETCH(bool, renewedRefused);
    // The server expired the token early; the client still thinks it has most of an hour.
    SupabaseSession stored = storeMintedSession(3000);
    // With a refresh token the backend does not know, the renewal that follows the refused
    // question is itself refused.
    if (!refreshAccepted) {
        stored.refreshToken = QStringLiteral("unknown");
        m_secrets->items.insert(itemKey, QString::fromUtf8(stored.toJSON()));
    }
    // Expires the tokens on the backend alone. The manager would hand out the stored one without a
    // refresh, so the refusal of the question is what has to start the renewal.
    QVERIFY(m_backend.expireAccessTokens());
    // A backend that refuses the session however fresh its token.
    if (renewedRefused)
        for (int refusal = 0; refusal < 2; ++refusal)
            QVERIFY(m_backend.queueReply(
                QStringLiteral("chat"),
                QJsonObject{{QStringLiteral("status"), 401},
                            {QStringLiteral("body"), QStringLiteral("{\"msg\":\"no\"}")}}));
    const auto manager = makeManager();
    // The API client gets the same manager the case inspects, so a renewal it asks for shows up in
    // the session and the log checked below.
    OpenAIAPI api(QStringLiteral("gpt-6-luna"), {m_backend.configuration(), manager.get(), &m_clock});
    LogCapture log;
    const Result<ChatCompletionResult> result = TestSupport::awaitTask(
        api.streamChatCompletion({}, {}, QStringLiteral("Where is Save?"), QStringLiteral("low"), {},
                                 ChatRequestKind::newQuestion(), [](const QString&) {}));

    // One renewal in each of the three rows. When the renewed token is refused as well, a second
    // attempt would lead to an endless round of refreshing and asking.
    QCOMPARE(m_backend.requests(QStringLiteral("token")).size(), 1);
    // Counts just the POST requests among those recorded for the chat endpoint, since a POST is
    // what carries a question.
    int posts = 0;
    for (const QJsonValue& request : m_backend.requests(QStringLiteral("chat")))
        posts += request.toObject().value(QStringLiteral("method")).toString() == QLatin1String("POST");
    if (refreshAccepted && !renewedRefused) {
        QVERIFY2(result.hasValue(),
                 qPrintable(result.hasValue() ? QString() : result.error().debugDescription()));
        QCOMPARE(posts, 2);
        QVERIFY(manager->isSignedIn());
        QVERIFY(manager->currentSession()->accessToken != stored.accessToken);
        return;
    }
    // Signed in, but refused: the session expired, and the user is told to sign in again.
    QVERIFY(!result.hasValue());
    QCOMPARE(ChatRequestError::caseOf(result.error()), std::optional(ChatRequestError::Case::sessionExpired));
    // With the renewal refused there is no token to send the question again with, so it went out
    // once. With the renewed token refused it went out twice, and not a third time.
    QCOMPARE(posts, renewedRefused ? 2 : 1);
    QVERIFY(!manager->isSignedIn());
    QVERIFY(log.contains(renewedRefused
                             ? QStringLiteral("🔑 The renewed access token was refused too, signing out")
                             : QStringLiteral("🔑 Refresh token rejected, signing out")));
    QCOMPARE(manager->lastSignInErrorMessage(),
             std::optional<QString>(QStringLiteral("Your sign-in has expired. Sign in with Google again.")));
    QTRY_VERIFY(!m_secrets->items.contains(itemKey));
}

void SupabaseAuthManagerTest::silentSecretStoreCostsAtMostTheBound() {
    const SupabaseSession stored = storeMintedSession(3000);
    // The read neither succeeds nor fails until it is released, as with a keyring that is waiting
    // for something.
    m_secrets->holdReads();
    LogCapture log;
    const auto manager = makeManager();
    auto token = manager->accessToken();
    // Stops one millisecond short of the limit, so that together with the step below it is reached
    // exactly and not passed.
    m_clock.advance(SupabaseSessionStore::storeTimeout - std::chrono::milliseconds(1));
    // Gives the event loop a chance to run what the clock may have set off. Without it, a timeout
    // that came too early could go unnoticed by the check that follows.
    QTest::qWait(20);
    QVERIFY(!token.isReady());
    m_clock.advance(std::chrono::milliseconds(1));
    // Named as what it is, not as a missing sign-in.
    const Result<QString> unanswered = TestSupport::awaitTask(std::move(token));
    QCOMPARE(ChatRequestError::caseOf(unanswered.error()),
             std::optional(ChatRequestError::Case::keychainNotAnswering));
    // Loading counts as finished although nothing was read, so those who wait for the stored
    // session are let go. isKeychainUnavailable() keeps this apart from a store that answered with
    // no session.
    QVERIFY(manager->hasLoadedStoredSession());
    QVERIFY(manager->isKeychainUnavailable());
    QVERIFY(!manager->isSignedIn());
    QVERIFY(
        log.contains(QStringLiteral("🔑 The keyring (Secret Service) did not answer within 5 s; the stored "
                                    "sign-in will be read when it answers")));

    // When it answers at last, the session it holds is taken.
    m_secrets->releaseReads();
    QTRY_VERIFY(manager->isSignedIn());
    QVERIFY(!manager->isKeychainUnavailable());
    QCOMPARE(manager->currentSession(), std::optional(stored));
    QVERIFY(log.contains(QStringLiteral("🔑 The keyring answered: signed in as dev@glimmerbay.local")));
    // The session that arrived late is a full one: a token can be had from it directly, and nobody
    // had to sign in again.
    QCOMPARE(TestSupport::awaitTask(manager->accessToken()).value(), stored.accessToken);
}

// A store that answers with an error, in contrast to one that stays silent. The clock is not
// moved, so the failure has to reach the caller without waiting for the timeout.
void SupabaseAuthManagerTest::failingSecretStoreIsAskedAgain() {
    const SupabaseSession stored = storeMintedSession(3000);
    m_secrets->failReads = true;
    LogCapture log;
    const auto manager = makeManager();
    const Result<QString> failed = TestSupport::awaitTask(manager->accessToken());
    QCOMPARE(ChatRequestError::caseOf(failed.error()),
             std::optional(ChatRequestError::Case::keychainNotAnswering));
    QVERIFY(log.contains(QStringLiteral("🔑 The keyring could not be read: The store is unavailable")));
    // The keyring was unlocked meanwhile: the next question reads it again.
    m_secrets->failReads = false;
    // The same manager is asked again. The earlier failure must not be remembered as the final
    // answer, or the user would have to restart the application.
    const Result<QString> token = TestSupport::awaitTask(manager->accessToken());
    QVERIFY(token);
    QCOMPARE(token.value(), stored.accessToken);
    QVERIFY(manager->isSignedIn());
}

// expectedMessage is checked in a different place for each request: as the shown error for the
// code exchange and as the whole log line for the refresh. For the logout it is not compared.
void SupabaseAuthManagerTest::authRequestsTimeOutOnTheClock_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expectedMessage");
    QTest::newRow("code exchange") << QStringLiteral("pkce") << QStringLiteral("english")
                                   << QStringLiteral("The sign-in server did not answer in time");
    QTest::newRow("code exchange, Korean") << QStringLiteral("pkce") << QStringLiteral("korean")
                                           << QStringLiteral("로그인 서버가 제시간에 응답하지 않았어요");
    QTest::newRow("refresh") << QStringLiteral("refresh") << QStringLiteral("english")
                             << QStringLiteral(
                                    "🔑 Token refresh failed: The sign-in server did not answer in time");
    QTest::newRow("logout") << QStringLiteral("logout") << QStringLiteral("english") << QString();
}

void SupabaseAuthManagerTest::authRequestsTimeOutOnTheClock() {
    QFETCH(QString, request);
    QFETCH(QString, language);
    QFETCH(QString, expectedMessage);
    m_defaults->defaults().setString(DefaultsKeys::appLanguagePreference, language);
    // A backend that takes every request and never answers.
    ScriptedHttpServer silent;
    QVERIFY(silent.listen());
    // The refresh and the logout need a session to act on, and 30 s left makes validAccessToken()
    // refresh. The code exchange starts signed out.
    if (request != QLatin1String("pkce"))
        storeMintedSession(30);
    const auto manager = makeManager(BackendConfiguration{silent.baseURL(), m_backend.anonymousKey()});
    // Used by the code exchange alone. The code is made up, which does not matter, as the server
    // gives no answer to it.
    m_browser.onOpen = [&manager](const QUrl&) {
        QVERIFY(manager->handleCallbackURL(QUrl(QStringLiteral("glimmerbay://auth-callback?code=c"))));
    };
    LogCapture log;
    QCoro::Task<> task = runAuthRequest(manager.get(), request);
    // The clock may be moved only once the request is on its way. Advanced earlier, the time would
    // pass before the timeout had begun to count, and the request would still have the full minute
    // ahead of it.
    QTRY_COMPARE(silent.connectionCount(), 1);
    // 59.999 s must not end the request, and the 0.001 s below completes the minute that does.
    m_clock.advanceSeconds(59.999);
    QTest::qWait(20);
    QVERIFY(!task.isReady());
    m_clock.advanceSeconds(0.001);
    TestSupport::awaitTask(std::move(task));
    if (request == QLatin1String("pkce")) {
        QCOMPARE(manager->lastSignInErrorMessage(), std::optional(expectedMessage));
    } else if (request == QLatin1String("refresh")) {
        QCOMPARE(log.lines(), QStringList{expectedMessage});
        // A timeout is no refusal, so the session is kept for another attempt.
        QVERIFY(manager->isSignedIn());
    } else {
        // Signing out does not depend on an answer: the session is gone even though the logout
        // request timed out.
        QVERIFY(!manager->isSignedIn());
    }
}

// Sets up two servers: the configured backend, which answers with a redirect, and the one that
// redirect points to, which must not be contacted.
void SupabaseAuthManagerTest::redirectsAreNotFollowed() {
    ScriptedHttpServer foreign;
    QVERIFY(foreign.listen());
    ScriptedHttpServer backend;
    QVERIFY(backend.listen());
    // A 307 asks for the same method and body to be sent again, so following it would pass a
    // refresh token or a code on to the other server.
    backend.reply = QStringLiteral("HTTP/1.1 307 Temporary Redirect\r\nLocation: %1auth/v1/token\r\n"
                                   "Content-Length: 0\r\nConnection: close\r\n\r\n")
                        .arg(foreign.baseURL().toString())
                        .toUtf8();
    storeMintedSession(30);
    const auto manager = makeManager(BackendConfiguration{backend.baseURL(), m_backend.anonymousKey()});
    LogCapture log;
    // A refresh, then a sign-in's code exchange, then a logout: each one redirected.
    QCOMPARE(TestSupport::awaitTask(manager->validAccessToken()), std::optional<QString>());
    // For a refresh the redirect counts as a failure and not as a refusal: the caller gets no
    // token, but the session stays.
    QVERIFY(manager->isSignedIn());
    m_browser.onOpen = [&manager](const QUrl&) {
        QVERIFY(manager->handleCallbackURL(QUrl(QStringLiteral("glimmerbay://auth-callback?code=c"))));
    };
    QVERIFY(!TestSupport::awaitTask(manager->signInWithGoogle()));
    QCOMPARE(
        manager->lastSignInErrorMessage(),
        std::optional<QString>(QStringLiteral("Sign-in server error (307): the server sent a redirect to "
                                              "another address, which is not followed")));
    TestSupport::awaitTask(manager->signOut());
    QVERIFY(!manager->isSignedIn());
    // At least one connection for each of the three calls, which shows that they did reach the
    // redirecting server and did not fail before it.
    QVERIFY(backend.connectionCount() >= 3);
    // Leaves time for a connection made in the background to arrive, so that the count of 0 below
    // means something.
    QTest::qWait(200);
    QCOMPARE(foreign.connectionCount(), 0);
}

// A local backend named in the environment (the demo's) never sees an installed application's session,
// and its own session neither replaces nor removes that one.
void SupabaseAuthManagerTest::localBackendKeepsItsSessionApart() {
    // With 30 s left, this session would be refreshed at the first request for a token. If it were
    // picked up by mistake, its refresh token would therefore appear in the requests searched at
    // the end.
    const SupabaseSession installed{QStringLiteral("installed-access"),
                                    QStringLiteral("installed-refresh"),
                                    m_now.addSecs(30),
                                    QStringLiteral("user-9"),
                                    std::nullopt,
                                    std::nullopt};
    const QString installedItem = QString::fromUtf8(installed.toJSON());
    m_secrets->items.insert(itemKey, installedItem);
    BackendConfiguration local = m_backend.configuration();
    // This flag is what moves the session to the other account; the address and the key of the
    // configuration stay the same.
    local.isLocalOverride = true;
    const FakeSecretStore::Key localKey{SupabaseSessionStore::service,
                                        SupabaseSessionStore::localBackendAccount};

    const auto manager = makeManager(local);
    TestSupport::awaitTask(manager->waitForStoredSession());
    // The loading is finished and an item exists under the ordinary account, and still the manager
    // is signed out, because it looked under its own account.
    QVERIFY(!manager->isSignedIn());
    QCOMPARE(TestSupport::awaitTask(manager->validAccessToken()), std::optional<QString>());
    actAsBrowser(*manager);
    QVERIFY(TestSupport::awaitTask(manager->signInWithGoogle()));
    QTRY_COMPARE(SupabaseSession::fromJSON(m_secrets->items.value(localKey).toUtf8()),
                 manager->currentSession());

    // The next launch against a local backend starts signed in with that session.
    const auto relaunched = makeManager(local);
    TestSupport::awaitTask(relaunched->waitForStoredSession());
    QCOMPARE(relaunched->currentSession(), manager->currentSession());
    // Signing out has to remove the local item alone. The comparison after it shows that the
    // installed one is unchanged down to its text.
    TestSupport::awaitTask(relaunched->signOut());
    QTRY_VERIFY(!m_secrets->items.contains(localKey));

    QCOMPARE(m_secrets->items.value(itemKey), installedItem);
    // Searches the complete record of requests, whatever the endpoint, for either of the installed
    // tokens.
    const QByteArray sent = QJsonDocument(m_backend.requests()).toJson();
    QVERIFY(!sent.contains("installed-access"));
    QVERIFY(!sent.contains("installed-refresh"));
}

// Sets up an application object with an event loop but no GUI, which the timers, sockets and
// coroutines need and which lets the run do without a display. The include below it is required
// because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(SupabaseAuthManagerTest)
#include "tst_supabaseauthmanager.moc"
