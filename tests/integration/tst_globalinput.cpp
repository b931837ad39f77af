// Global input monitors against real input: xdotool drives the pointer and keyboard, xev stands in
// for another application, and a window of this process stands in for ours.
#include "ForeignWindow.h"
#include "SolidColorWindow.h"
#include "TestSupport.h"
#include "platform/OwnSurfaceInputFilter.h"
#include "platform/x11/X11GlobalEventMonitor.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {

// Turns an event into text so that whole sequences can be compared as string lists and a mismatch
// is readable. Only the fields that matter for the kind are included.
QString describe(const GlobalInputEvent& event) {
    switch (event.kind) {
    case GlobalEventKind::leftMouseDown:
        return QStringLiteral("leftMouseDown");
    case GlobalEventKind::rightMouseDown:
        return QStringLiteral("rightMouseDown");
    case GlobalEventKind::scrollWheel:
        return QStringLiteral("scrollWheel dx=%1 dy=%2")
            .arg(event.scrollingDeltaX)
            .arg(event.scrollingDeltaY);
    case GlobalEventKind::pointerMoved:
        return QStringLiteral("pointerMoved");
    case GlobalEventKind::keyDown: {
        const char* key = event.key == GlobalKey::returnKey     ? "return"
                          : event.key == GlobalKey::keypadEnter ? "keypadEnter"
                                                                : "other";
        // Ctrl+Return, for example, becomes "keyDown return keysym=0xff0d modifiers=0x4000000",
        // the last number being Qt::ControlModifier in hexadecimal.
        return QStringLiteral("keyDown %1 keysym=0x%2 modifiers=0x%3")
            .arg(QLatin1String(key))
            .arg(event.keysym, 0, 16)
            .arg(event.modifiers.toInt(), 0, 16);
    }
    }
    // Reached only by a value that is none of the kinds above; the empty text then matches no
    // expectation.
    return {};
}

// Expected values are built as events and passed through describe(), so a change of the text
// format cannot make expected and seen drift apart. A key name other than the two known ones
// counts as "other", misspelt ones included.
QString keyDown(const char* key, quint32 keysym, Qt::KeyboardModifiers modifiers = {}) {
    GlobalInputEvent event;
    event.kind = GlobalEventKind::keyDown;
    event.key = qstrcmp(key, "return") == 0        ? GlobalKey::returnKey
                : qstrcmp(key, "keypadEnter") == 0 ? GlobalKey::keypadEnter
                                                   : GlobalKey::other;
    event.keysym = keysym;
    event.modifiers = modifiers;
    return describe(event);
}

QString scroll(double dx, double dy) {
    GlobalInputEvent event;
    event.kind = GlobalEventKind::scrollWheel;
    event.scrollingDeltaX = dx;
    event.scrollingDeltaY = dy;
    return describe(event);
}

} // namespace

// The windows, the tray icon and four monitors are created once and shared by all tests. The
// monitors write to m_seen, init() empties it before each row, and perform() sends input and
// returns once the monitor has caught up, so a test can compare m_seen straight away.
class GlobalInputTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void reportsInputAimedAtAnotherApplication_data();
    void reportsInputAimedAtAnotherApplication();
    void dropsInputAimedAtOwnWindows_data();
    void dropsInputAimedAtOwnWindows();
    void inputToAnOpenMenuOfOursIsDropped_data();
    void inputToAnOpenMenuOfOursIsDropped();
    void clickThroughOwnOverlayReachesTheApplicationBelowAndIsReported();
    void removedMonitorsAndMonitorsOfDestroyedOwnersGoQuiet();
    void aMonitorAddedAfterTheInputDoesNotGetIt();
    void pointerMovesAreSeenOverAnyWindow();

private:
    QString foreignWindow() const { return m_foreign.windowIdentifier(); }
    QString ownWindow() const { return QString::number(m_ownWindow->winId()); }
    bool perform(const QString& target, const QString& action);

    ForeignWindow m_foreign;
    std::unique_ptr<SolidColorWindow> m_ownWindow;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    std::unique_ptr<X11GlobalEventMonitor> m_monitor;
    // Filled by the four monitors of initTestCase() in order of arrival. Pointer moves are not
    // among their kinds, so moving the pointer to a target leaves no trace here.
    QStringList m_seen;
};

void GlobalInputTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    // The two windows are requested side by side, x from 100 to 500 here and from 700 to 1100 for
    // ours, so a click inside one cannot land on the other.
    QVERIFY(m_foreign.start(QStringLiteral("foreign-input-target"), QRect(100, 100, 400, 300)));
    m_ownWindow = std::make_unique<SolidColorWindow>(QColor(0x20, 0x60, 0xE0));
    m_ownWindow->setWindowTitle(QStringLiteral("own-input-target"));
    m_ownWindow->setGeometry(700, 100, 400, 300);
    m_ownWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_ownWindow.get()));

    // Our tray icon lives inside the tray application's window.
    QPixmap iconImage(22, 22);
    iconImage.fill(QColor(0xF0, 0xC0, 0x20));
    m_trayIcon = std::make_unique<QSystemTrayIcon>(QIcon(iconImage));
    m_trayIcon->show();
    // The geometry is right once the tray has embedded the icon (trayer sits at the top right).
    QTRY_VERIFY(m_trayIcon->geometry().isValid() && m_trayIcon->geometry().x() > 0);

    m_monitor = std::make_unique<X11GlobalEventMonitor>();
    // One monitor for each kind, all appending to the same list, so an event reported under the
    // wrong kind or twice shows up in the comparison.
    for (const GlobalEventKind kind : {GlobalEventKind::leftMouseDown, GlobalEventKind::rightMouseDown,
                                       GlobalEventKind::keyDown, GlobalEventKind::scrollWheel}) {
        const auto token = m_monitor->addMonitor(
            kind, this, [this](const GlobalInputEvent& event) { m_seen.append(describe(event)); });
        // error() is read only when there is no token; the message expression is evaluated on
        // success as well.
        QVERIFY2(token.hasValue(), token.hasValue() ? "" : qPrintable(token.error().description));
        // Zero is not a token a successful registration may return.
        QVERIFY(*token != 0);
    }
}

void GlobalInputTest::init() {
    // The previous test's input reaches its windows, and its menus' closing stops counting as a use of
    // ours, before this one starts.
    QTest::qWait(int(std::chrono::duration_cast<std::chrono::milliseconds>(OwnSurfaceInputFilter::answerTime)
                         .count()) +
                 50);
    // Synchronizing comes before clearing: input still held back from the previous row is reported
    // now and thrown away. In the opposite order it would appear in the next row's list.
    m_monitor->synchronize();
    m_seen.clear();
}

// target: "foreign", "own" or "tray" (our tray icon); action: "click N" (button N at a point inside
// the window) or "key COMBO" (with the window focused).
bool GlobalInputTest::perform(const QString& target, const QString& action) {
    // The tray branch does not use this window, so it does not matter that "tray" gets the foreign
    // one here.
    const QString window = target == QLatin1String("own") ? ownWindow() : foreignWindow();
    // The action must have two words. A combination such as "ctrl+Return" contains no space and
    // stays one word, as xdotool expects it.
    const QStringList words = action.split(u' ');
    bool done = false;
    if (target == QLatin1String("tray")) {
        // The icon is reached by screen position instead of a window identifier. This branch
        // always sends a click, so "tray" rows may only use "click N" actions.
        const QPoint centre = m_trayIcon->geometry().center();
        done = Desktop::xdotool({QStringLiteral("mousemove"), QString::number(centre.x()),
                                 QString::number(centre.y()), QStringLiteral("click"), words.at(1)});
    } else if (words.first() == QLatin1String("click")) {
        // The point is relative to the window, (120, 90) from its corner, and fits both 400 by 300
        // windows wherever the window manager has put them.
        done = Desktop::xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                 QStringLiteral("120"), QStringLiteral("90"), QStringLiteral("click"),
                                 words.at(1)});
    } else {
        // --sync waits until the window is really active, and the key is not sent if that fails,
        // so it cannot be typed into some other window.
        done = Desktop::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}) &&
               Desktop::xdotool({QStringLiteral("key"), words.at(1)});
    }
    // Delivers what the monitor is still holding back; without it callers would compare m_seen too
    // early. It runs after a failed command too.
    m_monitor->synchronize();
    return done;
}

