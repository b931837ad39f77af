/*
 * Runs the two onboarding steps as pages stacked in one widget and cross-fades between them.
 * advanceStep checks the target and passes it to showStep, which builds a new page, keeps the old
 * one as the leaving page and starts a timer; onFadeFrame then sets both opacities until the fade
 * ends and the old page is deleted. The pages call back into this view for sign-in, permissions
 * and language. A finished sign-in, or a stored session that loads late, moves on through the same
 * advanceStep.
 */
#include "app/FirstRunOnboardingView.h"

#include "app/OnboardingPermissionsPage.h"
#include "app/OnboardingSignInPage.h"
#include "app/SettingsOptionNames.h"
#include "app/WindowPositionManager.h"
#include "backend/SupabaseAuthManager.h"
#include "engine/CompanionManager.h"
#include "engine/PermissionPrompts.h"
#include "shared/DefaultsKeys.h"
#include "shared/Task.h"
#include "shared/UserDefaults.h"

#include <QGraphicsOpacityEffect>

namespace {

void setPageOpacity(QWidget* page, double opacity) {
    if (!page)
        return;
    // A fully opaque page carries no effect and so paints directly; setting null also deletes the
    // effect it had.
    if (opacity >= 1.0) {
        page->setGraphicsEffect(nullptr);
        return;
    }
    // The effect from the previous frame is reused, since setting a new one would delete and
    // replace it on each tick.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(page->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(page);
        page->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::max(0.0, opacity));
}

} // namespace

// Turns a step number back into a step, and gives nothing for numbers outside the enum.
// advanceStep relies on this at both ends: from signIn, 0 - 1 = -1 is no step, and from
// permissions, 1 + 1 = 2 is none either.
std::optional<FirstRunOnboardingView::Step> FirstRunOnboardingView::stepFromRawValue(int rawValue) {
    switch (rawValue) {
    case int(Step::signIn):
        return Step::signIn;
    case int(Step::permissions):
        return Step::permissions;
    default:
        return std::nullopt;
    }
}

FirstRunOnboardingView::FirstRunOnboardingView(CompanionManager& companionManager,
                                               std::function<void()> onFinished,
                                               const MainWindowEnvironment& environment, QWidget* parent)
    : QWidget(parent)
    , m_companionManager(companionManager)
    , m_onFinished(std::move(onFinished))
    , m_environment(environment)
    , m_step(environment.authManager->isSignedIn() ? Step::permissions : Step::signIn)
    , m_fadeTimer(*environment.clock) {
    connect(&m_fadeTimer, &ClockTimer::timeout, this, &FirstRunOnboardingView::onFadeFrame);
    // The stored session arrives from the secret store a moment after launch; until the user acts, a
    // session found there still decides the first step.
    if (!m_environment.authManager->hasLoadedStoredSession())
        connect(m_environment.authManager, &SupabaseAuthManager::storedSessionLoaded, this,
                &FirstRunOnboardingView::takeStoredSessionIntoAccount);
    // There is no page to fade from yet, so the first one appears at full opacity.
    showStep(m_step, false);
}

FirstRunOnboardingView::~FirstRunOnboardingView() = default;

OnboardingSignInPage* FirstRunOnboardingView::signInPage() const {
    // The cast gives null while another step's page is current, so callers have to check the
    // result.
    return qobject_cast<OnboardingSignInPage*>(m_currentPage.data());
}

OnboardingPermissionsPage* FirstRunOnboardingView::permissionsPage() const {
    return qobject_cast<OnboardingPermissionsPage*>(m_currentPage.data());
}

void FirstRunOnboardingView::takeStoredSessionIntoAccount() {
    // The session may load after the user has pressed sign-in or changed step; moving on then
    // would override what they did.
    if (!m_hasActed && m_step == Step::signIn && m_environment.authManager->isSignedIn())
        advanceStep(1);
}

// Builds a new page for the step, with this view as its parent. Pages are not kept between steps,
// so going back creates the sign-in page afresh and whatever the old page held is gone.
OnboardingStepPage* FirstRunOnboardingView::makePage(Step step) {
    UserDefaults& defaults = *m_environment.userDefaults;
    Clock& clock = *m_environment.clock;
    if (step == Step::signIn)
        return new OnboardingSignInPage(
            defaults, *m_environment.authManager, clock, m_environment.appearance, m_environment.windowShapes,
            [this] { startOnboardingGoogleSignIn(); },
            [this](const QString& option) { selectLanguage(option); }, this);
    OnboardingPermissionsPage::Actions actions;
    actions.allowScreenRecording = [this] { allowScreenRecordingInOnboarding(); };
    actions.allowAccessibility = [this] { requestAccessibilityPermission(); };
    actions.back = [this] { advanceStep(-1); };
    actions.getStarted = [this] {
        if (m_onFinished)
            m_onFinished();
    };
    const bool canOpenDesktopSettings =
        m_environment.permissionPrompts && m_environment.permissionPrompts->canOpenAccessibilitySettings();
    return new OnboardingPermissionsPage(defaults, m_companionManager, canOpenDesktopSettings,
                                         std::move(actions), this);
}

