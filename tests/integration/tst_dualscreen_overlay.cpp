// The real overlay on two side-by-side screens: one window per screen covering it exactly, above all,
// outside the window manager and click-through; and the cursor and its bubbles on screen at the key
// moments, saved as screenshots.
#include "OverlayDesktop.h"

#include <QApplication>
#include <QRegularExpression>

namespace {

// A window as the X server reports it, so that the checks don't rest on what Qt believes about its
// own windows.
struct WindowInfo {
    QRect geometry;
    bool overrideRedirect = false;
};

WindowInfo windowInfo(WId id) {
    const QString text =
        OverlayDesktop::run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)});
    // Reads the signed integer after a label, so "Width: 1920" gives 1920. A missing label gives
    // -99999, which matches no real screen and makes a geometry comparison fail instead of passing
    // by accident.
    auto number = [&](const QString& label) {
        const QRegularExpressionMatch match =
            QRegularExpression(QRegularExpression::escape(label) + QStringLiteral(":\\s*(-?\\d+)"))
                .match(text);
        return match.hasMatch() ? match.captured(1).toInt() : -99999;
    };
    return {QRect(number(QStringLiteral("Absolute upper-left X")),
                  number(QStringLiteral("Absolute upper-left Y")), number(QStringLiteral("Width")),
                  number(QStringLiteral("Height"))),
            text.contains(QStringLiteral("Override Redirect State: yes"))};
}

// Top-level windows of the root, bottom to top.
QList<WId> rootStacking() {
    QList<WId> ids;
    const QString text = OverlayDesktop::run(QStringLiteral("xwininfo"),
                                             {QStringLiteral("-root"), QStringLiteral("-children")});
    // Only lines that begin with blanks and a hexadecimal id are children. The lines naming the
    // root and its parent have words before their ids and don't match.
    static const QRegularExpression line(QStringLiteral("^\\s+(0x[0-9a-f]+)\\s"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(text); it.hasNext();)
        ids.append(it.next().captured(1).toULongLong(nullptr, 16));
    // xwininfo lists the top first.
    std::reverse(ids.begin(), ids.end());
    return ids;
}

} // namespace

// The two backdrops stand in for ordinary applications and are shared by the tests, while each
// test builds its own overlay fixture. Event counts and the current workspace therefore carry over
// from one test to the next.
class DualScreenOverlayTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void overlayWindowsCoverEachScreenExactly();
    void clicksScrollsAndKeysReachTheApplicationBelow();
    void cursorAndBubblesOnScreen();

private:
    // Index 0 is taken as the left screen and 1 as the right one; initTestCase has made sure that
    // both exist.
    QScreen* screen(int index) const { return QGuiApplication::screens().at(index); }

    std::unique_ptr<BackdropWindow> m_left;
    std::unique_ptr<BackdropWindow> m_right;
};

void DualScreenOverlayTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    if (QGuiApplication::screens().size() != 2)
        QSKIP("needs two screens: scripts/with-desktop --screens 2");
    m_left = std::make_unique<BackdropWindow>(screen(0)->geometry());
    m_right = std::make_unique<BackdropWindow>(screen(1)->geometry());
    m_left->show();
    m_right->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_left.get()));
    QVERIFY(QTest::qWaitForWindowExposed(m_right.get()));
    // The window manager may still move or resize the backdrop after it is exposed. The tests turn
    // its button rectangles into screen positions by adding the screen's corner, which is right
    // only once it covers the screen exactly.
    QTRY_COMPARE(m_right->geometry(), screen(1)->geometry());
}

void DualScreenOverlayTest::cleanupTestCase() {
    m_left.reset();
    m_right.reset();
}

