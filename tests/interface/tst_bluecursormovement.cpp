// The companion cursor's movement rules, driven by a fake clock: following, launch origin, flights,
// the multi-display rule, returning and leaving.
#include "CursorTestSupport.h"
#include "FakeGlobalEventMonitor.h"
#include "interface/OverlayLogFormat.h"

#include <QApplication>
#include <QTest>

#include <cmath>

namespace {
// Large enough for the longest flight tested: 1800 points from (100, 1500) end at (1180, 60),
// still more than 20 from every edge, so the destination is not clamped and the distance stays
// exact.
constexpr QRectF wideFrame{0, 0, 3000, 2000};

// Local points count down from the top left corner of a display, global ones count up. On the main
// display local (500, 380) is global (500, 700).
QPointF global(QPointF local, const QRectF& frame) {
    return ScreenCoordinates::globalFromScreenLocal(local, frame);
}

// Puts a following cursor at the given local position by moving the mouse there (minus the offset).
void placeFollowingCursor(CursorFixture& fixture, const QRectF& frame, QPointF cursor) {
    // The view adds the offset (35, 25) in local coordinates, so it has to be taken off before the
    // conversion, not after.
    fixture.screens.mouse = global(cursor - BlueCursorView::followingOffset, frame);
    // A little longer than a frame at 60 per second, so the view has looked at the mouse once.
    // cursorPosition() is then exact, while the drawn position may still trail behind.
    fixture.clock.advanceSeconds(0.02);
}
} // namespace

// Each test creates a fixture and one or two views, moves the fake mouse or sets a target, and
// steps the fake clock. A view goes from following to navigating, then to pointing, and back to
// following either by a return flight or by fading out; a launch origin adds a state of waiting.
// The tests check both the position the view has set and, where it differs, the presented one that
// is drawn with a spring or a fade.
class BlueCursorMovementTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void followsTheMouseBesideThePointer_data();
    void followsTheMouseBesideThePointer();
    void shouldShowCursor_data();
    void shouldShowCursor();
    void flightFrameCount_data();
    void flightFrameCount();
    void flightFollowsArcHeadingAndSwell_data();
    void flightFollowsArcHeadingAndSwell();
    void destinationStaysTwentyPointsInside_data();
    void destinationStaysTwentyPointsInside();
    void newTargetDuringFlightRestartsFromWhereTheCursorIs();
    void multiDisplayRule_data();
    void multiDisplayRule();
    void viewCreatedWithTargetPresentWaitsHidden();
    void returnFlightAbandonedOnlyBeyondHundredPoints_data();
    void returnFlightAbandonedOnlyBeyondHundredPoints();
    void leavingWithoutAlwaysVisibleFadesThenFollows();
    void newTargetRightAfterLeavingIsKept();
    void launchOriginJumpsAndLeavesOnlyWhenNothingIsLeft_data();
    void launchOriginJumpsAndLeavesOnlyWhenNothingIsLeft();
    void spinsWhileProcessing();
    void trackingRestsBesideAStillMouse();
    void trackingStopsAwayFromTheMouse();
    void logNumbersReadLikeTheSystemWritesThem_data();
    void logNumbersReadLikeTheSystemWritesThem();
};

void BlueCursorMovementTest::followsTheMouseBesideThePointer_data() {
    QTest::addColumn<QRectF>("frame");
    QTest::addColumn<QPointF>("mouse");
    QTest::addColumn<QPointF>("expectedCursor");
    QTest::addColumn<bool>("onThisScreen");
    // The local mouse is (500, 1080 - 700) = (500, 380), and the offset (35, 25) makes it (535,
    // 405).
    QTest::newRow("primary") << CursorFixture::mainFrame << QPointF(500, 700) << QPointF(535, 405) << true;
    // The origin of the display is taken off first: -100 + 1920 + 35 = 1855 and 1080 - 50 + 25 =
    // 1055.
    QTest::newRow("negative origin, left of primary")
        << QRectF(-1920, 0, 1920, 1080) << QPointF(-100, 50) << QPointF(1855, 1055) << true;
    // This display spans y from -1080 to 0, so global -10 is 10 below its top edge.
    QTest::newRow("below primary") << QRectF(0, -1080, 1920, 1080) << QPointF(10, -10) << QPointF(45, 35)
                                   << true;
    // The cursor of another display's view follows too, outside its own display.
    QTest::newRow("mouse on the other display")
        << QRectF(1920, 0, 1920, 1080) << QPointF(500, 700) << QPointF(-1385, 405) << false;
    // A display holds its left edge but not its right one. Otherwise a mouse at x = 1920 would
    // belong to two displays and two views would show a cursor.
    QTest::newRow("right edge belongs to the next display")
        << CursorFixture::mainFrame << QPointF(1920, 700) << QPointF(1955, 405) << false;
}

