// The first-run onboarding: the first step and the step changes, sign-in over the local backend (its
// success, failure and cancellation), the permission rows and "Get started" following the engine,
// both "Allow" actions, the language picker and the hint that says what "Allow" does here.
#include "DevBackend.h"
#include "MainWindowFixture.h"
#include "app/FirstRunOnboardingView.h"
#include "app/GoogleSignInButton.h"
#include "app/OnboardingButton.h"
#include "app/OnboardingGuideCursor.h"
#include "app/OnboardingPermissionsPage.h"
#include "app/OnboardingSignInPage.h"
#include "app/PermissionStatusControl.h"
#include "app/PickerPill.h"
#include "app/PillButtonLabel.h"
#include "app/SelectableMessageText.h"
#include "app/SettingsPalette.h"
#include "backend/WebAuthenticationSession.h"
#include "interface/BrandColors.h"
#include "shared/DefaultsKeys.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>

// Walks the onboarding view through its sign-in and permissions steps over a fixture whose
// browser, stored secrets, permissions and clock the test controls. A test builds the fixture,
// makes the engine, restarts the auth when it wants a stored session, and then builds an
// Onboarding, since the first step depends on that session. Clicks go to the real buttons, and the
// results are read from the view, the fakes and the stored defaults. The browser sign-in cases
// also use a local backend, started once and reset before each row. Step changes fade on the
// fixture's clock, so a test calls settle() before it looks at the end state.
Q_DECLARE_METATYPE(FirstRunOnboardingView::Step)

namespace {

using Step = FirstRunOnboardingView::Step;

// The view in a window of the main window's size, over the fixture, with its finishes counted.
struct Onboarding {
    // Held by reference and used by settle(), so the fixture has to be declared before the
    // Onboarding. Locals are destroyed in reverse order, which takes the view down before the
    // engine it was built on.
    MainWindowFixture& fixture;
    int finished = 0;
    std::unique_ptr<FirstRunOnboardingView> view;

    // An environment without userDefaults counts as not given and is replaced whole by the
    // fixture's, along with whatever else was set in it. To change one field, start from
    // fixture.environment().
    explicit Onboarding(MainWindowFixture& mainWindow, MainWindowEnvironment environment = {})
        : fixture(mainWindow) {
        if (!environment.userDefaults)
            environment = fixture.environment();
        // The finish callback captures this, so an Onboarding has to stay at the address where it
        // was built; a moved one would leave its view counting into the old object.
        view = std::make_unique<FirstRunOnboardingView>(
            *fixture.engine.manager, [this] { ++finished; }, environment);
        view->setPalette(SettingsPalette::darkAppearance());
        view->resize(480, 640);
        view->show();
    }

    // Lets a step change's cross-fade finish.
    void settle() { fixture.engine.clock.advanceSeconds(FirstRunOnboardingView::stepChangeDuration + 0.05); }

    // This and permissions() dereference the page without a check, so call each only while its
    // step is showing. Where the step itself is in question, firstStep compares the raw pointers
    // instead.
    OnboardingSignInPage& signIn() { return *view->signInPage(); }
    OnboardingPermissionsPage& permissions() { return *view->permissionsPage(); }
};

// What a permission row shows.
QString rowState(const PermissionStatusControl& control) {
    // Goes by isGranted() alone: the text comes from the label or the button that fits the flag,
    // and which of the two is visible plays no part.
    return control.isGranted() ? control.grantedLabel()->text() : control.allowButton()->text();
}

} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data, in the order
// declared here, with init and cleanup around every row.
class FirstRunOnboardingViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    // Runs after the test's locals are destroyed, so events still queued by one row are delivered
    // before the next row starts.
    void cleanup() { QCoreApplication::processEvents(); }
    void firstStep_data();
    void firstStep();
    void advanceStep_data();
    void advanceStep();
    void stepChangeCrossFades();
    void signInThroughTheBrowserMovesOn();
    void failedSignInShowsTheErrorAndStays();
    void cancelledSignInShowsNothing();
    void getStartedFollowsThePermissions_data();
    void getStartedFollowsThePermissions();
    void screenRecordingAllow_data();
    void screenRecordingAllow();
    void accessibilityAllowRaisesThePromptOnce();
    void languagePicker();
    void permissionHintSaysWhatAllowDoes_data();
    void permissionHintSaysWhatAllowDoes();

