// Accessibility against real applications in the headless desktop: the clickable-element list and
// snapping through the helper process, for the Qt fixture and gtk3-widget-factory; clicking where the
// list says a control is really reaches it.
#include "AccessibilityDesktop.h"
#include "RemoteAccessibilityRig.h"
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

const QString fixtureProgram =
    QStringLiteral(GLIMMERBAY_BINARY_DIR "/tests/fixtures/glimmerbay-fixture-controls");
const QString helperProgram = QStringLiteral(GLIMMERBAY_BINARY_DIR "/src/glimmerbay-a11y");

bool click(QPointF topLeftPoint) {
    const QPointF root = QtDesktopGeometry::qtFromTopLeft(topLeftPoint);
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(qRound(root.x())),
                              QString::number(qRound(root.y())), QStringLiteral("click"),
                              QStringLiteral("1")}) == 0;
}

QRectF rectFromJson(const QJsonValue& value) {
    const QJsonArray rect = value.toArray();
    return QtDesktopGeometry::topLeftFromQt(
        QRectF(rect.at(0).toDouble(), rect.at(1).toDouble(), rect.at(2).toDouble(), rect.at(3).toDouble()));
}

const OnScreenElementDescription* find(const QList<OnScreenElementDescription>& elements,
                                       const QString& name) {
    for (const auto& element : elements) {
        if (element.name == name)
            return &element;
    }
    return nullptr;
}

} // namespace

class AccessibilityHelperTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void accessibilityIsTrusted();
    void fixtureElementList_data();
    void fixtureElementList();
    void closedMenusAndMinimizedWindowsAreLeftOut();
    void centresAreWhereTheControlsReact();
    void snappingInTheFixture_data();
    void snappingInTheFixture();
    void widgetFactory();
    void aDeadHelperIsRestarted();

private:
    QList<OnScreenElementDescription> read(qint64 pid, QSizeF screenshotSize = {});
    // Reads until the predicate holds or ten seconds pass.
    QList<OnScreenElementDescription>
    readUntil(qint64 pid, const std::function<bool(const QList<OnScreenElementDescription>&)>& done);
    QRectF control(const QString& key) const;
    QRectF displayFrame() const;

    std::unique_ptr<RemoteAccessibilityRig> m_rig;
    QProcess m_fixture;
    qint64 m_fixturePid = 0;
    QJsonObject m_controls;
};

void AccessibilityHelperTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    m_rig = std::make_unique<RemoteAccessibilityRig>(helperProgram);

    m_fixture.start(fixtureProgram, {QStringLiteral("--print-geometry")});
    QVERIFY(m_fixture.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture.canReadLine(), 15000);
    const QJsonObject report = QJsonDocument::fromJson(m_fixture.readLine()).object();
    m_fixturePid = report.value(QStringLiteral("pid")).toInteger();
    m_controls = report.value(QStringLiteral("controls")).toObject();
    QCOMPARE(m_fixturePid, m_fixture.processId());

    const auto elements =
        readUntil(m_fixturePid, [](const auto& list) { return find(list, QStringLiteral("Save")); });
    QVERIFY2(find(elements, QStringLiteral("Save")), "the fixture never appeared on the accessibility bus");
}

void AccessibilityHelperTest::cleanupTestCase() {
    if (m_fixture.state() != QProcess::NotRunning) {
        m_fixture.kill();
        m_fixture.waitForFinished();
    }
    m_rig.reset();
}

QList<OnScreenElementDescription> AccessibilityHelperTest::read(qint64 pid, QSizeF screenshotSize) {
    const QRectF display = displayFrame();
    return QCoro::waitFor(m_rig->accessibility.readOnScreenClickableElements(
        {pid}, display, screenshotSize.isEmpty() ? display.size() : screenshotSize));
}

QList<OnScreenElementDescription> AccessibilityHelperTest::readUntil(
    qint64 pid, const std::function<bool(const QList<OnScreenElementDescription>&)>& done) {
    QList<OnScreenElementDescription> elements;
    for (int attempt = 0; attempt < 50; ++attempt) {
        elements = read(pid);
        if (done(elements))
            break;
        QTest::qWait(200);
    }
    return elements;
}

