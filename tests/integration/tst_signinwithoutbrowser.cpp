// Sign-in when no browser can be opened, on the real desktop with the desktop's own opener: xdg-open (a
// stand-in on PATH) gives up after a few seconds, as it does under load. The onboarding's sign-in step
// and the Account page then both show the address to open by hand, whole (wrapped, nothing cut at the
// window's edge) and selectable, so that it can be copied into a browser.
#include "DesktopMainWindow.h"
#include "app/FirstRunOnboardingView.h"
#include "app/GlimmerbayAccountView.h"
#include "app/GoogleSignInButton.h"
#include "app/MainWindowRootView.h"
#include "app/OnboardingSignInPage.h"
#include "app/PillButtonLabel.h"
#include "app/SelectableMessageText.h"
#include "app/SettingsWindow.h"
#include "app/SettingsWindowManager.h"
#include "platform/linux/DesktopBrowserOpener.h"
#include "platform/x11/X11TaskbarPresence.h"
#include "shared/DefaultsKeys.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontMetricsF>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

using namespace MainWindowDesktop;

namespace {

// Gives up after a while, as xdg-open does when it finds no browser.
const QByteArray failingOpener = "#!/bin/sh\nsleep 2.5\necho 'xdg-open: no method available' >&2\nexit 3\n";

// The settings window whose sign-in opens the browser with the desktop's own opener.
struct WindowWithoutBrowser : DesktopMainWindow {
    DesktopBrowserOpener opener;

    WindowWithoutBrowser(const QString& language, bool onboarded)
        : DesktopMainWindow(language, onboarded, false) {
        fixture.permissions.accessibility.trusted = true;
        fixture.engine.manager->refreshAllPermissions();
        fixture.signInBrowser = &opener;
        fixture.restartAuth();
    }
};

// The message names the whole address, shows every line of it inside the window, and gives it up to the
// keyboard's select-all and copy.
void verifyWholeAndSelectable(SelectableMessageText& message, const QWidget& window,
                              const QString& expected) {
    QCOMPARE(message.message(), expected);
    std::unique_ptr<QTextDocument> laidOut(message.document()->clone());
    laidOut->setTextWidth(message.width());
    QVERIFY2(message.height() >= int(laidOut->size().height()),
             qPrintable(QStringLiteral("%1 < %2").arg(message.height()).arg(laidOut->size().height())));
    // Wrapped onto several lines.
    QVERIFY(laidOut->size().height() > 1.5 * QFontMetricsF(message.font()).height());
    const QRect onScreen(message.mapToGlobal(QPoint()), message.size());
    QVERIFY2(window.geometry().contains(onScreen), qPrintable(QStringLiteral("message %1,%2 %3x%4")
                                                                  .arg(onScreen.x())
                                                                  .arg(onScreen.y())
                                                                  .arg(onScreen.width())
                                                                  .arg(onScreen.height())));
    QVERIFY(message.textInteractionFlags() & Qt::TextSelectableByMouse);

    // A real click into it, then the keys a user presses.
    QApplication::clipboard()->clear();
    QVERIFY(click(message, QPoint(message.width() / 2, 4)));
    QTRY_VERIFY(message.hasFocus());
    QVERIFY(Desktop::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")}));
    QTRY_COMPARE(QApplication::clipboard()->text(), expected);
}

} // namespace

class SignInWithoutBrowserTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void addressIsShownWholeAndSelectable_data();
    void addressIsShownWholeAndSelectable();

private:
    QTemporaryDir m_folder;
    QByteArray m_path;
};

void SignInWithoutBrowserTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    QFile script(m_folder.filePath(QStringLiteral("xdg-open")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(failingOpener);
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_path = qgetenv("PATH");
    qputenv("PATH", m_folder.path().toUtf8() + ':' + m_path);
}

void SignInWithoutBrowserTest::cleanupTestCase() {
    qputenv("PATH", m_path);
}

void SignInWithoutBrowserTest::addressIsShownWholeAndSelectable_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("English") << QStringLiteral("english")
                             << QStringLiteral(
                                    "The web browser could not be opened. Open this address in a browser: ");
    QTest::newRow("Korean") << QStringLiteral("korean")
                            << QStringLiteral(
                                   "웹 브라우저를 열 수 없어요. 브라우저에서 이 주소를 열어 주세요: ");
}

void SignInWithoutBrowserTest::addressIsShownWholeAndSelectable() {
    QFETCH(QString, language);
    QFETCH(QString, sentence);
    // The fixture's backend address, which nothing needs to answer here.
    const QString prefix = QStringLiteral("http://127.0.0.1:9/auth/v1/authorize?");
    const auto expectAddress = [&](const QString& message) {
        QVERIFY2(message.startsWith(sentence + prefix), qPrintable(message));
        QVERIFY(message.contains(QStringLiteral("code_challenge_method=s256")));
    };

    // The onboarding's sign-in step: the button stays on "Signing in…", the message comes when the opener
    // gives up, however late.
    {
        WindowWithoutBrowser desktop(language, false);
        SettingsWindow& window = desktop.show();
        OnboardingSignInPage* page = desktop.root().onboardingView()->signInPage();
        QVERIFY(page);
        QVERIFY(click(*page->googleButton()));
        QTRY_VERIFY(desktop.fixture.auth->isSigningIn());
        QVERIFY(page->errorLabel()->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(!page->errorLabel()->isHidden(), 15000);
        QVERIFY(desktop.fixture.auth->isSigningIn());
        const QString message = page->errorLabel()->message();
        expectAddress(message);
        letTheScreenCatchUp();
        QVERIFY(saveScreenshot(QStringLiteral("sign-in-without-browser-onboarding-") + language,
                               aroundWindow(window)));
        verifyWholeAndSelectable(*page->errorLabel(), window, message);
    }
    // The Account page's sign-in shows it the same way.
    {
        WindowWithoutBrowser desktop(language, true);
        SettingsWindow& window = desktop.show();
        desktop.root().selectSection(MainWindowSection::account);
        desktop.fixture.engine.clock.advanceSeconds(0.5);
        letTheScreenCatchUp();
        GlimmerbayAccountView* account = window.findChild<GlimmerbayAccountView*>();
        QVERIFY(account);
        QVERIFY(account->signInMessage()->isHidden());
        QVERIFY(click(*account->signInButton()));
        QTRY_VERIFY(desktop.fixture.auth->isSigningIn());
        QTRY_VERIFY_WITH_TIMEOUT(!account->signInMessage()->isHidden(), 15000);
        const QString message = account->signInMessage()->message();
        expectAddress(message);
        letTheScreenCatchUp();
        QVERIFY(saveScreenshot(QStringLiteral("sign-in-without-browser-account-") + language,
                               aroundWindow(window)));
        verifyWholeAndSelectable(*account->signInMessage(), window, message);
    }
    // The sign-ins still waiting end as cancelled with their windows, on the next turns of the event loop.
    QTest::qWait(100);
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    SignInWithoutBrowserTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signinwithoutbrowser.moc"
