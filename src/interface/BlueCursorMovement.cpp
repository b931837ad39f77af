// The cursor's movement: trailing the mouse, the launch origin, flights to a target and back, leaving.
#include "interface/BlueCursorView.h"

#include "engine/CompanionManager.h"
#include "interface/OverlayLogFormat.h"
#include "platform/GlobalEventMonitor.h"
#include "platform/ScreenProvider.h"
#include "shared/Clock.h"
#include "shared/Log.h"
#include "shared/ScreenCoordinates.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// Seconds between two looks at the pointer; 30 still looks make about 0.48 seconds before the
// tracking rests.
constexpr double trackingInterval = 0.016;
// At rest beside a still mouse the pointer is still looked at now and then, for a pointer that a program
// warps: that sends no motion event.
constexpr double restingTrackingInterval = 0.25;
// Looks in a row that found the pointer where it was, before the tracking rests.
constexpr int stillSamplesBeforeResting = 30;
constexpr double returnAbandonDistance = 100;
constexpr double edgeMargin = 20;
constexpr double flightSpeed = 1400; // points per second
constexpr double shortFlightDuration = 0.35;
constexpr double longestFlightDuration = 0.8;
// 21 frames at 60 a second last 0.35 seconds, so flights of up to 490 points (0.35 × 1400) all
// take equally long.
constexpr int shortFlightFrames = 21;
constexpr double frameInterval = 1.0 / 60.0;
constexpr double restingRotation = -35;

double distance(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}
} // namespace

QPointF BlueCursorView::local(QPointF globalPoint) const {
    return ScreenCoordinates::screenLocal(globalPoint, m_screenFrame);
}

QPointF BlueCursorView::localMouse() const {
    return local(m_environment.screens->mouseLocation());
}

// A cursor that has left the mouse is shown in any case. One that follows it is hidden while a
// target or launch origin is set, even with the mouse on this screen.
bool BlueCursorView::shouldShowCursor() const {
    if (m_wispNavigationMode != WispNavigationMode::followingCursor)
        return true;
    if (m_companionManager.detectedElementScreenLocation() ||
        m_companionManager.wispLaunchOriginScreenLocation())
        return false;
    return m_isCursorOnThisScreen;
}

// --- Tracking the mouse ---

bool BlueCursorView::needsMouseTracking() const {
    // The flight back also needs the mouse, because trackMouse() abandons it when the mouse moves
    // far away.
    return m_wispNavigationMode == WispNavigationMode::followingCursor ||
           (m_wispNavigationMode == WispNavigationMode::navigatingToTarget && m_isReturningToCursor);
}

// Matches the timer to m_hasAppeared, the mode and m_isReturningToCursor, so it has to run after
// these change. While the timer is active a further call changes nothing, and a resting tracker
// stays at rest.
void BlueCursorView::updateMouseTracking() {
    if (!m_hasAppeared || !needsMouseTracking()) {
        stopMouseTracking();
        return;
    }
    if (!m_timer.isActive()) {
        // What was last seen of the pointer may be old: the cursor shows by where the pointer is now.
        const QPointF mouse = m_environment.screens->mouseLocation();
        m_isCursorOnThisScreen = ScreenCoordinates::frameContains(m_screenFrame, mouse);
        m_lastMouseSample = mouse;
        startFastMouseTracking();
        requestFrame();
    }
}

// Drops the motion monitor before the fast timer starts, so the two ways of watching the pointer
// never run together.
void BlueCursorView::startFastMouseTracking() {
    stopRestingMouseTracking();
    m_stillMouseSamples = 0;
    m_timer.start(seconds(trackingInterval));
}

void BlueCursorView::stopRestingMouseTracking() {
    if (m_pointerMotionMonitor && m_environment.pointerMotion)
        m_environment.pointerMotion->removeMonitor(*m_pointerMotionMonitor);
    m_pointerMotionMonitor.reset();
    m_isMouseTrackingResting = false;
}