void GlobalInputTest::reportsInputAimedAtAnotherApplication_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("left click") << "click 1" << QStringList{QStringLiteral("leftMouseDown")};
    QTest::newRow("right click") << "click 3" << QStringList{QStringLiteral("rightMouseDown")};
    // An empty list is an expectation too: the middle button belongs to none of the monitored
    // kinds, and neither does a modifier pressed alone, further down.
    QTest::newRow("middle click") << "click 2" << QStringList{};
    // X11 reports the wheel as buttons 4 to 7. Up and left are expected as positive deltas, down
    // and right as negative ones, one unit for each click.
    QTest::newRow("wheel up") << "click 4" << QStringList{scroll(0, 1)};
    QTest::newRow("wheel down") << "click 5" << QStringList{scroll(0, -1)};
    QTest::newRow("wheel left") << "click 6" << QStringList{scroll(1, 0)};
    QTest::newRow("wheel right") << "click 7" << QStringList{scroll(-1, 0)};
    QTest::newRow("Return") << "key Return" << QStringList{keyDown("return", 0xff0d)};
    QTest::newRow("keypad Enter") << "key KP_Enter" << QStringList{keyDown("keypadEnter", 0xff8d)};
    QTest::newRow("ctrl+Return") << "key ctrl+Return"
                                 << QStringList{keyDown("return", 0xff0d, Qt::ControlModifier)};
    QTest::newRow("shift+super+KP_Enter")
        << "key shift+super+KP_Enter"
        << QStringList{keyDown("keypadEnter", 0xff8d, Qt::ShiftModifier | Qt::MetaModifier)};
    QTest::newRow("letter") << "key a" << QStringList{keyDown("other", 0x61)};
    // The keysym stays that of the unshifted letter, 0x61 and not 0x41; Shift appears only among
    // the modifiers.
    QTest::newRow("shifted letter") << "key shift+a"
                                    << QStringList{keyDown("other", 0x61, Qt::ShiftModifier)};
    QTest::newRow("space") << "key space" << QStringList{keyDown("other", 0x20)};
    QTest::newRow("modifier alone") << "key Control_L" << QStringList{};
}

void GlobalInputTest::reportsInputAimedAtAnotherApplication() {
    QFETCH(QString, action);
    QFETCH(QStringList, expected);
    QVERIFY(perform(QStringLiteral("foreign"), action));
    // Comparing the complete list also proves that releasing the button or key adds nothing.
    QCOMPARE(m_seen, expected);
}

// Each action here must be one that the other application's window turns into exactly one event,
// because the test repeats it there and counts. A middle click could not be a row.
void GlobalInputTest::dropsInputAimedAtOwnWindows_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("action");
    QTest::newRow("left click") << "own"
                                << "click 1";
    QTest::newRow("wheel down") << "own"
                                << "click 5";
    QTest::newRow("wheel right") << "own"
                                 << "click 7";
    QTest::newRow("Return") << "own"
                            << "key Return";
    QTest::newRow("keypad Enter") << "own"
                                  << "key KP_Enter";
    QTest::newRow("letter") << "own"
                            << "key a";
    QTest::newRow("left click on the tray icon") << "tray"
                                                 << "click 1";
    QTest::newRow("wheel on the tray icon") << "tray"
                                            << "click 4";
}

void GlobalInputTest::dropsInputAimedAtOwnWindows() {
    QFETCH(QString, target);
    QFETCH(QString, action);
    QVERIFY(perform(target, action));
    QCOMPARE(m_seen, QStringList{});
    // The same input aimed at the other application right after is seen: the monitor is alive.
    QVERIFY(perform(QStringLiteral("foreign"), action));
    // The list is not cleared in between: the first action added nothing, so the single entry
    // comes from the second.
    QCOMPARE(m_seen.size(), 1);
}

// "keys" holds xdotool key names separated by spaces; an empty text stands for a click on the
// other application instead. "chooses" tells whether one of the menu's actions must run.
void GlobalInputTest::inputToAnOpenMenuOfOursIsDropped_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("chooses");
    QTest::newRow("moving through it") << "Down Up" << false;
    QTest::newRow("Return choosing an item") << "Down Return" << true;
    QTest::newRow("keypad Enter choosing an item") << "Down KP_Enter" << true;
    QTest::newRow("Escape") << "Escape" << false;
    QTest::newRow("a click on the other application closes it") << "" << false;
}