void BlueCursorMovementTest::followsTheMouseBesideThePointer() {
    QFETCH(QRectF, frame);
    QFETCH(QPointF, mouse);
    QFETCH(QPointF, expectedCursor);
    QFETCH(bool, onThisScreen);
    CursorFixture fixture({frame});
    BlueCursorView& view = fixture.makeView(frame);
    QVERIFY(view.isTrackingMouse());
    QCOMPARE(view.cursorOpacity(), 1.0);

    fixture.screens.mouse = mouse;
    // One look at the mouse sets the position, but the drawn cursor has only just started to move.
    // That is why the two differ below until the spring has come to rest.
    fixture.clock.advanceSeconds(0.016);
    QCOMPARE(view.cursorPosition(), expectedCursor);
    QCOMPARE(view.isCursorOnThisScreen(), onThisScreen);
    QCOMPARE(view.wispNavigationMode(), WispNavigationMode::followingCursor);
    // On screen the cursor trails with a spring and then settles there.
    QVERIFY(view.presentedCursorPosition() != expectedCursor);
    fixture.clock.advanceSeconds(1.5);
    QCOMPARE(view.presentedCursorPosition(), expectedCursor);
}

void BlueCursorMovementTest::shouldShowCursor_data() {
    QTest::addColumn<bool>("mouseOnThisScreen");
    QTest::addColumn<bool>("targetPresent");
    QTest::addColumn<bool>("launchOriginPresent");
    QTest::addColumn<bool>("expected");
    QTest::newRow("mouse here, nothing else") << true << false << false << true;
    QTest::newRow("mouse elsewhere") << false << false << false << false;
    // A target or launch origin hides every cursor that is merely following, even the one beside
    // the mouse, so that only the display concerned shows one.
    QTest::newRow("target on another display") << true << true << false << false;
    QTest::newRow("launch origin on another display") << true << false << true << false;
}

void BlueCursorMovementTest::shouldShowCursor() {
    QFETCH(bool, mouseOnThisScreen);
    QFETCH(bool, targetPresent);
    QFETCH(bool, launchOriginPresent);
    QFETCH(bool, expected);
    const QRectF other(1920, 0, 1920, 1080);
    CursorFixture fixture({CursorFixture::mainFrame, other});
    fixture.screens.mouse = mouseOnThisScreen ? QPointF(300, 300) : QPointF(2500, 300);
    BlueCursorView& view = fixture.makeView();
    if (targetPresent)
        fixture.pointAt(QPointF(2500, 500), other);
    if (launchOriginPresent) {
        fixture.access().setWispLaunchOrigin(QPointF(2200, 900));
        fixture.settle();
    }
    // The mode is the same in all four rows, so it is shouldShowCursor() that has to weigh the
    // mouse, the target and the launch origin.
    QCOMPARE(view.wispNavigationMode(), WispNavigationMode::followingCursor);
    QCOMPARE(view.shouldShowCursor(), expected);
}

// The expected counts fit 1400 points per second, held between 0.35 s and 0.8 s, at 60 frames per
// second. So 700 points take 0.5 s or 30 frames, 100 points are raised to 21 frames and 1800 are
// cut to 48. For 500 points 21.43 becomes 21.
void BlueCursorMovementTest::flightFrameCount_data() {
    QTest::addColumn<double>("distance");
    QTest::addColumn<int>("expectedFrames");
    QTest::newRow("short") << 100.0 << 21;
    QTest::newRow("0.35 s exactly") << 490.0 << 21;
    QTest::newRow("just longer") << 500.0 << 21;
    QTest::newRow("0.5 s") << 700.0 << 30;
    QTest::newRow("0.8 s exactly") << 1120.0 << 48;
    QTest::newRow("longest") << 1800.0 << 48;
}