// Swaps the fast timer for a motion monitor and a slow timer. Needs m_environment.pointerMotion to
// be set, which trackMouse() checks before calling.
void BlueCursorView::restMouseTracking() {
    const auto woken = [this](const GlobalInputEvent&) {
        // A motion event that comes after the rest has ended must not restart the timer or reset
        // the count of still samples.
        if (!m_isMouseTrackingResting)
            return;
        startFastMouseTracking();
        // Looks at once, so the cursor does not wait a timer interval to react.
        trackMouse();
    };
    const Result<GlobalEventMonitor::Token> monitor =
        m_environment.pointerMotion->addMonitor(GlobalEventKind::pointerMoved, this, woken);
    // Without motion events the pointer keeps being looked at every frame.
    if (!monitor)
        return;
    m_pointerMotionMonitor = *monitor;
    m_isMouseTrackingResting = true;
    m_timer.start(seconds(restingTrackingInterval));
}

void BlueCursorView::stopMouseTracking() {
    stopRestingMouseTracking();
    m_timer.stop();
}

void BlueCursorView::trackMouse() {
    // Away from the mouse (at a target, at the launch origin, on the way out) nothing reads it.
    if (!needsMouseTracking()) {
        stopMouseTracking();
        return;
    }
    const QPointF mouse = m_environment.screens->mouseLocation();
    const bool moved = mouse != m_lastMouseSample;
    m_lastMouseSample = mouse;
    if (m_isMouseTrackingResting) {
        // At rest, a slow look that finds the pointer unmoved ends here; one that finds it moved
        // goes back to the fast timer and carries on below.
        if (!moved)
            return;
        startFastMouseTracking();
    }
    m_stillMouseSamples = moved ? 0 : m_stillMouseSamples + 1;
    // Resting is limited to following: during the flight back, a still mouse must not slow the
    // check for abandoning it.
    if (m_environment.pointerMotion && m_wispNavigationMode == WispNavigationMode::followingCursor &&
        m_stillMouseSamples >= stillSamplesBeforeResting)
        restMouseTracking();

    const bool onThisScreen = ScreenCoordinates::frameContains(m_screenFrame, mouse);
    if (onThisScreen != m_isCursorOnThisScreen) {
        m_isCursorOnThisScreen = onThisScreen;
        requestFrame();
    }

    if (m_wispNavigationMode == WispNavigationMode::navigatingToTarget && m_isReturningToCursor) {
        // Measured from where the mouse was at departure, not from the cursor. Beyond 100 points
        // the flight is dropped and the cursor goes straight back to following.
        if (distance(local(mouse), m_cursorPositionWhenNavigationStarted) > returnAbandonDistance) {
            m_navigationAnimationTimer.stop();
            setNavigationBubbleText(QString());
            setNavigationBubbleOpacity(0);
            setNavigationBubbleScale(1);
            setWispFlightScale(1);
            resetToFollowingCursor();
        }
        // During the flight back advanceFlight() owns the position, so the mouse must not set it
        // as well.
        return;
    }
    if (m_wispNavigationMode == WispNavigationMode::followingCursor)
        setCursorPosition(local(mouse) + followingOffset);
}

// --- Launch origin ---

void BlueCursorView::moveToLaunchOrigin(QPointF globalPoint) {
    if (!ScreenCoordinates::frameContains(m_screenFrame, globalPoint))
        return;
    // Voids a reset still pending from leaveTarget(), which would pull the cursor away from the
    // origin.
    ++m_movementGeneration;
    m_navigationAnimationTimer.stop();
    m_isReturningToCursor = false;
    setNavigationBubbleText(QString());
    setNavigationBubbleOpacity(0);
    // A jump, not a glide.
    setWispNavigationMode(WispNavigationMode::waitingAtLaunchOrigin);
    setCursorPositionWithoutAnimation(local(globalPoint));
    setTriangleRotationDegreesWithoutAnimation(restingRotation);
    setWispFlightScale(1);
    setCursorOpacity(1);
}

