// Accessibility against real applications in the headless desktop: the clickable-element list and
// snapping through the helper process, for the Qt fixture and gtk3-widget-factory; clicking where the
// list says a control is really reaches it.
#include "AccessibilityDesktop.h"
#include "DesktopTools.h"
#include "TestSupport.h"
#include "platform/qt/QtDesktopGeometry.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

// Run as a separate process, so the helper reads it over the accessibility bus like any other
// application, and its pid can be given to the reads.
const QString fixtureProgram =
    QStringLiteral(GLIMMERBAY_BINARY_DIR "/tests/fixtures/glimmerbay-fixture-controls");
const QString helperProgram = QStringLiteral(GLIMMERBAY_BINARY_DIR "/src/glimmerbay-a11y");

using Elements = AccessibilityDesktop::Elements;
using Desktop::waitUntilShowing;

// Null when the list has no element of that name, which the tests also use to prove absence. Use
// the result before the list is read again: after each new read the tests look the element up
// anew.
const OnScreenElementDescription* find(const Elements& elements, const QString& name) {
    return AccessibilityDesktop::find(elements, name);
}

// Takes an array of x, y, width and height in Qt's coordinates and converts it to the top-left
// coordinates used by the reads. A missing key or a short array raises no error: the absent
// numbers become 0, so a misspelt key shows up as a wrong position.
QRectF rectFromJson(const QJsonValue& value) {
    const QJsonArray rect = value.toArray();
    return QtDesktopGeometry::topLeftFromQt(
        QRectF(rect.at(0).toDouble(), rect.at(1).toDouble(), rect.at(2).toDouble(), rect.at(3).toDouble()));
}

} // namespace

// The tests share one fixture window and one helper, and QTest runs the slots in the order they
// are declared, so a change one test makes to the fixture is there for those after it.
class AccessibilityHelperTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void accessibilityIsTrusted();
    // Has to stay ahead of centresAreWhereTheControlsReact: it expects the Wi-Fi switch on, and
    // that test turns it off for the rest of the run.
    void fixtureElementList_data();
    void fixtureElementList();
    void closedMenusAndMinimizedWindowsAreLeftOut();
    void centresAreWhereTheControlsReact();
    void snappingInTheFixture_data();
    void snappingInTheFixture();
    void widgetFactory();
    void withoutLibatspisElementLookupThePlainReaderReads();
    void aDeadHelperIsRestarted();

private:
    QRectF control(const QString& key) const;

    // Made in initTestCase once the desktop is known to be there, and released in cleanupTestCase
    // after the fixture has ended.
    std::unique_ptr<AccessibilityDesktop> m_desktop;
    QProcess m_fixture;
    qint64 m_fixturePid = 0;
    // The positions the fixture printed at its start, read once. They hold only while its window
    // stays where it was, so no test may move or resize it.
    QJsonObject m_controls;
};

void AccessibilityHelperTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    m_desktop = std::make_unique<AccessibilityDesktop>(helperProgram);

    // With this argument the fixture writes a line of JSON holding its pid and the rectangles of
    // its controls, which the tests use as the truth to measure the list against.
    m_fixture.start(fixtureProgram, {QStringLiteral("--print-geometry")});
    QVERIFY(m_fixture.waitForStarted());
    // Waits for a whole line, not just for some bytes: half a line would not parse, and would
    // leave the pid at 0 and the controls empty.
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture.canReadLine(), 15000);
    const QJsonObject report = QJsonDocument::fromJson(m_fixture.readLine()).object();
    m_fixturePid = report.value(QStringLiteral("pid")).toInteger();
    m_controls = report.value(QStringLiteral("controls")).toObject();
    // The reads go by the reported pid while cleanup ends m_fixture, so both must mean the same
    // process.
    QCOMPARE(m_fixturePid, m_fixture.processId());

    // Ready when another reader of the bus sees its window drawn.
    QVERIFY2(waitUntilShowing(m_fixturePid, QStringLiteral("Save")),
             "the fixture never appeared on the accessibility bus");
}

void AccessibilityHelperTest::cleanupTestCase() {
    // QTest calls this even when initTestCase stopped early, so the fixture may never have
    // started.
    if (m_fixture.state() != QProcess::NotRunning) {
        m_fixture.kill();
        m_fixture.waitForFinished();
    }
    m_desktop.reset();
}

QRectF AccessibilityHelperTest::control(const QString& key) const {
    return rectFromJson(m_controls.value(key));
}

void AccessibilityHelperTest::accessibilityIsTrusted() {
    QVERIFY(AtspiAccessibilityPermission().isProcessTrusted());
}

