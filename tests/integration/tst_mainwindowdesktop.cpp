// The main window's content on a real desktop: every settings page and every onboarding step, in
// English and Korean, saved as screenshots for people to look at; and the tab bar and an "Allow"
// worked with the real pointer.
#include "DesktopMainWindow.h"
#include "app/FirstRunOnboardingView.h"
#include "app/GlimmerbayAccountView.h"
#include "app/GlimmerbayGeneralSettingsView.h"
#include "app/GoogleSignInButton.h"
#include "app/MainWindowRootView.h"
#include "app/OnboardingButton.h"
#include "app/OnboardingPermissionsPage.h"
#include "app/OnboardingSignInPage.h"
#include "app/PermissionStatusControl.h"
#include "app/PillButtonLabel.h"
#include "app/SelectableMessageText.h"
#include "app/SettingsWindow.h"
#include "app/SettingsWindowManager.h"
#include "app/ZeltoTabBar.h"
#include "app/ZeltoTabButton.h"
#include "platform/x11/X11TaskbarPresence.h"
#include "shared/DefaultsKeys.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

using namespace MainWindowDesktop;

// Each test opens its own main window over one shared backdrop and drives it in the same order:
// click with the real pointer, wait for the state to change, step the fixture's clock past the
// animation, let the screen catch up, then save. A picture taken earlier in that order could show
// the previous page or a half-finished transition.
class MainWindowDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Runs after each data row and delivers the events its closed windows left queued, before the
    // next row opens new ones.
    void cleanup() { QCoreApplication::processEvents(); }
    void pageScreenshots_data();
    void pageScreenshots();
    void onboardingScreenshots_data();
    void onboardingScreenshots();
    void tabBarWithThePointer();

private:
    // Created in initTestCase() rather than with the test object, so it appears only after the
    // desktop requirement has been checked, and it then stays up behind the windows of all tests.
    std::unique_ptr<Backdrop> m_backdrop;
};

void MainWindowDesktopTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    m_backdrop = std::make_unique<Backdrop>();
    m_backdrop->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_backdrop.get()));
}

void MainWindowDesktopTest::pageScreenshots_data() {
    // The rows must fill the "language" and "suffix" columns that the test fetches by name; the
    // suffix ends each file name, so the languages don't overwrite each other's pictures.
    addInterfaceLanguageRows();
}

void MainWindowDesktopTest::pageScreenshots() {
    QFETCH(QString, language);
    QFETCH(QString, suffix);
    // General and Contact are saved signed out only, Account in both states. With the narrow
    // window at the end that makes five pictures for each language.
    for (const bool signedIn : {false, true}) {
        DesktopMainWindow desktop(language, true, signedIn);
        SettingsWindow& window = desktop.show();
        const QString signedInSuffix =
            signedIn ? QStringLiteral("signed-in-") : QStringLiteral("signed-out-");
        if (!signedIn) {
            QVERIFY(saveScreenshot(QStringLiteral("page-general-") + suffix, aroundWindow(window)));
            QVERIFY(click(*desktop.root().tabBar()->tabButton(MainWindowSection::contact)));
            QTRY_COMPARE(desktop.root().selectedSection(), MainWindowSection::contact);
            // The fixture's clock moves only when told to, so waiting in real time would not
            // finish the animation. 0.3 seconds is past the end of the tab bar's slide, which the
            // last test catches midway at 0.13.
            desktop.fixture.engine.clock.advanceSeconds(0.3);
            letTheScreenCatchUp();
            QVERIFY(saveScreenshot(QStringLiteral("page-contact-") + suffix, aroundWindow(window)));
        }
        QVERIFY(click(*desktop.root().tabBar()->tabButton(MainWindowSection::account)));
        QTRY_COMPARE(desktop.root().selectedSection(), MainWindowSection::account);
        desktop.fixture.engine.clock.advanceSeconds(0.3);
        letTheScreenCatchUp();
        QVERIFY(
            saveScreenshot(QStringLiteral("page-account-") + signedInSuffix + suffix, aroundWindow(window)));
    }
    // The General page with everything granted and the cursor switch on, in a narrower window.
    DesktopMainWindow granted(language, true, true);
    // The windows of the loop are gone by now, so none of them can cover this one.
    SettingsWindow& window = granted.show();
    granted.grantEverything();
    granted.fixture.engine.manager->setCursorWispAlwaysVisible(true);
    window.resize(420, 560);
    letTheScreenCatchUp();
    QVERIFY(saveScreenshot(QStringLiteral("page-general-granted-narrow-") + suffix, aroundWindow(window)));
}

