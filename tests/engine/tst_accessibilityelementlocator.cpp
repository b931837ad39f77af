// Snapping a guessed point to a clickable element: candidate applications, the ring of points, the
// climb to a clickable ancestor with its size limits and container stop, distances and early stop.
#include "FakeAccessibilityReader.h"
#include "engine/AccessibilityElementLocator.h"

#include <QTest>

#include <cmath>

using NodePtr = FakeAccessibilityReader::NodePtr;
using Locator = AccessibilityElementLocator;
using Match = AccessibilityElementLocator::FrameMatch;
// Lets an optional process identifier serve as a test table column. The macro specialises a Qt
// template, so it has to stay outside the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(QList<WindowInfo>)

namespace {

constexpr qint64 appPid = 100;
// Stands for the process doing the search, whose own windows and frontmost state must not make it
// a candidate.
constexpr qint64 ownPid = 7;

// A reader with one application and one window of 1000×800 at the origin. Members are initialised
// in the order they are declared, and each uses the one before it, so reordering them would break
// the setup.
struct Scene {
    FakeAccessibilityReader reader;
    NodePtr application = reader.addApplication(appPid);
    NodePtr window = reader.addWindow(application, QRectF(0, 0, 1000, 800));

    // The default radius of 28 covers the guess and the rings at 9, 18 and 27; a radius of 0 tests
    // the guess alone.
    std::optional<Match> find(QPointF guess, qreal radius = 28, QList<qint64> pids = {appPid}) {
        return Locator::findClickableElementFrame(reader, pids, guess, radius);
    }
};

// Hands back the node, added as the last child of its parent.
NodePtr button(const NodePtr& parent, const QString& title, QRectF frame) {
    NodePtr node = parent->add(QStringLiteral("AXButton"), frame);
    node->set(AX::title, title);
    return node;
}

} // namespace

// Tests of the geometry and of the candidate list call the locator's static functions directly.
// Those that search build a fresh Scene, so recorded hit-test points and timeouts start out empty.
class AccessibilityElementLocatorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ringOfCandidatePoints();
    void distanceFromPointToFrame_data();
    void distanceFromPointToFrame();
    void guessInsideAButtonStopsAtTheFirstPoint();
    void guessBesideAButtonFindsItOnTheFirstRing();
    void climbToTheClickableAncestor_data();
    void climbToTheClickableAncestor();
    void aHitTestThatStopsAtAContainerLooksAmongItsChildren_data();
    void aHitTestThatStopsAtAContainerLooksAmongItsChildren();
    void nearestFrameWinsAndTiesKeepTheEarlierPoint();
    void firstApplicationThatAnswersWins();
    void candidateApplications_data();
    void candidateApplications();
    void matchIsInGlobalCoordinates();
};

// The guess comes first, then eight points on each ring, with rings 9 apart. Radius 28 fits three
// rings, so 1 + 3 × 8 = 25 points, and point k of the first ring has index 1 + k. The order
// matters because the search keeps the earlier of two equally near matches.
void AccessibilityElementLocatorTest::ringOfCandidatePoints() {
    const QPointF guess(100, 200);
    const QList<QPointF> points = Locator::candidatePoints(guess, 28);
    QCOMPARE(points.size(), 25);
    QCOMPARE(points[0], guess);
    // Points on a circle come out of floating-point arithmetic, so they are compared with a small
    // tolerance instead of exactly.
    const auto near = [](QPointF a, QPointF b) {
        return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9;
    };
    QVERIFY(near(points[1], QPointF(109, 200))); // ring 9, k = 0: right
    QVERIFY(near(points[3], QPointF(100, 209))); // k = 2: below (top-left space)
    QVERIFY(near(points[5], QPointF(91, 200)));  // k = 4: left
    QVERIFY(near(points[7], QPointF(100, 191))); // k = 6: above
    // Point k = 1 lies at 45 degrees, about 6.36 right and 6.36 down, so the ring runs clockwise
    // on a screen whose y grows downwards.
    QVERIFY(near(points[2], QPointF(100 + 9 / std::sqrt(2.0), 200 + 9 / std::sqrt(2.0))));
    QVERIFY(near(points[9], QPointF(118, 200)));  // ring 18 starts
    QVERIFY(near(points[17], QPointF(127, 200))); // ring 27 starts

    // A ring counts as soon as the radius reaches it: 8.9 leaves only the guess, exactly 9 adds
    // eight points, and 27 already gives the same 25 as 28.
    QCOMPARE(Locator::candidatePoints(guess, 8.9), QList<QPointF>{guess});
    QCOMPARE(Locator::candidatePoints(guess, 9).size(), 9);
    QCOMPARE(Locator::candidatePoints(guess, 27).size(), 25);
}