private:
    // One backend serves the whole run. Since init resets it before every row, a test queues the
    // replies it needs in its own body.
    DevBackend m_backend;
};

// A failure here ends the run before any test function, including those that never contact the
// backend.
void FirstRunOnboardingViewTest::initTestCase() {
    QVERIFY2(m_backend.start(), qPrintable(m_backend.lastError()));
}

void FirstRunOnboardingViewTest::init() {
    QVERIFY(m_backend.reset());
}

// "stored" puts a session in the secret store, "loadsLate" holds back the read of it, and
// "actsFirst" clicks the sign-in button while the read is held. The last one counts only together
// with loadsLate, as the test looks at it inside that branch.
void FirstRunOnboardingViewTest::firstStep_data() {
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("loadsLate");
    QTest::addColumn<bool>("actsFirst");
    QTest::addColumn<Step>("expected");
    QTest::newRow("nobody signed in") << false << false << false << Step::signIn;
    QTest::newRow("signed in") << true << false << false << Step::permissions;
    QTest::newRow("session read after the window opened") << true << true << false << Step::permissions;
    QTest::newRow("nobody signed in, read late") << false << true << false << Step::signIn;
    // Differs from the "session read after the window opened" row by the click alone: a session
    // that turns up late must not pull the user away from a sign-in already begun.
    QTest::newRow("read late, after the user started signing in") << true << true << true << Step::signIn;
}

void FirstRunOnboardingViewTest::firstStep() {
    QFETCH(bool, stored);
    QFETCH(bool, loadsLate);
    QFETCH(bool, actsFirst);
    QFETCH(Step, expected);
    MainWindowFixture fixture;
    fixture.makeEngine();
    // With loadsLate the read of the secret stays pending until releaseReads() below, so the view
    // is built before the auth knows whether anyone is signed in.
    fixture.restartAuth(stored ? std::optional(MainWindowFixture::storedSession()) : std::nullopt, loadsLate);
    Onboarding onboarding(fixture);
    if (loadsLate) {
        // While the read is pending there is no session to go by, so each late row opens on
        // sign-in, even the one that ends on permissions.
        QCOMPARE(onboarding.view->step(), Step::signIn);
        if (actsFirst) {
            fixture.browser.isAvailable = false;
            QTest::mouseClick(onboarding.signIn().googleButton(), Qt::LeftButton);
        }
        // Release first, then wait: waiting for the stored session while its read is still held
        // would wait for something that can't happen.
        fixture.secrets.releaseReads();
        TestSupport::awaitTask(fixture.auth->waitForStoredSession());
    }
    // A session read late changes the step with a fade. When no fade is running this just moves
    // the clock on.
    onboarding.settle();
    QCOMPARE(onboarding.view->step(), expected);
    // The step value alone could change without its page, so the page of the expected step has to
    // exist as well.
    QVERIFY(expected == Step::signIn ? onboarding.view->signInPage() != nullptr
                                     : onboarding.view->permissionsPage() != nullptr);
}

void FirstRunOnboardingViewTest::advanceStep_data() {
    QTest::addColumn<Step>("from");
    QTest::addColumn<int>("delta");
    QTest::addColumn<Step>("expected");
    QTest::newRow("sign-in, forward") << Step::signIn << 1 << Step::permissions;
    QTest::newRow("sign-in, back: nothing") << Step::signIn << -1 << Step::signIn;
    QTest::newRow("permissions, back") << Step::permissions << -1 << Step::signIn;
    QTest::newRow("permissions, forward: nothing") << Step::permissions << 1 << Step::permissions;
    QTest::newRow("two ahead: nothing") << Step::signIn << 2 << Step::signIn;
    QTest::newRow("no change") << Step::permissions << 0 << Step::permissions;
}