void AccessibilityHelperTest::fixtureElementList_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("controlKey");

    QTest::newRow("menu bar item") << "File"
                                   << "menu bar item"
                                   << "fileMenu";
    QTest::newRow("button") << "Save"
                            << "button"
                            << "saveButton";
    QTest::newRow("second button") << "Cancel"
                                   << "button"
                                   << "cancelButton";
    // The kind carries the state as well: "checkbox on" holds because the fixture starts with the
    // switch on.
    QTest::newRow("check box used as a switch") << "Wi-Fi"
                                                << "checkbox on"
                                                << "wifiSwitch";
    QTest::newRow("text field by its placeholder") << "Search"
                                                   << "text field"
                                                   << "searchField";
    QTest::newRow("link-like label") << "Learn more"
                                     << "link"
                                     << "learnMoreLink";
    QTest::newRow("tab") << "Advanced"
                         << "tab"
                         << "advancedTab";
}

// Reads the list for two screenshot sizes, the display's own and one 1024 pixels wide, to show
// that the centres follow the screenshot's scale. On a 1920 × 1080 display the second is 1024 ×
// 576, the scale is 0.533, and a control centred at 960,540 is expected at 512,288.
void AccessibilityHelperTest::fixtureElementList() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, controlKey);

    const QRectF display = m_desktop->displayFrame();
    // Screenshot pixels count from the display's own corner, so its origin is taken off before
    // scaling.
    const QPointF centre = control(controlKey).center() - display.topLeft();
    for (const QSizeF screenshot :
         {display.size(), QSizeF(1024, 1024 * display.height() / display.width())}) {
        const auto elements = m_desktop->read(m_fixturePid, screenshot);
        const OnScreenElementDescription* element = find(elements, name);
        QVERIFY2(element, qPrintable(name));
        QCOMPARE(element->kindDescription, kind);
        const qreal scale = screenshot.width() / display.width();
        const QPointF expected = centre * scale;
        // Each axis may be off by 2 pixels, which leaves room for rounding in the scaled
        // screenshot.
        QVERIFY2(std::abs(element->centerInScreenshotPixels.x() - expected.x()) <= 2 &&
                     std::abs(element->centerInScreenshotPixels.y() - expected.y()) <= 2,
                 qPrintable(QStringLiteral("%1 at %2,%3, expected near %4,%5")
                                .arg(name)
                                .arg(element->centerInScreenshotPixels.x())
                                .arg(element->centerInScreenshotPixels.y())
                                .arg(expected.x())
                                .arg(expected.y())));
    }
}

void AccessibilityHelperTest::closedMenusAndMinimizedWindowsAreLeftOut() {
    // Capturing starts before the read, so that the read's own log line is caught.
    LogCapture log;
    const auto elements = m_desktop->read(m_fixturePid);
    // An entry that must be there comes first: without it, an empty list would pass all the
    // absence checks below.
    QVERIFY(find(elements, QStringLiteral("Edit")));
    QVERIFY(!find(elements, QStringLiteral("New")));
    QVERIFY(!find(elements, QStringLiteral("Copy")));
    QVERIFY(!find(elements, QStringLiteral("Hidden Button")));
    // One read logs exactly one line, and the count in it must equal the size of the list
    // returned.
    QCOMPARE(log.lines().size(), 1);
    QVERIFY(log.lines().first().startsWith(
        QStringLiteral("♿️ Element list: %1 elements (visited ").arg(elements.size())));
}

void AccessibilityHelperTest::centresAreWhereTheControlsReact() {
    // Open the File menu where the list puts it: its items appear; Escape closes it again.
    // The list is read once after each change, once another reader of the bus sees the change.
    auto elements = m_desktop->read(m_fixturePid);
    const OnScreenElementDescription* file = find(elements, QStringLiteral("File"));
    QVERIFY(file);
    QVERIFY(AccessibilityDesktop::click(m_desktop->centre(*file)));
    QVERIFY(waitUntilShowing(m_fixturePid, QStringLiteral("Open…")));
    elements = m_desktop->read(m_fixturePid);
    const OnScreenElementDescription* open = find(elements, QStringLiteral("Open…"));
    QVERIFY2(open, qPrintable(AccessibilityDesktop::describe(elements).join(u'\n')));
    QCOMPARE(open->kindDescription, QStringLiteral("menu item"));
    QVERIFY(AccessibilityDesktop::key(QStringLiteral("Escape")));
    // The false turns the wait round: it ends once the item no longer shows. Reading before that
    // could still list the closing menu.
    QVERIFY(waitUntilShowing(m_fixturePid, QStringLiteral("Open…"), false));
    elements = m_desktop->read(m_fixturePid);
    QVERIFY(!find(elements, QStringLiteral("Open…")));

    // Click the switch where the list puts it: it turns off.
    const OnScreenElementDescription* wifi = find(elements, QStringLiteral("Wi-Fi"));
    QVERIFY(wifi);
    QVERIFY(AccessibilityDesktop::click(m_desktop->centre(*wifi)));
    // The leading "!" waits for the state to be gone. The switch shows all along, so waiting for
    // its name alone would end before the click took effect.
    QVERIFY(waitUntilShowing(m_fixturePid, QStringLiteral("Wi-Fi"), true, 15000, QStringLiteral("!checked")));
    elements = m_desktop->read(m_fixturePid);
    QCOMPARE(find(elements, QStringLiteral("Wi-Fi"))->kindDescription, QStringLiteral("checkbox off"));
}

