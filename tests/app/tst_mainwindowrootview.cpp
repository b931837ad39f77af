// The main window's root: onboarding or pages by the stored flag, finishing the onboarding (the flag,
// the engine's pointer tour), signing out back to the onboarding, the rebuild on a language change,
// and the tab bar's selection, pill and accessibility.
#include "MainWindowFixture.h"
#include "app/FirstRunOnboardingView.h"
#include "app/GlimmerbayAccountView.h"
#include "app/GlimmerbayContactView.h"
#include "app/GlimmerbayGeneralSettingsView.h"
#include "app/MainWindowRootView.h"
#include "app/OnboardingButton.h"
#include "app/OnboardingPermissionsPage.h"
#include "app/OnboardingSignInPage.h"
#include "app/PickerPill.h"
#include "app/PillButtonLabel.h"
#include "app/SettingsPalette.h"
#include "app/SettingsWindow.h"
#include "app/ZeltoTabBar.h"
#include "app/ZeltoTabButton.h"
#include "shared/DefaultsKeys.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>

// The macro specialises a Qt template, so it has to stand outside the unnamed namespace below.
Q_DECLARE_METATYPE(MainWindowSection)

namespace {

// The root in a window of the main window's size, over the fixture.
struct Root {
    // Declared before the view so that it is destroyed after it: the view works with the engine
    // and the environment that come from here. The same holds for the list, which the view's
    // callback appends to.
    MainWindowFixture fixture;
    QList<AppVisibilityMode> reported;
    std::unique_ptr<MainWindowRootView> view;

    // The flag is stored before the engine is made and before a view exists, so both start from
    // it. With onboarded false the key is not written at all, which is different from storing
    // false.
    explicit Root(bool onboarded, QStringList preferredLanguages = {QStringLiteral("en-US")})
        : fixture(std::move(preferredLanguages)) {
        if (onboarded)
            fixture.defaults().setBool(DefaultsKeys::hasCompletedFirstRunOnboarding, true);
        fixture.makeEngine();
    }

    // Separate from the constructor so that a test can first change settings, sign-in or
    // permissions. The callback captures this object, so a Root has to stay where it is while its
    // view lives. Until this has run, clickTab() has no view to work on.
    MainWindowRootView& show() {
        view = std::make_unique<MainWindowRootView>(
            *fixture.engine.manager, [this](AppVisibilityMode mode) { reported.append(mode); },
            fixture.environment());
        view->setPalette(SettingsPalette::darkAppearance());
        view->resize(480, 640);
        view->show();
        return *view;
    }

    void clickTab(MainWindowSection section) {
        QTest::mouseClick(view->tabBar()->tabButton(section), Qt::LeftButton);
    }
    // Moves only the engine's fake clock, which the pill's slide and the engine's delays follow.
    // The default is longer than the 0.26 s slide.
    void settle(double seconds = 0.3) { fixture.engine.clock.advanceSeconds(seconds); }
};

// A null page gives "none" as well, because qobject_cast returns null for null; the onboarding
// case relies on that.
QString pageName(QWidget* page) {
    if (qobject_cast<GlimmerbayGeneralSettingsView*>(page))
        return QStringLiteral("general");
    if (qobject_cast<GlimmerbayAccountView*>(page))
        return QStringLiteral("account");
    if (qobject_cast<GlimmerbayContactView*>(page))
        return QStringLiteral("contact");
    return QStringLiteral("none");
}

} // namespace

// The tests build a Root, or host the view in a settings window, then mostly click real widgets
// and look at the result. Two kinds of time are in play: animations and engine delays wait for the
// fake clock, while deferred deletion and signing out need the Qt event loop, which the QTRY
// macros keep running.
class MainWindowRootViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each data row, when that row's Root is already gone, so that queued events are
    // delivered before the next one starts.
    void cleanup() { QCoreApplication::processEvents(); }
    void contentFollowsTheStoredFlag_data();
    void contentFollowsTheStoredFlag();
    void finishingTheOnboardingPointsAtTheTrayIcon();
    void signingOutReturnsToTheOnboarding();
    void languageChangeRebuildsEverything();
    void tabsSwitchPagesAndSlideThePill();
    void tabAccessibility_data();
    void tabAccessibility();
    void hostedInTheSettingsWindow();
};

void MainWindowRootViewTest::contentFollowsTheStoredFlag_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("showsPages");
    QTest::newRow("missing") << QVariant() << false;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("true") << QVariant(true) << true;
    // QVariant would convert the string "yes" to true, so this row makes sure that only a real
    // Boolean opens the pages.
    QTest::newRow("not a Boolean") << QVariant(QStringLiteral("yes")) << false;
}

