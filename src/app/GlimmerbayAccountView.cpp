/*
 * Builds the account page and keeps it in step with the shared auth manager. The buttons start
 * tasks on the manager and do not change the page themselves; the manager's signals then lead to
 * updateAccountRow and updateSignInMessage, which read its state again and redraw from it.
 * Deleting the account goes through the browser, at an address built from the configured site and
 * the interface language.
 */
#include "app/GlimmerbayAccountView.h"

#include "app/AdaptiveLabel.h"
#include "app/CardDivider.h"
#include "app/PillButtonLabel.h"
#include "app/SelectableMessageText.h"
#include "app/SettingRow.h"
#include "app/SettingsCard.h"
#include "app/SettingsRowButton.h"
#include "app/SettingsSection.h"
#include "app/SettingsShapes.h"
#include "backend/SupabaseAuthManager.h"
#include "platform/BrowserOpener.h"
#include "shared/Language.h"
#include "shared/Task.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

GlimmerbayAccountView::GlimmerbayAccountView(std::function<void()> onSignOut,
                                             const MainWindowEnvironment& environment, QWidget* parent)
    : ZeltoSettingsPage(parent)
    , m_onSignOut(std::move(onSignOut))
    , m_environment(environment) {
    // The account row: the sign-in button while signed out, the e-mail address while signed in.
    auto* trailing = new QWidget;
    auto* trailingLayout = new QHBoxLayout(trailing);
    trailingLayout->setContentsMargins(0, 0, 0, 0);
    trailingLayout->setSpacing(0);
    // The button, the e-mail label and the row's title start without text; updateAccountRow fills
    // them in at the end of the constructor.
    m_signInButton = new PillButtonLabel(QString());
    connect(m_signInButton, &QAbstractButton::clicked, this, &GlimmerbayAccountView::startGoogleSignIn);
    m_emailLabel = new AdaptiveLabel(QString(), SettingsPalette::secondaryLabel);
    m_emailLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Cutting in the middle keeps both the start of the address and the end of its domain
    // readable.
    m_emailLabel->setElideMode(Qt::ElideMiddle);
    trailingLayout->addWidget(m_signInButton, 0, Qt::AlignVCenter);
    trailingLayout->addWidget(m_emailLabel, 0, Qt::AlignVCenter);
    m_accountRow = new SettingRow(QString(), SettingRow::standardHeight, trailing);
    // The card, and under it the last sign-in failure.
    auto* account = new QWidget;
    auto* accountLayout = new QVBoxLayout(account);
    accountLayout->setContentsMargins(0, 0, 0, 0);
    accountLayout->setSpacing(8);
    accountLayout->addWidget(new SettingsCard({m_accountRow}));
    m_signInMessage = new SelectableMessageText(Qt::AlignLeading);
    m_signInMessage->setFont(SettingsShapes::systemFont(12));
    m_signInMessage->setTextColor(SettingsPalette::systemRed(SettingsPalette::darkAppearance()));
    // In line with the section's title.
    auto* messageRow = new QHBoxLayout;
    messageRow->setContentsMargins(SettingsSection::titleLeadingPadding, 0,
                                   SettingsSection::titleLeadingPadding, 0);
    messageRow->addWidget(m_signInMessage);
    accountLayout->addLayout(messageRow);
    addContent(settingsSection(text("계정", "Account"), account));

    m_signOutButton = new PillButtonLabel(text("로그아웃", "Sign out"));
    connect(m_signOutButton, &QAbstractButton::clicked, this, &GlimmerbayAccountView::startSignOut);
    // The colour is given as a function of the palette and not as a fixed value, so the button can
    // work out its red for whichever palette it is handed.
    m_deleteAccountButton =
        new SettingsRowButton(text("계정 삭제", "Delete account"), SettingRow::standardHeight,
                              [](const QPalette& palette) { return SettingsPalette::systemRed(palette); });
    connect(m_deleteAccountButton, &QAbstractButton::clicked, this, &GlimmerbayAccountView::openAccountPage);
    addContent(settingsSection(QString(),
                               new SettingsCard({new SettingRow(text("로그아웃", "Sign out"),
                                                                SettingRow::standardHeight, m_signOutButton),
                                                 new CardDivider, m_deleteAccountButton})));

    SupabaseAuthManager* auth = m_environment.authManager;
    // The row depends on both the session and whether a sign-in is running, so either change
    // redraws it whole.
    connect(auth, &SupabaseAuthManager::currentSessionChanged, this,
            &GlimmerbayAccountView::updateAccountRow);
    connect(auth, &SupabaseAuthManager::isSigningInChanged, this, &GlimmerbayAccountView::updateAccountRow);
    connect(auth, &SupabaseAuthManager::lastSignInErrorMessageChanged, this,
            &GlimmerbayAccountView::updateSignInMessage);
    // The signals report later changes only, so the state at construction has to be read once
    // here. Both methods use widgets made above and must come after them.
    updateAccountRow();
    updateSignInMessage();
}

