// The status item and its panel: where the panel goes, showing and hiding it from the icon, the
// outside-click rule with its re-check and permission exception, the hide animation, the engine's
// dismiss notification, and the icon's location.
#include "EngineFixture.h"
#include "FakeFrontmostApplicationMonitor.h"
#include "FakeGlobalEventMonitor.h"
#include "FakeStatusItem.h"
#include "interface/ChatComposerCard.h"
#include "interface/ChatPanelButton.h"
#include "interface/KeyablePanel.h"
#include "interface/MenuBarChatPanelView.h"
#include "interface/MenuBarPanelManager.h"
#include "interface/MenuBarPanelPlacement.h"
#include "interface/SystemTrayStatusItem.h"
#include "platform/qt/QtDesktopGeometry.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// A manager over an engine on fakes, with a status item at the top right of the (offscreen) primary
// screen, global input that the test sends, and an active application that the test sets.
struct ManagerFixture {
    EngineFixture engine;
    FakeGlobalEventMonitor input;
    FakeFrontmostApplicationMonitor frontmost;
    FakeStatusItem* statusItem = nullptr;
    std::unique_ptr<MenuBarPanelManager> manager;

    ManagerFixture() {
        engine.make();
        engine.access().setHasScreenPermissions(true, true);
        MenuBarPanelEnvironment environment;
        environment.userDefaults = &engine.defaults.defaults();
        environment.notifications = &engine.notifications;
        environment.clock = &engine.clock;
        environment.screens = &engine.screens;
        environment.globalEvents = &input;
        environment.frontmostApplication = &frontmost;
        environment.makeStatusItem = [] {
            const QRectF screen = QtDesktopGeometry::globalFromQt(QtDesktopGeometry::primaryGeometry());
            auto item = std::make_unique<FakeStatusItem>();
            item->frame = QRectF(screen.right() - 120, screen.bottom() - 23, 22, 22);
            item->visibleFrame = screen.adjusted(0, 0, 0, -24);
            return std::unique_ptr<StatusItem>(std::move(item));
        };
        manager = std::make_unique<MenuBarPanelManager>(*engine.manager, std::move(environment));
        statusItem = static_cast<FakeStatusItem*>(manager->statusItem());
    }

    KeyablePanel* panel() const { return manager->panel(); }
    bool isShown() const { return manager->isPanelVisible(); }
    double alpha() const { return panel() ? panel()->alphaValue() : -1; }
    // The panel's frame in global points.
    QRectF panelFrame() const { return QtDesktopGeometry::globalFromQt(QRectF(panel()->geometry())); }
    void advance(double seconds) { engine.clock.advanceSeconds(seconds); }
    // A click somewhere the pointer is, seen by the global monitors.
    void clickAt(QPointF global, GlobalEventKind kind = GlobalEventKind::leftMouseDown) {
        engine.screens.mouse = global;
        input.send(kind == GlobalEventKind::leftMouseDown ? FakeGlobalEventMonitor::leftMouseDown()
                                                          : FakeGlobalEventMonitor::rightMouseDown());
    }
    void clickOutside(GlobalEventKind kind = GlobalEventKind::leftMouseDown) {
        clickAt(panelFrame().bottomLeft() + QPointF(-200, -200), kind);
    }
};

} // namespace

class MenuBarPanelManagerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void panelIsPlacedAtTheIcon_data();
    void panelIsPlacedAtTheIcon();
    void panelIsPlacedAtTheClickWithoutAnIconFrame_data();
    void panelIsPlacedAtTheClickWithoutAnIconFrame();
    void statusItemTogglesThePanel();
    void outsideClickRule_data();
    void outsideClickRule();
    void outsideClickThenStatusClickEndsHidden_data();
    void outsideClickThenStatusClickEndsHidden();
    void showingDuringTheHideTakesThePanelBack();
    void reopenedFromTheIconBeforeTheRecheckStays();
    void dismissNotificationHidesThePanel();
    void panelFollowsItsContentHeightWhileShown();
    void contentLearnsWhichSideOfTheIconThePanelIsOn();
    void iconLocation_data();
    void iconLocation();
    void goingAwayRemovesTheMonitors();
    void everyUseOfTheTrayIsOurs();
};