QRectF AccessibilityHelperTest::control(const QString& key) const {
    return rectFromJson(m_controls.value(key));
}

QRectF AccessibilityHelperTest::displayFrame() const {
    return QtDesktopGeometry::topLeftFromQt(QtDesktopGeometry::primaryGeometry());
}

void AccessibilityHelperTest::accessibilityIsTrusted() {
    QVERIFY(m_rig->permission.isProcessTrusted());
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

void AccessibilityHelperTest::fixtureElementList() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, controlKey);

    const QRectF display = displayFrame();
    const QPointF centre = control(controlKey).center() - display.topLeft();
    for (const QSizeF screenshot :
         {display.size(), QSizeF(1024, 1024 * display.height() / display.width())}) {
        const auto elements = read(m_fixturePid, screenshot);
        const OnScreenElementDescription* element = find(elements, name);
        QVERIFY2(element, qPrintable(name));
        QCOMPARE(element->kindDescription, kind);
        const qreal scale = screenshot.width() / display.width();
        const QPointF expected = centre * scale;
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
    LogCapture log;
    const auto elements = read(m_fixturePid);
    QVERIFY(find(elements, QStringLiteral("Edit")));
    QVERIFY(!find(elements, QStringLiteral("New")));
    QVERIFY(!find(elements, QStringLiteral("Copy")));
    QVERIFY(!find(elements, QStringLiteral("Hidden Button")));
    QCOMPARE(log.lines().size(), 1);
    QVERIFY(log.lines().first().startsWith(
        QStringLiteral("♿️ Element list: %1 elements (visited ").arg(elements.size())));
}

void AccessibilityHelperTest::centresAreWhereTheControlsReact() {
    // Open the File menu where the list puts it: its items appear; Escape closes it again.
    auto elements = read(m_fixturePid);
    const OnScreenElementDescription* file = find(elements, QStringLiteral("File"));
    QVERIFY(file);
    QVERIFY(click(file->centerInScreenshotPixels + displayFrame().topLeft()));
    elements = readUntil(m_fixturePid, [](const auto& list) { return find(list, QStringLiteral("Open…")); });
    const OnScreenElementDescription* open = find(elements, QStringLiteral("Open…"));
    QVERIFY(open);
    QCOMPARE(open->kindDescription, QStringLiteral("menu item"));
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    elements = readUntil(m_fixturePid, [](const auto& list) { return !find(list, QStringLiteral("Open…")); });
    QVERIFY(!find(elements, QStringLiteral("Open…")));

    // Click the switch where the list puts it: it turns off.
    const OnScreenElementDescription* wifi = find(elements, QStringLiteral("Wi-Fi"));
    QVERIFY(wifi);
    QVERIFY(click(wifi->centerInScreenshotPixels + displayFrame().topLeft()));
    elements = readUntil(m_fixturePid, [](const auto& list) {
        const auto* element = find(list, QStringLiteral("Wi-Fi"));
        return element && element->kindDescription == QLatin1String("checkbox off");
    });
    QCOMPARE(find(elements, QStringLiteral("Wi-Fi"))->kindDescription, QStringLiteral("checkbox off"));
}

