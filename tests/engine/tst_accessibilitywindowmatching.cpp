// Pairing accessibility windows with the windows the window system stacks, and placing GTK 4's
// window-relative windows on screen.
#include "engine/AccessibilityWindowMatching.h"

#include <QTest>

using AccessibleWindow = AccessibilityWindowMatching::AccessibleWindow;
using Match = AccessibilityWindowMatching::Match;
// Qt Test stores each table cell by its meta-type, so the list types passed to addColumn and
// QFETCH have to be known to Qt's meta-type system.
Q_DECLARE_METATYPE(QList<AccessibleWindow>)
Q_DECLARE_METATYPE(QList<StackedWindow>)
Q_DECLARE_METATYPE(QList<Match>)

namespace {

// The process every match() call asks about. stacked() uses it as the default owner, so a row has
// to name another number, such as 7, to get a window the matching must ignore.
constexpr qint64 pid = 42;

// Builds one entry of the window stack. Margins and frame extents left out stay nullopt, which
// means nothing was published; that is a different case from margins of zero, so rows that need
// them pass them explicitly.
StackedWindow stacked(QRect geometry, QString title = {}, qint64 owner = pid,
                      std::optional<QMargins> margins = std::nullopt,
                      std::optional<QMargins> frameExtents = std::nullopt) {
    StackedWindow window;
    window.processIdentifier = owner;
    window.rootGeometry = geometry;
    window.title = std::move(title);
    window.clientSideMargins = margins;
    window.frameExtents = frameExtents;
    return window;
}

} // namespace

class AccessibilityWindowMatchingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds this by its _data suffix and runs match() once for each row it adds.
    void match_data();
    void match();
    void windowOrigin();
};

