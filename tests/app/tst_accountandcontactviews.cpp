// The Account page over the shared sign-in manager and the local backend: signing in through the
// browser, the signed-in row's forms, signing out (with and without a session), the account web page
// in the interface language; and the Contact page's entries.
#include "DevBackend.h"
#include "MainWindowFixture.h"
#include "app/AdaptiveLabel.h"
#include "app/ElidingLabel.h"
#include "app/GlimmerbayAccountView.h"
#include "app/GlimmerbayContactView.h"
#include "app/PillButtonLabel.h"
#include "app/SettingRow.h"
#include "app/SettingsRowButton.h"
#include "shared/DefaultsKeys.h"
#include "shared/Language.h"

#include <QLabel>
#include <QTest>

namespace {

// The page over the local backend, with the browser played by the test.
struct AccountPage {
    MainWindowFixture fixture;
    // Shared by the whole test class, so it outlives this page and keeps its state until init()
    // resets it.
    DevBackend& backend;
    int signOutCalls = 0;
    // The sign-in address the browser was sent to, while the test holds it back.
    std::optional<QUrl> heldSignIn;
    // When false, opening the address finishes the sign-in inside that same call; when true, the
    // address waits in heldSignIn until the test calls completeSignIn().
    bool holdSignIn = false;
    // Declared last so that it is destroyed first, while the fixture it was built from still
    // exists.
    std::unique_ptr<GlimmerbayAccountView> page;

    // Sets the language and the browser's reaction before the page is built, so the first texts
    // and the first click already follow them. The lambdas capture this, so the object has to stay
    // where it was constructed; the tests keep it as a local.
    AccountPage(DevBackend& devBackend, const QString& language)
        : fixture({QStringLiteral("en-US")}, devBackend.configuration())
        , backend(devBackend) {
        fixture.defaults().setString(DefaultsKeys::appLanguagePreference, language);
        fixture.makeEngine();
        fixture.browser.onOpen = [this](const QUrl& url) {
            if (holdSignIn)
                heldSignIn = url;
            else
                completeSignIn(url);
        };
        page = std::make_unique<GlimmerbayAccountView>([this] { ++signOutCalls; }, fixture.environment());
        page->resize(480, 640);
        page->show();
    }

    // Plays the browser's part: follows the sign-in page to the address it leads to and passes
    // that to the sign-in manager as the callback. A failed check returns from this helper only;
    // the calling test runs on, already marked as failed.
    void completeSignIn(const QUrl& url) {
        const auto location = backend.followSignInPage(url);
        QVERIFY2(location, qPrintable(backend.lastError()));
        QVERIFY(fixture.auth->handleCallbackURL(QUrl(*location)));
    }

    QString title() const { return page->accountRow()->titleLabel()->text(); }
    // The trailing view shown: the sign-in button's text, or the e-mail text as "<e-mail>".
    QString trailing() const {
        // Exactly one of the button and the label may be unhidden. Both or neither gives
        // "inconsistent", which no expected row contains, so the comparison fails. isHidden()
        // looks at the widget's own flag and so does not depend on its parents being visible.
        if (!page->signInButton()->isHidden() && page->emailLabel()->isHidden())
            return page->signInButton()->text();
        if (page->signInButton()->isHidden() && !page->emailLabel()->isHidden())
            return QStringLiteral("<%1>").arg(page->emailLabel()->text());
        return QStringLiteral("inconsistent");
    }
};

} // namespace

// Drives the pages with simulated clicks and, for the account cases, one local backend that starts
// once and is reset before each data row. The sign-in and sign-out tests compare title and
// trailing view together as a two-element list, so a half-updated row shows up in one comparison.
// Steps that wait on the backend use the QTRY macros, which keep the event loop running until the
// value matches or time runs out.
class AccountAndContactViewsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    // Delivers events still queued once the test's own objects are gone, so they do not run into
    // the next row.
    void cleanup() { QCoreApplication::processEvents(); }
    void signInThroughTheBrowser_data();
    void signInThroughTheBrowser();
    void longNameAndAddressAreShortened();
    void signOut_data();
    void signOut();
    void deleteAccountOpensTheAccountPage_data();
    void deleteAccountOpensTheAccountPage();
    void contactPage_data();
    void contactPage();