void AccessibilityElementLocatorTest::distanceFromPointToFrame_data() {
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<double>("expected");

    // Frame 100,100 to 200,150.
    QTest::newRow("inside") << QPointF(150, 120) << 0.0;
    // The far corner of the frame still belongs to it, so the distance is 0 there.
    QTest::newRow("on the edge") << QPointF(200, 150) << 0.0;
    QTest::newRow("left") << QPointF(95, 120) << 5.0;
    QTest::newRow("below") << QPointF(150, 160) << 10.0;
    // The point is 3 past the right edge and 4 past the bottom edge, and the straight line to the
    // corner is √(9 + 16) = 5.
    QTest::newRow("corner") << QPointF(203, 154) << 5.0;
}

void AccessibilityElementLocatorTest::distanceFromPointToFrame() {
    QFETCH(QPointF, point);
    QFETCH(double, expected);
    QCOMPARE(Locator::distance(point, QRectF(100, 100, 100, 50)), expected);
}

void AccessibilityElementLocatorTest::guessInsideAButtonStopsAtTheFirstPoint() {
    Scene scene;
    button(scene.window, QStringLiteral("Save"), QRectF(100, 100, 80, 30));
    const auto match = scene.find(QPointF(120, 110));
    QVERIFY(match);
    QCOMPARE(match->element,
             (Locator::ClickableElementFrame{QRectF(100, 100, 80, 30), QStringLiteral("AXButton"),
                                             QStringLiteral("Save")}));
    QCOMPARE(match->distance, 0.0);
    // A distance of 0 cannot be improved, so the other 24 points must not be tested; each hit test
    // is a request to the application.
    QCOMPARE(scene.reader.hitTestPoints.size(), 1);
    // The locator has to set this timeout on the application it queries.
    QCOMPARE(scene.reader.messagingTimeouts.value(appPid), 0.25);
}

void AccessibilityElementLocatorTest::guessBesideAButtonFindsItOnTheFirstRing() {
    Scene scene;
    button(scene.window, QStringLiteral("Save"), QRectF(100, 100, 80, 30));
    // 5 points left of the button: the guess hits the window background, the first ring point
    // (4 points inside the button) finds it.
    const auto match = scene.find(QPointF(95, 115));
    QVERIFY(match);
    QCOMPARE(match->element.title, std::optional<QString>(QStringLiteral("Save")));
    // The distance runs from the original guess to the frame, 100 − 95 = 5, not from the ring
    // point that hit the button.
    QCOMPARE(match->distance, 5.0);
    // A match at a distance above 0 does not end the search, since a later point may find a nearer
    // frame; all 25 points are tried.
    QCOMPARE(scene.reader.hitTestPoints.size(), 25);

    // A radius below 9 looks at the guess alone.
    scene.reader.hitTestPoints.clear();
    QCOMPARE(scene.find(QPointF(95, 115), 8), std::nullopt);
    QCOMPARE(scene.reader.hitTestPoints.size(), 1);
}