// Each row guesses at a control's centre plus an offset and names the control that should be
// found. An empty expectedControl means no snap at all, and that row's role and distance are then
// not looked at.
void AccessibilityHelperTest::snappingInTheFixture_data() {
    QTest::addColumn<QString>("controlKey");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<QString>("expectedControl");
    QTest::addColumn<QString>("expectedRole");
    QTest::addColumn<double>("expectedDistance");

    QTest::newRow("inside a button") << "saveButton" << QPointF(10, 5) << "saveButton"
                                     << "AXButton" << 0.0;
    // Tied to the Save button's width: 65 points left of the centre is 5 outside the edge only if
    // half the width is 60, that is, for a button 120 points wide.
    QTest::newRow("5 points beside a button") << "saveButton" << QPointF(-65, 0) << "saveButton"
                                              << "AXButton" << 5.0;
    // The guess lies on the text, but the answer must be the link around it, with distance 0
    // because the guess is inside the link too.
    QTest::newRow("static text inside a link-like control")
        << "learnMoreText" << QPointF(0, 0) << "learnMoreLink"
        << "AXLink" << 0.0;
    QTest::newRow("window background") << "background" << QPointF(0, 0) << ""
                                       << "" << -1.0;
}

void AccessibilityHelperTest::snappingInTheFixture() {
    QFETCH(QString, controlKey);
    QFETCH(QPointF, offset);
    QFETCH(QString, expectedControl);
    QFETCH(QString, expectedRole);
    QFETCH(double, expectedDistance);

    const QPointF guess = control(controlKey).center() + offset;
    const auto snap = m_desktop->snap(guess);
    if (expectedControl.isEmpty()) {
        QVERIFY(!snap);
        return;
    }
    QVERIFY(snap);
    QCOMPARE(snap->match.accessibilityRole, expectedRole);
    // The distance has to match the row's number, while the centre below may differ by 2 points, x
    // and y errors added: 1 and 1 passes, 2 and 1 does not.
    QCOMPARE(snap->match.distanceFromGuessInPoints, expectedDistance);
    const QPointF expectedCentre = control(expectedControl).center();
    const QPointF centre = snap->centre;
    QVERIFY2((centre - expectedCentre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("centre %1,%2").arg(centre.x()).arg(centre.y())));
}

// On a libatspi that lacks its element lookup (forced here), the helper still starts, reads one call at
// a time and lists what the batched reader lists.
void AccessibilityHelperTest::withoutLibatspisElementLookupThePlainReaderReads() {
    const QByteArray switchName("GLIMMERBAY_A11Y_WITHOUT_ELEMENT_LOOKUP");
    // Set before the second AccessibilityDesktop is made, because a process takes its environment
    // from its parent when it starts.
    qputenv(switchName.constData(), "1");
    // A failing QVERIFY returns from the function at once; the guard still clears the variable, so
    // helpers started by later tests are not forced onto the plain reader.
    const auto restore = qScopeGuard([&switchName] { qunsetenv(switchName.constData()); });
    AccessibilityDesktop plain(helperProgram);
    const ElementListReading plainReading = plain.readReporting(m_fixturePid);
    // A cut list would be missing elements for lack of time, and the comparison below would then
    // say nothing about the two readers.
    QVERIFY2(!plainReading.isCut, qPrintable(plainReading.logLines.join(u'\n')));
    const QStringList batched = AccessibilityDesktop::describe(m_desktop->read(m_fixturePid));
    // Two empty lists would compare equal, so the batched one must hold something.
    QVERIFY(!batched.isEmpty());
    // Compares the descriptions as ordered lists, so the order of the elements must agree too.
    QCOMPARE(AccessibilityDesktop::describe(plainReading.elements), batched);
}

