// The overlay stays above whatever shows after it, on every screen: override-redirect windows,
// tooltips, notifications, windows the window manager keeps above, and windows raised later, while
// the keyboard stays with the application the user works in. Runs on one screen and on two.
#include "ForeignWindow.h"
#include "OverlayDesktop.h"
#include "SolidColorWindow.h"
#include "platform/x11/X11Connection.h"

#include <QApplication>

namespace {

// The top-level windows that show, topmost first, from the X server's own stacking order.
QList<xcb_window_t> shownWindowsFromTheTop(X11Connection& x11) {
    xcb_connection_t* connection = x11.connection();
    const XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, x11.root()), nullptr));
    QList<xcb_window_t> shown;
    if (!tree)
        return shown;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int index = xcb_query_tree_children_length(tree.get()) - 1; index >= 0; --index) {
        const XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[index]), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
            attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
            shown.append(children[index]);
    }
    return shown;
}

// The overlay's windows, one per screen, are the topmost ones.
bool overlayIsOnTop(X11Connection& x11, const QList<xcb_window_t>& overlay) {
    const QList<xcb_window_t> shown = shownWindowsFromTheTop(x11);
    if (shown.size() < overlay.size())
        return false;
    for (qsizetype index = 0; index < overlay.size(); ++index) {
        if (!overlay.contains(shown.at(index)))
            return false;
    }
    return true;
}

QString focusedWindow() {
    return Desktop::run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed();
}

} // namespace

class OverlayStackingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { GLIMMERBAY_REQUIRE_DESKTOP(); }
    void overlayStaysAboveWhatShowsLater_data();
    void overlayStaysAboveWhatShowsLater();
};

void OverlayStackingTest::overlayStaysAboveWhatShowsLater_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("override-redirect window") << "override-redirect";
    QTest::newRow("tooltip") << "tooltip";
    QTest::newRow("notification") << "notification";
    QTest::newRow("window the window manager keeps above") << "above";
    QTest::newRow("window raised after it") << "raised";
}

void OverlayStackingTest::overlayStaysAboveWhatShowsLater() {
    QFETCH(QString, kind);
    ForeignWindow application;
    QVERIFY(application.start(QStringLiteral("stacking-user-application"), QRect(200, 200, 600, 400)));
    QVERIFY(application.activate());
    QTRY_COMPARE(focusedWindow().toULongLong(), application.windowIdentifier().toULongLong(nullptr, 0));

    // A window that is already there before the overlay, for the case that raises it later.
    SolidColorWindow earlier(QColor(0x40, 0x90, 0x40));
    earlier.setAttribute(Qt::WA_ShowWithoutActivating);
    earlier.setGeometry(900, 300, 300, 200);
    if (kind == QLatin1String("raised")) {
        earlier.show();
        QVERIFY(QTest::qWaitForWindowExposed(&earlier));
    }

    DesktopOverlayFixture fixture;
    fixture.manager->setCursorWispAlwaysVisible(true);
    QList<xcb_window_t> overlay;
    for (OverlayWindow* window : fixture.overlay->overlayWindows()) {
        QVERIFY(QTest::qWaitForWindowExposed(window));
        overlay.append(xcb_window_t(window->winId()));
    }
    QCOMPARE(overlay.size(), QGuiApplication::screens().size());
    X11Connection x11;
    QTRY_VERIFY(overlayIsOnTop(x11, overlay));

    std::unique_ptr<QWidget> later;
    const auto make = [](Qt::WindowFlags flags) {
        auto window = std::make_unique<SolidColorWindow>(QColor(0x90, 0x40, 0x40), flags);
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->setGeometry(1000, 400, 300, 200);
        return window;
    };
    if (kind == QLatin1String("override-redirect")) {
        later = make(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    } else if (kind == QLatin1String("tooltip")) {
        later = make(Qt::ToolTip);
    } else if (kind == QLatin1String("notification")) {
        later = make(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        later->setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    } else if (kind == QLatin1String("above")) {
        later = make(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    }
    if (later) {
        later->show();
        QVERIFY(QTest::qWaitForWindowExposed(later.get()));
    } else {
        QVERIFY(Desktop::xdotool({QStringLiteral("windowraise"), QString::number(earlier.winId())}));
    }
    QTest::qWait(300);
    QVERIFY(overlayIsOnTop(x11, overlay));
    // Nothing of this took the keyboard from the application.
    QCOMPARE(focusedWindow().toULongLong(), application.windowIdentifier().toULongLong(nullptr, 0));

    // A hidden overlay is let go: what shows next stays on top of it.
    fixture.manager->setCursorWispAlwaysVisible(false);
    SolidColorWindow afterwards(QColor(0x40, 0x40, 0x90),
                                Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    afterwards.setGeometry(1100, 500, 200, 100);
    afterwards.show();
    QVERIFY(QTest::qWaitForWindowExposed(&afterwards));
    QTest::qWait(300);
    QCOMPARE(shownWindowsFromTheTop(x11).value(0), xcb_window_t(afterwards.winId()));
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    OverlayStackingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_overlaystacking.moc"