// levelsBetween is the number of groups put between parent and child, and -1 puts a scroll area
// there instead. An empty expected role means that nothing may match.
void AccessibilityElementLocatorTest::climbToTheClickableAncestor_data() {
    QTest::addColumn<QString>("parentRole");
    QTest::addColumn<QRectF>("parentFrame");
    QTest::addColumn<QString>("childRole");
    QTest::addColumn<QRectF>("childFrame");
    QTest::addColumn<int>("levelsBetween");
    QTest::addColumn<QString>("expectedRole");

    const QRectF link(100, 100, 120, 30);
    const QRectF text(105, 105, 100, 20);
    QTest::newRow("static text inside a link") << "AXLink" << link << "AXStaticText" << text << 0 << "AXLink";
    QTest::newRow("clickable child wins") << "AXLink" << link << "AXButton" << text << 0 << "AXButton";
    // The size limits are inclusive: the cell of 700 by 220 still matches, while a button 701 wide
    // is passed over although its role is clickable. The next row does the same for a height of
    // 221.
    QTest::newRow("child too wide climbs")
        << "AXCell" << QRectF(100, 100, 700, 220) << "AXButton" << QRectF(100, 100, 701, 20) << 0 << "AXCell";
    QTest::newRow("child too tall climbs")
        << "AXCell" << QRectF(100, 100, 200, 220) << "AXButton" << QRectF(100, 100, 50, 221) << 0 << "AXCell";
    QTest::newRow("child one point wide climbs")
        << "AXCell" << link << "AXButton" << QRectF(110, 100, 1, 20) << 0 << "AXCell";
    // The limits hold for ancestors too, so a row 701 wide gives no match at all instead of
    // serving as a last resort.
    QTest::newRow("parent too wide is never matched")
        << "AXRow" << QRectF(0, 100, 701, 30) << "AXStaticText" << text << 0 << "";
    QTest::newRow("scroll area before anything clickable")
        << "AXLink" << link << "AXStaticText" << text << -1 << "";
    // With five groups between, the link is the sixth step up from the text and is still reached.
    // A sixth group makes it the seventh, which is beyond the climb.
    QTest::newRow("five levels between: sixth ancestor")
        << "AXLink" << link << "AXStaticText" << text << 5 << "AXLink";
    QTest::newRow("six levels between: too far") << "AXLink" << link << "AXStaticText" << text << 6 << "";
}

void AccessibilityElementLocatorTest::climbToTheClickableAncestor() {
    QFETCH(QString, parentRole);
    QFETCH(QRectF, parentFrame);
    QFETCH(QString, childRole);
    QFETCH(QRectF, childFrame);
    QFETCH(int, levelsBetween);
    QFETCH(QString, expectedRole);

    Scene scene;
    NodePtr parent = scene.window->add(parentRole, parentFrame);
    NodePtr inner = parent;
    // The scroll area lies inside the parent, so the climb meets it before the link and must stop
    // there.
    if (levelsBetween < 0)
        inner = inner->add(QStringLiteral("AXScrollArea"), parentFrame);
    for (int i = 0; i < levelsBetween; ++i)
        inner = inner->add(QStringLiteral("AXGroup"), parentFrame);
    inner->add(childRole, childFrame);

    // Radius 0 keeps ring points from finding something else. The quarter-point shift stays inside
    // even the child one point wide: 110 to 111 has its centre at 110.5, so the guess is at
    // 110.75.
    const auto match = scene.find(childFrame.center() + QPointF(0.25, 0.25), 0);
    QCOMPARE(match ? match->element.role : QString(), expectedRole);
}

void AccessibilityElementLocatorTest::aHitTestThatStopsAtAContainerLooksAmongItsChildren_data() {
    QTest::addColumn<QString>("stoppingRole");
    QTest::addColumn<bool>("buttonInAGroup");
    QTest::addColumn<QPointF>("guess");
    QTest::addColumn<QString>("expectedTitle");

    // The centre of the Menu button, which spans 405 to 425 across and 105 to 125 down.
    const QPointF onTheButton(415, 115);
    QTest::newRow("toolbar (LibreOffice's sidebar)") << "AXToolbar" << false << onTheButton << "Menu";
    // Looking at the container's direct children is not enough here; the button is one level
    // further down.
    QTest::newRow("button inside a group inside the toolbar") << "AXToolbar" << true << onTheButton << "Menu";
    QTest::newRow("window") << "AXWindow" << false << onTheButton << "Menu";
    // x = 300 lies inside the toolbar but between the two buttons, which end at 265 and begin at
    // 405, so neither may be picked.
    QTest::newRow("no child under the point") << "AXToolbar" << false << QPointF(300, 115) << "";
    // Only a container is looked into; a group where the hit test stops is taken as it is.
    QTest::newRow("group") << "AXGroup" << false << onTheButton << "";
}

