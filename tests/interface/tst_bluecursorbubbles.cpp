// The speech bubble beside the companion cursor: placement, typing, dwell, the walkthrough's
// persistent and completion texts, and the confirmation chips.
#include "CursorTestSupport.h"

#include <QApplication>
#include <QSet>
#include <QTest>

#include <cmath>

namespace {

// The length is all that matters to the dwell rows, so one letter is repeated.
QString repeated(int count) {
    return QString(count, u'a');
}

// Flies the view to a target on its display and lets it arrive.
void arriveWith(CursorFixture& fixture, BlueCursorView& view, std::optional<QString> text,
                QPointF target = QPointF(900, 500)) {
    // A text of std::nullopt and an empty string are different requests: the first lets the view
    // pick a phrase, the second shows no bubble.
    fixture.pointAt(target, view.screenFrame(), std::move(text));
    fixture.flyToEnd(view);
    // A failing QCOMPARE returns from this helper only. The test is marked as failed, but the
    // calling test function runs on.
    QCOMPARE(view.wispNavigationMode(), WispNavigationMode::pointingAtTarget);
}

// Time from now until the view leaves its target (its cursor turns transparent), in 10 ms steps.
double secondsUntilLeaving(CursorFixture& fixture, const BlueCursorView& view, double limit = 20) {
    // The result counts whole steps, so it is rounded up to the next 10 ms, which is why callers
    // allow 0.011 s. It is 0 when the cursor is already transparent, and the limit ends the loop
    // if the view never leaves.
    double elapsed = 0;
    while (view.cursorOpacity() > 0 && elapsed < limit) {
        fixture.clock.advanceSeconds(0.01);
        elapsed += 0.01;
    }
    return elapsed;
}

} // namespace

// Each test builds its own CursorFixture, brings a view to a target or sets a guidance text
// through access(), and then moves the fake clock to just before and just after an expected
// change. Where the view has to react to changed state, settle() comes between the change and the
// check. Opacity and scale are read as the values the view has set, which jump at once while the
// drawing still fades.
class BlueCursorBubblesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bubblePlacement_data();
    void bubblePlacement();
    void typesOneCharacterAtATimeWithRandomDelays();
    void dwellGrowsWithTheText_data();
    void dwellGrowsWithTheText();
    void arrivalWithoutTextPicksEveryPointerPhrase();
    void walkthroughGoalKeepsTheBubbleUntilCleared_data();
    void walkthroughGoalKeepsTheBubbleUntilCleared();
    void persistentBubbleStopsFollowingAndFadesWhenCleared();
    void guidanceBubblesShowOnlyWhereTheCursorIs_data();
    void guidanceBubblesShowOnlyWhereTheCursorIs();
    void completionBubbleStopsAFlightAndLeaves();
    void chipsFollowTheConfirmation_data();
    void chipsFollowTheConfirmation();
    void newBubbleRetiresTheTypingOfTheLastOne();
};

void BlueCursorBubblesTest::bubblePlacement_data() {
    QTest::addColumn<QPointF>("cursor");
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<QPointF>("expectedCentre");
    // The bubble starts 10 to the right of the cursor and its centre lies 18 below: 500 + 10 + 60
    // = 570 and 400 + 18 = 418.
    QTest::newRow("right of and below the cursor")
        << QPointF(500, 400) << QSizeF(120, 30) << QPointF(570, 418);
    // On the right the edge would reach 1800 + 10 + 120 = 1930, past 1912, so the bubble is
    // mirrored: 1800 - 10 - 60 = 1730.
    QTest::newRow("near the right edge: flipped left")
        << QPointF(1800, 400) << QSizeF(120, 30) << QPointF(1730, 418);
    // Here the right edge is 1782 + 10 + 120 = 1912, exactly 8 short of 1920. The limit itself
    // still fits, so only a larger value flips.
    QTest::newRow("right edge exactly 8 inside stays right")
        << QPointF(1782, 400) << QSizeF(120, 30) << QPointF(1852, 418);
    // The vertical centre is clamped, never flipped: at most 1080 - 8 - 15 = 1057 and, in the next
    // row, at least 8 + 15 = 23.
    QTest::newRow("near the bottom: 8 inside") << QPointF(500, 1070) << QSizeF(120, 30) << QPointF(570, 1057);
    QTest::newRow("near the top: 8 inside") << QPointF(500, -10) << QSizeF(120, 30) << QPointF(570, 23);
    // Flipped, the centre would be 1800 - 10 - 895 = 895, with the left edge at 0. Moving that
    // edge to 8 gives 903.
    QTest::newRow("flipped, left edge kept 8 inside")
        << QPointF(1800, 400) << QSizeF(1790, 30) << QPointF(903, 418);
    // Both margins cannot hold at this width, and the right one wins: the centre is 912 and the
    // left edge hangs out at -88.
    QTest::newRow("wider than the display: right edge 8 inside")
        << QPointF(500, 400) << QSizeF(2000, 30) << QPointF(1912 - 1000, 418);
}

