#pragma once

#include "app/MainWindowEnvironment.h"
#include "app/OnboardingStepPage.h"
#include "interface/AnimatedValue.h"
#include "shared/ClockTimer.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class CompanionManager;
class OnboardingPermissionsPage;
class OnboardingSignInPage;

// The main window's content until first-run onboarding is finished: signing in with Google, then
// granting Screen Recording and Accessibility. "Get started" runs onFinished, which the host
// supplies; the view itself writes no setting but the interface language.
class FirstRunOnboardingView : public QWidget {
    Q_OBJECT

public:
    enum class Step { signIn = 0, permissions = 1 };

    static constexpr double stepChangeDuration = 0.2;

    static std::optional<Step> stepFromRawValue(int rawValue);

    FirstRunOnboardingView(CompanionManager& companionManager, std::function<void()> onFinished,
                           const MainWindowEnvironment& environment, QWidget* parent = nullptr);
    ~FirstRunOnboardingView() override;

    Step step() const { return m_step; }
    // Moves to the step delta away, cross-fading; a step that doesn't exist changes nothing.
    void advanceStep(int delta);

    void startOnboardingGoogleSignIn();
    void allowScreenRecordingInOnboarding();
    void requestAccessibilityPermission();
    // The language picker's choice, by option text.
    void selectLanguage(const QString& optionText);

    // The step on screen, and the one fading out during a step change.
    OnboardingStepPage* currentPage() const { return m_currentPage; }
    OnboardingStepPage* leavingPage() const { return m_leavingPage; }
    OnboardingSignInPage* signInPage() const;
    OnboardingPermissionsPage* permissionsPage() const;
    bool isChangingStep() const { return m_leavingPage != nullptr; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    OnboardingStepPage* makePage(Step step);
    void showStep(Step step, bool animated);
    void onFadeFrame();
    void takeStoredSessionIntoAccount();

    CompanionManager& m_companionManager;
    std::function<void()> m_onFinished;
    MainWindowEnvironment m_environment;
    Step m_step;
    // Whether the user has done anything that decides the step.
    bool m_hasActed = false;
    QPointer<OnboardingStepPage> m_currentPage;
    QPointer<OnboardingStepPage> m_leavingPage;
    AnimatedValue m_fade{1};
    ClockTimer m_fadeTimer;
};
