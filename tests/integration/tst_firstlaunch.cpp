// A first launch in the headless desktop, with the application's real pieces wired as its launch
// will wire them: the settings window showing the onboarding, sign-in through the browser flow
// against the local backend with the session kept in the Secret Service, the permissions step
// (the test capture of the real screen for Screen Recording, the session's accessibility switched on
// by "Allow"), "Get started" by Return, and the companion cursor's pointer tour at the tray icon.
#include "AwaitTask.h"
#include "BasicEnvironment.h"
#include "DevBackend.h"
#include "MainWindowDesktop.h"
#include "PermissionsDesktop.h"
#include "app/FirstRunOnboardingView.h"
#include "app/GlimmerbayGeneralSettingsView.h"
#include "app/GoogleSignInButton.h"
#include "app/MainWindowRootView.h"
#include "app/OnboardingButton.h"
#include "app/OnboardingPermissionsPage.h"
#include "app/OnboardingSignInPage.h"
#include "app/PermissionStatusControl.h"
#include "app/PillButtonLabel.h"
#include "app/SettingsWindow.h"
#include "app/SettingsWindowManager.h"
#include "app/ToggleSwitch.h"
#include "backend/SupabaseAuthManager.h"
#include "engine/CompanionManager.h"
#include "engine/PermissionPrompts.h"
#include "interface/BlueCursorView.h"
#include "interface/OverlayWindow.h"
#include "interface/OverlayWindowManager.h"
#include "interface/SystemRandomSource.h"
#include "platform/AnalyticsClient.h"
#include "platform/BrowserOpener.h"
#include "platform/atspi/AtspiAccessibilityPermission.h"
#include "platform/linux/KeychainSecretStore.h"
#include "platform/qt/QtDesktopGeometry.h"
#include "platform/qt/QtScreenProvider.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11OverlayWindowSystem.h"
#include "platform/x11/X11ScreenCaptureSource.h"
#include "platform/x11/X11TaskbarPresence.h"
#include "platform/xdg/XdgAutostartLoginItem.h"
#include "platform/xdg/XdgSystemSettingsLauncher.h"
#include "shared/BuildConfig.h"
#include "shared/DefaultsKeys.h"
#include "shared/NotificationHub.h"
#include "shared/SystemClock.h"

#include <QApplication>
#include <QFile>
#include <QLineF>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

using namespace MainWindowDesktop;

namespace {

using Desktop::setSessionAccessibility;
using PermissionsDesktop::AccessibilityRestorer;
using PermissionsDesktop::pollBoundMilliseconds;

// Plays the user's browser: loads the sign-in page, which redirects to the application's address,
// and hands that address back as the desktop would (the URL scheme and the hand-over between
// processes have their own test).
class RedirectFollowingBrowser final : public BrowserOpener {
public:
    // The reference to the pointer breaks a cycle: the manager is given this browser in its
    // dependencies, so the browser has to exist first. The pointer is read when a page is opened,
    // by which time it has been filled in.
    RedirectFollowingBrowser(DevBackend& backend, SupabaseAuthManager*& auth)
        : m_backend(backend)
        , m_auth(auth) {}

    using BrowserOpener::openURL;
    // Both outcomes arrive through the event loop, so the caller always returns from openURL
    // before the callback URL or the failure reaches it, as with a real browser.
    void openURL(const QUrl& url, QObject* context, std::function<void()> onFailure) override {
        const auto location = m_backend.followSignInPage(url);
        if (!location) {
            // Without a context object the application instance carries the timer, so the failure
            // is still delivered; with one, destroying it first cancels the call.
            if (onFailure)
                QTimer::singleShot(0, context ? context : QCoreApplication::instance(), onFailure);
            return;
        }
        // The manager is the timer's context, so the callback is dropped if the manager is
        // destroyed within the 100 ms. The lambda copies the pointer's current value instead of
        // keeping the reference.
        QTimer::singleShot(
            100, m_auth, [auth = m_auth, callback = QUrl(*location)] { auth->handleCallbackURL(callback); });
    }

private:
    DevBackend& m_backend;
    SupabaseAuthManager*& m_auth;
};

// The application's long-lived objects, as the launch creates them.
struct Application {
    // Declaration order matters here. The auth manager, the engine and the settings window manager
    // come after the objects whose addresses they receive, so they are destroyed before them. A
    // new dependency belongs above its users.
    DevBackend& backend;
    UserDefaults defaults;
    NotificationHub notifications;
    AnalyticsClient analytics;
    SystemClock clock;
    QtScreenProvider screens;
    DesktopPermissions permissions;
    SystemRandomSource random;
    X11OverlayWindowSystem overlayWindows;
    // Not owned. It stays null until the engine calls makeOverlayPresenter, and it dangles once
    // the engine has destroyed the presenter.
    OverlayWindowManager* overlay = nullptr;
    KeychainSecretStore secrets;
    // Has to precede the browser, which binds a reference to it, and stays null until the
    // constructor has created the manager.
    SupabaseAuthManager* authPointer = nullptr;
    RedirectFollowingBrowser browser{backend, authPointer};
    std::unique_ptr<SupabaseAuthManager> auth;
    XdgAutostartLoginItem loginItem{QStringLiteral("com.glimmerbay.app.desktop"),
                                    QStringLiteral("Glimmerbay"), QCoreApplication::applicationFilePath()};
    X11TaskbarPresence taskbar{false};
    QSystemTrayIcon trayIcon{QIcon(QStringLiteral(":/images/glimmerbay-icon.svg"))};
    std::unique_ptr<CompanionManager> engine;
    std::unique_ptr<SettingsWindowManager> settingsWindowManager;