void BlueCursorBubblesTest::bubblePlacement() {
    QFETCH(QPointF, cursor);
    QFETCH(QSizeF, size);
    QFETCH(QPointF, expectedCentre);
    CursorFixture fixture;
    BlueCursorView& view = fixture.makeView();
    // Works backwards from the wanted cursor position: the view adds followingOffset to the mouse,
    // and global y runs upwards while local y runs downwards. Cursor (500, 400) needs the mouse at
    // local (465, 375), which is global (465, 705).
    fixture.screens.mouse = (ScreenCoordinates::globalFromScreenLocal(
        cursor - BlueCursorView::followingOffset, CursorFixture::mainFrame));
    // The view takes up the new mouse position only when the clock moves on. The next check makes
    // sure that it did, so that a wrong bubble position cannot stem from a wrong cursor.
    fixture.clock.advanceSeconds(0.02);
    QCOMPARE(view.cursorPosition(), cursor);
    QCOMPARE(view.bubblePosition(size), expectedCentre);
}

void BlueCursorBubblesTest::typesOneCharacterAtATimeWithRandomDelays() {
    CursorFixture fixture;
    // Set before the arrival, because the first delay is drawn as soon as the bubble appears.
    fixture.random.setFraction(1.0);
    BlueCursorView& view = fixture.makeView();
    const QString text = QStringLiteral("Save 한글 👍🏽!");
    arriveWith(fixture, view, text);

    // The first character arrives with the bubble, which pops from half size.
    QCOMPARE(view.navigationBubbleText(), QStringLiteral("S"));
    QCOMPARE(view.navigationBubbleOpacity(), 1.0);
    QCOMPARE(view.navigationBubbleScale(), 1.0);
    QVERIFY(view.isBubbleDrawn());
    QVERIFY(!view.navigationBubbleSize().isEmpty());

    // Every further character waits a delay drawn from [0.015, 0.03]; the fake draws the top.
    QStringList seen{view.navigationBubbleText()};
    // The text has ten characters as a reader counts them. One is there on arrival, so nine steps
    // complete it. Each step checks that nothing comes 0.1 ms early and that the next character is
    // there at 0.03 s.
    for (int step = 0; step < 9; ++step) {
        fixture.clock.advanceSeconds(0.0299);
        QCOMPARE(view.navigationBubbleText(), seen.last());
        fixture.clock.advanceSeconds(0.0001);
        seen.append(view.navigationBubbleText());
    }
    QCOMPARE(seen.last(), text);
    // Skin-toned emoji and the Hangul syllables each come as one character.
    QCOMPARE(seen.at(8), QStringLiteral("Save 한글 👍🏽"));
    // Ten different texts prove that each step added something.
    QCOMPARE(QSet<QString>(seen.begin(), seen.end()).size(), 10);
    for (const auto& range : fixture.random.uniformRanges())
        QCOMPARE(range, std::make_pair(0.015, 0.03));
}

// The dwell is 3.0 s plus 0.04 s per character: 50 characters give 5.0 s, and the ten of the
// Korean text, its two spaces included, give 3.4 s. As the first character needs no wait, the 50
// delays are the 49 between characters and the one after the last.
void BlueCursorBubblesTest::dwellGrowsWithTheText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("typing");
    QTest::addColumn<double>("dwell");
    // The fake draws 0.015 s for every delay, the one after the last character included.
    QTest::newRow("50 characters: 3.0 + 2.0 s") << repeated(50) << 50 * 0.015 << 5.0;
    QTest::newRow("empty text: nothing drawn, leaves 3.5 s after arriving") << QString() << 0.0 << 3.0;
    QTest::newRow("Korean, counted in syllables")
        << QStringLiteral("여기를 눌러 보세요") << 10 * 0.015 << 3.4;
}