void DualScreenOverlayTest::overlayWindowsCoverEachScreenExactly() {
    DesktopOverlayFixture fixture;
    fixture.manager->setCursorWispAlwaysVisible(true);
    const QList<OverlayWindow*> windows = fixture.overlay->overlayWindows();
    QCOMPARE(windows.size(), 2);
    // Overlay windows and screens are paired by index, so their order must agree as well as their
    // geometry.
    for (int index = 0; index < 2; ++index) {
        QVERIFY(QTest::qWaitForWindowExposed(windows.at(index)));
        const WindowInfo info = windowInfo(windows.at(index)->winId());
        QCOMPARE(info.geometry, screen(index)->geometry());
        QVERIFY(info.overrideRedirect);
        const QString properties = OverlayDesktop::run(
            QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(windows.at(index)->winId()),
                                      QStringLiteral("_NET_WM_STATE"), QStringLiteral("_NET_WM_DESKTOP")});
        for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                                  "_NET_WM_STATE_SKIP_PAGER"})
            QVERIFY2(properties.contains(QLatin1String(state)), qPrintable(properties));
        // The largest 32-bit value in _NET_WM_DESKTOP means that the window belongs to all
        // workspaces.
        QVERIFY2(properties.contains(QStringLiteral("4294967295")), qPrintable(properties));
    }
    // Not managed: never in the window manager's client list (taskbars and pagers read it).
    const QString clients = OverlayDesktop::run(
        QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")});
    for (OverlayWindow* window : windows)
        QVERIFY(!clients.contains(QStringLiteral("0x%1").arg(window->winId(), 0, 16)));

    // On another workspace the application goes away; the overlay stays.
    auto mapState = [](WId id) {
        // IsViewable requires the window and its ancestors to be mapped, so a window hidden along
        // with its workspace doesn't qualify.
        return OverlayDesktop::run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)})
            .contains(QStringLiteral("IsViewable"));
    };
    OverlayDesktop::run(QStringLiteral("xdotool"), {QStringLiteral("set_desktop"), QStringLiteral("1")});
    // Waiting for the backdrop to vanish proves that the switch has happened. Without it, the
    // overlay check below could pass while the old workspace is still showing.
    QTRY_VERIFY(!mapState(m_right->winId()));
    for (OverlayWindow* window : windows)
        QVERIFY(mapState(window->winId()));
    // Back to the first workspace, because the following tests need the right backdrop visible
    // again.
    OverlayDesktop::run(QStringLiteral("xdotool"), {QStringLiteral("set_desktop"), QStringLiteral("0")});
    QTRY_VERIFY(QTest::qWaitForWindowExposed(m_right.get()));
}

void DualScreenOverlayTest::clicksScrollsAndKeysReachTheApplicationBelow() {
    // The backdrop gets the focus before the overlay exists, so the comparison further down can
    // tell whether showing the overlay took it away.
    m_right->activateWindow();
    QTRY_COMPARE(QGuiApplication::focusWindow(), m_right->windowHandle());

    DesktopOverlayFixture fixture;
    fixture.manager->setCursorWispAlwaysVisible(true);
    const QList<OverlayWindow*> windows = fixture.overlay->overlayWindows();
    for (OverlayWindow* window : windows)
        QVERIFY(QTest::qWaitForWindowExposed(window));
    OverlayDesktop::letTheScreenCatchUp();
    // Showing the overlay took the focus from nobody.
    QCOMPARE(QGuiApplication::focusWindow(), m_right->windowHandle());

    const QPoint target = screen(1)->geometry().topLeft() + QPoint(900, 500);
    OverlayDesktop::moveMouse(target);
    // The backdrop outlives the single test and its counters keep running, so the checks look at
    // the increase and not at absolute numbers.
    const int presses = m_right->presses;
    const int wheels = m_right->wheels;
    const int keys = m_right->keys;
    OverlayDesktop::run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
    QTRY_COMPARE(m_right->presses, presses + 1);
    // X11 reports the wheel as buttons, and 5 is one step down. The check accepts more than one
    // wheel event for that step.
    OverlayDesktop::run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("5")});
    QTRY_VERIFY(m_right->wheels > wheels);
    OverlayDesktop::run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("a")});
    QTRY_COMPARE(m_right->keys, keys + 1);

    // After the click raised the application, the overlay is still above it.
    const QList<WId> stacking = rootStacking();
    // The list runs from bottom to top, so the entries after this index are above the overlay. The
    // overlay can be found by its own id because an override-redirect window isn't put into a
    // window manager's frame and stays a direct child of the root.
    const qsizetype overlayAt = stacking.indexOf(windows.at(1)->winId());
    QVERIFY(overlayAt >= 0);
    for (qsizetype index = overlayAt + 1; index < stacking.size(); ++index) {
        const WindowInfo info = windowInfo(stacking.at(index));
        // A window higher up is accepted if it doesn't touch the right screen, is at most one
        // pixel wide, or is itself override-redirect. One that closed since the listing has no
        // width to read, gets -99999 and passes too.
        QVERIFY2(!info.geometry.intersects(screen(1)->geometry()) || info.geometry.width() <= 1 ||
                     info.overrideRedirect,
                 qPrintable(QStringLiteral("window 0x%1 above the overlay").arg(stacking.at(index), 0, 16)));
    }
}