void FirstRunOnboardingViewTest::advanceStep() {
    QFETCH(Step, from);
    QFETCH(int, delta);
    QFETCH(Step, expected);
    MainWindowFixture fixture;
    fixture.makeEngine();
    // A stored session is what opens the view on permissions. Without the restart the view starts
    // on sign-in, which the check of "from" below confirms.
    if (from == Step::permissions)
        fixture.restartAuth(MainWindowFixture::storedSession());
    Onboarding onboarding(fixture);
    QCOMPARE(onboarding.view->step(), from);
    // The raw values are 0 for sign-in and 1 for permissions. Both lie 0.5 from 0.5 and pass the
    // test, while -1 and 2 lie 1.5 away and must give no step. Permissions plus 1 is 2, for
    // example, so there is nothing to move to.
    QCOMPARE(FirstRunOnboardingView::stepFromRawValue(int(from) + delta).has_value(),
             std::abs(int(from) + delta - 0.5) < 1);

    // Called on the view itself, so the "sign-in, forward" row reaches permissions with nobody
    // signed in: advanceStep checks the range of steps, not the session.
    onboarding.view->advanceStep(delta);
    onboarding.settle();
    QCOMPARE(onboarding.view->step(), expected);
}

void FirstRunOnboardingViewTest::stepChangeCrossFades() {
    MainWindowFixture fixture;
    fixture.makeEngine();
    fixture.restartAuth(MainWindowFixture::storedSession());
    Onboarding onboarding(fixture);
    // A QPointer becomes null when the page is deleted, which lets the end of the test see that
    // the view let go of the old page.
    QPointer<OnboardingStepPage> permissions = onboarding.view->currentPage();
    QVERIFY(!onboarding.view->isChangingStep());

    // "Back": both steps on screen for 0.2 s, the sign-in step fading in over the permissions step.
    QTest::mouseClick(onboarding.permissions().backButton(), Qt::LeftButton);
    // The step changes with the click and not at the end of the fade: step() already names the new
    // one while leavingPage() still holds the old.
    QCOMPARE(onboarding.view->step(), Step::signIn);
    QCOMPARE(onboarding.view->leavingPage(), permissions.data());
    fixture.engine.clock.advanceSeconds(0.1);
    // At 0.1 s of 0.2 s the fade is half done. settle() then adds 0.25 s, which brings the clock
    // to 0.35 s, well past the end.
    QVERIFY(onboarding.view->isChangingStep());
    QVERIFY(onboarding.view->currentPage()->graphicsEffect());
    onboarding.settle();
    QVERIFY(!onboarding.view->isChangingStep());
    // The effect belongs to the fade and has to be gone afterwards, leaving the page to be drawn
    // directly.
    QVERIFY(!onboarding.view->currentPage()->graphicsEffect());
    // Polled because the old page may be deleted only when the event loop runs, after the fade has
    // been reported as finished.
    QTRY_VERIFY(!permissions);
    QVERIFY(onboarding.signIn().googleButton()->isVisible());
}