void BlueCursorBubblesTest::dwellGrowsWithTheText() {
    QFETCH(QString, text);
    QFETCH(double, typing);
    QFETCH(double, dwell);
    CursorFixture fixture;
    BlueCursorView& view = fixture.makeView();
    arriveWith(fixture, view, text);
    QCOMPARE(view.isBubbleDrawn(), !text.isEmpty());

    // Stops 5 ms before the dwell ends and, below, 5 ms after it, which pins the start of the fade
    // to a window of 10 ms.
    fixture.clock.advanceSeconds(typing + dwell - 0.005);
    QCOMPARE(view.navigationBubbleText(), text);
    QCOMPARE(view.navigationBubbleOpacity(), 1.0);
    fixture.clock.advanceSeconds(0.01);
    QCOMPARE(view.navigationBubbleOpacity(), 0.0);
    // The fade takes 0.5 s; the cursor leaves as it ends.
    QCOMPARE(view.cursorOpacity(), 1.0);
    QVERIFY(std::abs(secondsUntilLeaving(fixture, view) - 0.5) < 0.011);
    // The mode outlasts the cursor's opacity: the view turns transparent first and goes back to
    // following later.
    QCOMPARE(view.wispNavigationMode(), WispNavigationMode::pointingAtTarget);
}

void BlueCursorBubblesTest::arrivalWithoutTextPicksEveryPointerPhrase() {
    CursorFixture fixture;
    BlueCursorView& view = fixture.makeView();
    QStringList shown;
    for (int arrival = 0; arrival < 6; ++arrival) {
        // Each arrival gets a target 200 further right, from x = 300 to x = 1300, so that every
        // round is a new flight.
        arriveWith(fixture, view, std::nullopt, QPointF(300 + 200 * arrival, 500));
        // One second types the longest phrase in full, yet is shorter than the shortest dwell of
        // 3.0 s, so the bubble is still up when it is read.
        fixture.clock.advanceSeconds(1);
        shown.append(view.navigationBubbleText());
    }
    // The order is compared as well as the content, so a phrase that repeats or is left out fails.
    QCOMPARE(shown, (QStringList{QStringLiteral("right here!"), QStringLiteral("this one!"),
                                 QStringLiteral("over here!"), QStringLiteral("click this!"),
                                 QStringLiteral("here it is!"), QStringLiteral("found it!")}));
}

void BlueCursorBubblesTest::walkthroughGoalKeepsTheBubbleUntilCleared_data() {
    QTest::addColumn<bool>("completionWhenCleared");
    QTest::newRow("goal cleared: fade, leave 0.5 s later") << false;
    QTest::newRow("goal cleared with a completion text: its own timing") << true;
}

void BlueCursorBubblesTest::walkthroughGoalKeepsTheBubbleUntilCleared() {
    QFETCH(bool, completionWhenCleared);
    CursorFixture fixture;
    BlueCursorView& view = fixture.makeView();
    // The goal must be there before the arrival. Without it this bubble would fade after 12 ×
    // 0.015 + 3.48 s, far sooner than the 30 s waited here.
    fixture.access().setActiveGuidedTaskGoal(QStringLiteral("Export the photo"));
    arriveWith(fixture, view, QStringLiteral("Click Export"));
    fixture.clock.advanceSeconds(30);
    QCOMPARE(view.navigationBubbleText(), QStringLiteral("Click Export"));
    QCOMPARE(view.navigationBubbleOpacity(), 1.0);
    QCOMPARE(view.cursorOpacity(), 1.0);

    // The completion text is set before the goal is cleared, and both happen before settle(). When
    // the view handles the missing goal, the text is already there and the plain 0.5 s departure
    // must give way to it.
    if (completionWhenCleared)
        fixture.access().setCompletionBubbleText(QStringLiteral("Looks done"));
    fixture.access().setActiveGuidedTaskGoal(std::nullopt);
    fixture.settle();
    if (!completionWhenCleared) {
        QCOMPARE(view.navigationBubbleOpacity(), 0.0);
        QVERIFY(std::abs(secondsUntilLeaving(fixture, view) - 0.5) < 0.011);
        return;
    }
    // The completion bubble is typed and shown 2.2 s, then fades and the cursor leaves 0.4 s later.
    QCOMPARE(view.navigationBubbleOpacity(), 1.0);
    // "Looks done" has ten characters, so typing takes 0.15 s before the 2.2 s begin.
    fixture.clock.advanceSeconds(10 * 0.015 + 2.2 - 0.005);
    QCOMPARE(view.navigationBubbleText(), QStringLiteral("Looks done"));
    QCOMPARE(view.navigationBubbleOpacity(), 1.0);
    fixture.clock.advanceSeconds(0.01);
    QCOMPARE(view.navigationBubbleOpacity(), 0.0);
    QVERIFY(std::abs(secondsUntilLeaving(fixture, view) - 0.4) < 0.011);
}

