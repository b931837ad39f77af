#pragma once

#include "interface/AnimatedValue.h"
#include "interface/GlowCache.h"
#include "interface/NavigationBubbleLayout.h"
#include "shared/ClockTimer.h"
#include "shared/CompanionState.h"

#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class CompanionManager;
class GlobalEventMonitor;
class RandomSource;
class ScreenProvider;

enum class WispNavigationMode {
    followingCursor,
    navigatingToTarget,
    pointingAtTarget,
    waitingAtLaunchOrigin
};

// What a cursor view needs besides the engine: time, the pointer, and randomness.
struct BlueCursorEnvironment {
    Clock* clock = nullptr;
    ScreenProvider* screens = nullptr;
    RandomSource* random = nullptr;
    // Tells when the pointer starts moving, so that a cursor beside a still mouse rests instead of
    // looking at the pointer every frame; without it the pointer is looked at every frame.
    GlobalEventMonitor* pointerMotion = nullptr;
};

// The companion cursor on one display's overlay: a yellow triangle that trails the mouse, jumps to a
// question's launch origin, spins while the engine works, flies along an arc to the target the engine
// points at, types a speech bubble there and then returns to the mouse or fades out.
//
// Local coordinates have their origin at the top left of the display, y down. The view reads the
// engine's published state and reacts to its changes one event-loop turn later, after every change
// made together has landed (so a new target's location, display frame and text are seen at once).
//
// One object in several source files: BlueCursorView.cpp (lifecycle, engine changes, drawn state),
// BlueCursorMovement.cpp, BlueCursorBubbles.cpp and BlueCursorPainting.cpp.
class BlueCursorView : public QWidget {
    Q_OBJECT

public:
    static constexpr QPointF followingOffset{35, 25};

    BlueCursorView(const QRectF& screenFrame, CompanionManager& companionManager,
                   BlueCursorEnvironment environment, QPointF cursorPosition, bool isCursorOnThisScreen,
                   QWidget* parent = nullptr);
    ~BlueCursorView() override;

    static const QStringList& navigationPointerPhrases();

    // --- State (read by the overlay, diagnostics and tests) ---
    QRectF screenFrame() const { return m_screenFrame; }
    QPointF cursorPosition() const { return m_cursorPosition; }
    bool isCursorOnThisScreen() const { return m_isCursorOnThisScreen; }
    double cursorOpacity() const { return m_cursorOpacity; }
    WispNavigationMode wispNavigationMode() const { return m_wispNavigationMode; }
    double triangleRotationDegrees() const { return m_triangleRotationDegrees; }
    QString navigationBubbleText() const { return m_navigationBubbleText; }
    double navigationBubbleOpacity() const { return m_navigationBubbleOpacity; }
    QSizeF navigationBubbleSize() const { return m_navigationBubbleSize; }
    QPointF cursorPositionWhenNavigationStarted() const { return m_cursorPositionWhenNavigationStarted; }
    double wispFlightScale() const { return m_wispFlightScale; }
    double navigationBubbleScale() const { return m_navigationBubbleScale; }
    bool isReturningToCursor() const { return m_isReturningToCursor; }
    bool isFlightRunning() const { return m_navigationAnimationTimer.isActive(); }
    bool isTrackingMouse() const { return m_timer.isActive(); }

    bool shouldShowCursor() const;
    // Centre of a bubble of the given size, in local coordinates.
    QPointF bubblePosition(QSizeF size) const;
    // The chips of the bubble as laid out now (empty while no confirmation is awaited).
    QList<NavigationBubbleLayout::Chip> bubbleChips() const;
    bool isBubbleDrawn() const;

    // --- What is on screen at the current time (animations included) ---
    QPointF presentedCursorPosition() const;
    double presentedCursorOpacity() const;
    double drawnRotationDegrees() const;

    // The overlay's fade-out: multiplies everything drawn.
    void setWindowAlpha(double alpha);
    double windowAlpha() const { return m_windowAlpha; }
    // Without a compositor only solid shapes are drawn (no glow) and the drawn region is reported.
    void setOpaqueShapeMode(bool on);
    QRegion paintedRegion() const { return m_paintedRegion; }
    // Everything the view may show on screen now: what it draws now and what it drew over the last
    // moments, which a compositor may still be showing. Nothing else of the window is ever drawn.
    QRegion recentlyDrawnRegion() const;

Q_SIGNALS:
    void paintedRegionChanged(const QRegion& region);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend struct BlueCursorViewTestAccess;

    // The engine values whose changes the view reacts to.
    struct ObservedEngineState {
        int wispLaunchRequestCount = 0;
        std::optional<QPointF> wispLaunchOriginScreenLocation;
        std::optional<QPointF> detectedElementScreenLocation;
        CompanionState companionState = CompanionState::idle;
        bool hasActiveGuidedTaskGoal = false;
        std::optional<QString> persistentGuidanceBubbleText;
        std::optional<QString> completionBubbleText;
    };

    // --- Lifecycle and engine changes (BlueCursorView.cpp) ---
    void appear();
    void disappear();
    ObservedEngineState observeEngine() const;
    void noteEngineChange();
    void processEngineChanges();
    void handleCompanionStateChange(CompanionState state);