private:
    DevBackend m_backend;
};

void AccountAndContactViewsTest::initTestCase() {
    QVERIFY2(m_backend.start(), qPrintable(m_backend.lastError()));
}

void AccountAndContactViewsTest::init() {
    // Runs before each data row, not once per function. The signOut() rows need that: the second
    // expects no logout request right after the first has made one.
    QVERIFY(m_backend.reset());
}

void AccountAndContactViewsTest::signInThroughTheBrowser_data() {
    QTest::addColumn<QString>("language");
    // JSON values rather than strings, so that a row can give null, which is different from an
    // empty string.
    QTest::addColumn<QJsonValue>("email");
    QTest::addColumn<QJsonValue>("fullName");
    QTest::addColumn<QStringList>("signedOutRow");
    QTest::addColumn<QString>("signingIn");
    QTest::addColumn<QStringList>("signedInRow");
    const QStringList english{QStringLiteral("Not signed in"), QStringLiteral("Sign in with Google")};
    const QStringList korean{QStringLiteral("로그인하지 않음"), QStringLiteral("Google로 로그인")};
    QTest::newRow("name and e-mail") << "english" << QJsonValue(QStringLiteral("ada@example.com"))
                                     << QJsonValue(QStringLiteral("Ada Lovelace")) << english << "Signing in…"
                                     << QStringList{QStringLiteral("Ada Lovelace"),
                                                    QStringLiteral("<ada@example.com>")};
    // With null for both, the title falls back to a generic text and the label stays empty, which
    // trailing() reports as "<>".
    QTest::newRow("neither name nor e-mail")
        << "english" << QJsonValue() << QJsonValue() << english << "Signing in…"
        << QStringList{QStringLiteral("Google account"), QStringLiteral("<>")};
    QTest::newRow("Korean, without a name")
        << "korean" << QJsonValue(QStringLiteral("ada@example.com")) << QJsonValue() << korean << "로그인 중…"
        << QStringList{QStringLiteral("Google 계정"), QStringLiteral("<ada@example.com>")};
}

void AccountAndContactViewsTest::signInThroughTheBrowser() {
    QFETCH(QString, language);
    QFETCH(QJsonValue, email);
    QFETCH(QJsonValue, fullName);
    QFETCH(QStringList, signedOutRow);
    QFETCH(QString, signingIn);
    QFETCH(QStringList, signedInRow);
    QVERIFY(m_backend.updateSettings(
        QJsonObject{{QStringLiteral("user"), QJsonObject{{QStringLiteral("email"), email},
                                                         {QStringLiteral("fullName"), fullName}}}}));
    AccountPage account(m_backend, language);
    QCOMPARE((QStringList{account.title(), account.trailing()}), signedOutRow);

    // While the browser is open the button says so and stays enabled.
    account.holdSignIn = true;
    QTest::mouseClick(account.page->signInButton(), Qt::LeftButton);
    QCOMPARE(account.fixture.browser.openedURLs.size(), 1);
    QCOMPARE((QStringList{account.title(), account.trailing()}),
             (QStringList{signedOutRow.first(), signingIn}));
    QVERIFY(account.page->signInButton()->isEnabled());

    // The browser comes back with the code: the row shows who is signed in.
    account.completeSignIn(*account.heldSignIn);
    // The row may change only after further event-loop turns, so the check polls.
    QTRY_COMPARE((QStringList{account.title(), account.trailing()}), signedInRow);
    QVERIFY(!account.fixture.auth->isSigningIn());
}