void BlueCursorView::handleLaunchOriginCleared() {
    if (m_wispNavigationMode != WispNavigationMode::waitingAtLaunchOrigin)
        return;
    // The wait leaves time for a flight to a target to begin. That changes the mode, and the check
    // then lets the cursor be; a completion text or a goal keeps it here as well.
    m_clock.schedule(seconds(0.3), this, [this] {
        if (m_wispNavigationMode == WispNavigationMode::waitingAtLaunchOrigin &&
            !m_companionManager.completionBubbleText() && !m_companionManager.activeGuidedTaskGoal())
            leaveTarget();
    });
}

// --- Targets and flights ---

void BlueCursorView::handleNewTarget(const std::optional<QPointF>& target) {
    if (!target)
        return;
    const std::optional<QRectF> targetDisplay = m_companionManager.detectedElementDisplayFrame();
    if (!targetDisplay)
        return;
    // Either test is enough: the centre of the target's display lies on this screen, or the two
    // frames are equal.
    if (!ScreenCoordinates::frameContains(m_screenFrame, targetDisplay->center()) &&
        m_screenFrame != *targetDisplay) {
        Log::line(QStringLiteral("🧭 Overlay: target is on another screen (this screen: ") +
                  OverlayLogFormat::rect(m_screenFrame) + QStringLiteral(", target display: ") +
                  OverlayLogFormat::rect(*targetDisplay) + QStringLiteral(")"));
        return;
    }
    // Brings back a cursor that leaveTarget() may be fading out.
    setCursorOpacity(1);
    flyToTarget(*target);
}

void BlueCursorView::flyToTarget(QPointF globalPoint) {
    Log::line(QStringLiteral("🧭 Overlay: flying to ") + OverlayLogFormat::point(globalPoint) +
              QStringLiteral(" on screen ") + OverlayLogFormat::rect(m_screenFrame));
    const QPointF target = local(globalPoint);
    // Aims a little right of and below the target but at least 20 points from the edges: on a
    // screen 1920 wide, a target at x 1910 gives 1918, held to 1900.
    const double x = std::max(std::min(target.x() + 8, m_screenFrame.width() - edgeMargin), edgeMargin);
    const double y = std::max(std::min(target.y() + 12, m_screenFrame.height() - edgeMargin), edgeMargin);
    ++m_movementGeneration;
    m_cursorPositionWhenNavigationStarted = localMouse();
    m_isReturningToCursor = false;
    setWispNavigationMode(WispNavigationMode::navigatingToTarget);
    animateFlight(QPointF(x, y), [this] {
        // The mode is tested again on landing, so a cursor that has been given another role does
        // not show an arrival bubble.
        if (m_wispNavigationMode == WispNavigationMode::navigatingToTarget)
            arriveAtTarget();
    });
}

void BlueCursorView::animateFlight(QPointF destination, std::function<void()> completion) {
    m_navigationAnimationTimer.stop();
    const QPointF start = m_cursorPosition;
    const double length = distance(start, destination);
    const double duration = length / flightSpeed;
    const int frameCount = duration <= shortFlightDuration
                               ? shortFlightFrames
                               : int(std::min(duration, longestFlightDuration) / frameInterval);
    const double bulge = std::min(0.2 * length, 80.0);
    // y grows downwards, so subtracting the bulge arches the path upwards. At its middle the curve
    // rises by half the bulge.
    const QPointF control((start.x() + destination.x()) / 2, (start.y() + destination.y()) / 2 - bulge);
    // Replaces any earlier flight, whose completion is then dropped without being called.
    m_flight = Flight{start, control, destination, frameCount, 0, std::move(completion)};
    m_navigationAnimationTimer.start(seconds(frameInterval));
}