void MainWindowRootViewTest::contentFollowsTheStoredFlag() {
    QFETCH(QVariant, stored);
    QFETCH(bool, showsPages);
    Root root(false);
    // An invalid variant stands for a key that was never written, so nothing is stored for it. The
    // raw setter lets the string row through without conversion.
    if (stored.isValid())
        root.fixture.defaults().setRawValue(DefaultsKeys::hasCompletedFirstRunOnboarding, stored);
    MainWindowRootView& view = root.show();
    QCOMPARE(view.onboardingView() != nullptr, !showsPages);
    QCOMPARE(view.tabBar() != nullptr, showsPages);
    QCOMPARE(pageName(view.currentPage()), showsPages ? QStringLiteral("general") : QStringLiteral("none"));
    if (showsPages) {
        // The bar floats 20 points above the bottom edge, centred.
        const QRect bar = view.tabBar()->geometry();
        QCOMPARE(bar.size(), QSize(170, 48));
        // QRect::bottom() is the last row inside the rectangle, hence the added one: 640 - 20 =
        // 620.
        QCOMPARE(bar.bottom() + 1, view.height() - 20);
        // A bar of 170 in a width of 480 covers 155 to 324; the midpoint 239.5 is rounded down to
        // 239, which is 480 / 2 - 1.
        QCOMPARE(bar.center().x(), view.width() / 2 - 1);
        QVERIFY(view.tabBar()->isVisible());
    }
}

void MainWindowRootViewTest::finishingTheOnboardingPointsAtTheTrayIcon() {
    Root root(false);
    // With a session already stored, the onboarding can open on its permissions page; signed out,
    // it would begin with signing in.
    root.fixture.restartAuth(MainWindowFixture::storedSession());
    CompanionManager& engine = *root.fixture.engine.manager;
    const QPointF trayIcon(1900, 1070);
    engine.setMenuBarIconScreenLocationProvider([trayIcon] { return std::optional(trayIcon); });
    engine.refreshAllPermissions();
    root.fixture.engine.access().setHasScreenPermissions(true, true);
    QSignalSpy dismissals(&root.fixture.engine.notifications, &NotificationHub::dismissPanel);
    MainWindowRootView& view = root.show();
    OnboardingPermissionsPage* permissions = view.onboardingView()->permissionsPage();
    QVERIFY(permissions);
    // A QPointer turns null when its object is destroyed, which is how the end of the old view is
    // seen below.
    QPointer<FirstRunOnboardingView> onboarding = view.onboardingView();

    QTest::mouseClick(permissions->getStartedButton(), Qt::LeftButton);
    // Flag and page are checked with no waiting, so both have to change within the click itself.
    QVERIFY(root.fixture.defaults().boolValue(DefaultsKeys::hasCompletedFirstRunOnboarding));
    QCOMPARE(pageName(view.currentPage()), QStringLiteral("general"));
    // The button that was clicked belongs to this view and is still handling the click when the
    // pages appear, so the view may go a little later and its end is waited for.
    QTRY_VERIFY(!onboarding);
    // The engine: panel dismissed, onboarding recorded, the overlay shown and, 0.4 s later, the
    // cursor sent to the tray icon with its invitation.
    QCOMPARE(dismissals.size(), 1);
    // A different key from the one above: this one is the engine's record, the other decides what
    // the root shows.
    QVERIFY(root.fixture.defaults().boolValue(DefaultsKeys::hasCompletedOnboarding));
    QVERIFY(root.fixture.engine.eventNames().contains(QStringLiteral("onboarding_started")));
    QVERIFY(engine.isOverlayVisible());
    root.settle(0.4);
    QCOMPARE(engine.detectedElementScreenLocation(), std::optional(trayIcon));
    QCOMPARE(engine.detectedElementBubbleText(),
             std::optional(QStringLiteral("Click here to ask. I'll show you on screen.")));
}

void MainWindowRootViewTest::signingOutReturnsToTheOnboarding() {
    Root root(true);
    root.fixture.restartAuth(MainWindowFixture::storedSession());
    MainWindowRootView& view = root.show();
    // Leaves General first, so that the return to it after signing out is a real change.
    root.clickTab(MainWindowSection::account);
    auto* account = qobject_cast<GlimmerbayAccountView*>(view.currentPage());
    QVERIFY(account);

    QTest::mouseClick(account->signOutButton(), Qt::LeftButton);
    // Signing out may finish only after the click returns, so the event loop has to run until the
    // onboarding appears.
    QTRY_VERIFY(view.onboardingView());
    QVERIFY(!root.fixture.auth->isSignedIn());
    // With true as the fallback, a missing key would fail here, so false must really have been
    // stored.
    QVERIFY(!root.fixture.defaults().boolValue(DefaultsKeys::hasCompletedFirstRunOnboarding, true));
    QCOMPARE(view.selectedSection(), MainWindowSection::general);
    QCOMPARE(view.onboardingView()->step(), FirstRunOnboardingView::Step::signIn);
    QVERIFY(view.onboardingView()->signInPage());

    // Finished again: the General page, not the Account page.
    view.finishOnboarding();
    QCOMPARE(pageName(view.currentPage()), QStringLiteral("general"));
    QCOMPARE(view.tabBar()->selection(), MainWindowSection::general);
}