void DualScreenOverlayTest::cursorAndBubblesOnScreen() {
    DesktopOverlayFixture fixture;
    // The mouse on the right screen, near the "Export" button.
    const QRect exportButton = m_right->buttonRect(2).translated(screen(1)->geometry().topLeft());
    OverlayDesktop::moveMouse(screen(1)->geometry().topLeft() + QPoint(1300, 520));
    // Texts about the question follow its language; English until a Korean question comes.
    fixture.access().setIsGuidanceInKorean(false);
    fixture.manager->setCursorWispAlwaysVisible(true);
    for (OverlayWindow* window : fixture.overlay->overlayWindows())
        QVERIFY(QTest::qWaitForWindowExposed(window));
    // These references serve the whole test. Its steps build on each other, each starting from the
    // cursor position and state that the previous one left, so they can't be reordered freely.
    BlueCursorView& right = fixture.viewOn(1);
    BlueCursorView& left = fixture.viewOn(0);
    fixture.clock.advanceSeconds(1);
    QVERIFY(right.shouldShowCursor());
    QVERIFY(!left.shouldShowCursor());

    // The triangle's solid pixels lie where the state machine puts the cursor.
    auto checkTriangleAt = [&](const QString& name, const QRect& detail) {
        // The view's positions count from its own screen's corner, just like the pixels of the
        // grabbed image, so no screen offset is added here.
        const QPointF expected = right.presentedCursorPosition();
        const QRect area(expected.toPoint() - QPoint(30, 30), QSize(60, 60));
        std::optional<QPointF> centroid;
        // Number of solid yellow pixels found. An equilateral triangle with side 16 covers about
        // 111, so the limit of 60 below leaves room for softened edges.
        int solid = 0;
        QImage image;
        QElapsedTimer waited;
        waited.start();
        // What is on the screen may lag behind the state machine, so it grabs again until the
        // yellow is within 1.5 pixels or five seconds have passed. The loop doesn't advance the
        // fixture's clock, so the expected point stays valid meanwhile.
        do {
            OverlayDesktop::letTheScreenCatchUp(100);
            image = OverlayDesktop::grab(screen(1));
            centroid = OverlayDesktop::yellowCentroid(image, area, &solid);
        } while ((!centroid || QLineF(*centroid, expected).length() > 1.5) && waited.elapsed() < 5000);
        // Saved before the checks, so that a failure leaves the image it was judged by.
        OverlayDesktop::saveArtifacts(image, name, detail);
        QVERIFY2(centroid, qPrintable(name));
        QVERIFY2(QLineF(*centroid, expected).length() <= 1.5,
                 qPrintable(QStringLiteral("%1: yellow at (%2, %3), cursor at (%4, %5)")
                                .arg(name)
                                .arg(centroid->x())
                                .arg(centroid->y())
                                .arg(expected.x())
                                .arg(expected.y())));
        // A solid triangle of side 16 (bigger mid-flight), not a speck.
        QVERIFY2(solid > 60, qPrintable(QString::number(solid)));
        // The left screen shows no cursor.
        QVERIFY(!OverlayDesktop::yellowCentroid(
            OverlayDesktop::grab(screen(0)),
            screen(0)->geometry().translated(-screen(0)->geometry().topLeft())));
    };

    const QPoint cursorNow = right.presentedCursorPosition().toPoint();
    checkTriangleAt(QStringLiteral("overlay-following"),
                    QRect(cursorNow - QPoint(160, 100), QSize(320, 200)));

    // Mid-flight toward the Export button: swollen and turned along the arc.
    fixture.pointAt(QPointF(exportButton.center()), screen(1), QStringLiteral("Click Export to save a copy"));
    fixture.access().setActiveGuidedTaskGoal(QStringLiteral("Export the note"));
    fixture.advanceFrames(14);
    // Confirms that 14 frames end in the middle of the flight; after a landing the next screenshot
    // would show the wrong moment.
    QVERIFY(right.wispFlightScale() > 1.2);
    const QPoint midFlight = right.presentedCursorPosition().toPoint();
    checkTriangleAt(QStringLiteral("overlay-mid-flight"),
                    QRect(midFlight - QPoint(160, 100), QSize(320, 200)));

    // Pointing with the typed bubble.
    fixture.clock.advanceSeconds(2);
    // The two seconds above cover the rest of the flight and the typing. The whole text is
    // compared, so a half-typed bubble would fail.
    QCOMPARE(right.wispNavigationMode(), WispNavigationMode::pointingAtTarget);
    QCOMPARE(right.navigationBubbleText(), QStringLiteral("Click Export to save a copy"));
    auto shoot = [&](const QString& name) {
        OverlayDesktop::letTheScreenCatchUp(300);
        const QImage image = OverlayDesktop::grab(screen(1));
        OverlayDesktop::saveArtifacts(
            image, name, QRect(right.cursorPosition().toPoint() - QPoint(60, 60), QSize(600, 150)));
        // Size and centre are asked for on each call, since text, language and chips differ
        // between the shots. A bubble 200 wide is sampled 96 to the left of its centre, which is 4
        // pixels inside its edge.
        const QSizeF size = right.navigationBubbleSize();
        const QPointF centre = right.bubblePosition(size);
        // The bubble's yellow at its left inner edge, where the state machine places it.
        QVERIFY2(OverlayDesktop::isSolidBrandYellow(
                     image.pixel((centre - QPointF(size.width() / 2 - 4, 0)).toPoint())),
                 qPrintable(name));
        QVERIFY(OverlayDesktop::isSolidBrandYellow(image.pixel(right.cursorPosition().toPoint())));
    };
    shoot(QStringLiteral("overlay-pointing-english"));

    // Chips while the walkthrough waits for the user's answer.
    fixture.access().setIsAwaitingCompletionConfirmation(true);
    shoot(QStringLiteral("overlay-chips-english"));

    // Korean: a new target, a Korean bubble, Korean chips.
    fixture.access().setIsAwaitingCompletionConfirmation(false);
    fixture.access().setIsGuidanceInKorean(true);
    // A different button from the English step, so the cursor has to fly again before it can
    // point.
    fixture.pointAt(QPointF(m_right->buttonRect(1).translated(screen(1)->geometry().topLeft()).center()),
                    screen(1), QStringLiteral("저장 버튼을 눌러 주세요"));
    fixture.clock.advanceSeconds(2);
    shoot(QStringLiteral("overlay-pointing-korean"));
    fixture.access().setIsAwaitingCompletionConfirmation(true);
    shoot(QStringLiteral("overlay-chips-korean"));

    // Working on a request: the launch origin on the left screen, the triangle spinning there.
    fixture.access().setIsAwaitingCompletionConfirmation(false);
    // The goal and the target of the earlier steps are cleared before the request starts, so that
    // neither keeps the cursor at the button.
    fixture.access().setActiveGuidedTaskGoal(std::nullopt);
    fixture.manager->clearDetectedElement();
    // The mouse is still on the right screen, so the cursor that appears at this point on the left
    // one comes from the launch origin and not from following the mouse.
    fixture.access().setWispLaunchOrigin(QtDesktopGeometry::globalFromQt(QPointF(1700, 120)));
    fixture.access().setCompanionState(CompanionState::processing);
    fixture.clock.advance(Clock::Duration::zero());
    fixture.clock.advanceSeconds(0.1);
    QCOMPARE(left.wispNavigationMode(), WispNavigationMode::waitingAtLaunchOrigin);
    OverlayDesktop::letTheScreenCatchUp(300);
    const QImage spinning = OverlayDesktop::grab(screen(0));
    OverlayDesktop::saveArtifacts(spinning, QStringLiteral("overlay-launch-origin-spinning"),
                                  QRect(1600, 60, 200, 120));
    int solid = 0;
    // The search square is centred on the origin: 1670 + 30 = 1700 and 90 + 30 = 120. Turning a
    // triangle about its centroid leaves the centroid in place, so the angle at the moment of the
    // grab doesn't matter.
    const auto centroid = OverlayDesktop::yellowCentroid(spinning, QRect(1670, 90, 60, 60), &solid);
    QVERIFY(centroid && QLineF(*centroid, QPointF(1700, 120)).length() <= 1.5);
    fixture.access().setCompanionState(CompanionState::idle);
    fixture.manager->tearDownCompanion();
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    DualScreenOverlayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dualscreen_overlay.moc"