void BlueCursorBubblesTest::persistentBubbleStopsFollowingAndFadesWhenCleared() {
    CursorFixture fixture;
    BlueCursorView& view = fixture.makeView();
    fixture.clock.advanceSeconds(0.1);
    // The place to hold. No target is set in this test, so the mode below changes without any
    // flight.
    const QPointF standing = view.cursorPosition();
    fixture.access().setActiveGuidedTaskGoal(QStringLiteral("Open settings"));
    fixture.access().setPersistentGuidanceBubbleText(QStringLiteral("Waiting…"));
    fixture.settle();
    QCOMPARE(view.wispNavigationMode(), WispNavigationMode::pointingAtTarget);
    fixture.clock.advanceSeconds(1);
    QCOMPARE(view.navigationBubbleText(), QStringLiteral("Waiting…"));

    // The mouse moves on; the cursor stays where it stood.
    fixture.screens.mouse = QPointF(1500, 200);
    fixture.clock.advanceSeconds(1);
    QCOMPARE(view.cursorPosition(), standing);

    // Cleared text: the bubble fades, the cursor stays until the goal goes.
    fixture.access().setPersistentGuidanceBubbleText(std::nullopt);
    fixture.settle();
    QCOMPARE(view.navigationBubbleOpacity(), 0.0);
    // Ten seconds exceed any dwell this text could have, so only the goal can be what holds the
    // cursor here.
    fixture.clock.advanceSeconds(10);
    QCOMPARE(view.wispNavigationMode(), WispNavigationMode::pointingAtTarget);
    QCOMPARE(view.cursorOpacity(), 1.0);
    fixture.access().setActiveGuidedTaskGoal(std::nullopt);
    fixture.settle();
    QVERIFY(std::abs(secondsUntilLeaving(fixture, view) - 0.5) < 0.011);
}

void BlueCursorBubblesTest::guidanceBubblesShowOnlyWhereTheCursorIs_data() {
    QTest::addColumn<bool>("completion");
    QTest::newRow("persistent") << false;
    QTest::newRow("completion") << true;
}

void BlueCursorBubblesTest::guidanceBubblesShowOnlyWhereTheCursorIs() {
    QFETCH(bool, completion);
    // The second display adjoins the main one on its right. Both views listen to the same manager,
    // so each must decide for itself whether the text is its own to show.
    const QRectF second(1920, 0, 1920, 1080);
    CursorFixture fixture({CursorFixture::mainFrame, second});
    BlueCursorView& mouseView = fixture.makeView();
    BlueCursorView& otherView = fixture.makeView(second);
    const QString text = QStringLiteral("Page is loading");
    if (completion)
        fixture.access().setCompletionBubbleText(text);
    else
        fixture.access().setPersistentGuidanceBubbleText(text);
    fixture.settle();
    // Half a second types the 15 characters and ends well before a completion bubble's 2.2 s are
    // over.
    fixture.clock.advanceSeconds(0.5);
    QCOMPARE(mouseView.navigationBubbleText(), text);
    QCOMPARE(mouseView.wispNavigationMode(), WispNavigationMode::pointingAtTarget);
    QCOMPARE(otherView.navigationBubbleText(), QString());
    QCOMPARE(otherView.wispNavigationMode(), WispNavigationMode::followingCursor);
}

void BlueCursorBubblesTest::completionBubbleStopsAFlightAndLeaves() {
    CursorFixture fixture;
    BlueCursorView& view = fixture.makeView();
    fixture.pointAt(QPointF(1700, 200), CursorFixture::mainFrame);
    // Even the shortest flight lasts 21 frames, so after ten the cursor is certainly in the air.
    fixture.advanceFrames(10);
    const QPointF midFlight = view.cursorPosition();

    fixture.access().setCompletionBubbleText(QStringLiteral("Done waiting"));
    fixture.settle();
    // A stopped flight must not leave its traces: the swelling goes back to 1.0 and the heading to
    // the resting -35 degrees, as after a normal landing.
    QVERIFY(!view.isFlightRunning());
    QCOMPARE(view.wispNavigationMode(), WispNavigationMode::pointingAtTarget);
    QCOMPARE(view.wispFlightScale(), 1.0);
    QCOMPARE(view.triangleRotationDegrees(), -35.0);
    fixture.clock.advanceSeconds(1);
    // The cursor stays where the flight was cut short, neither flying on to the target nor going
    // back to the mouse.
    QCOMPARE(view.cursorPosition(), midFlight);
    QCOMPARE(view.navigationBubbleText(), QStringLiteral("Done waiting"));
}

