// A stored session the backend no longer takes, met as a user meets it: the real application starts
// signed in and past its onboarding, its keyring holding a session that the local backend has forgotten
// (as after a restart of the backend); a real click on the tray icon, a question, Return. The answer is no
// silent sign-out: the panel says the sign-in expired and where to sign in again, and the Account page,
// reached from the panel's settings button, offers its "Sign in with Google" button.
#include "DesktopTools.h"
#include "DevBackend.h"
#include "LaunchedApplication.h"
#include "SignedInUser.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const QString application = QStringLiteral(GLIMMERBAY_BINARY_DIR "/src/glimmerbay");
const QString expiredInPanel = QStringLiteral(
    "Your sign-in has expired. Sign in again with “Sign in with Google” in the Account tab of settings.");

void saveScreen(const QString& name) {
    Desktop::run(QStringLiteral("import"),
                 {QStringLiteral("-window"), QStringLiteral("root"),
                  QDir(TestSupport::artifactsFolder()).filePath(name + QStringLiteral(".png"))});
}

} // namespace

class RefusedSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void refusedStoredSessionAsksToSignInAgain();
};

void RefusedSessionTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
}

void RefusedSessionTest::refusedStoredSessionAsksToSignInAgain() {
    DevBackend backend;
    QVERIFY2(backend.start(), qPrintable(backend.lastError()));
    // A session the backend issued, then forgot.
    QVERIFY(SignedInUser::storeSession(backend));
    QVERIFY(backend.reset());
    QVERIFY(Desktop::setSessionAccessibility(true));

    QTemporaryDir folders;
    QVERIFY(SignedInUser::writeOnboardedSettings(folders));
    LaunchedApplication launched(application, folders, backend.baseURL());
    QVERIFY(launched.start());
    std::optional<QRect> icon;
    QVERIFY2(QTest::qWaitFor([&] { return (icon = launched.trayIcon()).has_value(); }, 15000),
             qPrintable(launched.output()));
    QTest::qWait(1000);

    // The tray icon, the question, Return. (A click right after the start can land on the bare tray: a
    // person would click again.)
    const auto isPanelActive = [&] {
        return Desktop::run(QStringLiteral("xdotool"),
                            {QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")})
                   .trimmed()
                   .toLongLong() == launched.processIdentifier();
    };
    bool panelOpen = false;
    for (int click = 0; click < 2 && !panelOpen; ++click) {
        QVERIFY(Desktop::clickAt(icon->center()));
        panelOpen = QTest::qWaitFor(isPanelActive, 4000);
    }
    QVERIFY(panelOpen);
    QTest::qWait(300);
    QVERIFY(Desktop::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                              QStringLiteral("where is the save button")}));
    QTest::qWait(200);
    QVERIFY(Desktop::xdotool({QStringLiteral("key"), QStringLiteral("Return")}));

    // Told in the panel what happened and where to sign in again.
    QVERIFY2(launched.waitForOutput(QStringLiteral("🔑 Refresh token rejected, signing out")),
             qPrintable(launched.output()));
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return launched.accessibleElement(QStringLiteral("label"), expiredInPanel).has_value(); },
            10000),
        qPrintable(launched.output()));
    QVERIFY(!launched.output().contains(QStringLiteral("Please sign in first")));
    QTest::qWait(500);
    saveScreen(QStringLiteral("refused-session-panel"));

    // The panel's settings button: the Account page has the button and says why.
    std::optional<QRect> settings =
        launched.accessibleElement(QStringLiteral("push button"), QStringLiteral("Settings"));
    QVERIFY(settings);
    QVERIFY(Desktop::clickAt(settings->center()));
    std::optional<QRect> accountTab;
    QVERIFY(QTest::qWaitFor(
        [&] {
            return (accountTab =
                        launched.accessibleElement(QStringLiteral("page tab"), QStringLiteral("Account")))
                .has_value();
        },
        10000));
    QVERIFY(Desktop::clickAt(accountTab->center()));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return launched
                         .accessibleElement(QStringLiteral("push button"),
                                            QStringLiteral("Sign in with Google"))
                         .has_value();
                 },
                 10000),
             qPrintable(launched.output()));
    QTest::qWait(500);
    saveScreen(QStringLiteral("refused-session-account-page"));

    QCOMPARE(::kill(static_cast<pid_t>(launched.processIdentifier()), SIGTERM), 0);
    QVERIFY(launched.process().waitForFinished(20000));
    QVERIFY(SignedInUser::forgetSession());
}

QTEST_GUILESS_MAIN(RefusedSessionTest)
#include "tst_refusedsession.moc"