void MainWindowRootViewTest::languageChangeRebuildsEverything() {
    Root root(true);
    MainWindowRootView& view = root.show();
    root.clickTab(MainWindowSection::contact);
    // The widget that a rebuild replaces as a whole. Comparing its address shows whether a rebuild
    // took place, and the QPointer shows when the old one is gone.
    QPointer<QWidget> before = view.content();
    // No preference is stored yet; English comes from the "en-US" that Root passes by default.
    QCOMPARE(view.tabBar()->tabButton(MainWindowSection::contact)->accessibleName(),
             QStringLiteral("Contact"));

    // Choosing the same language again keeps everything.
    root.fixture.defaults().setString(DefaultsKeys::appLanguagePreference, QStringLiteral("system"));
    // "system" resolves to the same English as no preference did, so a changed setting alone must
    // not cause a rebuild.
    QCOMPARE(view.content(), before.data());

    root.clickTab(MainWindowSection::general);
    auto* general = qobject_cast<GlimmerbayGeneralSettingsView*>(view.currentPage());
    // The choice is made on a page that the rebuild itself throws away, so this pointer must not
    // be used afterwards; the new page is fetched again below.
    general->selectLanguagePreference(QStringLiteral("한국어"));
    // The new content is in place at once, while the old one is deleted later.
    QVERIFY(view.content() != before.data());
    QTRY_VERIFY(!before);
    QCOMPARE(view.selectedSection(), MainWindowSection::general);
    auto* korean = qobject_cast<GlimmerbayGeneralSettingsView*>(view.currentPage());
    QVERIFY(korean);
    QCOMPARE(korean->languagePicker()->currentText(), QStringLiteral("한국어"));
    QCOMPARE(korean->showInPicker()->currentText(), QStringLiteral("트레이"));
    QCOMPARE(view.tabBar()->tabButton(MainWindowSection::general)->accessibleName(),
             QStringLiteral("일반 설정"));
    QCOMPARE(view.tabBar()->selection(), MainWindowSection::general);

    // The onboarding is rebuilt as well, starting again by its rule.
    root.fixture.defaults().setBool(DefaultsKeys::hasCompletedFirstRunOnboarding, false);
    // Storing the flag was enough to switch: the root follows the setting without being called.
    QVERIFY(view.onboardingView());
    root.fixture.defaults().setString(DefaultsKeys::appLanguagePreference, QStringLiteral("english"));
    // The macro evaluates the whole chain on each try, so it reads the rebuilt onboarding and
    // never holds on to a widget of the old one.
    QTRY_COMPARE(view.onboardingView()->signInPage()->titleLabel()->text(),
                 QStringLiteral("The cursor shows you\nwhere to click."));
}

void MainWindowRootViewTest::tabsSwitchPagesAndSlideThePill() {
    Root root(true);
    MainWindowRootView& view = root.show();
    ZeltoTabBar& bar = *view.tabBar();
    // The first appearance: the pill already under General, not sliding.
    QCOMPARE(bar.pillSelection(), std::optional(MainWindowSection::general));
    QVERIFY(!bar.isPillSliding());
    const QRectF generalPill = bar.pillRect();
    // The pill keeps 5 points from the bar's edges: 5 + 38 + 5 gives the bar's height of 48.
    QCOMPARE(generalPill, QRectF(5, 5, 52, 38));
    // Taken from the button's own position, so the test doesn't fix where the Account tab lies.
    const QRectF accountPill =
        QRectF(QPointF(bar.tabButton(MainWindowSection::account)->pos()), QSizeF(52, 38));
    QSignalSpy chosen(&bar, &ZeltoTabBar::selectionChosen);

    root.clickTab(MainWindowSection::account);
    QCOMPARE(pageName(view.currentPage()), QStringLiteral("account"));
    // The symbols' colours change at once; the pill slides along its curve over 0.26 s.
    const QColor primary = SettingsPalette::primary(bar.palette());
    QCOMPARE(bar.tabButton(MainWindowSection::account)->symbolColor(), primary);
    QVERIFY(bar.tabButton(MainWindowSection::general)->symbolColor() != primary);
    QVERIFY(bar.isPillSliding());
    root.settle(0.05);
    QVERIFY(bar.pillRect().x() > generalPill.x());
    // After 0.05 s, about 19% of the slide's time, the pill has set off but covered less than a
    // fifth of the way.
    QVERIFY(bar.pillRect().x() < generalPill.x() + (accountPill.x() - generalPill.x()) * 0.2);
    root.settle(0.2);
    // At 0.25 s in total it is past four fifths; the next step brings the total to 0.27 s, beyond
    // the end, where the pill must match the tab exactly.
    QVERIFY(bar.pillRect().x() > generalPill.x() + (accountPill.x() - generalPill.x()) * 0.8);
    root.settle(0.02);
    QVERIFY(!bar.isPillSliding());
    QCOMPARE(bar.pillRect(), accountPill);

    // Clicking the selected tab changes nothing.
    QPointer<QWidget> accountPage = view.currentPage();
    root.clickTab(MainWindowSection::account);
    QCOMPARE(view.currentPage(), accountPage.data());
    QVERIFY(!bar.isPillSliding());
    // The spy was there before the first click, so a size of one means that the second click
    // emitted nothing.
    QCOMPARE(chosen.size(), 1);

    root.clickTab(MainWindowSection::contact);
    QCOMPARE(pageName(view.currentPage()), QStringLiteral("contact"));
    QCOMPARE(view.selectedSection(), MainWindowSection::contact);
}

