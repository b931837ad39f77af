// The three permission flags: refreshed at start and every 1.5 s, the Screen Recording request, the
// probe that confirms a fresh grant without a restart, and the small test capture that proves screen
// content can really be captured.
#include "engine/CompanionManager.h"

#include "engine/PermissionPrompts.h"
#include "platform/AccessibilityPermission.h"
#include "platform/ScreenCaptureSource.h"
#include "shared/ClockTimer.h"
#include "shared/DefaultsKeys.h"
#include "shared/Log.h"
#include "shared/UserDefaults.h"

namespace {

constexpr double permissionPollInterval = 1.5;
// The size asked of the test capture. The result is judged only by having at least one pixel each
// way, so an image of another size passes too.
const QSize testCaptureSize(320, 240);

QString booleanText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Reads the screen recording and accessibility grants afresh on each call, while the screen
// content flag is only looked up in the defaults. It also starts the probe and reports new grants,
// so a call outside the timer has the same effects as a tick.
void CompanionManager::refreshAllPermissions() {
    // Both are taken before the setters run, so the reports below follow a change and not every
    // tick: a grant is tracked when previous is false and screenRecording true, and on the next
    // tick previous is already true.
    const bool previous = m_hasScreenRecordingPermission;
    const bool wasComplete = previous && m_hasScreenContentPermission;
    ScreenCaptureSource* capture = m_environment.screenCapture;
    // Either source is enough. Once the probe has set the confirmed flag, this stays true even
    // while preflightAccess() still answers false.
    const bool screenRecording =
        (capture && capture->preflightAccess()) || m_isScreenRecordingConfirmedByScreenCaptureKit;
    setHasScreenRecordingPermission(screenRecording);
    setHasAccessibilityPermission(m_environment.accessibilityPermission &&
                                  m_environment.accessibilityPermission->isProcessTrusted());

    // No probe starts before screen recording has been requested, and the probing flag keeps a
    // tick that comes during one from starting a second.
    if (!screenRecording && m_hasRequestedScreenRecordingPermission &&
        !m_isProbingScreenRecordingPermission) {
        m_isProbingScreenRecordingPermission = true;
        TaskHandle::start(m_screenRecordingProbeTask, [this](CancellationToken token) -> QCoro::Task<> {
            co_await confirmScreenRecordingWithScreenCaptureKit(token);
        });
    }
    if (screenRecording != previous)
        Log::line(QStringLiteral("🔑 Permissions — screen: ") + booleanText(m_hasScreenRecordingPermission) +
                  QStringLiteral(", screenContent: ") + booleanText(m_hasScreenContentPermission));
    if (!previous && screenRecording)
        m_analytics.trackPermissionGranted(QStringLiteral("screen_recording"));
    // Read only while the flag is false, so a stored grant is picked up here but a stored false
    // cannot take back a grant already held.
    if (!m_hasScreenContentPermission)
        setHasScreenContentPermission(
            m_environment.userDefaults->boolValue(DefaultsKeys::hasScreenContentPermission));
    // Complete means the two screen flags; accessibility has no part in this test.
    if (!wasComplete && m_hasScreenRecordingPermission && m_hasScreenContentPermission)
        m_analytics.trackAllPermissionsGranted();
}

void CompanionManager::startPermissionPolling() {
    // Owned by the engine, so the ticks end with it.
    m_permissionCheckTimer = std::make_unique<ClockTimer>(*m_environment.clock);
    // The connection belongs to this timer object, so calling the method again replaces the timer
    // and does not double the ticks.
    connect(m_permissionCheckTimer.get(), &ClockTimer::timeout, this,
            &CompanionManager::refreshAllPermissions);
    m_permissionCheckTimer->start(seconds(permissionPollInterval));
}

// Uses the list of shareable content as a test of access: an answer with at least one display
// counts as a grant, which refreshAllPermissions() then takes up.
QCoro::Task<> CompanionManager::confirmScreenRecordingWithScreenCaptureKit(CancellationToken token) {
    // A task of its own: it runs after the refresh that started it has finished.
    co_await yieldOnce();
    if (token.isCancelled())
        co_return;
    ScreenCaptureSource* capture = m_environment.screenCapture;
    if (!capture) {
        m_isProbingScreenRecordingPermission = false;
        co_return;
    }
    const Result<ShareableContent> content = co_await capture->shareableContent();
    if (token.isCancelled())
        co_return;
    // Cleared before the answer is judged, so that after an error or an empty list a later refresh
    // can probe again.
    m_isProbingScreenRecordingPermission = false;
    if (!content || content->displays.isEmpty())
        co_return;
    // Must be set before the refresh, which reads it: the refresh then raises the permission even
    // if preflightAccess() still says no, and starts no further probe.
    m_isScreenRecordingConfirmedByScreenCaptureKit = true;
    Log::line(QStringLiteral("🔑 Screen recording confirmed by ScreenCaptureKit"));
    refreshAllPermissions();
    // The refresh may just have raised this flag from the defaults, and then no test capture is
    // needed.
    if (!m_hasScreenContentPermission)
        requestScreenContentPermission();
}

void CompanionManager::requestScreenRecordingPermission() {
    // Set before access is checked or asked for, because refreshAllPermissions() probes only once
    // this is true.
    setHasRequestedScreenRecordingPermission(true);
    if (m_environment.screenCapture && m_environment.screenCapture->preflightAccess())
        return;
    if (m_environment.permissionPrompts)
        m_environment.permissionPrompts->promptForScreenRecording();
}

void CompanionManager::requestScreenContentPermission() {
    // A call during a running test capture is dropped. The task clears the flag on an error or an
    // empty display list, and through handleScreenContentProbeResult() once an image has come.
    if (m_isRequestingScreenContent)
        return;
    setIsRequestingScreenContent(true);
    TaskHandle::start(m_screenContentRequestTask, [this](CancellationToken token) -> QCoro::Task<> {
        co_await performScreenContentTestCapture(token);
    });
}

QCoro::Task<> CompanionManager::performScreenContentTestCapture(CancellationToken token) {
    co_await yieldOnce();
    if (token.isCancelled())
        co_return;
    ScreenCaptureSource* capture = m_environment.screenCapture;
    if (!capture) {
        setIsRequestingScreenContent(false);
        co_return;
    }
    const auto logFailure = [](const Error& error) {
        Log::line(QStringLiteral("⚠️ Screen content permission request failed: ") +
                  error.debugDescription());
    };
    const Result<ShareableContent> content = co_await capture->shareableContent();
    if (token.isCancelled())
        co_return;
    if (!content) {
        logFailure(content.error());
        setIsRequestingScreenContent(false);
        co_return;
    }
    if (content->displays.isEmpty()) {
        setIsRequestingScreenContent(false);
        co_return;
    }
    // constFirst() needs a list that is not empty, which the check above ensures. One display is
    // enough, since the question is whether content can be captured at all.
    const Result<QImage> image =
        co_await capture->captureDisplay(content->displays.constFirst(), {}, testCaptureSize);
    if (token.isCancelled())
        co_return;
    if (!image) {
        logFailure(image.error());
        setIsRequestingScreenContent(false);
        co_return;
    }
    // A result without an error can still hold an empty image: a null QImage is 0 by 0 and counts
    // as no capture.
    const bool didCapture = image->width() >= 1 && image->height() >= 1;
    Log::line(QStringLiteral("🔑 Screen content capture result — width: %1, height: %2, didCapture: %3")
                  .arg(image->width())
                  .arg(image->height())
                  .arg(booleanText(didCapture)));
    handleScreenContentProbeResult(didCapture);
}

// A failed capture only ends the request; it lowers neither the flag nor the stored value.
void CompanionManager::handleScreenContentProbeResult(bool didCapture) {
    setIsRequestingScreenContent(false);
    if (!didCapture)
        return;
    setHasScreenContentPermission(true);
    // Stored so that refreshAllPermissions() can raise the flag in a later run without another
    // test capture.
    m_environment.userDefaults->setBool(DefaultsKeys::hasScreenContentPermission, true);
    m_analytics.trackPermissionGranted(QStringLiteral("screen_content"));
    if (m_environment.userDefaults->boolValue(DefaultsKeys::hasCompletedOnboarding) &&
        m_hasScreenRecordingPermission && m_hasScreenContentPermission && !m_isOverlayVisible &&
        m_isCursorWispAlwaysVisible)
        showOverlayOnAllScreens();
}