    // --- Movement (BlueCursorMovement.cpp) ---
    // The pointer is looked at every 0.016 s while the cursor follows it or flies back to it, less
    // often once it has been still for a while (when motion events can wake the tracking), and not
    // at all while the cursor is elsewhere.
    bool needsMouseTracking() const;
    void updateMouseTracking();
    void startFastMouseTracking();
    void restMouseTracking();
    void stopRestingMouseTracking();
    void stopMouseTracking();
    void trackMouse();
    void moveToLaunchOrigin(QPointF globalPoint);
    void handleLaunchOriginCleared();
    void handleNewTarget(const std::optional<QPointF>& target);
    void flyToTarget(QPointF globalPoint);
    void animateFlight(QPointF destination, std::function<void()> completion);
    void advanceFlight();
    void arriveAtTarget();
    void leaveTarget();
    void returnToMouseCursor();
    void resetToFollowingCursor();
    QPointF local(QPointF globalPoint) const;
    QPointF localMouse() const;

    // --- Bubbles (BlueCursorBubbles.cpp) ---
    void startBubble(const QString& text, std::function<void()> completion);
    void typeNavigationBubbleText(std::shared_ptr<const QStringList> characters, int index,
                                  std::function<void()> completion, quint64 bubble);
    void showArrivalBubble();
    void showPersistentGuidanceBubble(const QString& text);
    void showCompletionBubble(const QString& text);
    void handleGoalCleared();
    void handlePersistentGuidanceBubbleTextChange(const std::optional<QString>& text);
    void handleCompletionBubbleTextChange(const std::optional<QString>& text);
    bool takesPartInGuidanceBubbles() const;
    void relayoutBubble();

    // --- Drawn state: every change goes through these, with the animation the view gives it ---
    void setWispNavigationMode(WispNavigationMode mode);
    void setCursorPosition(QPointF position);
    void setCursorPositionWithoutAnimation(QPointF position);
    void setCursorOpacity(double opacity, const Animation& animation = Animation::immediate());
    void setTriangleRotationDegrees(double degrees);
    void setTriangleRotationDegreesWithoutAnimation(double degrees);
    void setWispFlightScale(double scale);
    void setNavigationBubbleText(const QString& text);
    void setNavigationBubbleOpacity(double opacity);
    void setNavigationBubbleScale(double scale);

    // --- Frames and painting (BlueCursorPainting.cpp) ---
    double now() const;
    double spinAngleDegrees(double time) const;
    double drawnRotationAt(double time) const;
    QPointF bubblePositionAround(QPointF cursor, QSizeF size) const;
    bool needsFrames(double time) const;
    void requestFrame();
    void noteDrawnBounds(const QRect& bounds);
    void onFrame();
    QRect visualBounds(double time) const;
    QRectF cursorVisualBounds(double time) const;
    QRectF bubbleVisualBounds(double time) const;
    QPointF presentedBubbleCentre(double time) const;
    QRegion shapeRegion(double time) const;
    // A silhouette fills the shapes in one colour, without glow or content (the window's shape).
    void paintBubble(QPainter& painter, double time, bool silhouette = false) const;
    void paintCursor(QPainter& painter, double time, bool silhouette = false) const;

    BlueCursorEnvironment m_environment;
    Clock& m_clock;
    QRectF m_screenFrame;
    CompanionManager& m_companionManager;

    // The state of the movement and bubble rules.
    QPointF m_cursorPosition;
    bool m_isCursorOnThisScreen = false;
    ClockTimer m_timer;
    double m_cursorOpacity = 0;
    WispNavigationMode m_wispNavigationMode = WispNavigationMode::followingCursor;
    double m_triangleRotationDegrees = -35;
    QString m_navigationBubbleText;
    double m_navigationBubbleOpacity = 0;
    QSizeF m_navigationBubbleSize;
    QPointF m_cursorPositionWhenNavigationStarted;
    ClockTimer m_navigationAnimationTimer;
    double m_wispFlightScale = 1;
    double m_navigationBubbleScale = 1;
    bool m_isReturningToCursor = false;

    // The tracking of the mouse: the last place seen, how many looks in a row found it there, and
    // whether the tracking rests until the pointer moves.
    QPointF m_lastMouseSample;
    int m_stillMouseSamples = 0;
    bool m_isMouseTrackingResting = false;
    std::optional<quint64> m_pointerMotionMonitor;

    // The running flight.
    struct Flight {
        QPointF start;
        QPointF control;
        QPointF destination;
        int frameCount = 0;
        int frame = 0;
        std::function<void()> completion;
    };
    Flight m_flight;

    // Delayed steps belong to the bubble or the leave that scheduled them; a newer one retires them.
    quint64 m_bubbleGeneration = 0;
    quint64 m_movementGeneration = 0;

    ObservedEngineState m_observed;
    bool m_engineChangePending = false;
    bool m_hasAppeared = false;

    // What is on screen: targets of the drawn state, animated.
    AnimatedPoint m_presentedCursorPosition;
    AnimatedValue m_presentedCursorOpacity;
    AnimatedValue m_presentedRotation;
    AnimatedValue m_presentedSpinRest;
    AnimatedValue m_presentedBubbleOpacity;
    AnimatedValue m_presentedBubbleScale;
    AnimatedPoint m_presentedBubbleAnchor;
    std::unique_ptr<NavigationBubbleLayout> m_bubbleLayout;
    // Painting is const; the glows it keeps are not part of the view's state.
    mutable GlowCache m_glowCache;
    double m_windowAlpha = 1;
    bool m_opaqueShapeMode = false;

    ClockTimer m_frameTimer;
    double m_frameTime = 0;
    QRect m_lastVisualBounds;
    QRegion m_paintedRegion;
    // The drawn bounds from the time they were asked for, each kept until a later one has stood for
    // a while.
    struct DrawnBounds {
        double time = 0;
        QRect bounds;
    };
    QList<DrawnBounds> m_drawnBounds;
};