void MainWindowDesktopTest::onboardingScreenshots_data() {
    addInterfaceLanguageRows();
}

void MainWindowDesktopTest::onboardingScreenshots() {
    QFETCH(QString, language);
    QFETCH(QString, suffix);
    {
        // Each step has its own block, so the first window is destroyed before the second opens
        // and can't get in the way of its clicks or pictures.
        DesktopMainWindow desktop(language, false, false);
        SettingsWindow& window = desktop.show();
        QVERIFY(desktop.root().onboardingView()->signInPage());
        QVERIFY(saveScreenshot(QStringLiteral("onboarding-sign-in-") + suffix, aroundWindow(window)));

        // A failed sign-in: the browser can't be opened.
        desktop.fixture.browser.isAvailable = false;
        QVERIFY(click(*desktop.root().onboardingView()->signInPage()->googleButton()));
        // isHidden() asks about the label's own flag, whatever its parents' visibility. The click
        // arrives through the X server, so the result has to be waited for.
        QTRY_VERIFY(!desktop.root().onboardingView()->signInPage()->errorLabel()->isHidden());
        desktop.fixture.engine.clock.advanceSeconds(0.5);
        letTheScreenCatchUp();
        QVERIFY(saveScreenshot(QStringLiteral("onboarding-sign-in-failed-") + suffix, aroundWindow(window)));
    }
    {
        DesktopMainWindow desktop(language, false, true);
        SettingsWindow& window = desktop.show();
        // Being signed in already is what makes the onboarding open on this page instead of the
        // sign-in page.
        OnboardingPermissionsPage* page = desktop.root().onboardingView()->permissionsPage();
        QVERIFY(page);
        QVERIFY(saveScreenshot(QStringLiteral("onboarding-permissions-") + suffix, aroundWindow(window)));

        // Accessibility allowed with the real pointer: "Allowed" once the engine sees it.
        QVERIFY(click(*page->accessibilityStatus()->allowButton()));
        // The click only has to produce one request for trust; the grant itself comes from
        // grantEverything() on the next line.
        QTRY_COMPARE(desktop.fixture.permissions.accessibility.trustRequestCount, 1);
        desktop.grantEverything();
        // Checked without waiting, so the page must have taken in the new permissions by the time
        // grantEverything() returns.
        QVERIFY(page->getStartedButton()->isEnabled());
        QVERIFY(
            saveScreenshot(QStringLiteral("onboarding-permissions-granted-") + suffix, aroundWindow(window)));
    }
}

void MainWindowDesktopTest::tabBarWithThePointer() {
    DesktopMainWindow desktop(QStringLiteral("english"), true, true);
    SettingsWindow& window = desktop.show();
    ZeltoTabBar& bar = *desktop.root().tabBar();
    // The bar floats 20 points above the window's bottom edge, centred.
    const QRect barOnScreen(bar.mapToGlobal(QPoint()), bar.size());
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 for the edge itself. For
    // a window at top 100 and 600 high, bottom() is 699 and the edge 700, so the bar's edge must
    // be at 680.
    QCOMPARE(barOnScreen.bottom() + 1,
             window.geometry().bottom() + 1 - MainWindowRootView::tabBarBottomPadding);
    // center() rounds to whole pixels, so an odd and an even width may differ by one though both
    // are centred.
    QVERIFY(std::abs(barOnScreen.center().x() - window.geometry().center().x()) <= 1);

    // Moves away from General first and lets that slide finish, so the next click starts a fresh
    // one.
    QVERIFY(click(*bar.tabButton(MainWindowSection::contact)));
    QTRY_COMPARE(desktop.root().selectedSection(), MainWindowSection::contact);
    desktop.fixture.engine.clock.advanceSeconds(0.3);

    // Mid-slide, for people to look at the pill between two tabs.
    QVERIFY(click(*bar.tabButton(MainWindowSection::general)));
    // The slide must have begun before the clock moves, or the 0.13 seconds would pass without
    // moving the pill.
    QTRY_VERIFY(bar.isPillSliding());
    desktop.fixture.engine.clock.advanceSeconds(0.13);
    // repaint() draws at once, so the frame for this clock time is in the window before the screen
    // is read.
    bar.repaint();
    letTheScreenCatchUp();
    QVERIFY(saveScreenshot(QStringLiteral("tab-bar-sliding"), barOnScreen.adjusted(-30, -30, 30, 30)));
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    MainWindowDesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindowdesktop.moc"