void MenuBarPanelManagerTest::panelIsPlacedAtTheIcon_data() {
    QTest::addColumn<QRectF>("icon");
    QTest::addColumn<QRectF>("visible"); // null: the icon is on no screen
    QTest::addColumn<qreal>("height");
    QTest::addColumn<QRectF>("expected");
    QTest::addColumn<QPointF>("iconPoint");
    const QRectF screen(0, 0, 1920, 1056);
    QTest::newRow("top tray: centred under the icon, overlapping it by 10")
        << QRectF(1000, 1057, 22, 22) << screen << 200.0 << QRectF(817, 867, 388, 200) << QPointF(1011, 1057);
    QTest::newRow("near the right edge: flush with it") << QRectF(1880, 1057, 22, 22) << screen << 200.0
                                                        << QRectF(1532, 867, 388, 200) << QPointF(1891, 1057);
    QTest::newRow("near the left edge: flush with it")
        << QRectF(10, 1057, 22, 22) << QRectF(40, 0, 1880, 1056) << 200.0 << QRectF(40, 867, 388, 200)
        << QPointF(21, 1057);
    QTest::newRow("exactly at the left edge") << QRectF(223, 1057, 22, 22) << QRectF(40, 0, 1880, 1056)
                                              << 120.0 << QRectF(40, 947, 388, 120) << QPointF(234, 1057);
    QTest::newRow("narrower than the panel: flush right, over the left")
        << QRectF(150, 1057, 22, 22) << QRectF(100, 0, 300, 1056) << 200.0 << QRectF(12, 867, 388, 200)
        << QPointF(161, 1057);
    QTest::newRow("on no screen: not clamped") << QRectF(1880, 1057, 22, 22) << QRectF() << 200.0
                                               << QRectF(1697, 867, 388, 200) << QPointF(1891, 1057);
    QTest::newRow("a tall panel may reach below the screen")
        << QRectF(1000, 1057, 22, 22) << screen << 1500.0 << QRectF(817, -433, 388, 1500)
        << QPointF(1011, 1057);
    QTest::newRow("bottom tray: mirrored, standing on the icon")
        << QRectF(1000, 1, 22, 22) << QRectF(0, 24, 1920, 1056) << 200.0 << QRectF(817, 13, 388, 200)
        << QPointF(1011, 23);
}

void MenuBarPanelManagerTest::panelIsPlacedAtTheIcon() {
    QFETCH(QRectF, icon);
    QFETCH(QRectF, visible);
    QFETCH(qreal, height);
    QFETCH(QRectF, expected);
    QFETCH(QPointF, iconPoint);
    const std::optional<QRectF> visibleFrame = visible.isNull() ? std::nullopt : std::optional(visible);
    QCOMPARE(MenuBarPanelPlacement::panelFrame(icon, visibleFrame, height), expected);
    QCOMPARE(MenuBarPanelPlacement::iconScreenLocation(icon, visibleFrame), iconPoint);
}