// A popup menu takes the pointer and the keyboard without the focus, which stays with the other
// application: the keys and the click that closes it are the menu's all the same.
void GlobalInputTest::inputToAnOpenMenuOfOursIsDropped() {
    QFETCH(QString, keys);
    QFETCH(bool, chooses);
    // Gives the other application the focus before the menu opens, so that focus alone would
    // attribute the keys to it.
    QVERIFY(Desktop::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), foreignWindow()}));
    QMenu menu;
    int chosen = 0;
    menu.addAction(QStringLiteral("First"), this, [&chosen] { ++chosen; });
    menu.addAction(QStringLiteral("Second"), this, [&chosen] { ++chosen; });
    menu.popup(QPoint(1300, 500));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    // Anything caused by activating the window and opening the menu is let through and discarded,
    // so that the list below holds only what the keys or the click produce.
    QTest::qWait(200);
    m_monitor->synchronize();
    m_seen.clear();
    const int pressesBefore = m_foreign.count(QStringLiteral("ButtonPress event"));

    // Splitting "Down Return" gives xdotool two separate keys, sent with a 50 ms delay so that the
    // menu can move its selection before the next one arrives.
    if (keys.isEmpty())
        QVERIFY(perform(QStringLiteral("foreign"), QStringLiteral("click 1")));
    else
        QVERIFY(Desktop::xdotool(
            QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")} +
            keys.split(u' ')));
    m_monitor->synchronize();
    QCOMPARE(m_seen, QStringList{});
    // Both actions raise the same counter, so exactly one may have run, and only once. Retried
    // because the menu handles its keys in this process's event loop.
    QTRY_COMPARE(chosen, chooses ? 1 : 0);
    // Only the rows meant to dismiss the menu check this; "Down Up" leaves it open.
    if (keys.isEmpty() || keys == QLatin1String("Escape"))
        QTRY_VERIFY(!menu.isVisible());
    // The click that closes the menu must not reach the window underneath either.
    QCOMPARE(m_foreign.count(QStringLiteral("ButtonPress event")), pressesBefore);
    // Ends the popup's hold on pointer and keyboard for the row that left it open, before the next
    // row sends input.
    menu.hide();
}

void GlobalInputTest::clickThroughOwnOverlayReachesTheApplicationBelowAndIsReported() {
    // Our overlay: unmanaged, translucent, input-transparent, over the other application's window.
    SolidColorWindow overlay(QColor(0, 0, 0, 0), Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                     Qt::X11BypassWindowManagerHint |
                                                     Qt::WindowTransparentForInput);
    overlay.setAttribute(Qt::WA_TranslucentBackground);
    // Covers the whole of the other application's window, 100 to 500 by 100 to 400, so the click
    // necessarily goes through the overlay.
    overlay.setGeometry(0, 0, 1000, 700);
    overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&overlay));

    const int pressesBefore = m_foreign.count(QStringLiteral("ButtonPress event"));
    QVERIFY(perform(QStringLiteral("foreign"), QStringLiteral("click 1")));
    QCOMPARE(m_seen, QStringList{QStringLiteral("leftMouseDown")});
    // Exactly one more press: the click was neither swallowed nor doubled. The wait is for the
    // other process, whose output arrives in its own time.
    QTRY_COMPARE(m_foreign.count(QStringLiteral("ButtonPress event")), pressesBefore + 1);
}

// Two additional monitors for the same kind are silenced in the two possible ways, by token and by
// the death of the owner, while the shared one keeps running.
void GlobalInputTest::removedMonitorsAndMonitorsOfDestroyedOwnersGoQuiet() {
    QStringList removedSeen;
    QStringList orphanSeen;
    // The callbacks refer to local lists, so both monitors have to be gone before the function
    // returns.
    const auto removed =
        m_monitor->addMonitor(GlobalEventKind::leftMouseDown, this,
                              [&](const GlobalInputEvent& event) { removedSeen.append(describe(event)); });
    auto owner = std::make_unique<QObject>();
    const auto orphan =
        m_monitor->addMonitor(GlobalEventKind::leftMouseDown, owner.get(),
                              [&](const GlobalInputEvent& event) { orphanSeen.append(describe(event)); });
    QVERIFY(removed.hasValue() && orphan.hasValue());
    // With equal tokens, removing one monitor could take the other with it.
    QVERIFY(*removed != *orphan);

    // The first click shows that both monitors work; without it their later silence would prove
    // nothing.
    QVERIFY(perform(QStringLiteral("foreign"), QStringLiteral("click 1")));
    QCOMPARE(removedSeen.size(), 1);
    QCOMPARE(orphanSeen.size(), 1);

    m_monitor->removeMonitor(*removed);
    // Removing a token a second time must have no effect on the monitors that remain.
    m_monitor->removeMonitor(*removed);
    owner.reset();
    QVERIFY(perform(QStringLiteral("foreign"), QStringLiteral("click 1")));
    QCOMPARE(removedSeen.size(), 1);
    QCOMPARE(orphanSeen.size(), 1);
    // The test's own monitor still hears everything.
    QCOMPARE(m_seen.size(), 2);
}

