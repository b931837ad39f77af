#pragma once

#include "app/OnboardingStepPage.h"

#include <functional>

class Clock;
class CompanionManager;
class OnboardingButton;
class OnboardingDemonstrationCard;
class PermissionStatusControl;
class QLabel;
class UserDefaults;

// The onboarding's permissions step: Screen Recording and Accessibility, each "Allowed" or with its
// "Allow", the hint with the demonstration card, and "Back" and "Get started" in the footer. It
// follows the engine's permission flags; "Get started" (and Return) works only once all are granted.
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
    static constexpr int hintSpacing = 8;

    OnboardingPermissionsPage(const UserDefaults& defaults, CompanionManager& companionManager, Clock& clock,
                              bool reduceMotion, Actions actions, QWidget* parent = nullptr);

    // Screen Recording counts once a capture has confirmed it.
    static bool isScreenRecordingGranted(const CompanionManager& companionManager);
    static bool areAllPermissionsGranted(const CompanionManager& companionManager);

    PermissionStatusControl* screenRecordingStatus() const { return m_screenRecordingStatus; }
    PermissionStatusControl* accessibilityStatus() const { return m_accessibilityStatus; }
    QLabel* hintLabel() const { return m_hint; }
    OnboardingDemonstrationCard* demonstrationCard() const { return m_demonstrationCard; }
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
    OnboardingDemonstrationCard* m_demonstrationCard;
    OnboardingButton* m_backButton;
    OnboardingButton* m_getStartedButton;
};
