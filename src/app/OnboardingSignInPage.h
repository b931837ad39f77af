#pragma once

#include "app/OnboardingStepPage.h"

#include <functional>

class Clock;
class DesktopAppearance;
class GoogleSignInButton;
class OnboardingGuideCursor;
class PickerPill;
class SelectableMessageText;
class SupabaseAuthManager;
class UserDefaults;
class WindowShapeSystem;

// The onboarding's sign-in step: the Google button with the guide cursor typing beside it, the last
// sign-in failure under it (whole and selectable: it may hold the address to open by hand), and the
// language picker in the footer. It follows the sign-in manager.
class OnboardingSignInPage : public OnboardingStepPage {
    Q_OBJECT

public:
    static constexpr QPoint guideCursorOffset{70, 44};
    static constexpr int errorOffset = 100;
    static constexpr int errorWidth = 300;

    // appearance: the desktop's reduce-motion setting, which the guide cursor follows; windowShapes:
    // for the language list's window. Either may be missing.
    OnboardingSignInPage(UserDefaults& defaults, SupabaseAuthManager& authManager, Clock& clock,
                         DesktopAppearance* appearance, WindowShapeSystem* windowShapes,
                         std::function<void()> onGoogleSignIn,
                         std::function<void(const QString&)> onLanguageChosen, QWidget* parent = nullptr);

    GoogleSignInButton* googleButton() const { return m_googleButton; }
    OnboardingGuideCursor* guideCursor() const { return m_guideCursor; }
    SelectableMessageText* errorLabel() const { return m_errorLabel; }
    PickerPill* languagePicker() const { return m_languagePicker; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followSignIn();
    void placeOverlays();

    SupabaseAuthManager& m_authManager;
    GoogleSignInButton* m_googleButton;
    OnboardingGuideCursor* m_guideCursor;
    SelectableMessageText* m_errorLabel;
    PickerPill* m_languagePicker;
};