void AccessibilityElementLocatorTest::aHitTestThatStopsAtAContainerLooksAmongItsChildren() {
    QFETCH(QString, stoppingRole);
    QFETCH(bool, buttonInAGroup);
    QFETCH(QPointF, guess);
    QFETCH(QString, expectedTitle);

    Scene scene;
    // The scene already has a window, so that row marks the existing one; the others add a
    // container of their own inside it.
    NodePtr stop = stoppingRole == QLatin1String("AXWindow")
                       ? scene.window
                       : scene.window->add(stoppingRole, QRectF(200, 100, 300, 30));
    // Makes the fake's hit test answer with this node even when a child lies under the point.
    stop->hitTestStopsHere = true;
    // Comes before Menu among the children, so a search that took the first child instead of the
    // one under the point would return the wrong title.
    button(stop, QStringLiteral("Open"), QRectF(205, 105, 60, 20));
    NodePtr holder = buttonInAGroup ? stop->add(QStringLiteral("AXGroup"), QRectF(400, 100, 100, 30)) : stop;
    button(holder, QStringLiteral("Menu"), QRectF(405, 105, 20, 20));

    const auto match = scene.find(guess, 0);
    QCOMPARE(match ? match->element.title.value_or(QString()) : QString(), expectedTitle);
    if (match)
        QCOMPARE(match->distance, 0.0);
}

void AccessibilityElementLocatorTest::nearestFrameWinsAndTiesKeepTheEarlierPoint() {
    Scene scene;
    // Guess at (300, 300) on the window background. A button 7 points to its right is found by
    // the first ring at k = 0; one 6 points below it only at k = 2: it is nearer and wins.
    button(scene.window, QStringLiteral("Right"), QRectF(307, 290, 40, 20));
    button(scene.window, QStringLiteral("Below"), QRectF(290, 306, 20, 20));
    auto match = scene.find(QPointF(300, 300));
    QVERIFY(match);
    QCOMPARE(match->element.title, std::optional<QString>(QStringLiteral("Below")));
    // Right is met first, at a distance of 7, and then gives way to Below at 6, so a hit outside
    // the guess must not settle the search.
    QCOMPARE(match->distance, 6.0);

    // Equally far: the one found first (right, k = 0) stays.
    Scene tie;
    // Its left edge is now at 306 instead of 307, which puts both buttons exactly 6 from the
    // guess. Only a strictly smaller distance may replace the match already held.
    button(tie.window, QStringLiteral("Right"), QRectF(306, 290, 40, 20));
    button(tie.window, QStringLiteral("Below"), QRectF(290, 306, 20, 20));
    match = tie.find(QPointF(300, 300));
    QVERIFY(match);
    QCOMPARE(match->element.title, std::optional<QString>(QStringLiteral("Right")));

    // Title falls back to the description, then to nothing.
    Scene untitled;
    untitled.window->add(QStringLiteral("AXButton"), QRectF(10, 10, 20, 20))
        ->set(AX::description, QStringLiteral("Close"));
    // The role alone does not make this element clickable; offering the press action does.
    untitled.window->add(QStringLiteral("AXUnknown"), QRectF(100, 10, 20, 20))
        ->setActions(QStringList{AX::pressAction});
    const auto described = untitled.find(QPointF(15, 15));
    QVERIFY(described);
    QCOMPARE(described->element.title, std::optional<QString>(QStringLiteral("Close")));
    const auto pressable = untitled.find(QPointF(105, 15));
    QVERIFY(pressable);
    QCOMPARE(pressable->element.role, QStringLiteral("AXUnknown"));
    QCOMPARE(pressable->element.title, std::nullopt);
}

void AccessibilityElementLocatorTest::firstApplicationThatAnswersWins() {
    Scene scene;
    NodePtr other = scene.reader.addApplication(200);
    NodePtr otherWindow = scene.reader.addWindow(other, QRectF(0, 0, 1000, 800));
    // Both applications have a button with the same frame, so only the order of the process list
    // can decide between them.
    button(otherWindow, QStringLiteral("Other"), QRectF(100, 100, 80, 30));
    button(scene.window, QStringLiteral("Mine"), QRectF(100, 100, 80, 30));

    const auto first = scene.find(QPointF(120, 110), 28, {200, appPid});
    QVERIFY(first);
    QCOMPARE(first->element.title, std::optional<QString>(QStringLiteral("Other")));
    // No application was added for 999, so the search has to move on to the next process instead
    // of giving up.
    const auto second = scene.find(QPointF(120, 110), 28, {999, appPid});
    QVERIFY(second);
    QCOMPARE(second->element.title, std::optional<QString>(QStringLiteral("Mine")));
    QCOMPARE(scene.find(QPointF(120, 110), 28, {999}), std::nullopt);
}

namespace {
// Only the owner, the bounds and the opacity vary between rows; the layer stays at 0. An empty
// owner or bounds stands for a window that does not report it.
WindowInfo window(std::optional<qint64> owner, std::optional<QRectF> bounds, double alpha = 1.0) {
    WindowInfo info;
    info.ownerProcessIdentifier = owner;
    info.layer = 0;
    info.bounds = bounds;
    info.alpha = alpha;
    return info;
}
} // namespace