void MenuBarPanelManagerTest::panelIsPlacedAtTheClickWithoutAnIconFrame_data() {
    QTest::addColumn<QPointF>("click");
    QTest::addColumn<QRectF>("visible"); // null: the point is on no screen
    QTest::addColumn<qreal>("height");
    QTest::addColumn<QRectF>("expected");
    QTest::addColumn<QPointF>("iconPoint");
    const QRectF underTopTray(0, 0, 1920, 1054);
    const QRectF overBottomTray(0, 26, 1920, 1054);
    QTest::newRow("on a top tray: hanging from the tray's edge, overlapping it by 10")
        << QPointF(1000, 1067) << underTopTray << 200.0 << QRectF(806, 864, 388, 200) << QPointF(1000, 1054);
    QTest::newRow("on a top tray near the right edge: flush with it")
        << QPointF(1900, 1067) << underTopTray << 200.0 << QRectF(1532, 864, 388, 200) << QPointF(1900, 1054);
    QTest::newRow("on a tray without a reserved strip: under the pointer")
        << QPointF(1000, 900) << QRectF(0, 0, 1920, 1080) << 200.0 << QRectF(806, 710, 388, 200)
        << QPointF(1000, 900);
    QTest::newRow("on a bottom tray: standing on the tray's edge, growing upwards")
        << QPointF(300, 13) << overBottomTray << 300.0 << QRectF(106, 16, 388, 300) << QPointF(300, 26);
    QTest::newRow("low on the screen, inside the usable area: over the pointer")
        << QPointF(300, 200) << QRectF(0, 0, 1920, 1080) << 300.0 << QRectF(106, 190, 388, 300)
        << QPointF(300, 200);
    QTest::newRow("too tall under the pointer: lifted to the screen's bottom")
        << QPointF(1000, 700) << QRectF(0, 0, 1920, 1080) << 800.0 << QRectF(806, 0, 388, 800)
        << QPointF(1000, 700);
    QTest::newRow("too tall over the pointer: lowered to the screen's top")
        << QPointF(1000, 400) << QRectF(0, 0, 1920, 1080) << 800.0 << QRectF(806, 280, 388, 800)
        << QPointF(1000, 400);
    QTest::newRow("on no screen: at the pointer, not clamped")
        << QPointF(5000, 1067) << QRectF() << 200.0 << QRectF(4806, 877, 388, 200) << QPointF(5000, 1067);
}

void MenuBarPanelManagerTest::panelIsPlacedAtTheClickWithoutAnIconFrame() {
    QFETCH(QPointF, click);
    QFETCH(QRectF, visible);
    QFETCH(qreal, height);
    QFETCH(QRectF, expected);
    QFETCH(QPointF, iconPoint);
    const std::optional<QRectF> visibleFrame = visible.isNull() ? std::nullopt : std::optional(visible);
    QCOMPARE(MenuBarPanelPlacement::panelFrameAtPoint(click, visibleFrame, height), expected);

    // A tray that keeps the icon's place to itself: the click on the icon puts the panel there, as
    // high as its content, and it follows the content while shown.
    ManagerFixture fixture;
    fixture.statusItem->frame.reset();
    fixture.statusItem->visibleFrame = visibleFrame;
    QVERIFY(!fixture.manager->menuBarIconScreenLocation());
    fixture.engine.screens.mouse = click;
    fixture.statusItem->click();
    QVERIFY(fixture.isShown());
    fixture.engine.screens.mouse = QPointF(1, 1);
    fixture.manager->chatPanelViewModel().setContentHeight(height);
    QCOMPARE(fixture.panelFrame(), expected);
    // Standing over the click, the content puts its composer next to the icon.
    QCOMPARE(fixture.manager->chatPanelViewModel().opensAboveIcon(), expected.center().y() > click.y());
    fixture.manager->chatPanelViewModel().setContentHeight(height + 40);
    QCOMPARE(fixture.panelFrame(),
             MenuBarPanelPlacement::panelFrameAtPoint(click, visibleFrame, height + 40));
    // The click is also where the onboarding points at the icon: on the usable area's edge.
    QCOMPARE(fixture.manager->menuBarIconScreenLocation(), std::optional(iconPoint));
}