// Plays the browser's part by hand: the fake hands over the address it was asked to open, the
// backend turns that into the callback address, and the auth receives it as if the desktop had
// delivered it.
void FirstRunOnboardingViewTest::signInThroughTheBrowserMovesOn() {
    MainWindowFixture fixture({QStringLiteral("en-US")}, m_backend.configuration());
    fixture.makeEngine();
    Onboarding onboarding(fixture);
    GoogleSignInButton* google = onboarding.signIn().googleButton();
    QCOMPARE(google->text(), QStringLiteral("Continue with Google"));
    QCOMPARE(onboarding.signIn().guideCursor()->message(), QStringLiteral("Sign in with Google"));
    std::optional<QUrl> signInAddress;
    fixture.browser.onOpen = [&](const QUrl& url) { signInAddress = url; };

    // While the browser is open the button is disabled and says so.
    QTest::mouseClick(google, Qt::LeftButton);
    QVERIFY(signInAddress);
    QCOMPARE(google->text(), QStringLiteral("Signing in…"));
    QVERIFY(!google->isEnabled());
    QTest::mouseClick(google, Qt::LeftButton);
    // The second click lands on a disabled button, so the browser must have been asked for one
    // page in total.
    QCOMPARE(fixture.browser.openedURLs.size(), 1);

    const auto location = m_backend.followSignInPage(*signInAddress);
    QVERIFY(location);
    QVERIFY(fixture.auth->handleCallbackURL(QUrl(*location)));
    // Accepting the callback isn't the end of the sign-in: the exchange with the backend finishes
    // in the event loop, so the step is polled.
    QTRY_COMPARE(onboarding.view->step(), Step::permissions);
    onboarding.settle();
    QVERIFY(onboarding.view->permissionsPage());
}

void FirstRunOnboardingViewTest::failedSignInShowsTheErrorAndStays() {
    // Queued before the click so that it is waiting when the token is requested. Its status 400
    // and body "invalid grant" come back below as "Sign-in server error (400): invalid grant".
    QVERIFY(m_backend.queueReply(QStringLiteral("token"),
                                 QJsonObject{{QStringLiteral("status"), 400},
                                             {QStringLiteral("body"), QStringLiteral("invalid grant")}}));
    MainWindowFixture fixture({QStringLiteral("en-US")}, m_backend.configuration());
    fixture.makeEngine();
    Onboarding onboarding(fixture);
    // The callback is delivered from inside the open call, during the click itself, so the auth
    // has to cope with an answer that arrives before the browser call has returned.
    fixture.browser.onOpen = [&](const QUrl& url) {
        fixture.auth->handleCallbackURL(QUrl(*m_backend.followSignInPage(url)));
    };
    // isHidden() reports whether the label itself was hidden, whatever the state of its parents,
    // so the check doesn't depend on the window being on screen.
    QVERIFY(onboarding.signIn().errorLabel()->isHidden());

    QTest::mouseClick(onboarding.signIn().googleButton(), Qt::LeftButton);
    QTRY_VERIFY(!fixture.auth->isSigningIn());
    QCOMPARE(onboarding.view->step(), Step::signIn);
    SelectableMessageText* error = onboarding.signIn().errorLabel();
    QVERIFY(!error->isHidden());
    QCOMPARE(error->message(), QStringLiteral("Sign-in server error (400): invalid grant"));
    // It hangs 100 points below the button's top edge, centred under it, 300 points wide.
    const QRect button(onboarding.signIn().googleButton()->mapTo(&onboarding.signIn(), QPoint()),
                       onboarding.signIn().googleButton()->size());
    QCOMPARE(error->geometry().top(), button.top() + OnboardingSignInPage::errorOffset);
    QCOMPARE(error->width(), OnboardingSignInPage::errorWidth);
    // QRect::center() rounds to whole pixels, so widths of different parity may differ by one: 300
    // pixels from x = 90 end at 389 and give 239, not 239.5.
    QVERIFY(std::abs(error->geometry().center().x() - button.center().x()) <= 1);

    // The next sign-in clears it.
    fixture.browser.onOpen = {};
    // With onOpen emptied nothing answers this attempt, so it stays pending and the check sees the
    // effect of starting, not of a second result.
    QTest::mouseClick(onboarding.signIn().googleButton(), Qt::LeftButton);
    QVERIFY(error->isHidden());
}