void BlueCursorMovementTest::flightFrameCount() {
    QFETCH(double, distance);
    QFETCH(int, expectedFrames);
    CursorFixture fixture({wideFrame});
    BlueCursorView& view = fixture.makeView(wideFrame);
    const QPointF start(100, 1500);
    placeFollowingCursor(fixture, wideFrame, start);
    QCOMPARE(view.cursorPosition(), start);

    // Destination (start.x + 0.6d, start.y - 0.8d); the target lies 8 left and 12 above it.
    const QPointF destination(start.x() + 0.6 * distance, start.y() - 0.8 * distance);
    // The view aims 8 right of and 12 below the target, so the test takes that off to land on the
    // wanted destination.
    fixture.pointAt(global(destination - QPointF(8, 12), wideFrame), wideFrame);
    QCOMPARE(view.wispNavigationMode(), WispNavigationMode::navigatingToTarget);
    QVERIFY(view.isFlightRunning());

    // n frames move the cursor, one more tick ends the flight.
    fixture.advanceFrames(expectedFrames);
    QCOMPARE(view.wispNavigationMode(), WispNavigationMode::navigatingToTarget);
    fixture.advanceFrames(1);
    QCOMPARE(view.wispNavigationMode(), WispNavigationMode::pointingAtTarget);
    QCOMPARE(view.cursorPosition(), destination);
    QCOMPARE(view.wispFlightScale(), 1.0);
    QCOMPARE(view.triangleRotationDegrees(), -35.0);
}

void BlueCursorMovementTest::flightFollowsArcHeadingAndSwell_data() {
    // Start (100, 500), destination (800, 500): 700 points, 30 frames, control point (450, 420).
    QTest::addColumn<int>("frame");
    QTest::addColumn<QPointF>("expectedPosition");
    QTest::addColumn<double>("expectedHeading");
    QTest::addColumn<double>("expectedScale");
    // Frame 6 is t = 0.2, eased to 3t² - 2t³ = 0.104. The curve then gives x = 100 + 700 × 0.104 =
    // 172.8 and y = 500 - 160 × 0.104 × 0.896 = 485.09056. The scale uses the uneased t: 1 + 0.3
    // sin(0.2π) = 1.17634. The heading is the direction of the curve plus 90 degrees, here -10.26
    // + 90.
    QTest::newRow("frame 6 of 30") << 6 << QPointF(172.8, 485.09056) << 79.73928 << 1.17634;
    // The top of the arc runs level, so the heading is exactly 90 degrees. The curve reaches only
    // half way up to its control point, 40 of the 80 points.
    QTest::newRow("half way") << 15 << QPointF(450, 460) << 90.0 << 1.3;
    // At the end the curve points down by atan(160 / 700) = 12.875 degrees. The resting -35
    // degrees come only with the tick that ends the flight.
    QTest::newRow("last frame") << 30 << QPointF(800, 500) << 102.87500 << 1.0;
}

void BlueCursorMovementTest::flightFollowsArcHeadingAndSwell() {
    QFETCH(int, frame);
    QFETCH(QPointF, expectedPosition);
    QFETCH(double, expectedHeading);
    QFETCH(double, expectedScale);
    CursorFixture fixture;
    BlueCursorView& view = fixture.makeView();
    placeFollowingCursor(fixture, CursorFixture::mainFrame, QPointF(100, 500));
    // With (8, 12) added, this target gives the destination (800, 500) that the table is worked
    // out for.
    fixture.pointAt(global(QPointF(792, 488), CursorFixture::mainFrame), CursorFixture::mainFrame);

    fixture.advanceFrames(frame);
    QVERIFY(std::abs(view.cursorPosition().x() - expectedPosition.x()) < 1e-3);
    QVERIFY(std::abs(view.cursorPosition().y() - expectedPosition.y()) < 1e-3);
    QVERIFY2(std::abs(view.triangleRotationDegrees() - expectedHeading) < 1e-3,
             qPrintable(QString::number(view.triangleRotationDegrees())));
    QVERIFY(std::abs(view.wispFlightScale() - expectedScale) < 1e-4);
    // During a flight the position and heading are drawn as set, without animation.
    QCOMPARE(view.presentedCursorPosition(), view.cursorPosition());
    QCOMPARE(view.drawnRotationDegrees(), view.triangleRotationDegrees());
    QVERIFY(!view.isBubbleDrawn());
}

// The offset (8, 12) is added first and the sum is then held within 20 to 1900 across and 20 to
// 1060 down. For (0, 0) that is (8, 12), raised to (20, 20); for (1905, 500) it is (1913, 512),
// and only x is cut.
void BlueCursorMovementTest::destinationStaysTwentyPointsInside_data() {
    QTest::addColumn<QPointF>("targetLocal");
    QTest::addColumn<QPointF>("expectedDestination");
    QTest::newRow("inside") << QPointF(700, 300) << QPointF(708, 312);
    QTest::newRow("top left corner") << QPointF(0, 0) << QPointF(20, 20);
    QTest::newRow("bottom right corner") << QPointF(1920, 1080) << QPointF(1900, 1060);
    QTest::newRow("near the right edge") << QPointF(1905, 500) << QPointF(1900, 512);
    QTest::newRow("near the bottom") << QPointF(600, 1055) << QPointF(608, 1060);
}