void MenuBarPanelManagerTest::statusItemTogglesThePanel() {
    ManagerFixture fixture;
    QVERIFY(!fixture.panel());
    QVERIFY(!fixture.manager->hasClickOutsideMonitor());

    fixture.statusItem->click();
    KeyablePanel* panel = fixture.panel();
    QVERIFY(panel);
    QVERIFY(fixture.isShown());
    QCOMPARE(fixture.alpha(), 1.0);
    QCOMPARE(fixture.input.calls,
             (QStringList{QStringLiteral("add leftMouseDown 1"), QStringLiteral("add rightMouseDown 2")}));
    QCOMPARE(fixture.manager->chatPanelViewModel().focusRequestCount(), 1);
    // Frameless, above other windows, out of the taskbar.
    const Qt::WindowFlags flags = panel->windowFlags();
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    // Hanging from the icon at the content's height.
    const qreal height = fixture.manager->chatPanelViewModel().contentHeight();
    QVERIFY(height > 0);
    QCOMPARE(fixture.panelFrame(), MenuBarPanelPlacement::panelFrame(
                                       *fixture.statusItem->frame, fixture.statusItem->visibleFrame, height));

    // A second click: the monitors go at once, the panel fades out over 0.18 s and is put away.
    fixture.input.calls.clear();
    fixture.statusItem->click();
    QCOMPARE(fixture.input.calls, (QStringList{QStringLiteral("remove 1"), QStringLiteral("remove 2")}));
    fixture.advance(0.09);
    QVERIFY(fixture.isShown());
    QVERIFY(fixture.alpha() > 0 && fixture.alpha() < 1);
    fixture.advance(0.09);
    QVERIFY(!fixture.isShown());
    QCOMPARE(fixture.alpha(), 1.0);

    // A third click shows the same panel again and asks for the focus again.
    fixture.statusItem->click();
    QCOMPARE(fixture.panel(), panel);
    QVERIFY(fixture.isShown());
    QCOMPARE(fixture.manager->chatPanelViewModel().focusRequestCount(), 2);

    // The panel's own settings button hides it too.
    auto* content = static_cast<MenuBarChatPanelView*>(panel->contentView());
    ChatPanelButton* settings = content->composerCard()->settingsButton();
    QTest::mouseClick(settings, Qt::LeftButton, {}, settings->rect().center());
    fixture.advance(0.2);
    QVERIFY(!fixture.isShown());
}

void MenuBarPanelManagerTest::outsideClickRule_data() {
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("content");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<bool>("rightButton");
    QTest::addColumn<bool>("hides");
    QTest::newRow("granted: hides") << true << true << false << false << false << true;
    QTest::newRow("granted, right button: hides") << true << true << false << false << true << true;
    QTest::newRow("recording missing, user elsewhere: stays")
        << false << true << false << false << false << false;
    QTest::newRow("content missing, user elsewhere: stays")
        << true << false << false << false << false << false;
    QTest::newRow("recording missing, application active: hides")
        << false << true << true << false << false << true;
    QTest::newRow("inside the panel's frame: stays") << true << true << false << true << false << false;
}

void MenuBarPanelManagerTest::outsideClickRule() {
    QFETCH(bool, recording);
    QFETCH(bool, content);
    QFETCH(bool, active);
    QFETCH(bool, inside);
    QFETCH(bool, rightButton);
    QFETCH(bool, hides);
    ManagerFixture fixture;
    fixture.manager->showPanel();
    fixture.engine.access().setHasScreenPermissions(recording, content);
    // Another application, or this one, has the active window.
    fixture.frontmost.setOwnApplicationActive(active);
    const GlobalEventKind kind =
        rightButton ? GlobalEventKind::rightMouseDown : GlobalEventKind::leftMouseDown;
    if (inside)
        fixture.clickAt(fixture.panelFrame().center(), kind);
    else
        fixture.clickOutside(kind);
    // Nothing happens until the re-check 0.3 s later; the pointer is not looked at again then.
    fixture.advance(0.29);
    QVERIFY(fixture.isShown());
    QCOMPARE(fixture.alpha(), 1.0);
    fixture.engine.screens.mouse = fixture.panelFrame().center();
    fixture.advance(0.06);
    QCOMPARE(fixture.alpha() < 1.0, hides);
    fixture.advance(0.18);
    QCOMPARE(fixture.isShown(), !hides);
    QCOMPARE(fixture.manager->hasClickOutsideMonitor(), !hides);
}

void MenuBarPanelManagerTest::outsideClickThenStatusClickEndsHidden_data() {
    QTest::addColumn<double>("statusClickAfter");
    QTest::newRow("hidden before the re-check") << 0.1;
    QTest::newRow("still fading at the re-check") << 0.25;
}