// Sets no onOpen, so the sign-in stays pending until the clock reaches the wait limit. It ends
// without a session, as a failed one does, but leaves no error and a button ready for another try.
void FirstRunOnboardingViewTest::cancelledSignInShowsNothing() {
    MainWindowFixture fixture({QStringLiteral("en-US")}, m_backend.configuration());
    fixture.makeEngine();
    Onboarding onboarding(fixture);
    QTest::mouseClick(onboarding.signIn().googleButton(), Qt::LeftButton);
    QVERIFY(fixture.auth->isSigningIn());
    // The browser tab was closed: the wait ends as cancelled. (Hidden meanwhile, so that the
    // guide cursor's animation doesn't run through ten minutes of frames.)
    onboarding.view->hide();
    fixture.engine.clock.advance(WebAuthenticationSession::waitLimit);
    onboarding.view->show();
    QTRY_VERIFY(!fixture.auth->isSigningIn());
    QCOMPARE(onboarding.view->step(), Step::signIn);
    QVERIFY(onboarding.signIn().errorLabel()->isHidden());
    QVERIFY(onboarding.signIn().googleButton()->isEnabled());
}

// "recording" is the desktop's permission and "content" says that a capture has confirmed it. The
// screen row turns to "Allowed" when both hold, and "Get started" needs accessibility on top.
void FirstRunOnboardingViewTest::getStartedFollowsThePermissions_data() {
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("content");
    QTest::addColumn<bool>("accessibility");
    QTest::addColumn<QString>("screenRow");
    QTest::addColumn<QString>("accessibilityRow");
    QTest::addColumn<bool>("canStart");
    QTest::newRow("nothing") << false << false << false << "Allow"
                             << "Allow" << false;
    QTest::newRow("recording without a confirming capture") << true << false << true << "Allow"
                                                            << "Allowed" << false;
    QTest::newRow("screen but not accessibility") << true << true << false << "Allowed"
                                                  << "Allow" << false;
    QTest::newRow("all three") << true << true << true << "Allowed"
                               << "Allowed" << true;
}

void FirstRunOnboardingViewTest::getStartedFollowsThePermissions() {
    QFETCH(bool, recording);
    QFETCH(bool, content);
    QFETCH(bool, accessibility);
    QFETCH(QString, screenRow);
    QFETCH(QString, accessibilityRow);
    QFETCH(bool, canStart);
    MainWindowFixture fixture;
    // Both permissions start denied and the engine reads them before the view is built, so the
    // grants further down are real changes that the page has to notice.
    fixture.permissions.capture.setPreflightAccess(false);
    fixture.permissions.accessibility.trusted = false;
    fixture.makeEngine().refreshAllPermissions();
    fixture.restartAuth(MainWindowFixture::storedSession());
    Onboarding onboarding(fixture);
    OnboardingPermissionsPage& page = onboarding.permissions();
    QCOMPARE(rowState(*page.screenRecordingStatus()), QStringLiteral("Allow"));
    QVERIFY(!page.getStartedButton()->isEnabled());
    QVERIFY(!page.getStartedButton()->isWelcome());

    // The engine's poll finds the permissions granted meanwhile.
    fixture.permissions.capture.setPreflightAccess(recording);
    fixture.permissions.accessibility.trusted = accessibility;
    // Sets the engine's pair of flags directly, which makes "recording without a confirming
    // capture" possible without running one.
    fixture.engine.access().setHasScreenPermissions(recording, content);
    fixture.engine.manager->refreshAllPermissions();
    QCOMPARE(rowState(*page.screenRecordingStatus()), screenRow);
    QCOMPARE(rowState(*page.accessibilityStatus()), accessibilityRow);
    QCOMPARE(page.screenRecordingStatus()->grantedLabel()->palette().color(QPalette::WindowText),
             BrandColors::brandYellow());
    QCOMPARE(page.getStartedButton()->isEnabled(), canStart);
    QCOMPARE(page.getStartedButton()->isWelcome(), canStart);
    QVERIFY(page.getStartedButton()->isPrimary());

    // A click, then Return (the default button): each finishes only when everything is granted.
    QTest::mouseClick(page.getStartedButton(), Qt::LeftButton);
    QCOMPARE(onboarding.finished, canStart ? 1 : 0);
    // Return is sent to the view and not to the button, so the window has to be active before the
    // key can reach the default button.
    QVERIFY(QTest::qWaitForWindowActive(onboarding.view.get()));
    QTest::keyClick(onboarding.view.get(), Qt::Key_Return);
    // With everything granted the count goes from 1 to 2: the view reports every activation and
    // stays on its step, so whoever receives the callback has to expect a repeat.
    QCOMPARE(onboarding.finished, canStart ? 2 : 0);
    QCOMPARE(onboarding.view->step(), Step::permissions);
}

