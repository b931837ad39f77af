// A whole sign-in in the headless desktop: the authorize address, the local backend's redirect, the
// desktop handing "glimmerbay://auth-callback?…" to a second glimmerbay process through the URL scheme,
// that process handing it to this one over the instance channel, the code exchange, the session in the
// Secret Service, and a new manager (a relaunch) that reloads it and can chat with it.
#include "AwaitTask.h"
#include "DevBackend.h"
#include "TestSupport.h"
#include "backend/OpenAIAPI.h"
#include "backend/SupabaseAuthManager.h"
#include "platform/BrowserOpener.h"
#include "platform/linux/KeychainSecretStore.h"
#include "platform/linux/LocalSocketInstanceChannel.h"
#include "platform/linux/XdgURLSchemeRegistrar.h"
#include "shared/SystemClock.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString desktopFileId = QStringLiteral("com.glimmerbay.app.desktop");

// Plays the user's browser: loads the sign-in page and follows its redirect the way a browser does with
// an address of another application's scheme, by handing it to xdg-open.
class XdgOpenBrowser final : public BrowserOpener {
public:
    XdgOpenBrowser(DevBackend& backend, QString runtimeFolder)
        : m_backend(backend)
        , m_runtimeFolder(std::move(runtimeFolder)) {}

    using BrowserOpener::openURL;
    void openURL(const QUrl& url, QObject*, std::function<void()>) override {
        const auto location = m_backend.followSignInPage(url);
        QVERIFY(location);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeFolder);
        xdgOpen.setProcessEnvironment(environment);
        xdgOpen.setProcessChannelMode(QProcess::ForwardedChannels);
        xdgOpen.start(QStringLiteral("xdg-open"), {*location});
        QVERIFY(xdgOpen.waitForStarted(10000));
    }

    QProcess xdgOpen;

private:
    DevBackend& m_backend;
    QString m_runtimeFolder;
};

} // namespace

class SignInEndToEndTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void signInReachesTheSecretServiceAndSurvivesARelaunch();
};

void SignInEndToEndTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
}

void SignInEndToEndTest::signInReachesTheSecretServiceAndSurvivesARelaunch() {
    DevBackend backend;
    QVERIFY2(backend.start(), qPrintable(backend.lastError()));
    const QString application = QStringLiteral(GLIMMERBAY_BINARY_DIR "/src/glimmerbay");

    // The desktop sends glimmerbay:// addresses to the application, as its first run arranges.
    XdgURLSchemeRegistrar registrar(desktopFileId, QStringLiteral("Glimmerbay"));
    const Result<void> registered =
        registrar.registerScheme(SupabaseAuthManager::callbackScheme, application);
    QVERIFY2(registered, qPrintable(registered ? QString() : registered.error().description));
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/glimmerbay")});
    QVERIFY(query.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(query.readAllStandardOutput()).trimmed(), desktopFileId);

    // This process is the running instance; its runtime folder is private to the test.
    QTemporaryDir runtime;
    LocalSocketInstanceChannel channel(runtime.filePath(LocalSocketInstanceChannel::serverFileName()));
    QVERIFY(channel.listen());

    KeychainSecretStore secrets;
    QVERIFY(
        TestSupport::awaitTask(secrets.remove(SupabaseSessionStore::service, SupabaseSessionStore::account)));
    XdgOpenBrowser browser(backend, runtime.path());
    SystemClock clock;
    ScratchDefaults defaults;
    SupabaseAuthManager manager(
        {backend.configuration(), &secrets, &browser, &clock, &defaults.defaults(), {}});
    TestSupport::awaitTask(manager.waitForStoredSession());
    QVERIFY(!manager.isSignedIn());
    QStringList handedOver;
    connect(&channel, &SingleInstanceChannel::messageReceived, &manager, [&](const QString& message) {
        handedOver.append(message);
        manager.handleCallbackURL(QUrl(message));
    });

    LogCapture log;
    QVERIFY(TestSupport::awaitTask(manager.signInWithGoogle()));
    QCOMPARE(log.lines(), QStringList{QStringLiteral("🔑 Signed in as dev@glimmerbay.local")});
    QCOMPARE(handedOver.size(), 1);
    QVERIFY(handedOver.first().startsWith(QStringLiteral("glimmerbay://auth-callback?code=")));
    // The second process handed the address over and ended.
    if (browser.xdgOpen.state() != QProcess::NotRunning)
        QVERIFY(browser.xdgOpen.waitForFinished(20000));
    QCOMPARE(browser.xdgOpen.exitStatus(), QProcess::NormalExit);
    QCOMPARE(browser.xdgOpen.exitCode(), 0);

    const SupabaseSession session = *manager.currentSession();
    QTRY_COMPARE(SupabaseSession::fromJSON(
                     TestSupport::awaitTask(KeychainSecretStore().read(SupabaseSessionStore::service,
                                                                       SupabaseSessionStore::account))
                         .value()
                         .value_or(QString())
                         .toUtf8()),
                 std::optional(session));

    // A relaunch: a new manager over a new connection to the Secret Service.
    KeychainSecretStore relaunchedSecrets;
    SupabaseAuthManager relaunched(
        {backend.configuration(), &relaunchedSecrets, &browser, &clock, &defaults.defaults(), {}});
    TestSupport::awaitTask(relaunched.waitForStoredSession());
    QCOMPARE(relaunched.currentSession(), std::optional(session));

    // Its token opens the chat endpoint.
    OpenAIAPI chat(QStringLiteral("gpt-6-luna"), {backend.configuration(), &relaunched, &clock});
    const Result<ChatCompletionResult> answer = TestSupport::awaitTask(
        chat.streamChatCompletion({}, {}, QStringLiteral("Hello"), QStringLiteral("low"), std::nullopt,
                                  ChatRequestKind::newQuestion(), [](const QString&) {}));
    QVERIFY2(answer, qPrintable(answer ? QString() : answer.error().debugDescription()));
    QVERIFY(answer->conversationIdentifier.has_value());

    TestSupport::awaitTask(relaunched.signOut());
    QCOMPARE(
        TestSupport::awaitTask(secrets.read(SupabaseSessionStore::service, SupabaseSessionStore::account))
            .value(),
        std::optional<QString>());
}

QTEST_GUILESS_MAIN(SignInEndToEndTest)
#include "tst_signinendtoend.moc"