void BlueCursorMovementTest::destinationStaysTwentyPointsInside() {
    QFETCH(QPointF, targetLocal);
    QFETCH(QPointF, expectedDestination);
    // A display below and left of the primary one: negative global coordinates.
    const QRectF frame(-1920, -1080, 1920, 1080);
    CursorFixture fixture({CursorFixture::mainFrame, frame});
    // The mouse is put on the same display, so the view starts from a cursor on its own screen.
    fixture.screens.mouse = QPointF(-1000, -500);
    BlueCursorView& view = fixture.makeView(frame);
    fixture.pointAt(global(targetLocal, frame), frame);
    fixture.flyToEnd(view);
    QCOMPARE(view.wispNavigationMode(), WispNavigationMode::pointingAtTarget);
    QCOMPARE(view.cursorPosition(), expectedDestination);
}

void BlueCursorMovementTest::newTargetDuringFlightRestartsFromWhereTheCursorIs() {
    CursorFixture fixture;
    BlueCursorView& view = fixture.makeView();
    placeFollowingCursor(fixture, CursorFixture::mainFrame, QPointF(100, 500));
    // A flight of 1500 points and 48 frames, so after ten frames the cursor is still well on its
    // way.
    fixture.pointAt(global(QPointF(1592, 488), CursorFixture::mainFrame), CursorFixture::mainFrame);
    fixture.advanceFrames(10);
    const QPointF midFlight = view.cursorPosition();

    // A second target: the new flight starts where the cursor is, with its own duration and arc.
    fixture.pointAt(global(QPointF(midFlight.x() - 8, midFlight.y() + 88), CursorFixture::mainFrame),
                    CursorFixture::mainFrame, QStringLiteral("Open"));
    fixture.advanceFrames(1);
    // A 100-point flight: 21 frames; one frame in, it has barely moved.
    QVERIFY(QLineF(view.cursorPosition(), midFlight).length() < 5);
    // The target disappearing (its text too) does not stop the flight.
    fixture.setTarget(std::nullopt, std::nullopt, std::nullopt);
    fixture.settle();
    // The new flight needs 21 frames and the tick that ends it, 22 in all. One has already been
    // spent above.
    QCOMPARE(fixture.flyToEnd(view), 21);
    QCOMPARE(view.wispNavigationMode(), WispNavigationMode::pointingAtTarget);
    // The second target was placed so that, with (8, 12) added, it lies exactly 100 below the
    // turning point.
    QCOMPARE(view.cursorPosition(), midFlight + QPointF(0, 100));
    fixture.clock.advanceSeconds(1);
    QVERIFY2(BlueCursorView::navigationPointerPhrases().contains(view.navigationBubbleText()),
             qPrintable(view.navigationBubbleText()));
}

void BlueCursorMovementTest::multiDisplayRule_data() {
    QTest::addColumn<QRectF>("viewFrame");
    QTest::addColumn<std::optional<QRectF>>("targetDisplay");
    QTest::addColumn<bool>("flies");
    QTest::addColumn<QString>("expectedLog");
    const QRectF left(0, 0, 1920, 1080);
    const QRectF right(1920, 0, 1920, 1080);
    QTest::newRow("same display") << right << std::optional<QRectF>(right) << true
                                  << QStringLiteral("🧭 Overlay: flying to (2400.0, 540.5) on screen "
                                                    "(1920.0, 0.0, 1920.0, 1080.0)");
    // This display frame equals no view's frame, but its centre (2400, 400) lies inside the right
    // one. The match goes by the centre, so a frame that differs slightly still finds its view.
    QTest::newRow("display centre inside this view's frame")
        << right << std::optional<QRectF>(QRectF(2000, 100, 800, 600)) << true
        << QStringLiteral("🧭 Overlay: flying to (2400.0, 540.5) on screen (1920.0, 0.0, 1920.0, 1080.0)");
    // The view of the wrong display stays with the mouse and logs why, giving both frames.
    QTest::newRow("another display")
        << left << std::optional<QRectF>(right) << false
        << QStringLiteral(
               "🧭 Overlay: target is on another screen (this screen: (0.0, 0.0, 1920.0, 1080.0), "
               "target display: (1920.0, 0.0, 1920.0, 1080.0))");
    // Without a display frame no view can claim the target: there is no flight and no log line
    // either.
    QTest::newRow("no display frame") << right << std::optional<QRectF>() << false << QString();
}