void FirstRunOnboardingViewTest::screenRecordingAllow_data() {
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("startsTestCapture");
    QTest::addColumn<int>("prompts");
    QTest::newRow("recording granted: the test capture") << true << true << 0;
    QTest::newRow("not granted: the engine's request, prompting once") << false << false << 1;
}

// Clicks "Allow" with recording either granted but unconfirmed, which starts a capture, or
// missing, which asks for the permission. The prompt count is a total for the run, so it has to
// stay at 1 after the second click.
void FirstRunOnboardingViewTest::screenRecordingAllow() {
    QFETCH(bool, recording);
    QFETCH(bool, startsTestCapture);
    QFETCH(int, prompts);
    MainWindowFixture fixture;
    fixture.permissions.capture.setPreflightAccess(recording);
    fixture.makeEngine().refreshAllPermissions();
    fixture.restartAuth(MainWindowFixture::storedSession());
    Onboarding onboarding(fixture);
    PermissionStatusControl& row = *onboarding.permissions().screenRecordingStatus();

    QTest::mouseClick(row.allowButton(), Qt::LeftButton);
    QCOMPARE(fixture.engine.manager->isRequestingScreenContent(), startsTestCapture);
    QCOMPARE(fixture.engine.manager->hasRequestedScreenRecordingPermission(), !recording);
    QCOMPARE(fixture.permissions.capture.accessRequestCount(), prompts);
    if (startsTestCapture) {
        QTRY_VERIFY(!fixture.engine.manager->isRequestingScreenContent());
        QCOMPARE(rowState(row), QStringLiteral("Allowed"));
    } else {
        // Pressed again in the same run: the settings instead of a second prompt.
        QTest::mouseClick(row.allowButton(), Qt::LeftButton);
        QCOMPARE(fixture.permissions.capture.accessRequestCount(), prompts);
        QCOMPARE(fixture.permissions.settings.openedPanes,
                 QList<SystemSettingsPane>{SystemSettingsPane::screenRecording});
    }
}

// The permission stays denied throughout, so the two clicks differ only in order: the first raises
// the prompt, the second opens the settings pane. One request and one pane show that neither click
// did both.
void FirstRunOnboardingViewTest::accessibilityAllowRaisesThePromptOnce() {
    MainWindowFixture fixture;
    fixture.permissions.accessibility.trusted = false;
    fixture.makeEngine();
    fixture.restartAuth(MainWindowFixture::storedSession());
    Onboarding onboarding(fixture);
    QAbstractButton* allow = onboarding.permissions().accessibilityStatus()->allowButton();
    QTest::mouseClick(allow, Qt::LeftButton);
    QTest::mouseClick(allow, Qt::LeftButton);
    QCOMPARE(fixture.permissions.accessibility.trustRequestCount, 1);
    QCOMPARE(fixture.permissions.settings.openedPanes,
             QList<SystemSettingsPane>{SystemSettingsPane::accessibility});
}