// Windows are listed from front to back, and the tested point is (650, 650): inside everywhere,
// which reaches 1000 by 800, and outside elsewhere, which ends at 100 by 100.
void AccessibilityElementLocatorTest::candidateApplications_data() {
    QTest::addColumn<QList<WindowInfo>>("windows");
    QTest::addColumn<std::optional<qint64>>("frontmost");
    QTest::addColumn<QList<qint64>>("expected");

    const QRectF everywhere(0, 0, 1000, 800);
    const QRectF elsewhere(0, 0, 100, 100);
    using Windows = QList<WindowInfo>;
    // The topmost window under the point supplies the first candidate and the frontmost
    // application the second; window 11 lies beneath 10 and is left out.
    QTest::newRow("window owner then frontmost") << Windows{window(10, everywhere), window(11, everywhere)}
                                                 << std::optional<qint64>(20) << QList<qint64>{10, 20};
    // Our own process is skipped twice, once as a window owner and once as the frontmost
    // application.
    QTest::newRow("our own windows are looked through")
        << Windows{window(ownPid, everywhere), window(11, everywhere)} << std::optional<qint64>(ownPid)
        << QList<qint64>{11};
    // An opacity of exactly 0.05 is still skipped, while 0.06 already counts.
    QTest::newRow("nearly invisible windows are looked through")
        << Windows{window(10, everywhere, 0.05), window(11, everywhere, 0.06)} << std::optional<qint64>()
        << QList<qint64>{11};
    // Each of the three windows fails for a different reason, which leaves only the frontmost
    // application.
    QTest::newRow("windows elsewhere, without bounds or without owner")
        << Windows{window(10, elsewhere), window(12, {}), window({}, everywhere)} << std::optional<qint64>(20)
        << QList<qint64>{20};
    // The same process must not be listed twice, or it would be searched twice.
    QTest::newRow("frontmost already listed")
        << Windows{window(10, everywhere)} << std::optional<qint64>(10) << QList<qint64>{10};
    QTest::newRow("only the topmost window counts") << Windows{window(10, everywhere), window(11, everywhere)}
                                                    << std::optional<qint64>() << QList<qint64>{10};
}

void AccessibilityElementLocatorTest::candidateApplications() {
    QFETCH(QList<WindowInfo>, windows);
    QFETCH(std::optional<qint64>, frontmost);
    QFETCH(QList<qint64>, expected);
    QCOMPARE(Locator::candidateApplicationProcesses(windows, frontmost, ownPid, QPointF(650, 650)), expected);
}

void AccessibilityElementLocatorTest::matchIsInGlobalCoordinates() {
    const Match match{{QRectF(100, 100, 80, 30), QStringLiteral("AXButton"), QStringLiteral("Save")}, 5};
    const AccessibilityClickableElementMatch global = Locator::appKitMatch(match, 1080);
    // AppKit measures y upwards from the bottom of the primary display. The frame's centre is (100
    // + 40, 100 + 15) = (140, 115), so with a height of 1080 the y becomes 965; x and the distance
    // stay as they are.
    QCOMPARE(global.centerInAppKitCoordinates, QPointF(140, 1080 - 115));
    QCOMPARE(global.accessibilityRole, QStringLiteral("AXButton"));
    QCOMPARE(global.accessibilityTitle, std::optional<QString>(QStringLiteral("Save")));
    QCOMPARE(global.distanceFromGuessInPoints, 5.0);

    // Without displays the height is 0, not an error.
    QCOMPARE(Locator::primaryDisplayHeight({}), 0.0);
    // The display whose origin is (0, 0) is the primary one, even when listed second, so the
    // result is 900 and not 1200.
    QCOMPARE(Locator::primaryDisplayHeight(
                 {{QRectF(-1920, 0, 1920, 1200), 2, {}, 1}, {QRectF(0, 0, 1440, 900), 1, {}, 1}}),
             900.0);
    // If no display sits at the origin, the height of a listed one is used instead of 0.
    QCOMPARE(Locator::primaryDisplayHeight({{QRectF(10, 0, 1920, 1200), 2, {}, 1}}), 1200.0);
}

QTEST_GUILESS_MAIN(AccessibilityElementLocatorTest)
#include "tst_accessibilityelementlocator.moc"