void AccessibilityHelperTest::widgetFactory() {
    QProcess factory;
    factory.start(QStringLiteral("gtk3-widget-factory"), {});
    QVERIFY(factory.waitForStarted());
    const qint64 pid = factory.processId();
    // Ends the program on each way out, including the early return of a failed check.
    const auto cleanup = qScopeGuard([&factory] {
        factory.kill();
        factory.waitForFinished();
    });

    QVERIFY(waitUntilShowing(pid, QStringLiteral("link button")));
    auto elements = m_desktop->read(pid);
    // A lower bound rather than an exact count; the kinds of chosen widgets are checked by name
    // below.
    QVERIFY2(elements.size() >= 30, qPrintable(QString::number(elements.size())));
    // These are the kinds at the program's start: "Page 1" is the selected page and the toggle
    // button is off. A toggle button is listed as a checkbox, and GTK's link button as a plain
    // button.
    const QList<std::pair<QString, QString>> expectedKinds = {
        {QStringLiteral("Page 1"), QStringLiteral("radio button selected")},
        {QStringLiteral("Page 2"), QStringLiteral("radio button")},
        {QStringLiteral("link button"), QStringLiteral("button")},
        {QStringLiteral("togglebutton"), QStringLiteral("checkbox off")},
        {QStringLiteral("Click icon to change mode"), QStringLiteral("text field")},
        {QStringLiteral("Sans Regular"), QStringLiteral("button")},
    };
    for (const auto& [name, kind] : expectedKinds) {
        const OnScreenElementDescription* element = find(elements, name);
        QVERIFY2(element, qPrintable(name));
        QCOMPARE(element->kindDescription, kind);
    }

    // The centres agree with where another accessibility client sees the widgets (by their
    // accessible names; the text field above is named by its placeholder).
    const QStringList names{QStringLiteral("Page 1"), QStringLiteral("Page 2"), QStringLiteral("link button"),
                            QStringLiteral("togglebutton"), QStringLiteral("Sans Regular")};
    const QRectF display = m_desktop->displayFrame();
    const QHash<QString, QRectF> extents = AccessibilityDesktop::extentsSeenByPyatspi(pid, names);
    // A name missing from the hash would give an empty rectangle below and a misleading position
    // error, so all five must be found first.
    QCOMPARE(extents.size(), names.size());
    for (const QString& name : names) {
        // No scaling here, unlike in fixtureElementList: this read was given no screenshot size,
        // and its centres are compared in the display's own pixels.
        const QPointF expected = extents.value(name).center() - display.topLeft();
        const QPointF actual = find(elements, name)->centerInScreenshotPixels;
        QVERIFY2((actual - expected).manhattanLength() <= 2, qPrintable(name));
    }

    // Snapping a guess 5 points left of the link button.
    const QRectF link = extents.value(QStringLiteral("link button"));
    // The guess is level with the link button's centre, so the distance is purely horizontal and
    // must come out as 5.
    const auto snap = m_desktop->snap(QPointF(link.left() - 5, link.center().y()));
    QVERIFY(snap);
    QCOMPARE(snap->match.accessibilityTitle, std::optional<QString>(QStringLiteral("link button")));
    QCOMPARE(snap->match.accessibilityRole, QStringLiteral("AXButton"));
    QCOMPARE(snap->match.distanceFromGuessInPoints, 5.0);

    // Click "Page 2" where the list puts it: it becomes the selected page.
    QVERIFY(AccessibilityDesktop::click(m_desktop->centre(*find(elements, QStringLiteral("Page 2")))));
    // "Page 2" shows before the click as well, so the wait is for its checked state.
    QVERIFY(waitUntilShowing(pid, QStringLiteral("Page 2"), true, 15000, QStringLiteral("checked")));
    elements = m_desktop->read(pid);
    QCOMPARE(find(elements, QStringLiteral("Page 2"))->kindDescription,
             QStringLiteral("radio button selected"));
}

void AccessibilityHelperTest::aDeadHelperIsRestarted() {
    AccessibilityHelperProcess& helper = m_desktop->helper();
    // Kept from before the kill, since the helper object reports the new process afterwards.
    const qint64 helperPid = helper.processIdentifier();
    QVERIFY(helperPid > 0);
    // Earlier tests may have started helpers already, so only the difference counts.
    const int starts = helper.startCount();
    // In place before the kill, so that nothing logged about the dead helper is missed.
    LogCapture log;
    ::kill(static_cast<pid_t>(helperPid), SIGKILL);

    // A question right after the kill still gets its list, from a new helper.
    QVERIFY(find(m_desktop->read(m_fixturePid), QStringLiteral("Save")));
    // Exactly one more start: the read brought up a new helper itself and did not need several
    // tries.
    QCOMPARE(helper.startCount(), starts + 1);
    QVERIFY(helper.isRunning());
    QVERIFY(helper.processIdentifier() != helperPid);
    // The restart must also be quiet: no log line may speak of anything lost.
    QVERIFY2(log.lines().filter(QStringLiteral("lost")).isEmpty(), qPrintable(log.lines().join(u'\n')));
}

QTEST_MAIN(AccessibilityHelperTest)
#include "tst_accessibilityhelper.moc"