// At the default width nothing pushes a control out: the long texts give way.
void AccountAndContactViewsTest::longNameAndAddressAreShortened() {
    const QString name = QStringLiteral("Maximiliana Wilhelmina Konstantinopoulou-Featherstonehaugh");
    const QString email =
        QStringLiteral("maximiliana.wilhelmina.konstantinopoulou@long-department.example.com");
    QVERIFY(m_backend.updateSettings(
        QJsonObject{{QStringLiteral("user"),
                     QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("fullName"), name}}}}));
    AccountPage account(m_backend, QStringLiteral("english"));
    QTest::mouseClick(account.page->signInButton(), Qt::LeftButton);
    // Equality with the full name shows that the label keeps the whole text, and the wait covers
    // the sign-in.
    QTRY_COMPARE(account.title(), name);
    // Lets pending layout requests run, since the frames below are read from the finished layout.
    QCoreApplication::processEvents();

    GlimmerbayAccountView& page = *account.page;
    const auto frameInPage = [&](QWidget* widget) {
        return QRect(widget->mapTo(&page, QPoint(0, 0)), widget->size());
    };
    // The casts give the list one element type, without which the loop could not deduce it.
    for (QWidget* control :
         {static_cast<QWidget*>(page.signOutButton()), static_cast<QWidget*>(page.emailLabel()),
          static_cast<QWidget*>(page.accountRow())})
        QVERIFY2(page.rect().contains(frameInPage(control)), control->metaObject()->className());
    // The texts stay whole for assistive technologies; only what is drawn is shortened.
    QCOMPARE(page.emailLabel()->text(), email);
    QVERIFY(page.emailLabel()->shownText().contains(u'…'));
    // QRect::right() is left + width - 1: a title 100 wide starting at 0 ends at 99 and may touch
    // a label starting at 100, but not overlap it.
    QVERIFY(frameInPage(page.accountRow()->titleLabel()).right() < frameInPage(page.emailLabel()).left());
}

// Both rows must reach the callback; they differ in whether the backend sees a logout request.
void AccountAndContactViewsTest::signOut_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<int>("logoutRequests");
    QTest::newRow("signed in: logged out at the backend") << true << 1;
    QTest::newRow("nobody signed in: no request, still back to the onboarding") << false << 0;
}

void AccountAndContactViewsTest::signOut() {
    QFETCH(bool, signedIn);
    QFETCH(int, logoutRequests);
    AccountPage account(m_backend, QStringLiteral("english"));
    if (signedIn) {
        QTest::mouseClick(account.page->signInButton(), Qt::LeftButton);
        QTRY_VERIFY(account.fixture.auth->isSignedIn());
    }
    QCOMPARE(account.page->signOutButton()->text(), QStringLiteral("Sign out"));

    QTest::mouseClick(account.page->signOutButton(), Qt::LeftButton);
    // Waits for the callback first; the plain checks after it rely on the sign-out being complete
    // by then.
    QTRY_COMPARE(account.signOutCalls, 1);
    QVERIFY(!account.fixture.auth->isSignedIn());
    QVERIFY(account.fixture.secrets.items.isEmpty());
    QCOMPARE(m_backend.requests(QStringLiteral("logout")).size(), logoutRequests);
    QCOMPARE((QStringList{account.title(), account.trailing()}),
             (QStringList{QStringLiteral("Not signed in"), QStringLiteral("Sign in with Google")}));
}

// The first two rows pair each language with the opposite desktop language, so they pass only if
// the setting wins over the desktop. Korean adds a path segment: the base address is followed by
// /ko/account instead of /account. An empty last column means that no address may be opened.
void AccountAndContactViewsTest::deleteAccountOpensTheAccountPage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("preferredLanguages");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("opened");
    QTest::newRow("English") << "english" << QStringList{QStringLiteral("ko-KR")} << "https://glimmerbay.test"
                             << "https://glimmerbay.test/account";
    QTest::newRow("Korean") << "korean" << QStringList{QStringLiteral("en-US")} << "https://glimmerbay.test"
                            << "https://glimmerbay.test/ko/account";
    QTest::newRow("system, Korean desktop")
        << "system" << QStringList{QStringLiteral("ko-KR")} << "https://glimmerbay.test"
        << "https://glimmerbay.test/ko/account";
    QTest::newRow("no base address: nothing") << "english" << QStringList{QStringLiteral("en-US")} << ""
                                              << "";
    QTest::newRow("not an address: nothing")
        << "english" << QStringList{QStringLiteral("en-US")} << "glimmerbay site"
        << "";
}

