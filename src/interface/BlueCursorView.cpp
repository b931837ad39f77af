/*
 * Keeps the cursor's state in step with the engine and the mouse, and decides how each change is
 * animated. Signals tied to noteEngineChange queue a single pass, which compares a new snapshot of
 * the engine with the last one and calls handlers for the differences. State then changes through
 * the setters at the end, which store the target value, pass it to its animated counterpart where
 * it has one, and request a frame. Several setters choose the animation from the navigation mode
 * or from whether a bubble has text, so the order of calls affects what is seen.
 */
#include "interface/BlueCursorView.h"

#include "engine/CompanionManager.h"
#include "platform/ScreenProvider.h"
#include "shared/Clock.h"
#include "shared/ScreenCoordinates.h"

#include <QShowEvent>

namespace {
// Shared by the cursor and the bubble anchor, so both trail a followed mouse with the same motion.
const Animation followingSpring = Animation::spring(0.2, 0.6);
const Animation bubbleScaleSpring = Animation::spring(0.4, 0.6);
const Animation bubbleOpacityCurve = Animation::timed(TimingCurve::Kind::easeOut, 0.5);
const Animation rotationCurve = Animation::timed(TimingCurve::Kind::easeInOut, 0.3);
const Animation stateChangeCurve = Animation::timed(TimingCurve::Kind::easeIn, 0.25);
} // namespace

// The environment's clock is dereferenced here and its screens in appear, so neither may be null,
// and both must outlive the view. The timers take m_clock, which therefore has to stay declared
// before them in the class. The starting rotation of -35 matches the default of
// m_triangleRotationDegrees, so the first frame shows no turn.
BlueCursorView::BlueCursorView(const QRectF& screenFrame, CompanionManager& companionManager,
                               BlueCursorEnvironment environment, QPointF cursorPosition,
                               bool isCursorOnThisScreen, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_clock(*environment.clock)
    , m_screenFrame(screenFrame)
    , m_companionManager(companionManager)
    , m_cursorPosition(cursorPosition)
    , m_isCursorOnThisScreen(isCursorOnThisScreen)
    , m_timer(m_clock)
    , m_navigationAnimationTimer(m_clock)
    , m_presentedCursorPosition(cursorPosition)
    , m_presentedRotation(-35)
    , m_presentedBubbleScale(1)
    , m_frameTimer(m_clock) {
    // With no background filled in, the pixels that paintEvent leaves alone stay transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    resize(screenFrame.size().toSize());
    m_frameTime = now();
    // The first snapshot is the baseline: values the engine already holds now do not count as
    // changes later. That is why appear looks at the launch origin itself.
    m_observed = observeEngine();

    connect(&m_timer, &ClockTimer::timeout, this, &BlueCursorView::trackMouse);
    connect(&m_navigationAnimationTimer, &ClockTimer::timeout, this, &BlueCursorView::advanceFlight);
    connect(&m_frameTimer, &ClockTimer::timeout, this, &BlueCursorView::onFrame);

    CompanionManager* manager = &m_companionManager;
    // The signals in this list must share one signature, because the loop deduces a single type
    // for them. Each leads to the same queued pass, which finds out for itself what changed.
    for (const auto signal :
         {&CompanionManager::wispLaunchRequestCountChanged,
          &CompanionManager::wispLaunchOriginScreenLocationChanged,
          &CompanionManager::detectedElementScreenLocationChanged, &CompanionManager::companionStateChanged,
          &CompanionManager::activeGuidedTaskGoalChanged,
          &CompanionManager::persistentGuidanceBubbleTextChanged,
          &CompanionManager::completionBubbleTextChanged})
        connect(manager, signal, this, &BlueCursorView::noteEngineChange);
    // These two alter only how the bubble is laid out, so they rebuild it directly and have no
    // place in the snapshot.
    connect(manager, &CompanionManager::isAwaitingCompletionConfirmationChanged, this,
            &BlueCursorView::relayoutBubble);
    connect(manager, &CompanionManager::isGuidanceInKoreanChanged, this, &BlueCursorView::relayoutBubble);
}

BlueCursorView::~BlueCursorView() = default;

const QStringList& BlueCursorView::navigationPointerPhrases() {
    static const QStringList phrases{QStringLiteral("right here!"), QStringLiteral("this one!"),
                                     QStringLiteral("over here!"),  QStringLiteral("click this!"),
                                     QStringLiteral("here it is!"), QStringLiteral("found it!")};
    return phrases;
}

// --- Lifecycle ---

void BlueCursorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A view can be shown again without having been stopped, after a hide that came from the
    // window system. The flag keeps such a show from moving the cursor back to the mouse.
    if (!m_hasAppeared)
        appear();
}

void BlueCursorView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, not from the program, and leaves the timers
    // and the state as they are.
    if (m_hasAppeared && !event->spontaneous())
        disappear();
}