void BlueCursorView::advanceFlight() {
    Flight& flight = m_flight;
    // Counting first makes the drawn frames run from 1 to frameCount, with the last one at the
    // destination; the tick after it finishes the flight.
    ++flight.frame;
    if (flight.frame > flight.frameCount) {
        m_navigationAnimationTimer.stop();
        setCursorPosition(flight.destination);
        setWispFlightScale(1);
        // The completion may start another flight, which replaces this one.
        const std::function<void()> completion = std::move(flight.completion);
        if (completion)
            completion();
        return;
    }
    const double t = double(flight.frame) / double(flight.frameCount);
    // Eases in and out: a quarter of the time covers about 0.16 of the curve parameter, half the
    // time exactly half.
    const double e = t * t * (3 - 2 * t);
    const QPointF position =
        (1 - e) * (1 - e) * flight.start + 2 * (1 - e) * e * flight.control + e * e * flight.destination;
    const QPointF tangent =
        2 * (1 - e) * (flight.control - flight.start) + 2 * e * (flight.destination - flight.control);
    setCursorPosition(position);
    // The added 90 degrees make rotation 0 stand for flying straight up and 90 for flying right.
    setTriangleRotationDegrees(std::atan2(tangent.y(), tangent.x()) * 180 / std::numbers::pi + 90);
    // The cursor swells to 1.3 halfway and is back at 1 on the last frame.
    setWispFlightScale(1 + 0.3 * std::sin(std::numbers::pi * t));
}

void BlueCursorView::arriveAtTarget() {
    // The mode has to change before the bubble starts, since typing stops in navigatingToTarget.
    setWispNavigationMode(WispNavigationMode::pointingAtTarget);
    setTriangleRotationDegrees(restingRotation);
    showArrivalBubble();
}

// --- Leaving ---

void BlueCursorView::leaveTarget() {
    // A cursor that is always visible flies back to the mouse; otherwise it fades out where it
    // stands and is reset unseen.
    if (m_companionManager.isCursorWispAlwaysVisible()) {
        returnToMouseCursor();
        return;
    }
    setCursorOpacity(0, Animation::timed(TimingCurve::Kind::easeOut, 0.3));
    // Skipped when the cursor has been given something new to do since.
    const quint64 generation = ++m_movementGeneration;
    // The 0.35 seconds outlast the fade of 0.3, so the jump back to the mouse comes after it.
    m_clock.schedule(seconds(0.35), this, [this, generation] {
        if (generation == m_movementGeneration)
            resetToFollowingCursor();
    });
}

void BlueCursorView::returnToMouseCursor() {
    ++m_movementGeneration;
    const QPointF mouse = localMouse();
    m_cursorPositionWhenNavigationStarted = mouse;
    // Together with the mode below, this keeps the mouse tracked during the flight, so that
    // trackMouse() can abandon it.
    m_isReturningToCursor = true;
    setWispNavigationMode(WispNavigationMode::navigatingToTarget);
    // The destination is fixed at departure: smaller mouse movements do not bend the flight, and
    // following catches up after landing.
    animateFlight(mouse + followingOffset, [this] { resetToFollowingCursor(); });
}

// The common end of a flight back, an abandoned one and a fade-out. The new generation voids
// resets that are still pending, and the bubble and flight values return to their resting state.
void BlueCursorView::resetToFollowingCursor() {
    ++m_movementGeneration;
    m_navigationAnimationTimer.stop();
    m_isReturningToCursor = false;
    setWispNavigationMode(WispNavigationMode::followingCursor);
    setTriangleRotationDegrees(restingRotation);
    setWispFlightScale(1);
    setNavigationBubbleText(QString());
    setNavigationBubbleOpacity(0);
    setNavigationBubbleScale(1);
    // shouldShowCursor() hides a following cursor while the manager still holds a target.
    m_companionManager.clearDetectedElement();
}