void MenuBarPanelManagerTest::outsideClickThenStatusClickEndsHidden() {
    QFETCH(double, statusClickAfter);
    ManagerFixture fixture;
    fixture.manager->showPanel();
    fixture.clickOutside();
    fixture.advance(statusClickAfter);
    fixture.statusItem->click();
    QVERIFY(fixture.alpha() <= 1.0);
    fixture.advance(0.6);
    QVERIFY(!fixture.isShown());
    QCOMPARE(fixture.alpha(), 1.0);
    // Shown again afterwards, it stays.
    fixture.statusItem->click();
    fixture.advance(1.0);
    QVERIFY(fixture.isShown());
}

void MenuBarPanelManagerTest::showingDuringTheHideTakesThePanelBack() {
    ManagerFixture fixture;
    fixture.manager->showPanel();
    fixture.manager->hidePanel();
    fixture.advance(0.1);
    QVERIFY(fixture.alpha() < 1.0);
    fixture.manager->showPanel();
    QCOMPARE(fixture.alpha(), 1.0);
    fixture.advance(0.5);
    QVERIFY(fixture.isShown());
    QCOMPARE(fixture.alpha(), 1.0);
    QVERIFY(fixture.manager->hasClickOutsideMonitor());
}

void MenuBarPanelManagerTest::reopenedFromTheIconBeforeTheRecheckStays() {
    ManagerFixture fixture;
    fixture.manager->showPanel();
    // The icon's click closes the panel; the monitors see its press outside the panel too.
    fixture.clickAt(fixture.statusItem->frame->center());
    fixture.statusItem->click();
    // Hidden (the fade takes 0.18 s), it is opened again before the outside click's re-check.
    fixture.advance(0.2);
    QVERIFY(!fixture.isShown());
    fixture.statusItem->click();
    fixture.advance(1.0);
    QVERIFY(fixture.isShown());
    QCOMPARE(fixture.alpha(), 1.0);
    QVERIFY(fixture.manager->hasClickOutsideMonitor());
}

void MenuBarPanelManagerTest::dismissNotificationHidesThePanel() {
    ManagerFixture fixture;
    // Before the first show there is nothing to hide.
    fixture.engine.notifications.postDismissPanel();
    QVERIFY(!fixture.panel());

    fixture.manager->showPanel();
    fixture.engine.notifications.postDismissPanel();
    QVERIFY(!fixture.manager->hasClickOutsideMonitor());
    fixture.advance(0.18);
    QVERIFY(!fixture.isShown());

    // While hidden it only makes sure no monitor is left.
    fixture.input.calls.clear();
    fixture.engine.notifications.postDismissPanel();
    fixture.advance(0.5);
    QVERIFY(!fixture.isShown());
    QVERIFY(fixture.input.calls.isEmpty());
}

void MenuBarPanelManagerTest::panelFollowsItsContentHeightWhileShown() {
    ManagerFixture fixture;
    fixture.manager->showPanel();
    MenuBarChatPanelViewModel& model = fixture.manager->chatPanelViewModel();
    const auto expectedFrame = [&fixture](qreal height) {
        return MenuBarPanelPlacement::panelFrame(*fixture.statusItem->frame, fixture.statusItem->visibleFrame,
                                                 height);
    };
    model.setContentHeight(300);
    QCOMPARE(fixture.panelFrame(), expectedFrame(300));
    // Not measured yet: the content's own fitting height.
    model.setContentHeight(0);
    QCOMPARE(qreal(fixture.panel()->height()), qreal(fixture.panel()->contentView()->sizeHint().height()));

    // While hidden the panel keeps its place; the next show catches up.
    model.setContentHeight(300);
    fixture.manager->hidePanel();
    fixture.advance(0.2);
    const QRect hiddenGeometry = fixture.panel()->geometry();
    model.setContentHeight(420);
    QCOMPARE(fixture.panel()->geometry(), hiddenGeometry);
    fixture.manager->showPanel();
    QCOMPARE(fixture.panelFrame(), expectedFrame(420));
    // Without a place for the icon and without a click on it there is nothing to hang from: the panel
    // keeps its place and still takes its content's height.
    fixture.statusItem->frame.reset();
    model.setContentHeight(500);
    QCOMPARE(fixture.panelFrame().left(), expectedFrame(420).left());
    QCOMPARE(fixture.panelFrame().bottom(), expectedFrame(420).bottom());
    QCOMPARE(fixture.panel()->height(), 500);
}