void BlueCursorMovementTest::multiDisplayRule() {
    QFETCH(QRectF, viewFrame);
    QFETCH(std::optional<QRectF>, targetDisplay);
    QFETCH(bool, flies);
    QFETCH(QString, expectedLog);
    CursorFixture fixture({QRectF(0, 0, 1920, 1080), QRectF(1920, 0, 1920, 1080)});
    BlueCursorView& view = fixture.makeView(viewFrame);
    // The capture begins after the view is created and before the target is set, so it covers the
    // decision under test.
    LogCapture log;
    fixture.setTarget(QPointF(2400, 540.5), targetDisplay, QString());
    fixture.settle();
    QCOMPARE(view.wispNavigationMode(),
             flies ? WispNavigationMode::navigatingToTarget : WispNavigationMode::followingCursor);
    const QStringList overlayLines = log.lines().filter(QStringLiteral("🧭 Overlay"));
    // The whole list is compared, so a second overlay line fails the test just as a missing one
    // does.
    QCOMPARE(overlayLines, expectedLog.isEmpty() ? QStringList() : QStringList{expectedLog});
}

void BlueCursorMovementTest::viewCreatedWithTargetPresentWaitsHidden() {
    CursorFixture fixture;
    // The target is set before the view exists. A view flies when a target changes, not because
    // one is there, so this view must not set off, even after a second.
    fixture.setTarget(QPointF(900, 500), CursorFixture::mainFrame, QStringLiteral("Save"));
    BlueCursorView& view = fixture.makeView();
    fixture.clock.advanceSeconds(1);
    QCOMPARE(view.wispNavigationMode(), WispNavigationMode::followingCursor);
    QVERIFY(view.isCursorOnThisScreen());
    // The mouse is on this screen, so the target alone is what hides the cursor. Clearing it
    // brings the cursor back without any move.
    QVERIFY(!view.shouldShowCursor());

    fixture.manager->clearDetectedElement();
    QVERIFY(view.shouldShowCursor());
}

// The limit itself is still allowed: at exactly 100 points the flight goes on, and only a greater
// distance ends it.
void BlueCursorMovementTest::returnFlightAbandonedOnlyBeyondHundredPoints_data() {
    QTest::addColumn<double>("mouseMove");
    QTest::addColumn<bool>("abandoned");
    QTest::newRow("100 points: the flight finishes") << 100.0 << false;
    QTest::newRow("101 points: the cursor springs to the mouse") << 101.0 << true;
}

void BlueCursorMovementTest::returnFlightAbandonedOnlyBeyondHundredPoints() {
    QFETCH(double, mouseMove);
    QFETCH(bool, abandoned);
    CursorFixture fixture;
    // This setting decides how the cursor leaves a target: with it the view flies back to the
    // mouse, without it the view fades out, as leavingWithoutAlwaysVisibleFadesThenFollows()
    // shows.
    fixture.manager->setCursorWispAlwaysVisible(true);
    BlueCursorView& view = fixture.makeView();
    const QPointF mouse(300, 800);
    fixture.screens.mouse = mouse;
    fixture.pointAt(QPointF(1500, 300), CursorFixture::mainFrame, QString());
    fixture.flyToEnd(view);
    // Empty text: dwell 3.0 s, fade, leave 0.5 s later; always visible, so it flies back.
    fixture.clock.advanceSeconds(3.5);
    QVERIFY(view.isReturningToCursor());
    // The position kept for the comparison is the mouse itself in local coordinates, without the
    // following offset. The 100 points are measured from it.
    QCOMPARE(view.cursorPositionWhenNavigationStarted(),
             ScreenCoordinates::screenLocal(mouse, view.screenFrame()));

    // The move is along one axis only, so its length is the distance compared.
    fixture.screens.mouse = mouse + QPointF(mouseMove, 0);
    fixture.clock.advanceSeconds(0.02);
    if (abandoned) {
        QCOMPARE(view.wispNavigationMode(), WispNavigationMode::followingCursor);
        QVERIFY(!view.isFlightRunning());
        // An abandoned flight must clear the target as a finished one does. A target left behind
        // would keep the following cursor hidden.
        QVERIFY(!fixture.manager->detectedElementScreenLocation());
        // The mode changes in one tick, and the next one brings the cursor to where the mouse is
        // now.
        fixture.clock.advanceSeconds(0.02);
        QCOMPARE(view.cursorPosition(),
                 ScreenCoordinates::screenLocal(mouse + QPointF(mouseMove, 0), view.screenFrame()) +
                     BlueCursorView::followingOffset);
    } else {
        QCOMPARE(view.wispNavigationMode(), WispNavigationMode::navigatingToTarget);
        fixture.flyToEnd(view);
        QCOMPARE(view.wispNavigationMode(), WispNavigationMode::followingCursor);
        // The flight ends beside the old mouse position, not the one 100 points further on.
        // Following picks up the new one with the next look at the mouse.
        QCOMPARE(view.cursorPosition(),
                 ScreenCoordinates::screenLocal(mouse, view.screenFrame()) + BlueCursorView::followingOffset);
        QVERIFY(!fixture.manager->detectedElementScreenLocation());
    }
}

