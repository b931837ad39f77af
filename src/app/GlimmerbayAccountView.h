#pragma once

#include "app/MainWindowEnvironment.h"
#include "app/ZeltoSettingsPage.h"

#include <QUrl>

#include <functional>
#include <optional>

class AdaptiveLabel;
class PillButtonLabel;
class SelectableMessageText;
class SettingRow;
class SettingsRowButton;

// The Account page: who is signed in (or Google sign-in when nobody is), signing out, and the account
// web page on which the account can be deleted. It follows the shared sign-in manager's state, and
// shows its last sign-in failure under the account card as the onboarding does: whole and selectable.
class GlimmerbayAccountView : public ZeltoSettingsPage {
    Q_OBJECT

public:
    GlimmerbayAccountView(std::function<void()> onSignOut, const MainWindowEnvironment& environment,
                          QWidget* parent = nullptr);

    // Each runs to its end even when the page goes away meanwhile.
    void startGoogleSignIn();
    void startSignOut();
    void openAccountPage();

    // The account site's page in the interface language; none when the base address is not one.
    static std::optional<QUrl> accountPageURL(const QString& accountSiteBaseURL,
                                              const UserDefaults& defaults);

    SettingRow* accountRow() const { return m_accountRow; }
    PillButtonLabel* signInButton() const { return m_signInButton; }
    AdaptiveLabel* emailLabel() const { return m_emailLabel; }
    SelectableMessageText* signInMessage() const { return m_signInMessage; }
    PillButtonLabel* signOutButton() const { return m_signOutButton; }
    SettingsRowButton* deleteAccountButton() const { return m_deleteAccountButton; }

private:
    void updateAccountRow();
    void updateSignInMessage();
    QString text(const char* korean, const char* english) const;

    std::function<void()> m_onSignOut;
    MainWindowEnvironment m_environment;
    SettingRow* m_accountRow = nullptr;
    PillButtonLabel* m_signInButton = nullptr;
    AdaptiveLabel* m_emailLabel = nullptr;
    SelectableMessageText* m_signInMessage = nullptr;
    PillButtonLabel* m_signOutButton = nullptr;
    SettingsRowButton* m_deleteAccountButton = nullptr;
};