void AccountAndContactViewsTest::deleteAccountOpensTheAccountPage() {
    QFETCH(QString, language);
    QFETCH(QStringList, preferredLanguages);
    QFETCH(QString, base);
    QFETCH(QString, opened);
    MainWindowFixture fixture(preferredLanguages);
    fixture.defaults().setString(DefaultsKeys::appLanguagePreference, language);
    MainWindowEnvironment environment = fixture.environment();
    environment.accountSiteBaseURL = base;
    GlimmerbayAccountView page([] {}, environment);
    page.show();
    // Derived from isInterfaceKorean(), so the system row expects Korean through its ko-KR
    // desktop.
    QCOMPARE(page.deleteAccountButton()->text(), isInterfaceKorean(fixture.defaults())
                                                     ? QStringLiteral("계정 삭제")
                                                     : QStringLiteral("Delete account"));
    QCOMPARE(page.deleteAccountButton()->textColor(), SettingsPalette::systemRed(page.palette()));

    // Clicks ten pixels in from the right edge instead of the centre, where mouseClick() would
    // land by default.
    QTest::mouseClick(page.deleteAccountButton(), Qt::LeftButton, {},
                      QPoint(page.deleteAccountButton()->width() - 10, 20));
    // With nothing expected, the list must be empty, not hold one empty address.
    QCOMPARE(fixture.browser.openedURLs, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
}

// Lists the texts from top to bottom. "View" appears twice because the two legal entries have a
// button each.
void AccountAndContactViewsTest::contactPage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("English") << "english" << QStringList{QStringLiteral("Contact"),
                                                         QStringLiteral("Questions and feedback"),
                                                         QStringLiteral("Send email"),
                                                         QStringLiteral("Legal"),
                                                         QStringLiteral("Terms of service"),
                                                         QStringLiteral("View"),
                                                         QStringLiteral("Privacy policy"),
                                                         QStringLiteral("View")};
    QTest::newRow("Korean") << "korean"
                            << QStringList{QStringLiteral("문의"),
                                           QStringLiteral("문의 · 의견 보내기"),
                                           QStringLiteral("이메일 보내기"),
                                           QStringLiteral("약관"),
                                           QStringLiteral("이용약관"),
                                           QStringLiteral("보기"),
                                           QStringLiteral("개인정보 처리방침"),
                                           QStringLiteral("보기")};
}

void AccountAndContactViewsTest::contactPage() {
    QFETCH(QString, language);
    QFETCH(QStringList, texts);
    MainWindowFixture fixture;
    fixture.defaults().setString(DefaultsKeys::appLanguagePreference, language);
    GlimmerbayContactView page(fixture.defaults());
    page.show();
    // Every text of the page, in reading order.
    QStringList shown;
    // findChildren() walks the tree in child order, so this also relies on the page creating its
    // texts from top to bottom.
    const QList<QWidget*> widgets = page.column()->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (auto* label = qobject_cast<QLabel*>(widget))
            shown.append(label->text());
        else if (auto* button = qobject_cast<PillButtonLabel*>(widget))
            shown.append(button->text());
    }
    // Comparing whole lists catches a missing, an extra and a reordered text alike.
    QCOMPARE(shown, texts);
    // Pressing them changes nothing and opens nothing.
    for (PillButtonLabel* button : page.buttons())
        QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(fixture.browser.openedURLs.isEmpty());
}

// Creates the application object the widgets need and runs the slots; the moc include below is
// needed because a class with Q_OBJECT is defined in a source file.
QTEST_MAIN(AccountAndContactViewsTest)
#include "tst_accountandcontactviews.moc"