// Input waits a moment before it is reported: a monitor installed meanwhile was not there to see it.
void GlobalInputTest::aMonitorAddedAfterTheInputDoesNotGetIt() {
    // The release is the last part of a click, so once it has been counted the press has arrived
    // as well.
    const int releasesBefore = m_foreign.count(QStringLiteral("ButtonRelease event"));
    // Sent directly instead of through perform(), whose synchronize() would report the click
    // before the late monitor is installed.
    QVERIFY(Desktop::xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), foreignWindow(),
                              QStringLiteral("120"), QStringLiteral("90"), QStringLiteral("click"),
                              QStringLiteral("1")}));
    // The other application has the click, and so has the monitor's connection by now.
    QTRY_VERIFY(m_foreign.count(QStringLiteral("ButtonRelease event")) > releasesBefore);
    // Keep this short: the late monitor has to be added while the click is still being held back.
    QTest::qWait(50);
    QStringList lateSeen;
    const auto late =
        m_monitor->addMonitor(GlobalEventKind::leftMouseDown, this,
                              [&](const GlobalInputEvent& event) { lateSeen.append(describe(event)); });
    QVERIFY(late.hasValue());
    m_monitor->synchronize();
    // The earlier monitor receives the click, so the late one's empty list comes from when it was
    // added and not from a lost event.
    QCOMPARE(m_seen, QStringList{QStringLiteral("leftMouseDown")});
    QCOMPARE(lateSeen, QStringList{});
    // The callback refers to the local list, so the monitor must not outlive this function.
    m_monitor->removeMonitor(*late);
}

// What a resting companion cursor waits for: the pointer moved by a device, over our windows too; only
// while someone listens, and a click is not a move.
void GlobalInputTest::pointerMovesAreSeenOverAnyWindow() {
    int moves = 0;
    // Returns the registration so that the test can end the listening by token later on.
    const auto listen = [&] {
        return m_monitor->addMonitor(GlobalEventKind::pointerMoved, this,
                                     [&](const GlobalInputEvent&) { ++moves; });
    };
    // Two steps guarantee a real change of position: if the pointer already rests at (50, 50), the
    // first does nothing, but the second still takes it to (80, 70). The "--" ends xdotool's
    // options before the offsets.
    const auto move = [&](const QString& window) {
        const bool done = Desktop::xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                            QStringLiteral("50"), QStringLiteral("50")}) &&
                          Desktop::xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"),
                                            QStringLiteral("30"), QStringLiteral("20")});
        m_monitor->synchronize();
        return done;
    };
    auto token = listen();
    QVERIFY(token.hasValue());
    for (const QString& window : {foreignWindow(), ownWindow()}) {
        moves = 0;
        QVERIFY(move(window));
        // The number of motion events for one move is not fixed, so at least one is all that can
        // be asked for.
        QVERIFY2(moves >= 1, qPrintable(window));
    }
    m_seen.clear();
    QVERIFY(perform(QStringLiteral("foreign"), QStringLiteral("click 1")));
    // perform() moves the pointer before it clicks; with a move listener active, those moves still
    // must not reach the other kinds' monitors.
    QCOMPARE(m_seen, QStringList{QStringLiteral("leftMouseDown")});

    m_monitor->removeMonitor(*token);
    moves = 0;
    // The same move that was reported above now has to go unnoticed, since nobody listens any
    // more.
    QVERIFY(move(foreignWindow()));
    QCOMPARE(moves, 0);
}

int main(int argc, char* argv[]) {
    // Has to exist before any widget, menu or tray icon is created, and it outlives the test
    // object, which is declared after it.
    QApplication application(argc, argv);
    GlobalInputTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_globalinput.moc"