void BlueCursorMovementTest::leavingWithoutAlwaysVisibleFadesThenFollows() {
    CursorFixture fixture;
    BlueCursorView& view = fixture.makeView();
    fixture.pointAt(QPointF(1200, 400), CursorFixture::mainFrame, QString());
    fixture.flyToEnd(view);
    // An empty text has the basic dwell of 3.0 s, and the cursor leaves 0.5 s after it.
    fixture.clock.advanceSeconds(3.5);
    // Left: transparent at once (drawn fading over 0.3 s), still at the target.
    QCOMPARE(view.cursorOpacity(), 0.0);
    QVERIFY(view.presentedCursorOpacity() > 0.9);
    QCOMPARE(view.wispNavigationMode(), WispNavigationMode::pointingAtTarget);
    fixture.clock.advanceSeconds(0.3);
    QCOMPARE(view.presentedCursorOpacity(), 0.0);
    // The view returns to following only after the fade has been drawn to its end. Any earlier and
    // the fading cursor would be seen jumping from the target to the mouse.
    fixture.clock.advanceSeconds(0.06);
    QCOMPARE(view.wispNavigationMode(), WispNavigationMode::followingCursor);
    QVERIFY(!fixture.manager->detectedElementScreenLocation());
    // Following alone does not make the cursor visible again here.
    QCOMPARE(view.cursorOpacity(), 0.0);

    // The next request brings it back.
    fixture.access().setCompanionState(CompanionState::processing);
    fixture.settle();
    QCOMPARE(view.cursorOpacity(), 1.0);
}

void BlueCursorMovementTest::newTargetRightAfterLeavingIsKept() {
    CursorFixture fixture;
    BlueCursorView& view = fixture.makeView();
    fixture.pointAt(QPointF(1200, 400), CursorFixture::mainFrame, QString());
    fixture.flyToEnd(view);
    fixture.clock.advanceSeconds(3.5);
    QCOMPARE(view.cursorOpacity(), 0.0);

    // A new target 0.1 s after leaving: the delayed return to following must not cancel it.
    fixture.clock.advanceSeconds(0.1);
    fixture.pointAt(QPointF(600, 600), CursorFixture::mainFrame, QStringLiteral("Next"));
    // Now 0.4 s after leaving, beyond the 0.36 s by which the test above finds the return done.
    // The new flight covers about 632 points in 27 frames, so after 0.3 s it must still be under
    // way.
    fixture.clock.advanceSeconds(0.3);
    QCOMPARE(view.wispNavigationMode(), WispNavigationMode::navigatingToTarget);
    // The target is checked too: a late return to following would clear it even if the flight went
    // on.
    QCOMPARE(fixture.manager->detectedElementScreenLocation(), std::optional<QPointF>(QPointF(600, 600)));
    fixture.flyToEnd(view);
    QCOMPARE(view.wispNavigationMode(), WispNavigationMode::pointingAtTarget);
    // The new flight also has to undo the transparency set on leaving.
    QCOMPARE(view.cursorOpacity(), 1.0);
}

void BlueCursorMovementTest::launchOriginJumpsAndLeavesOnlyWhenNothingIsLeft_data() {
    QTest::addColumn<bool>("goal");
    QTest::addColumn<bool>("completion");
    QTest::addColumn<bool>("leaves");
    QTest::newRow("nothing left: leaves") << false << false << true;
    QTest::newRow("walkthrough goal: keeps waiting") << true << false << false;
    QTest::newRow("completion text: no leave") << false << true << false;
}