// Only the labels depend on the language. The test expects the same shortcut keys for both rows.
void BlueCursorBubblesTest::chipsFollowTheConfirmation_data() {
    QTest::addColumn<bool>("korean");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("English") << false << QStringList{QStringLiteral("Done"), QStringLiteral("Not yet")};
    QTest::newRow("Korean") << true << QStringList{QStringLiteral("됐어요"), QStringLiteral("안 됐어요")};
}

void BlueCursorBubblesTest::chipsFollowTheConfirmation() {
    QFETCH(bool, korean);
    QFETCH(QStringList, labels);
    CursorFixture fixture;
    fixture.access().setIsGuidanceInKorean(korean);
    BlueCursorView& view = fixture.makeView();
    // The goal keeps the bubble from timing out, so the sizes before and after the chips belong to
    // the same bubble.
    fixture.access().setActiveGuidedTaskGoal(QStringLiteral("Rename the file"));
    arriveWith(fixture, view, QStringLiteral("All set?"));
    fixture.clock.advanceSeconds(1);
    const QSizeF plain = view.navigationBubbleSize();
    QVERIFY(view.bubbleChips().isEmpty());

    fixture.access().setIsAwaitingCompletionConfirmation(true);
    // Read directly after the flag changes, with no settle() and no clock step in between.
    const QList<NavigationBubbleLayout::Chip> chips = view.bubbleChips();
    QCOMPARE(chips.size(), 2);
    QCOMPARE(chips.at(0).label, labels.at(0));
    QCOMPARE(chips.at(1).label, labels.at(1));
    QCOMPARE(chips.at(0).keyLabels, (QStringList{QStringLiteral("Super"), QStringLiteral(".")}));
    QCOMPARE(chips.at(1).keyLabels, (QStringList{QStringLiteral("Super"), QStringLiteral("\\")}));
    // The chips follow the text, 8 points apart, and the bubble grows to the right by them, its edge 12
    // points past the last one in whole points.
    const QSizeF withChips = view.navigationBubbleSize();
    QCOMPARE(withChips.width(), std::ceil(chips.at(1).frame.right() + 12));
    // The 16 is two gaps of 8, one before each chip. Widths are rounded up to whole points, so the
    // sum may be off by less than 1.
    QVERIFY(std::abs(withChips.width() -
                     (plain.width() + 16 + chips.at(0).frame.width() + chips.at(1).frame.width())) < 1);
    QVERIFY(chips.at(0).frame.left() > 12 && chips.at(1).frame.left() > chips.at(0).frame.right());
    QVERIFY(withChips.height() >= plain.height());

    fixture.access().setIsAwaitingCompletionConfirmation(false);
    QVERIFY(view.bubbleChips().isEmpty());
    // Without the chips the bubble must return to exactly its former size, with its text not typed
    // anew.
    QCOMPARE(view.navigationBubbleSize(), plain);
    QCOMPARE(view.navigationBubbleText(), QStringLiteral("All set?"));
}

void BlueCursorBubblesTest::newBubbleRetiresTheTypingOfTheLastOne() {
    CursorFixture fixture;
    BlueCursorView& view = fixture.makeView();
    arriveWith(fixture, view, QStringLiteral("Click the blue Save button"));
    // After 0.05 s only four of the 26 characters are out, so delays of the old text are still
    // pending when the new one replaces it.
    fixture.clock.advanceSeconds(0.05);
    fixture.access().setActiveGuidedTaskGoal(QStringLiteral("Save"));
    fixture.access().setPersistentGuidanceBubbleText(QStringLiteral("Loading…"));
    fixture.settle();
    // Long enough for the old typing and the old dwell, about 4.4 s together, to have run out.
    // Neither may add to the new text or fade its bubble.
    fixture.clock.advanceSeconds(10);
    QCOMPARE(view.navigationBubbleText(), QStringLiteral("Loading…"));
    QCOMPARE(view.navigationBubbleOpacity(), 1.0);
}

int main(int argc, char* argv[]) {
    // The application object must exist before the views the test creates, and it is destroyed
    // after the test object. The result of qExec becomes the exit code, which is 0 only when no
    // test failed.
    QApplication application(argc, argv);
    BlueCursorBubblesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bluecursorbubbles.moc"