void BlueCursorView::appear() {
    // Set first, because requestFrame starts the frame timer only for a view that has appeared.
    m_hasAppeared = true;
    const QPointF mouse = m_environment.screens->mouseLocation();
    m_isCursorOnThisScreen = ScreenCoordinates::frameContains(m_screenFrame, mouse);
    // Placed without animation, so the cursor does not glide in from the position given at
    // construction. A mouse at local (100, 200) puts it at (135, 225).
    setCursorPositionWithoutAnimation(local(mouse) + followingOffset);
    updateMouseTracking();
    setCursorOpacity(1);
    // Comes after the placement beside the mouse, so that a pending launch origin has the last
    // word.
    if (const auto origin = m_companionManager.wispLaunchOriginScreenLocation())
        moveToLaunchOrigin(*origin);
    requestFrame();
}

void BlueCursorView::disappear() {
    // Cleared before the timers stop, so that a setter called while the view is hidden cannot
    // start the frame timer again.
    m_hasAppeared = false;
    stopMouseTracking();
    m_navigationAnimationTimer.stop();
    m_frameTimer.stop();
}

// --- Engine changes ---

BlueCursorView::ObservedEngineState BlueCursorView::observeEngine() const {
    const CompanionManager& manager = m_companionManager;
    return {manager.wispLaunchRequestCount(),
            manager.wispLaunchOriginScreenLocation(),
            manager.detectedElementScreenLocation(),
            manager.companionState(),
            manager.activeGuidedTaskGoal().has_value(),
            manager.persistentGuidanceBubbleText(),
            manager.completionBubbleText()};
}

void BlueCursorView::noteEngineChange() {
    // Further signals before the queued pass runs add nothing, since that pass reads all the
    // values at once.
    if (m_engineChangePending)
        return;
    m_engineChangePending = true;
    QMetaObject::invokeMethod(this, &BlueCursorView::processEngineChanges, Qt::QueuedConnection);
}

void BlueCursorView::processEngineChanges() {
    // Cleared before the engine is read, so a change signalled while the handlers run queues
    // another pass and is not lost.
    m_engineChangePending = false;
    const ObservedEngineState previous = m_observed;
    const ObservedEngineState current = observeEngine();
    // Stored before the handlers run, because the frames they request read m_observed to decide on
    // the spin.
    m_observed = current;

    // The count is compared, not the place, so a second launch from the same point still moves the
    // cursor. A new place without a new count does nothing here.
    if (current.wispLaunchRequestCount != previous.wispLaunchRequestCount &&
        current.wispLaunchOriginScreenLocation)
        moveToLaunchOrigin(*current.wispLaunchOriginScreenLocation);
    if (current.wispLaunchOriginScreenLocation != previous.wispLaunchOriginScreenLocation &&
        !current.wispLaunchOriginScreenLocation)
        handleLaunchOriginCleared();
    // Also runs when the target is cleared; the handler then receives an empty optional.
    if (current.detectedElementScreenLocation != previous.detectedElementScreenLocation)
        handleNewTarget(current.detectedElementScreenLocation);
    if (current.companionState != previous.companionState)
        handleCompanionStateChange(current.companionState);
    // Only the step from a goal to no goal matters; a goal being set has no handler here.
    if (current.hasActiveGuidedTaskGoal != previous.hasActiveGuidedTaskGoal &&
        !current.hasActiveGuidedTaskGoal)
        handleGoalCleared();
    if (current.persistentGuidanceBubbleText != previous.persistentGuidanceBubbleText)
        handlePersistentGuidanceBubbleTextChange(current.persistentGuidanceBubbleText);
    if (current.completionBubbleText != previous.completionBubbleText)
        handleCompletionBubbleTextChange(current.completionBubbleText);
    requestFrame();
}

void BlueCursorView::handleCompanionStateChange(CompanionState state) {
    const double time = now();
    if (state == CompanionState::processing) {
        // During processing drawnRotationAt takes the spin from the clock and ignores this value.
        m_presentedSpinRest.set(0, Animation::immediate(), time);
        setCursorOpacity(1, stateChangeCurve);
    } else {
        // The spin eases back to the resting heading instead of snapping.
        m_presentedSpinRest.set(spinAngleDegrees(time), Animation::immediate(), time);
        m_presentedSpinRest.set(0, stateChangeCurve, time);
    }
    requestFrame();
}

// --- Drawn state ---

void BlueCursorView::setWispNavigationMode(WispNavigationMode mode) {
    // The mode is stored before the tracking is updated. Callers should likewise set the mode
    // before a position or rotation, because those setters choose their animation from it.
    m_wispNavigationMode = mode;
    updateMouseTracking();
    requestFrame();
}