void MenuBarPanelManagerTest::contentLearnsWhichSideOfTheIconThePanelIsOn() {
    ManagerFixture fixture;
    // A tray at the bottom: the panel stands on the icon.
    fixture.statusItem->frame = QRectF(1000, 1, 22, 22);
    fixture.statusItem->visibleFrame = QRectF(0, 24, 1920, 1056);
    fixture.manager->showPanel();
    QVERIFY(fixture.manager->chatPanelViewModel().opensAboveIcon());
    // The tray moves to the top: the next placement hangs it from the icon.
    fixture.statusItem->frame = QRectF(1000, 1057, 22, 22);
    fixture.statusItem->visibleFrame = QRectF(0, 0, 1920, 1056);
    fixture.manager->positionPanel();
    QVERIFY(!fixture.manager->chatPanelViewModel().opensAboveIcon());
}

void MenuBarPanelManagerTest::iconLocation_data() {
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("placed");
    QTest::addColumn<bool>("found");
    QTest::newRow("visible and placed") << true << true << true;
    QTest::newRow("not visible") << false << true << false;
    QTest::newRow("not placed by the tray") << true << false << false;
}

void MenuBarPanelManagerTest::iconLocation() {
    QFETCH(bool, visible);
    QFETCH(bool, placed);
    QFETCH(bool, found);
    ManagerFixture fixture;
    fixture.statusItem->visible = visible;
    const QRectF icon = *fixture.statusItem->frame;
    if (!placed)
        fixture.statusItem->frame.reset();
    const std::optional<QPointF> location = fixture.manager->menuBarIconScreenLocation();
    QCOMPARE(location.has_value(), found);
    if (found)
        QCOMPARE(*location, QPointF(icon.center().x(), icon.top()));
}

void MenuBarPanelManagerTest::goingAwayRemovesTheMonitors() {
    ManagerFixture fixture;
    fixture.manager->showPanel();
    QCOMPARE(fixture.input.installedCount(), 2);
    fixture.manager.reset();
    QCOMPARE(fixture.input.installedCount(), 0);
    // The notification no longer reaches anything.
    fixture.engine.notifications.postDismissPanel();
}

// The tray host tells of a click on the icon or a chosen menu item only after the raw input: the
// global monitors learn of each use so that they drop that input.
void MenuBarPanelManagerTest::everyUseOfTheTrayIsOurs() {
    ManagerFixture fixture;
    fixture.statusItem->use();
    QCOMPARE(fixture.input.calls, QStringList{QStringLiteral("own surface used")});

    SystemTrayStatusItem tray{QIcon()};
    QMenu menu;
    QAction* item = menu.addAction(QStringLiteral("Settings…"));
    tray.setContextMenu(&menu);
    QSignalSpy used(&tray, &StatusItem::used);
    QSignalSpy clicked(&tray, &StatusItem::clicked);
    Q_EMIT menu.aboutToShow();
    item->trigger();
    Q_EMIT menu.aboutToHide();
    for (const QSystemTrayIcon::ActivationReason reason :
         {QSystemTrayIcon::Context, QSystemTrayIcon::Trigger, QSystemTrayIcon::MiddleClick})
        Q_EMIT tray.trayIcon().activated(reason);
    QCOMPARE(used.size(), 6);
    QCOMPARE(clicked.size(), 1);
}

QTEST_MAIN(MenuBarPanelManagerTest)
#include "tst_menubarpanelmanager.moc"