void AccessibilityHelperTest::snappingInTheFixture_data() {
    QTest::addColumn<QString>("controlKey");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<QString>("expectedControl");
    QTest::addColumn<QString>("expectedRole");
    QTest::addColumn<double>("expectedDistance");

    QTest::newRow("inside a button") << "saveButton" << QPointF(10, 5) << "saveButton"
                                     << "AXButton" << 0.0;
    QTest::newRow("5 points beside a button") << "saveButton" << QPointF(-65, 0) << "saveButton"
                                              << "AXButton" << 5.0;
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

    const qreal primaryHeight = primaryScreenHeight(m_rig->screens.screens());
    const QPointF guess = control(controlKey).center() + offset;
    const auto match = QCoro::waitFor(
        m_rig->accessibility.findClickableElement(QPointF(guess.x(), primaryHeight - guess.y()), 28));
    if (expectedControl.isEmpty()) {
        QCOMPARE(match, std::nullopt);
        return;
    }
    QVERIFY(match);
    QCOMPARE(match->accessibilityRole, expectedRole);
    QCOMPARE(match->distanceFromGuessInPoints, expectedDistance);
    const QPointF expectedCentre = control(expectedControl).center();
    const QPointF centre(match->centerInAppKitCoordinates.x(),
                         primaryHeight - match->centerInAppKitCoordinates.y());
    QVERIFY2((centre - expectedCentre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("centre %1,%2").arg(centre.x()).arg(centre.y())));
}

void AccessibilityHelperTest::widgetFactory() {
    QProcess factory;
    factory.start(QStringLiteral("gtk3-widget-factory"), {});
    QVERIFY(factory.waitForStarted());
    const qint64 pid = factory.processId();
    const auto cleanup = qScopeGuard([&factory] {
        factory.kill();
        factory.waitForFinished();
    });

    auto elements =
        readUntil(pid, [](const auto& list) { return find(list, QStringLiteral("link button")); });
    QVERIFY2(elements.size() >= 30, qPrintable(QString::number(elements.size())));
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
    const QRectF display = displayFrame();
    const QHash<QString, QRectF> extents = AccessibilityDesktop::extentsSeenByPyatspi(pid, names);
    QCOMPARE(extents.size(), names.size());
    for (const QString& name : names) {
        const QPointF expected = extents.value(name).center() - display.topLeft();
        const QPointF actual = find(elements, name)->centerInScreenshotPixels;
        QVERIFY2((actual - expected).manhattanLength() <= 2, qPrintable(name));
    }

    // Snapping a guess 5 points left of the link button.
    const QRectF link = extents.value(QStringLiteral("link button"));
    const qreal primaryHeight = primaryScreenHeight(m_rig->screens.screens());
    const auto match = QCoro::waitFor(m_rig->accessibility.findClickableElement(
        QPointF(link.left() - 5, primaryHeight - link.center().y()), 28));
    QVERIFY(match);
    QCOMPARE(match->accessibilityTitle, std::optional<QString>(QStringLiteral("link button")));
    QCOMPARE(match->accessibilityRole, QStringLiteral("AXButton"));
    QCOMPARE(match->distanceFromGuessInPoints, 5.0);

    // Click "Page 2" where the list puts it: it becomes the selected page.
    QVERIFY(click(find(elements, QStringLiteral("Page 2"))->centerInScreenshotPixels + display.topLeft()));
    elements = readUntil(pid, [](const auto& list) {
        const auto* page = find(list, QStringLiteral("Page 2"));
        return page && page->kindDescription == QLatin1String("radio button selected");
    });
    QCOMPARE(find(elements, QStringLiteral("Page 2"))->kindDescription,
             QStringLiteral("radio button selected"));
}

void AccessibilityHelperTest::aDeadHelperIsRestarted() {
    const qint64 helperPid = m_rig->helper.processIdentifier();
    QVERIFY(helperPid > 0);
    const int starts = m_rig->helper.startCount();
    LogCapture log;
    ::kill(static_cast<pid_t>(helperPid), SIGKILL);

    // A question right after the kill still gets its list, from a new helper.
    QVERIFY(find(read(m_fixturePid), QStringLiteral("Save")));
    QCOMPARE(m_rig->helper.startCount(), starts + 1);
    QVERIFY(m_rig->helper.isRunning());
    QVERIFY(m_rig->helper.processIdentifier() != helperPid);
    QVERIFY2(log.lines().filter(QStringLiteral("lost")).isEmpty(), qPrintable(log.lines().join(u'\n')));
}

QTEST_MAIN(AccessibilityHelperTest)
#include "tst_accessibilityhelper.moc"