void FirstRunOnboardingViewTest::languagePicker() {
    // A Korean desktop with the language left to the system.
    MainWindowFixture fixture({QStringLiteral("ko-KR")});
    fixture.makeEngine();
    Onboarding onboarding(fixture);
    OnboardingSignInPage& page = onboarding.signIn();
    // With no preference stored, the texts follow the desktop's ko-KR.
    QCOMPARE(page.titleLabel()->text(), QStringLiteral("어디를 누를지\n커서가 알려줘요."));
    QCOMPARE(page.subtitleLabel()->text(), QStringLiteral("시작하려면 Google 계정으로 로그인하세요."));
    QCOMPARE(page.googleButton()->text(), QStringLiteral("Google로 계속하기"));
    QCOMPARE(page.guideCursor()->message(), QStringLiteral("Google로 로그인해 주세요"));
    // The pill names the stored choice, "system", and not the language it leads to.
    QCOMPARE(page.languagePicker()->currentText(), QStringLiteral("시스템 설정"));
    QCOMPARE(
        page.languagePicker()->options(),
        (QStringList{QStringLiteral("시스템 설정"), QStringLiteral("한국어"), QStringLiteral("English")}));

    // Takes the text as the picker displays it, while the defaults get a fixed key: "English" is
    // stored as "english".
    onboarding.view->selectLanguage(QStringLiteral("English"));
    QCOMPARE(fixture.defaults().stringValue(DefaultsKeys::appLanguagePreference).value_or(QString()),
             QStringLiteral("english"));
    // A text that no option has changes nothing.
    onboarding.view->selectLanguage(QStringLiteral("Deutsch"));
    QCOMPARE(fixture.defaults().stringValue(DefaultsKeys::appLanguagePreference).value_or(QString()),
             QStringLiteral("english"));

    // Built again in the new language (the window does this on the change), the step starts afresh.
    Onboarding english(fixture);
    // The second view shares the fixture, so it reads the preference just stored, which outranks
    // the desktop's Korean.
    QCOMPARE(english.signIn().titleLabel()->text(), QStringLiteral("The cursor shows you\nwhere to click."));
    QCOMPARE(english.signIn().languagePicker()->currentText(), QStringLiteral("English"));
    // Of the three options only the system entry is translated. The two languages keep their own
    // names, so users can find theirs whatever language is showing.
    QCOMPARE(english.signIn().languagePicker()->options(),
             (QStringList{QStringLiteral("System"), QStringLiteral("한국어"), QStringLiteral("English")}));
}

void FirstRunOnboardingViewTest::permissionHintSaysWhatAllowDoes_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("desktopHasSettings");
    QTest::addColumn<QString>("hint");
    QTest::newRow("English, desktop without settings")
        << "english" << false
        << "Clicking Allow turns the setting on at once and shows “Allowed”. No window opens.";
    QTest::newRow("English, desktop with settings") << "english" << true
                                                    << "Clicking Allow turns the setting on at once and "
                                                       "shows “Allowed”. No window opens. If it stays off, "
                                                       "click Allow again to open your desktop’s settings.";
    QTest::newRow("Korean, desktop without settings")
        << "korean" << false << "허용을 누르면 바로 켜지고 “허용됨”으로 바뀌어요. 열리는 창은 없어요.";
    QTest::newRow("Korean, desktop with settings")
        << "korean" << true
        << "허용을 누르면 바로 켜지고 “허용됨”으로 바뀌어요. 열리는 창은 없어요. 켜지지 않으면 허용을 한 번 "
           "더 눌러 "
           "데스크톱 설정을 여세요.";
}

// The language and the desktop's ability to open settings are both set before the engine and the
// view are built, as the hint is read straight after with no change in between.
void FirstRunOnboardingViewTest::permissionHintSaysWhatAllowDoes() {
    QFETCH(QString, language);
    QFETCH(bool, desktopHasSettings);
    QFETCH(QString, hint);
    MainWindowFixture fixture;
    fixture.defaults().setString(DefaultsKeys::appLanguagePreference, language);
    fixture.permissions.settings.hasPanes = desktopHasSettings;
    fixture.makeEngine();
    fixture.restartAuth(MainWindowFixture::storedSession());
    Onboarding onboarding(fixture);
    OnboardingPermissionsPage& page = onboarding.permissions();
    QCOMPARE(page.hintLabel()->text(), hint);
}

// Creates the QApplication that the widgets need and runs the slots. The moc include after it is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(FirstRunOnboardingViewTest)
#include "tst_firstrunonboardingview.moc"
