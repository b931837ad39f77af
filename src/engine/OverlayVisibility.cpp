// When the overlay windows exist: shown on every screen, hidden once nothing is left to show, and the
// pointer tour at the tray icon after first-run onboarding.
#include "engine/CompanionManager.h"

#include "engine/OverlayPresenter.h"
#include "shared/Clock.h"
#include "shared/DefaultsKeys.h"
#include "shared/Language.h"
#include "shared/Log.h"
#include "shared/NotificationHub.h"
#include "shared/ScreenCoordinates.h"
#include "shared/UserDefaults.h"

namespace {
// Times in seconds; the last constant is a distance in the units of the screen frames.
constexpr double hidePollInterval = 0.2;
constexpr double hideGracePeriod = 0.3;
constexpr double hideFadeDuration = 0.4;
constexpr double tourPointerDelay = 0.4;
constexpr double iconScreenTolerance = 4;
} // namespace

void CompanionManager::showOverlayOnAllScreens() {
    if (m_overlayWindowManager) {
        const QList<ScreenDescriptor> screens =
            m_environment.screens ? m_environment.screens->screens() : QList<ScreenDescriptor>{};
        m_overlayWindowManager->showOverlay(screens, *this);
    }
    // Set even when there is no overlay window manager, so the flag records that the overlay was
    // asked for. scheduleTransientOverlayHide relies on it and does nothing while it is false.
    setIsOverlayVisible(true);
}

// Does nothing when the cursor wisp is meant to stay, or when no overlay is up.
void CompanionManager::scheduleTransientOverlayHide() {
    if (m_isCursorWispAlwaysVisible || !m_isOverlayVisible)
        return;
    // The member holds one wait at a time, so the handle is cleared before a new wait is started
    // in it.
    m_transientHideTask.reset();
    TaskHandle::start(m_transientHideTask, [this](CancellationToken token) -> QCoro::Task<> {
        Clock& clock = *m_environment.clock;
        while (true) {
            // The overlay stays while a pointed-at location, a completion bubble or a guided task
            // goal remains. Checking every 0.2 s and then waiting 0.3 s, the fade starts about 0.3
            // to 0.5 s after the last of them is gone.
            if (!m_detectedElementScreenLocation && !m_completionBubbleText && !m_activeGuidedTaskGoal) {
                // A false result ends the task with the overlay and its flag untouched.
                if (!co_await sleepFor(clock, seconds(hideGracePeriod), token))
                    co_return;
                if (m_overlayWindowManager)
                    m_overlayWindowManager->fadeOutOverlay(seconds(hideFadeDuration));
                // Cleared as the fade begins, not when its 0.4 s are over.
                setIsOverlayVisible(false);
                co_return;
            }
            if (!co_await sleepFor(clock, seconds(hidePollInterval), token))
                co_return;
        }
    });
}

void CompanionManager::completeOnboarding() {
    m_environment.notifications->postDismissPanel();
    // Stored before the tour starts, so onboarding counts as done even if the tour is skipped
    // because the icon is not found.
    m_environment.userDefaults->setBool(DefaultsKeys::hasCompletedOnboarding, true);
    m_analytics.trackOnboardingStarted();
    startMenuBarIconPointerTour();
}

void CompanionManager::startMenuBarIconPointerTour() {
    const std::optional<QPointF> iconPoint =
        m_menuBarIconScreenLocationProvider ? m_menuBarIconScreenLocationProvider() : std::nullopt;
    std::optional<ScreenDescriptor> iconScreen;
    if (iconPoint) {
        const QList<ScreenDescriptor> screens =
            m_environment.screens ? m_environment.screens->screens() : QList<ScreenDescriptor>{};
        // All screens are tried with their exact frame before any is tried with tolerance, so a
        // neighbour's widened frame cannot win over the screen that really holds the icon.
        for (const ScreenDescriptor& screen : screens) {
            if (ScreenCoordinates::frameContains(screen.frame, *iconPoint)) {
                iconScreen = screen;
                break;
            }
        }
        // The icon may sit on the very edge of its screen: a little vertical tolerance.
        for (qsizetype index = 0; !iconScreen && index < screens.size(); ++index) {
            // Widened only at top and bottom: with a screen top at y 0, an icon at y -3 is
            // accepted and one at y -6 is not.
            const QRectF grown =
                screens.at(index).frame.adjusted(0, -iconScreenTolerance, 0, iconScreenTolerance);
            if (ScreenCoordinates::frameContains(grown, *iconPoint))
                iconScreen = screens.at(index);
        }
    }
    if (!iconScreen) {
        Log::line(QStringLiteral("⚠️ Onboarding: menu bar icon not found, skipping the pointer tour"));
        return;
    }
    showOverlayOnAllScreens();
    // The screen and point are captured by value, because the locals are gone when this runs 0.4 s
    // later. iconPoint holds a value here, since iconScreen is set only when it does.
    m_environment.clock->schedule(
        seconds(tourPointerDelay), this,
        [this, screen = *iconScreen, point = *iconPoint] { showMenuBarIconPointer(screen, point); });
}

void CompanionManager::showMenuBarIconPointer(const ScreenDescriptor& screen, QPointF point) {
    setDetectedElementBubbleText(localized(*m_environment.userDefaults,
                                           QStringLiteral("여기를 눌러 물어보세요. 화면에서 알려드릴게요."),
                                           QStringLiteral("Click here to ask. I'll show you on screen.")));
    setDetectedElementScreenLocation(point);
    setDetectedElementDisplayFrame(screen.frame);
    // Has to come after the location is set: the location is what keeps the hide task waiting, and
    // without it the overlay would start to fade after 0.3 s.
    scheduleTransientOverlayHide();
}