void FirstRunOnboardingView::advanceStep(int delta) {
    const auto target = stepFromRawValue(int(m_step) + delta);
    if (!target)
        return;
    // Set after the target check, so a move that leads nowhere does not count as an action.
    m_hasActed = true;
    m_step = *target;
    showStep(*target, true);
}

void FirstRunOnboardingView::showStep(Step step, bool animated) {
    // A page still fading out from an earlier change goes at once.
    if (m_leavingPage)
        m_leavingPage->deleteLater();
    // From here until the fade ends both pages exist. Both are QPointers, so a page deleted in the
    // meantime reads as null.
    m_leavingPage = m_currentPage;
    m_currentPage = makePage(step);
    m_currentPage->setGeometry(rect());
    m_currentPage->show();
    if (!animated || !m_leavingPage) {
        if (m_leavingPage) {
            m_leavingPage->hide();
            m_leavingPage->deleteLater();
            m_leavingPage = nullptr;
        }
        m_fade.set(1, Animation::immediate(), toSeconds(m_environment.clock->now()));
        setPageOpacity(m_currentPage, 1);
        return;
    }
    // The value is put at 0 without animation first; it rests at 1 after the previous change, and
    // animating from there to 1 would show no fade.
    m_fade.set(0, Animation::immediate(), toSeconds(m_environment.clock->now()));
    m_fade.set(1, Animation::timed(TimingCurve::Kind::easeInOut, stepChangeDuration),
               toSeconds(m_environment.clock->now()));
    // The first frame is applied at once, or the new page could be drawn fully opaque before the
    // first tick. At 60 ticks a second the 0.2 second fade takes about 12 frames.
    onFadeFrame();
    m_fadeTimer.start(seconds(1.0 / 60));
}

void FirstRunOnboardingView::onFadeFrame() {
    const double now = toSeconds(m_environment.clock->now());
    const double progress = m_fade.value(now);
    // The end is decided by the clock, not by counting frames, so late ticks shorten the number of
    // frames and not the fade.
    if (!m_fade.isAnimating(now)) {
        m_fadeTimer.stop();
        if (m_leavingPage) {
            m_leavingPage->hide();
            m_leavingPage->deleteLater();
            m_leavingPage = nullptr;
        }
        setPageOpacity(m_currentPage, 1);
        return;
    }
    // The two opacities add up to 1: at progress 0.25 the old page is at 0.75 and the new one at
    // 0.25.
    setPageOpacity(m_leavingPage, 1 - progress);
    setPageOpacity(m_currentPage, progress);
}

void FirstRunOnboardingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout holds the pages, so they are sized by hand; the leaving page is included so that
    // both still cover the same area if the window is resized during a fade.
    for (QWidget* page : {m_currentPage.data(), m_leavingPage.data()}) {
        if (page)
            page->setGeometry(rect());
    }
}

void FirstRunOnboardingView::startOnboardingGoogleSignIn() {
    m_hasActed = true;
    // Sign-in can outlast the view, so the task checks this pointer before touching it. The auth
    // manager is held by plain pointer and must outlive the task.
    const QPointer<FirstRunOnboardingView> self(this);
    SupabaseAuthManager* auth = m_environment.authManager;
    TaskHandle::start([self, auth](CancellationToken) -> QCoro::Task<> {
        const bool signedIn = co_await auth->signInWithGoogle();
        // If the view has reached the permissions step by then, there is no step after it and the
        // call changes nothing.
        if (signedIn && self)
            self->advanceStep(1);
    });
}

void FirstRunOnboardingView::allowScreenRecordingInOnboarding() {
    // Screen recording takes two grants in order: the first press asks for the recording
    // permission, and a press once that is granted asks for the screen content permission.
    if (m_companionManager.hasScreenRecordingPermission())
        m_companionManager.requestScreenContentPermission();
    else
        m_companionManager.requestScreenRecordingPermission();
}

void FirstRunOnboardingView::requestAccessibilityPermission() {
    if (m_environment.permissionPrompts)
        WindowPositionManager(*m_environment.permissionPrompts).requestAccessibilityPermission();
}

void FirstRunOnboardingView::selectLanguage(const QString& optionText) {
    UserDefaults& defaults = *m_environment.userDefaults;
    // A text that matches no option leaves the stored preference as it is.
    if (const auto preference = SettingsOptionNames::languagePreferenceNamed(optionText, defaults))
        defaults.setString(DefaultsKeys::appLanguagePreference, rawValue(*preference));
}