void GlimmerbayAccountView::updateSignInMessage() {
    const std::optional<QString>& message = m_environment.authManager->lastSignInErrorMessage();
    m_signInMessage->setMessage(message.value_or(QString()));
    // Visibility follows whether there is a message at all; without one the old text is cleared as
    // well as hidden.
    m_signInMessage->setVisible(message.has_value());
}

QString GlimmerbayAccountView::text(const char* korean, const char* english) const {
    // The literals hold Korean text in UTF-8, hence the explicit conversion. The language is
    // looked up on each call, so updateAccountRow uses the one in force when it runs.
    return localized(*m_environment.userDefaults, QString::fromUtf8(korean), QString::fromUtf8(english));
}

// Shows one of three states: signed out, signed out with a sign-in running, or signed in. Only the
// texts of the control about to be visible are set; the other one is hidden and keeps its old text
// until the state changes back.
void GlimmerbayAccountView::updateAccountRow() {
    const SupabaseAuthManager& auth = *m_environment.authManager;
    const std::optional<SupabaseSession>& session = auth.currentSession();
    if (!session) {
        m_accountRow->titleLabel()->setText(text("로그인하지 않음", "Not signed in"));
        m_signInButton->setText(auth.isSigningIn() ? text("로그인 중…", "Signing in…")
                                                   : text("Google로 로그인", "Sign in with Google"));
    } else {
        // Name and address are both optional in a session: without a name the title reads "Google
        // account", and without an address the label is empty.
        m_accountRow->titleLabel()->setText(
            session->displayName.value_or(text("Google 계정", "Google account")));
        m_emailLabel->setText(session->email.value_or(QString()));
    }
    m_signInButton->setVisible(!session);
    m_emailLabel->setVisible(session.has_value());
}

void GlimmerbayAccountView::startGoogleSignIn() {
    SupabaseAuthManager* auth = m_environment.authManager;
    // The task captures the manager and not the page, so it does not depend on the page staying
    // alive. Its result is not needed here, as the outcome arrives through the manager's signals.
    TaskHandle::start([auth](CancellationToken) -> QCoro::Task<> { co_await auth->signInWithGoogle(); });
}

void GlimmerbayAccountView::startSignOut() {
    SupabaseAuthManager* auth = m_environment.authManager;
    // The callback is copied into the task because the member goes away with the page. It runs
    // after signOut has finished, so the host is not told while the sign-out is still under way.
    TaskHandle::start([auth, onSignOut = m_onSignOut](CancellationToken) -> QCoro::Task<> {
        co_await auth->signOut();
        if (onSignOut)
            onSignOut();
    });
}

std::optional<QUrl> GlimmerbayAccountView::accountPageURL(const QString& accountSiteBaseURL,
                                                          const UserDefaults& defaults) {
    // The path is joined to the base as plain text, so a base ending in a slash would give a
    // double slash. Strict parsing refuses a malformed address where the default mode would try to
    // repair it.
    const QUrl url(accountSiteBaseURL +
                       localized(defaults, QStringLiteral("/ko/account"), QStringLiteral("/account")),
                   QUrl::StrictMode);
    // An empty base leaves just "/account", which parses as valid but is relative, so validity
    // alone is not enough. The host check also turns away addresses that have a scheme but no
    // host.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

void GlimmerbayAccountView::openAccountPage() {
    const auto url = accountPageURL(m_environment.accountSiteBaseURL, *m_environment.userDefaults);
    // With no usable address or no browser opener the click does nothing.
    if (url && m_environment.browser)
        m_environment.browser->openURL(*url);
}