void BlueCursorMovementTest::launchOriginJumpsAndLeavesOnlyWhenNothingIsLeft() {
    QFETCH(bool, goal);
    QFETCH(bool, completion);
    QFETCH(bool, leaves);
    const QRectF other(1920, 0, 1920, 1080);
    CursorFixture fixture({CursorFixture::mainFrame, other});
    BlueCursorView& view = fixture.makeView();
    BlueCursorView& otherView = fixture.makeView(other);
    fixture.clock.advanceSeconds(0.1);

    // The origin is global, so y = 90 is local 1080 - 90 = 990. The cursor stands exactly on it,
    // with neither the following offset nor the (8, 12) of a target.
    fixture.access().setWispLaunchOrigin(QPointF(1700, 90));
    fixture.settle();
    QCOMPARE(view.wispNavigationMode(), WispNavigationMode::waitingAtLaunchOrigin);
    QCOMPARE(view.cursorPosition(), QPointF(1700, 990));
    // A jump: drawn there at once, upright again, full size, visible.
    QCOMPARE(view.presentedCursorPosition(), QPointF(1700, 990));
    QCOMPARE(view.drawnRotationDegrees(), -35.0);
    QCOMPARE(view.cursorOpacity(), 1.0);
    // Only the view whose display holds the origin waits there. The other one goes on following,
    // unseen.
    QCOMPARE(otherView.wispNavigationMode(), WispNavigationMode::followingCursor);
    QVERIFY(!otherView.shouldShowCursor());

    if (goal)
        fixture.access().setActiveGuidedTaskGoal(QStringLiteral("Save the file"));
    if (completion)
        fixture.access().setCompletionBubbleText(QStringLiteral("Done!"));
    // A goal or completion text is set before the origin is cleared, so that the view finds it
    // when it decides whether to leave.
    fixture.access().setWispLaunchOrigin(std::nullopt);
    fixture.settle();
    // The departure comes 0.3 s after the origin is cleared: nothing has changed at 0.29 s, and at
    // 0.31 s the cursor is gone.
    fixture.clock.advanceSeconds(0.29);
    QCOMPARE(view.cursorOpacity(), 1.0);
    fixture.clock.advanceSeconds(0.02);
    QCOMPARE(view.cursorOpacity(), leaves ? 0.0 : 1.0);
    // With a goal the view must also keep its mode, ready for the next target, and not merely stay
    // visible.
    if (goal)
        QCOMPARE(view.wispNavigationMode(), WispNavigationMode::waitingAtLaunchOrigin);
}

void BlueCursorMovementTest::spinsWhileProcessing() {
    CursorFixture fixture;
    BlueCursorView& view = fixture.makeView();
    fixture.clock.advanceSeconds(1);
    QCOMPARE(view.drawnRotationDegrees(), -35.0);

    fixture.access().setCompanionState(CompanionState::processing);
    fixture.settle();
    for (int step = 0; step < 3; ++step) {
        fixture.clock.advanceSeconds(0.1);
        // The angle follows from the clock's reading and not from when the spinning began: 420
        // degrees a second, less whole turns, on top of the resting -35. A reading of 1.1 s gives
        // 462, less 360 is 102, so 67 degrees.
        const double expected = -35 + std::fmod(toSeconds(fixture.clock.now()) * 420, 360.0);
        QVERIFY(std::abs(view.drawnRotationDegrees() - expected) < 1e-6);
    }

    fixture.access().setCompanionState(CompanionState::idle);
    fixture.settle();
    // Once idle, the cursor turns back upright and has arrived after 0.25 s.
    fixture.clock.advanceSeconds(0.25);
    QCOMPARE(view.drawnRotationDegrees(), -35.0);
}

// The pointer is looked at every frame while it moves; once still, the tracking rests until a motion
// event wakes it, looking only now and then (for a pointer warped by a program, which sends none).
void BlueCursorMovementTest::trackingRestsBesideAStillMouse() {
    CursorFixture fixture;
    FakeGlobalEventMonitor motion;
    // Must be set before makeView(), so that the view has it from the start.
    fixture.pointerMotion = &motion;
    BlueCursorView& view = fixture.makeView();
    // A second without movement is enough for the tracking to rest. The one installed listener is
    // the sign of it.
    fixture.clock.advanceSeconds(1);
    QCOMPARE(motion.installedCount(GlobalEventKind::pointerMoved), 1);
    // The reads are counted as a difference, since those of the first second do not matter. Two
    // seconds at 0.25 s apart allow eight.
    int reads = fixture.screens.mouseLocationReads;
    fixture.clock.advanceSeconds(2);
    QVERIFY2(fixture.screens.mouseLocationReads - reads <= 8, "at rest: a look every 0.25 s at most");

    // A device moves the pointer: followed at once, then every frame again.
    fixture.screens.mouse = QPointF(700, 300);
    QCOMPARE(motion.send(FakeGlobalEventMonitor::pointerMoved()), 1);
    // The clock has not moved since the event, so the position must come from the event's own
    // handling.
    QCOMPARE(view.cursorPosition(), ScreenCoordinates::screenLocal(QPointF(700, 300), view.screenFrame()) +
                                        BlueCursorView::followingOffset);
    // Awake, the view reads the mouse on every frame and needs no events, so the listener is taken
    // out again.
    QCOMPARE(motion.installedCount(GlobalEventKind::pointerMoved), 0);
    reads = fixture.screens.mouseLocationReads;
    fixture.screens.mouse = QPointF(720, 310);
    fixture.clock.advanceSeconds(0.1);
    // A tenth of a second holds about six frames; five leave room for where the first one falls.
    QVERIFY(fixture.screens.mouseLocationReads - reads >= 5);
    QCOMPARE(view.cursorPosition(), ScreenCoordinates::screenLocal(QPointF(720, 310), view.screenFrame()) +
                                        BlueCursorView::followingOffset);

    // Still again, then warped by a program: no event, found within a quarter of a second.
    fixture.clock.advanceSeconds(1);
    QCOMPARE(motion.installedCount(GlobalEventKind::pointerMoved), 1);
    fixture.screens.mouse = QPointF(100, 900);
    // No event is sent this time. Just over the 0.25 s between two looks is enough to find the
    // pointer, and finding it wakes the tracking as an event would.
    fixture.clock.advanceSeconds(0.26);
    QCOMPARE(view.cursorPosition(), ScreenCoordinates::screenLocal(QPointF(100, 900), view.screenFrame()) +
                                        BlueCursorView::followingOffset);
    QCOMPARE(motion.installedCount(GlobalEventKind::pointerMoved), 0);
}

