// Accessibility across an application's windows in the headless desktop: snapping inside open Qt and
// GTK menus, a GTK dialog in front of its main window, and a GTK 4 application whose extents are
// relative to its window.
#include "AccessibilityDesktop.h"
#include "DesktopTools.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QTest>

namespace {

const QString helperProgram = QStringLiteral(GLIMMERBAY_BINARY_DIR "/src/glimmerbay-a11y");
const QString fixtureProgram =
    QStringLiteral(GLIMMERBAY_BINARY_DIR "/tests/fixtures/glimmerbay-fixture-controls");

using Elements = AccessibilityDesktop::Elements;

QString describe(const Elements& elements) {
    return AccessibilityDesktop::describe(elements).join(QStringLiteral("; "));
}

} // namespace

class AccessibilityWindowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void snappingInsideAnOpenQtMenu();
    void snappingInsideAnOpenGtkMenu();
    void aDialogInFrontHidesWhatItCovers();
    void gtk4ControlsAreWhereTheyAreDrawn();

private:
    // One read, once another reader of the bus sees the named element showing.
    Elements readOnceShowing(qint64 pid, const QString& name);

    std::unique_ptr<AccessibilityDesktop> m_desktop;
};

Elements AccessibilityWindowsTest::readOnceShowing(qint64 pid, const QString& name) {
    if (!Desktop::waitUntilShowing(pid, name))
        return {};
    return m_desktop->read(pid);
}

void AccessibilityWindowsTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    m_desktop = std::make_unique<AccessibilityDesktop>(helperProgram);
}

void AccessibilityWindowsTest::cleanupTestCase() {
    m_desktop.reset();
}

void AccessibilityWindowsTest::snappingInsideAnOpenQtMenu() {
    DesktopProgram fixture(fixtureProgram, {QStringLiteral("--print-geometry")});
    QTRY_VERIFY_WITH_TIMEOUT(fixture.process().canReadLine(), 15000);
    const qint64 pid = fixture.pid();
    Elements elements = readOnceShowing(pid, QStringLiteral("File"));
    const auto* file = AccessibilityDesktop::find(elements, QStringLiteral("File"));
    QVERIFY2(file, qPrintable(describe(elements)));

    // The File menu opens over the window's buttons; a guess on one of its items is that item.
    QVERIFY(AccessibilityDesktop::click(m_desktop->centre(*file)));
    elements = readOnceShowing(pid, QStringLiteral("Open…"));
    const auto* open = AccessibilityDesktop::find(elements, QStringLiteral("Open…"));
    QVERIFY2(open, qPrintable(describe(elements)));
    // The open menu is a window above: its items come first, and the button it covers is not listed.
    QCOMPARE(elements.first().name, QStringLiteral("New"));
    QVERIFY2(!AccessibilityDesktop::find(elements, QStringLiteral("Save")), qPrintable(describe(elements)));
    for (const QPointF offset : {QPointF(0, 0), QPointF(-20, 3)}) {
        const auto snap = m_desktop->snap(m_desktop->centre(*open) + offset);
        QVERIFY(snap);
        QCOMPARE(snap->match.accessibilityTitle, std::optional<QString>(QStringLiteral("Open…")));
        QCOMPARE(snap->match.accessibilityRole, QStringLiteral("AXMenuItem"));
        QCOMPARE(snap->match.distanceFromGuessInPoints, 0.0);
    }
    QVERIFY(AccessibilityDesktop::key(QStringLiteral("Escape")));
}

void AccessibilityWindowsTest::snappingInsideAnOpenGtkMenu() {
    DesktopProgram application(QStringLiteral("gtk3-demo-application"));
    const qint64 pid = application.pid();
    Elements elements = readOnceShowing(pid, QStringLiteral("Preferences"));
    const auto* preferences = AccessibilityDesktop::find(elements, QStringLiteral("Preferences"));
    QVERIFY2(preferences, qPrintable(describe(elements)));

    // A GTK 3 menu is a popup window of its own, hanging below its menu bar item in the tree and
    // reaching past the application's window.
    QVERIFY(AccessibilityDesktop::click(m_desktop->centre(*preferences)));
    QHash<QString, QRectF> items;
    const QStringList names{QStringLiteral("Bold"), QStringLiteral("Prefer Dark Theme")};
    QTRY_VERIFY_WITH_TIMEOUT(
        (items = AccessibilityDesktop::extentsSeenByPyatspi(pid, names)).size() == names.size(), 10000);
    // Listed at their drawn centres, though they reach past the window.
    elements = readOnceShowing(pid, QStringLiteral("Bold"));
    for (const QString& name : names) {
        const auto* item = AccessibilityDesktop::find(elements, name);
        QVERIFY2(item, qPrintable(describe(elements)));
        QCOMPARE(item->kindDescription, QStringLiteral("menu item"));
        QVERIFY((m_desktop->centre(*item) - items.value(name).center()).manhattanLength() <= 2);
    }
    for (const QString& name : names) {
        const auto snap = m_desktop->snap(items.value(name).center() + QPointF(-30, 2));
        QVERIFY2(snap, qPrintable(name));
        QVERIFY2(
            snap->match.accessibilityTitle == name,
            qPrintable(snap->match.accessibilityTitle.value_or(QString()) + QStringLiteral(" for ") + name));
        QCOMPARE(snap->match.accessibilityRole, QStringLiteral("AXMenuItem"));
        QVERIFY((snap->centre - items.value(name).center()).manhattanLength() <= 2);
    }
    QVERIFY(AccessibilityDesktop::key(QStringLiteral("Escape")));
}

