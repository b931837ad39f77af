#pragma once

#include "app/OnboardingStepPage.h"

#include <functional>

class CompanionManager;
class OnboardingButton;
class PermissionStatusControl;
class QLabel;
class UserDefaults;

// The onboarding's permissions step: Screen Recording and Accessibility, each "Allowed" or with its
// "Allow", a hint that says what "Allow" does on this desktop, and "Back" and "Get started" in the
// footer. It follows the engine's permission flags; "Get started" (and Return) works only once all are
// granted.
class OnboardingPermissionsPage : public OnboardingStepPage {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> allowScreenRecording;
        std::function<void()> allowAccessibility;
        std::function<void()> back;
        std::function<void()> getStarted;
    };

    static constexpr int bodySpacing = 12;

    // canOpenDesktopSettings: a further "Allow" opens the desktop's own settings when a setting stays
    // off (only some desktops have such settings).
    OnboardingPermissionsPage(const UserDefaults& defaults, CompanionManager& companionManager,
                              bool canOpenDesktopSettings, Actions actions, QWidget* parent = nullptr);

    // The hint under the rows: what "Allow" does here, in the interface language.
    static QString hintText(const UserDefaults& defaults, bool canOpenDesktopSettings);

    // Screen Recording counts once a capture has confirmed it.
    static bool isScreenRecordingGranted(const CompanionManager& companionManager);
    static bool areAllPermissionsGranted(const CompanionManager& companionManager);

    PermissionStatusControl* screenRecordingStatus() const { return m_screenRecordingStatus; }
    PermissionStatusControl* accessibilityStatus() const { return m_accessibilityStatus; }
    QLabel* hintLabel() const { return m_hint; }
    OnboardingButton* backButton() const { return m_backButton; }
    OnboardingButton* getStartedButton() const { return m_getStartedButton; }

private:
    void followPermissions();
    void getStartedIfAllowed();

    CompanionManager& m_companionManager;
    Actions m_actions;
    PermissionStatusControl* m_screenRecordingStatus;
    PermissionStatusControl* m_accessibilityStatus;
    QLabel* m_hint;
    OnboardingButton* m_backButton;
    OnboardingButton* m_getStartedButton;
};