// At a target (or the launch origin) nothing reads the mouse; back to following, it is read again.
void BlueCursorMovementTest::trackingStopsAwayFromTheMouse() {
    CursorFixture fixture;
    FakeGlobalEventMonitor motion;
    fixture.pointerMotion = &motion;
    BlueCursorView& view = fixture.makeView();
    // The empty text keeps the bubble out of this test; the goal set below is what holds the
    // cursor at the target.
    fixture.pointAt(QPointF(1200, 400), CursorFixture::mainFrame, QString());
    fixture.flyToEnd(view);
    QCOMPARE(view.wispNavigationMode(), WispNavigationMode::pointingAtTarget);
    QVERIFY(!view.isTrackingMouse());
    // Away from the mouse the listener is gone as well, so a motion event could not wake the
    // tracking either.
    QCOMPARE(motion.installedCount(GlobalEventKind::pointerMoved), 0);
    const int reads = fixture.screens.mouseLocationReads;
    fixture.access().setActiveGuidedTaskGoal(QStringLiteral("Save the file"));
    fixture.settle();
    fixture.clock.advanceSeconds(10);
    // Not one read in ten seconds, stricter than the resting state, which still looks now and
    // then.
    QCOMPARE(fixture.screens.mouseLocationReads, reads);

    // The goal cleared: the bubble fades, the cursor leaves and follows the mouse where it is now.
    fixture.screens.mouse = QPointF(300, 200);
    fixture.access().setActiveGuidedTaskGoal(std::nullopt);
    fixture.settle();
    // Covers the 0.5 s fade of the bubble and the up to 0.36 s until the view follows again.
    fixture.clock.advanceSeconds(1);
    QCOMPARE(view.wispNavigationMode(), WispNavigationMode::followingCursor);
    QVERIFY(view.isTrackingMouse());
    QCOMPARE(view.cursorPosition(), ScreenCoordinates::screenLocal(QPointF(300, 200), view.screenFrame()) +
                                        BlueCursorView::followingOffset);
}

// A number is written with the fewest digits that identify it, and a whole one gets ".0". Plain
// notation reaches from 0.0001 up to below 1e16. Outside that range an exponent with a sign and at
// least two digits is used, as in 5e-05, without ".0".
void BlueCursorMovementTest::logNumbersReadLikeTheSystemWritesThem_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("integer") << 1512.0 << QStringLiteral("1512.0");
    QTest::newRow("zero") << 0.0 << QStringLiteral("0.0");
    QTest::newRow("negative") << -1920.0 << QStringLiteral("-1920.0");
    QTest::newRow("fraction") << 540.5 << QStringLiteral("540.5");
    QTest::newRow("shortest form") << 0.1 << QStringLiteral("0.1");
    QTest::newRow("small") << 0.0001 << QStringLiteral("0.0001");
    QTest::newRow("smaller: exponent") << 0.00005 << QStringLiteral("5e-05");
    QTest::newRow("large: exponent") << 1e16 << QStringLiteral("1e+16");
    QTest::newRow("just below 1e16") << 1234567890123456.0 << QStringLiteral("1234567890123456.0");
}

void BlueCursorMovementTest::logNumbersReadLikeTheSystemWritesThem() {
    QFETCH(double, value);
    QFETCH(QString, expected);
    // The texts are compared exactly, as the log lines in multiDisplayRule() are built from
    // numbers in this form.
    QCOMPARE(OverlayLogFormat::number(value), expected);
}

int main(int argc, char* argv[]) {
    // Created by hand and before the test object, because the views need a running application.
    QApplication application(argc, argv);
    BlueCursorMovementTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bluecursormovement.moc"