void AccessibilityWindowsTest::aDialogInFrontHidesWhatItCovers() {
    DesktopProgram factory(QStringLiteral("gtk3-widget-factory"));
    const qint64 pid = factory.pid();
    const QStringList covered{QStringLiteral("link button"), QStringLiteral("Sans Regular")};
    Elements elements = readOnceShowing(pid, QStringLiteral("link button"));
    for (const QString& name : covered)
        QVERIFY2(AccessibilityDesktop::find(elements, name), qPrintable(name));

    // Its About dialog, from the window's menu, opens over the middle of the window.
    const auto* menu = AccessibilityDesktop::find(elements, QStringLiteral("Menu"));
    QVERIFY(menu);
    QVERIFY(AccessibilityDesktop::click(m_desktop->centre(*menu)));
    elements = readOnceShowing(pid, QStringLiteral("About Widget Factory"));
    const auto* about = AccessibilityDesktop::find(elements, QStringLiteral("About Widget Factory"));
    QVERIFY2(about, qPrintable(describe(elements)));
    QVERIFY(AccessibilityDesktop::click(m_desktop->centre(*about)));
    const QString dialogTitle = QStringLiteral("About GTK Widget Factory");
    QHash<QString, QRectF> extents;
    QTRY_VERIFY_WITH_TIMEOUT(
        (extents = AccessibilityDesktop::extentsSeenByPyatspi(pid, QStringList{dialogTitle} + covered))
                .size() == 3,
        10000);
    const QRectF dialog = extents.value(dialogTitle);
    for (const QString& name : covered)
        QVERIFY2(dialog.contains(extents.value(name).center()), qPrintable(name));

    elements = readOnceShowing(pid, QStringLiteral("Credits"));
    const auto* credits = AccessibilityDesktop::find(elements, QStringLiteral("Credits"));
    QVERIFY2(credits, qPrintable(describe(elements)));
    // The dialog comes first, its own controls are listed, and nothing it covers is.
    QVERIFY(dialog.contains(m_desktop->centre(elements.first())));
    const auto close = std::find_if(elements.cbegin(), elements.cend(), [&](const auto& element) {
        return element.name == QLatin1String("Close") && dialog.contains(m_desktop->centre(element));
    });
    QVERIFY2(close != elements.cend(), qPrintable(describe(elements)));
    for (const QString& name : covered)
        QVERIFY2(!AccessibilityDesktop::find(elements, name), qPrintable(name));
    QVERIFY(AccessibilityDesktop::find(elements, QStringLiteral("Page 2")));

    // Snapping a guess on the dialog's Close button finds it, not the window behind.
    const auto snap = m_desktop->snap(m_desktop->centre(*close));
    QVERIFY(snap);
    QCOMPARE(snap->match.accessibilityTitle, std::optional<QString>(QStringLiteral("Close")));
    QVERIFY(dialog.contains(snap->centre));
}

void AccessibilityWindowsTest::gtk4ControlsAreWhereTheyAreDrawn() {
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/gnome-calculator")))
        QSKIP("gnome-calculator (GTK 4) is not installed: scripts/setup installs it");
    DesktopProgram calculator(QStringLiteral("gnome-calculator"));
    const qint64 pid = calculator.pid();
    // GTK 4 has no cache to ask and builds its accessible objects as they are first asked for: read
    // cold, its list may be cut by the budget on any machine, and then it must say so.
    QVERIFY(Desktop::waitUntilShowing(pid, QStringLiteral("7 7")));
    const ElementListReading first = m_desktop->readReporting(pid);
    GLIMMERBAY_SKIP_IF_THE_LIST_WAS_CUT(first.logLines, TestSupport::ReadCost::Costly);
    QVERIFY2(!first.isCut, qPrintable(first.logLines.join(u'\n')));
    Elements elements = first.elements;
    const auto* seven = AccessibilityDesktop::find(elements, QStringLiteral("7 7"));
    QVERIFY2(seven, qPrintable(describe(elements)));
    QCOMPARE(seven->kindDescription, QStringLiteral("button"));
    // Widgets without a label are named by what they show, never by their class.
    QVERIFY2(!describe(elements).contains(QStringLiteral("Gtk")), qPrintable(describe(elements)));

    // Clicking where the list puts the keys types them into the display.
    const auto* four = AccessibilityDesktop::find(elements, QStringLiteral("4 4"));
    QVERIFY2(four, qPrintable(describe(elements)));
    const QPointF sevenCentre = m_desktop->centre(*seven);
    for (const QPointF key : {m_desktop->centre(*four), sevenCentre}) {
        QVERIFY(AccessibilityDesktop::click(key));
        QTest::qWait(150);
    }
    elements = readOnceShowing(pid, QStringLiteral("47"));
    QVERIFY2(AccessibilityDesktop::find(elements, QStringLiteral("47")), qPrintable(describe(elements)));

    // Snapping a guess 5 points left of a key finds that key.
    const auto snap = m_desktop->snap(sevenCentre - QPointF(27.5 + 5, 0));
    QVERIFY(snap);
    QCOMPARE(snap->match.accessibilityTitle, std::optional<QString>(QStringLiteral("7 7")));
    QVERIFY((snap->centre - sevenCentre).manhattanLength() <= 2);
}

QTEST_MAIN(AccessibilityWindowsTest)
#include "tst_accessibilitywindows.moc"