// Each expected list has one Match per accessible window, in the order of the windows column. Its
// first number is an index into the stack column, an empty Match means no partner was found, and a
// second number of 2 appears where the toolkit reports units half the size of the stack's pixels.
void AccessibilityWindowMatchingTest::match_data() {
    QTest::addColumn<QList<AccessibleWindow>>("windows");
    QTest::addColumn<QList<StackedWindow>>("stack");
    QTest::addColumn<QList<Match>>("expected");

    const QRect mainGeometry(100, 100, 800, 600);
    const QRect dialogGeometry(300, 250, 400, 300);
    // The stack lists the dialog first, so Main is expected at index 1 and Open at index 0: the
    // answer follows the stack, not the order of the accessible windows.
    QTest::newRow("by geometry, in stacking order")
        << QList<AccessibleWindow>{{QStringLiteral("Main"), QRectF(mainGeometry)},
                                   {QStringLiteral("Open"), QRectF(dialogGeometry)}}
        << QList<StackedWindow>{stacked(dialogGeometry, QStringLiteral("Open")),
                                stacked(mainGeometry, QStringLiteral("Main"))}
        << QList<Match>{{1}, {0}};
    // The first stacked window has the right geometry and title but belongs to process 7. The
    // second belongs to the right process, yet a window with a null rectangle must not be paired
    // with it.
    QTest::newRow("other processes' windows and windows off screen do not match")
        << QList<AccessibleWindow>{{QStringLiteral("Main"), QRectF(mainGeometry)},
                                   {QStringLiteral("Hidden"), QRectF()}}
        << QList<StackedWindow>{stacked(mainGeometry, QStringLiteral("Main"), 7),
                                stacked(QRect(0, 0, 10, 10))}
        << QList<Match>{{}, {}};
    // The first window is one pixel off in x, y and height and still matches. The second has
    // exactly the right size but lies 20 pixels away on both axes, so equal size alone is not
    // enough.
    QTest::newRow("rounding allowed, a distant window not")
        << QList<AccessibleWindow>{{QString(), QRectF(101, 99, 800, 601)},
                                   {QString(), QRectF(0, 0, 300, 200)}}
        << QList<StackedWindow>{stacked(mainGeometry), stacked(QRect(20, 20, 300, 200))}
        << QList<Match>{{0}, {}};
    QTest::newRow("title breaks a tie between equal geometries")
        << QList<AccessibleWindow>{{QStringLiteral("B"), QRectF(mainGeometry)}}
        << QList<StackedWindow>{stacked(mainGeometry, QStringLiteral("A")),
                                stacked(mainGeometry, QStringLiteral("B"))}
        << QList<Match>{{1}};
    // QMargins runs left, top, right, bottom: 800 - 24 - 24 = 752 wide and 600 - 18 - 26 = 556
    // high, starting at (124, 118).
    QTest::newRow("client-side margins around the drawn window")
        << QList<AccessibleWindow>{{QString(), QRectF(124, 118, 752, 556)}}
        << QList<StackedWindow>{stacked(mainGeometry, QString(), pid, QMargins(24, 18, 24, 26))}
        << QList<Match>{{0}};
    // GTK 3 reports a decorated window with the window manager's title bar and borders.
    QTest::newRow("the window manager's frame around the client")
        << QList<AccessibleWindow>{{QStringLiteral("About"), QRectF(457, 185, 454, 392)}}
        << QList<StackedWindow>{stacked(QRect(458, 205, 452, 371), QStringLiteral("About"), pid, std::nullopt,
                                        QMargins(1, 20, 1, 1))}
        << QList<Match>{{0}};
    // Toolkits that scale themselves report their own units: Qt with QT_SCALE_FACTOR=2, and GTK 3
    // with GDK_SCALE=2 and the window manager's frame.
    QTest::newRow("Qt scaled by 2")
        << QList<AccessibleWindow>{{QStringLiteral("Controls"), QRectF(888, 511, 728, 387)}}
        << QList<StackedWindow>{stacked(QRect(1776, 1021, 1456, 774), QStringLiteral("Controls"))}
        << QList<Match>{{0, 2}};
    // With its frame the client covers 470 by 373 at (1407, 312). Halved, that is 235 by 186.5 at
    // (703.5, 156), so the reported 236 by 189 at (703, 156) matches only with some tolerance.
    QTest::newRow("GTK 3 scaled by 2, decorated")
        << QList<AccessibleWindow>{{QString(), QRectF(703, 156, 236, 189)}}
        << QList<StackedWindow>{stacked(QRect(1408, 332, 468, 352), QString(), pid, std::nullopt,
                                        QMargins(1, 20, 1, 1))}
        << QList<Match>{{0, 2}};
    // A true third value marks a position that says nothing about the screen. Both 365 by 508
    // windows are 10 larger each way than 355 by 498, so the title decides between them; the last
    // one has the right title but is too low at 300.
    QTest::newRow("window-relative: by size and title")
        << QList<AccessibleWindow>{{QStringLiteral("Calculator"), QRectF(0, 0, 355, 498), true},
                                   {QStringLiteral("About"), QRectF(0, 0, 355, 498), true}}
        << QList<StackedWindow>{stacked(QRect(10, 10, 365, 508), QStringLiteral("About")),
                                stacked(QRect(776, 304, 365, 508), QStringLiteral("Calculator")),
                                stacked(QRect(0, 0, 355, 300), QStringLiteral("Calculator"))}
        << QList<Match>{{1}, {0}};
    // The stacked window is 10 wider but 100 higher, which would mean margins of 5 at the sides
    // and 50 above and below.
    QTest::newRow("window-relative: uneven margins are not the window")
        << QList<AccessibleWindow>{{QString(), QRectF(0, 0, 355, 498), true}}
        << QList<StackedWindow>{stacked(QRect(0, 0, 365, 598))} << QList<Match>{{}};
}

void AccessibilityWindowMatchingTest::match() {
    QFETCH(QList<AccessibleWindow>, windows);
    QFETCH(QList<StackedWindow>, stack);
    QFETCH(QList<Match>, expected);
    QCOMPARE(AccessibilityWindowMatching::match(pid, windows, stack), expected);
}

void AccessibilityWindowMatchingTest::windowOrigin() {
    // Without published margins they are taken as even: GTK 4 drawn 5 pixels inside its X window.
    QCOMPARE(AccessibilityWindowMatching::windowOrigin(stacked(QRect(776, 304, 365, 508)), QSizeF(355, 498)),
             QPointF(781, 309));
    // Published margins win over the even split: 776 + 23 = 799 and 304 + 15 = 319. Halving the 46
    // pixels of spare height would give 327 instead, so the uneven top and bottom tell the two
    // ways apart.
    QCOMPARE(
        AccessibilityWindowMatching::windowOrigin(
            stacked(QRect(776, 304, 400, 540), QString(), pid, QMargins(23, 15, 23, 31)), QSizeF(354, 494)),
        QPointF(799, 319));
}

QTEST_GUILESS_MAIN(AccessibilityWindowMatchingTest)
#include "tst_accessibilitywindowmatching.moc"