    explicit Application(DevBackend& devBackend)
        : backend(devBackend) {
        auth = std::make_unique<SupabaseAuthManager>(SupabaseAuthManager::Dependencies{
            backend.configuration(), &secrets, &browser, &clock, &defaults, {}});
        // From here on the browser can deliver a callback; a sign-in page opened earlier would
        // have had no manager to answer to.
        authPointer = auth.get();

        CompanionEnvironment environment =
            basicEnvironment(defaults, notifications, analytics, clock, screens);
        permissions.addTo(environment);
        // The engine receives ownership through the returned pointer, while the raw copy lets the
        // test look into the overlay's windows. The lambda captures this, so an Application must
        // stay where it was constructed.
        environment.makeOverlayPresenter = [this] {
            auto manager = std::make_unique<OverlayWindowManager>(
                OverlayEnvironment{&clock, &screens, &random, &overlayWindows});
            overlay = manager.get();
            return manager;
        };
        engine = std::make_unique<CompanionManager>(environment);
        // The tray icon's point: the horizontal centre of its bottom edge, in global points.
        engine->setMenuBarIconScreenLocationProvider([this]() -> std::optional<QPointF> {
            // An icon that is hidden or not yet placed gives no point at all, rather than one
            // computed from an empty rectangle.
            if (!trayIcon.isVisible() || !trayIcon.geometry().isValid())
                return std::nullopt;
            return trayIconPoint();
        });
        trayIcon.show();

        // The pages get the same defaults, clock and permission objects as the engine. That
        // sharing is what lets a grant made on the onboarding page show up in the engine, and the
        // other way round.
        MainWindowEnvironment pages;
        pages.userDefaults = &defaults;
        pages.authManager = auth.get();
        pages.clock = &clock;
        pages.permissionPrompts = &permissions.prompts;
        pages.screenCapture = &permissions.capture;
        pages.loginItem = &loginItem;
        pages.browser = &browser;
        SettingsWindowEnvironment windowEnvironment;
        windowEnvironment.userDefaults = &defaults;
        windowEnvironment.notifications = &notifications;
        windowEnvironment.taskbarPresence = &taskbar;
        windowEnvironment.makeRootView = MainWindowRootView::factory(pages);
        settingsWindowManager = std::make_unique<SettingsWindowManager>(
            *engine, [](AppVisibilityMode) {}, windowEnvironment);
    }

    // The companion is torn down while everything it uses is alive. The window manager goes before
    // the engine it was constructed with, and the queued events then run while the remaining
    // members still exist.
    ~Application() {
        engine->tearDownCompanion();
        settingsWindowManager.reset();
        engine.reset();
        QCoreApplication::processEvents();
    }

    // Uses y plus height because QRect::bottom() is one pixel less. An icon at (1800, 0) measuring
    // 23 by 24 gives (1811.5, 24) before the conversion to global points; dividing by 2.0 keeps
    // the half pixel.
    QPointF trayIconPoint() const {
        const QRect icon = trayIcon.geometry();
        return QtDesktopGeometry::globalFromQt(
            QPointF(icon.x() + icon.width() / 2.0, icon.y() + icon.height()));
    }
    // Dereferences without a check, so it may be called only once the window exists; the test
    // calls it after showSettingsWindow().
    SettingsWindow& window() { return *settingsWindowManager->settingsWindow(); }
    // The unchecked cast relies on makeRootView being MainWindowRootView's own factory. Give the
    // window another root and this has to change too.
    MainWindowRootView& root() { return *static_cast<MainWindowRootView*>(window().content()); }
};

} // namespace

class FirstLaunchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fromOnboardingToThePointerTour();

private:
    DevBackend m_backend;
};

void FirstLaunchTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    // The headless desktop names no desktop environment: its settings panes don't exist.
    qunsetenv("XDG_CURRENT_DESKTOP");
    // A failure here makes Qt Test skip the test function, so that one can rely on a running
    // backend.
    QVERIFY2(m_backend.start(), qPrintable(m_backend.lastError()));
}

void FirstLaunchTest::fromOnboardingToThePointerTour() {
    // Declared before the application, so it is destroyed after the application has been torn
    // down.
    AccessibilityRestorer restorer;
    // The later checks need a known start: accessibility left on by the session would make the
    // "not granted" expectations fail.
    QVERIFY(setSessionAccessibility(false));
    // A session left in the Secret Service by an earlier run would be picked up at launch, and the
    // application would start signed in.
    QVERIFY(TestSupport::awaitTask(
        KeychainSecretStore().remove(SupabaseSessionStore::service, SupabaseSessionStore::account)));
    Backdrop backdrop;
    backdrop.show();
    QVERIFY(QTest::qWaitForWindowExposed(&backdrop));

    Application application(m_backend);
    QVERIFY(!application.defaults.contains(DefaultsKeys::hasCompletedFirstRunOnboarding));
    // The lookup must have finished before the next check; otherwise "not signed in" could merely
    // mean "not read yet".
    TestSupport::awaitTask(application.auth->waitForStoredSession());
    QVERIFY(!application.auth->isSignedIn());
    // A valid rectangle alone does not show that the tray has placed the icon, hence the wait for
    // a position away from the left edge. The tour's target is computed from this geometry.
    QTRY_VERIFY(application.trayIcon.geometry().isValid() && application.trayIcon.geometry().x() > 0);
    CompanionManager& engine = *application.engine;
    engine.startCompanion();
    // Two separate facts: the right to record is already there, but no capture has confirmed it.
    // The permissions page therefore still shows Screen Recording as not granted further down.
    QVERIFY(engine.hasScreenRecordingPermission());
    QVERIFY(!engine.hasScreenContentPermission());
    QVERIFY(!engine.hasAccessibilityPermission());

    // The window opens on the onboarding's sign-in step.
    application.settingsWindowManager->showSettingsWindow();
    SettingsWindow& window = application.window();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(QTest::qWaitForWindowActive(&window));
    FirstRunOnboardingView* onboarding = application.root().onboardingView();
    QVERIFY(onboarding);
    QCOMPARE(onboarding->step(), FirstRunOnboardingView::Step::signIn);
    QTest::qWait(1500);
    QVERIFY(saveScreenshot(QStringLiteral("first-launch-1-sign-in"), aroundWindow(window)));

    // Sign-in: the browser flow, the code exchange, the session in the Secret Service.
    QVERIFY(click(*onboarding->signInPage()->googleButton()));
    // The limit covers the whole chain: the redirect, the browser's 100 ms delay and the exchange
    // with the backend.
    QTRY_VERIFY_WITH_TIMEOUT(application.auth->isSignedIn(), 10000);
    QCOMPARE(application.auth->currentSession()->email,
             std::optional(QStringLiteral("dev@glimmerbay.local")));
    // A fresh store object reads the secret, so this checks the Secret Service and not the
    // manager's memory. It is retried because the write may finish after isSignedIn() has turned
    // true.
    QTRY_VERIFY(TestSupport::awaitTask(
                    KeychainSecretStore().read(SupabaseSessionStore::service, SupabaseSessionStore::account))
                    .value()
                    .has_value());
    QTRY_COMPARE(onboarding->step(), FirstRunOnboardingView::Step::permissions);
    // step() can name the new step while the change is still running. The buttons clicked next
    // should be at rest by then.
    QTRY_VERIFY(!onboarding->isChangingStep());
    OnboardingPermissionsPage* permissions = onboarding->permissionsPage();
    QVERIFY(permissions);
    QVERIFY(!permissions->screenRecordingStatus()->isGranted());
    QVERIFY(!permissions->accessibilityStatus()->isGranted());
    QVERIFY(!permissions->getStartedButton()->isEnabled());
    letTheScreenCatchUp();
    QVERIFY(saveScreenshot(QStringLiteral("first-launch-2-permissions"), aroundWindow(window)));

    // Screen Recording: granted in this session, confirmed by the test capture of the real screen.
    QVERIFY(click(*permissions->screenRecordingStatus()->allowButton()));
    QTRY_VERIFY(permissions->screenRecordingStatus()->isGranted());
    // The confirmation must also be stored in the defaults, not just shown on the page.
    QVERIFY(application.defaults.boolValue(DefaultsKeys::hasScreenContentPermission));
    // Accessibility: "Allow" switches it on for the session; the engine's poll sees it.
    QVERIFY(click(*permissions->accessibilityStatus()->allowButton()));
    // The grant is noticed by polling, so the wait uses the poll's own bound instead of
    // QTRY_VERIFY's usual five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(permissions->accessibilityStatus()->isGranted(), pollBoundMilliseconds);
    // Disabled before either grant and enabled now that both are there.
    QVERIFY(permissions->getStartedButton()->isEnabled());
    QVERIFY(permissions->getStartedButton()->isWelcome());
    letTheScreenCatchUp();
    QVERIFY(saveScreenshot(QStringLiteral("first-launch-3-permissions-granted"), aroundWindow(window)));

    // Return presses "Get started": the General page, and the cursor flies to the tray icon.
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    // The key goes through the X server to whichever window has the focus, so its effect is
    // awaited. The checks that follow are immediate: they must already hold when this flag is set.
    QTRY_VERIFY(application.defaults.boolValue(DefaultsKeys::hasCompletedFirstRunOnboarding));
    QVERIFY(application.defaults.boolValue(DefaultsKeys::hasCompletedOnboarding));
    QVERIFY(qobject_cast<GlimmerbayGeneralSettingsView*>(application.root().currentPage()));
    QVERIFY(engine.isOverlayVisible());
    const QPointF trayIcon = application.trayIconPoint();
    // The provider returns this same trayIconPoint(), so the points can be compared directly,
    // without a tolerance.
    QTRY_COMPARE(engine.detectedElementScreenLocation(), std::optional(trayIcon));
    QCOMPARE(engine.detectedElementBubbleText(),
             std::optional(QStringLiteral("Click here to ask. I'll show you on screen.")));
    QVERIFY(application.overlay && !application.overlay->overlayWindows().isEmpty());
    BlueCursorView& cursor = *application.overlay->overlayWindows().first()->contentView();
    const QPointF target = QtDesktopGeometry::qtFromGlobal(trayIcon);
    // The cursor need only come to rest near the icon: an offset of (30, 20) is about 36 away and
    // passes, (30, 30) is about 42 and does not. Both points are in Qt coordinates, hence the
    // conversion above.
    QTRY_VERIFY_WITH_TIMEOUT(QLineF(cursor.presentedCursorPosition(), target).length() < 40, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(cursor.isBubbleDrawn(), 5000);
    QTest::qWait(1200);
    const QRect tray = application.trayIcon.geometry();
    // A strip 700 wide ending at the icon's right edge, clipped to the backdrop because the
    // subtraction goes negative on a narrow screen.
    QVERIFY(saveScreenshot(QStringLiteral("first-launch-4-pointer-tour"),
                           QRect(tray.right() - 700, 0, 700, 260).intersected(backdrop.geometry())));
    QVERIFY(saveScreenshot(QStringLiteral("first-launch-5-settings"), aroundWindow(window)));

    // "Open at login" writes the desktop's autostart entry, and takes it away again.
    auto* general = qobject_cast<GlimmerbayGeneralSettingsView*>(application.root().currentPage());
    QVERIFY(!general->openAtLoginSwitch()->isChecked());
    QVERIFY(click(*general->openAtLoginSwitch()));
    QTRY_VERIFY(general->openAtLoginSwitch()->isChecked());
    QVERIFY(application.loginItem.isEnabled());
    QVERIFY(QFile::exists(application.loginItem.userEntryPath()));
    // The second click also leaves the session without an autostart entry, which the unchecked
    // start above depends on in the next run.
    QVERIFY(click(*general->openAtLoginSwitch()));
    QTRY_VERIFY(!general->openAtLoginSwitch()->isChecked());
    QVERIFY(!QFile::exists(application.loginItem.userEntryPath()));
}

int main(int argc, char* argv[]) {
    // Must exist before the test object: widgets and the tray icon need it, and the login item
    // asks it for the application's file path.
    QApplication application(argc, argv);
    FirstLaunchTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_firstlaunch.moc"