void MainWindowRootViewTest::tabAccessibility_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("English") << "english"
                             << QStringList{QStringLiteral("General"), QStringLiteral("Account"),
                                            QStringLiteral("Contact")};
    QTest::newRow("Korean") << "korean"
                            << QStringList{QStringLiteral("일반 설정"), QStringLiteral("계정"),
                                           QStringLiteral("문의")};
}

void MainWindowRootViewTest::tabAccessibility() {
    QFETCH(QString, language);
    QFETCH(QStringList, labels);
    Root root(true);
    // Stored before the view is built, so the labels are in this language from the start and no
    // rebuild is involved.
    root.fixture.defaults().setString(DefaultsKeys::appLanguagePreference, language);
    MainWindowRootView& view = root.show();
    // Selecting the middle tab makes the expected states false, true, false, which a bar stuck on
    // its first tab would not give.
    root.clickTab(MainWindowSection::account);
    QStringList names;
    QList<bool> selected;
    for (ZeltoTabButton* button : view.tabBar()->tabButtons()) {
        // Asks through Qt's accessibility layer, as a screen reader would, instead of reading the
        // button's own properties.
        QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(button);
        QVERIFY(tab);
        QCOMPARE(tab->role(), QAccessible::PageTab);
        names.append(tab->text(QAccessible::Name));
        selected.append(tab->state().selected);
    }
    QCOMPARE(names, labels);
    // The extra parentheses keep the preprocessor from taking the commas in the braces for macro
    // argument separators.
    QCOMPARE(selected, (QList<bool>{false, true, false}));
    QCOMPARE(view.tabBar()->tabButton(MainWindowSection::general)->symbolName(),
             QStringLiteral("gearshape.fill"));
    QCOMPARE(view.tabBar()->tabButton(MainWindowSection::account)->symbolName(),
             QStringLiteral("person.crop.circle.fill"));
    QCOMPARE(view.tabBar()->tabButton(MainWindowSection::contact)->symbolName(),
             QStringLiteral("envelope.fill"));
}

void MainWindowRootViewTest::hostedInTheSettingsWindow() {
    Root root(true);
    // Declared after the root, so the window is destroyed while the engine and the settings still
    // exist.
    SettingsWindow window(root.fixture.defaults());
    // Starts with values other than the 18 and 22 expected below, so those can't simply be left
    // over from here.
    window.setTrafficLightInsets({30, 40});
    // The factory takes the environment first and returns a function that still needs the engine
    // and the visibility callback. The view isn't stored in root.view here, so clickTab() can't be
    // used in this test.
    QWidget* content = MainWindowRootView::factory(root.fixture.environment())(
        *root.fixture.engine.manager, [&root](AppVisibilityMode mode) { root.reported.append(mode); });
    window.setContent(content);
    window.resize(480, 640);
    window.show();
    QCOMPARE(window.trafficLightInsets().left, 18);
    QCOMPARE(window.trafficLightInsets().top, 22);
    // The content covers the whole window, with no strip set aside for the title bar.
    QCOMPARE(content->geometry(), window.rect());

    // The General page's visibility picker reaches the window manager's relay.
    auto* general = qobject_cast<GlimmerbayGeneralSettingsView*>(
        static_cast<MainWindowRootView*>(content)->currentPage());
    general->selectAppVisibilityMode(QStringLiteral("Tray + Taskbar"));
    // Comparing the full list also shows that the choice was reported just once and that building
    // the page reported nothing.
    QCOMPARE(root.reported, QList<AppVisibilityMode>{AppVisibilityMode::menuBarAndDock});
}

// Unlike the guiless variant, this creates a full application object, which widgets need.
QTEST_MAIN(MainWindowRootViewTest)
#include "tst_mainwindowrootview.moc"