void BlueCursorView::setCursorPosition(QPointF position) {
    // Repeating the current target requests no frame and leaves a running spring undisturbed.
    if (position == m_cursorPosition)
        return;
    const double time = now();
    const bool following = m_wispNavigationMode == WispNavigationMode::followingCursor;
    m_cursorPosition = position;
    // m_cursorPosition holds the target at once, while the presented value may still be on its way
    // there. In the other modes the drawn cursor takes each position exactly, without lag.
    m_presentedCursorPosition.set(position, following ? followingSpring : Animation::immediate(), time);
    // Depends on the bubble and not on the mode: a visible bubble glides after the cursor even
    // when the cursor itself jumps, and a hidden one simply keeps up.
    m_presentedBubbleAnchor.set(position, isBubbleDrawn() ? followingSpring : Animation::immediate(), time);
    requestFrame();
}

void BlueCursorView::setCursorPositionWithoutAnimation(QPointF position) {
    const double time = now();
    // There is no early return for an equal position, because a spring may still be moving towards
    // it and has to be cut short.
    m_cursorPosition = position;
    m_presentedCursorPosition.set(position, Animation::immediate(), time);
    m_presentedBubbleAnchor.set(position, Animation::immediate(), time);
    requestFrame();
}

void BlueCursorView::setCursorOpacity(double opacity, const Animation& animation) {
    m_cursorOpacity = opacity;
    m_presentedCursorOpacity.set(opacity, animation, now());
    requestFrame();
}

void BlueCursorView::setTriangleRotationDegrees(double degrees) {
    m_triangleRotationDegrees = degrees;
    const bool navigating = m_wispNavigationMode == WispNavigationMode::navigatingToTarget;
    // While navigating, the heading is applied exactly as given; easing each new value over 0.3
    // seconds would make the triangle lag behind its course.
    m_presentedRotation.set(degrees, navigating ? Animation::immediate() : rotationCurve, now());
    requestFrame();
}

void BlueCursorView::setTriangleRotationDegreesWithoutAnimation(double degrees) {
    m_triangleRotationDegrees = degrees;
    m_presentedRotation.set(degrees, Animation::immediate(), now());
    requestFrame();
}

void BlueCursorView::setWispFlightScale(double scale) {
    // Has no animated counterpart: the next frame uses the value as it is, for the bounds, the
    // glow and the triangle alike.
    m_wispFlightScale = scale;
    requestFrame();
}

void BlueCursorView::setNavigationBubbleText(const QString& text) {
    const bool wasEmpty = m_navigationBubbleText.isEmpty();
    m_navigationBubbleText = text;
    // A new bubble starts at the cursor and does not slide over from where the anchor was. Text
    // that grows within the same bubble leaves the anchor's motion alone.
    if (wasEmpty && !text.isEmpty())
        m_presentedBubbleAnchor.set(m_cursorPosition, Animation::immediate(), now());
    relayoutBubble();
}

void BlueCursorView::setNavigationBubbleOpacity(double opacity) {
    m_navigationBubbleOpacity = opacity;
    // Getters report the new target immediately, while the drawn bubble takes 0.5 seconds to reach
    // it.
    m_presentedBubbleOpacity.set(opacity, bubbleOpacityCurve, now());
    requestFrame();
}

void BlueCursorView::setNavigationBubbleScale(double scale) {
    m_navigationBubbleScale = scale;
    // While nothing is drawn the scale is set, not animated: a new bubble pops from half size.
    m_presentedBubbleScale.set(
        scale, m_navigationBubbleText.isEmpty() ? Animation::immediate() : bubbleScaleSpring, now());
    requestFrame();
}

void BlueCursorView::relayoutBubble() {
    if (m_navigationBubbleText.isEmpty()) {
        // Layout and size are cleared together; the bounds and the painter take a null layout to
        // mean that there is no bubble.
        m_bubbleLayout.reset();
        m_navigationBubbleSize = QSizeF();
    } else {
        // Built anew for each change of text, so the size grows as characters are added, and the
        // bubble's centre is worked out again from that size.
        m_bubbleLayout = std::make_unique<NavigationBubbleLayout>(
            m_navigationBubbleText, m_companionManager.isAwaitingCompletionConfirmation(),
            m_companionManager.isGuidanceInKorean());
        m_navigationBubbleSize = m_bubbleLayout->size();
    }
    requestFrame();
}

void BlueCursorView::setWindowAlpha(double alpha) {
    // Stored as given; paintEvent clamps it to 0 to 1, and at zero or below the bounds become
    // empty.
    m_windowAlpha = alpha;
    requestFrame();
}

void BlueCursorView::setOpaqueShapeMode(bool on) {
    m_opaqueShapeMode = on;
    // The bounds change as well, since they leave out the glow in this mode. When it is turned on,
    // this request also works out the shape and reports it if it differs from the stored region.
    requestFrame();
}
