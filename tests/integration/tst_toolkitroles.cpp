// How GTK 3's controls read in the element list on the real desktop, as the macOS toolkit would
// present them: a menu button is a menu button, sortable column headers are buttons, a spin button is
// its text field, and the items of an open menu that open submenus are menu items.
#include "DesktopTools.h"
#include "TestSupport.h"
#include "engine/RemoteAccessibility.h"
#include "platform/AccessibilityHelperProcess.h"
#include "platform/atspi/AtspiAccessibilityPermission.h"
#include "platform/qt/QtDesktopGeometry.h"
#include "platform/qt/QtScreenProvider.h"
#include "shared/SystemClock.h"

#include <QApplication>
#include <QProcess>
#include <QTest>

#include <functional>
#include <memory>

namespace {

const QString helperProgram = QStringLiteral(GLIMMERBAY_BINARY_DIR "/src/glimmerbay-a11y");

using Elements = QList<OnScreenElementDescription>;

const OnScreenElementDescription* find(const Elements& elements, const QString& name) {
    for (const auto& element : elements) {
        if (element.name == name)
            return &element;
    }
    return nullptr;
}

QString kindOf(const Elements& elements, const QString& name) {
    const OnScreenElementDescription* element = find(elements, name);
    return element ? element->kindDescription : QStringLiteral("(not listed)");
}

} // namespace

class ToolkitRolesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void widgetFactoryControls_data();
    void widgetFactoryControls();
    void itemsThatOpenSubmenusAreListedInAnOpenMenu();

private:
    qint64 start(const QString& program);
    Elements readUntil(qint64 pid, const std::function<bool(const Elements&)>& done);
    QRectF displayFrame() const {
        return QtDesktopGeometry::topLeftFromQt(QtDesktopGeometry::primaryGeometry());
    }

    SystemClock m_clock;
    std::unique_ptr<AccessibilityHelperProcess> m_helper;
    AtspiAccessibilityPermission m_permission;
    QtScreenProvider m_screens;
    std::unique_ptr<RemoteAccessibility> m_accessibility;
    QProcess m_application;
    QProcess m_widgetFactory;
};

void ToolkitRolesTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    m_helper = std::make_unique<AccessibilityHelperProcess>(m_clock, helperProgram);
    m_helper->start();
    m_accessibility = std::make_unique<RemoteAccessibility>(RemoteAccessibility::Dependencies{
        m_helper.get(), &m_permission, &m_screens, nullptr, nullptr, QCoreApplication::applicationPid()});
    QVERIFY(m_permission.isProcessTrusted());
}

void ToolkitRolesTest::cleanup() {
    // The widget factory stays for the rows of its test; other applications go after each test.
    if (m_application.state() != QProcess::NotRunning) {
        m_application.kill();
        m_application.waitForFinished(5000);
    }
}

void ToolkitRolesTest::cleanupTestCase() {
    if (m_widgetFactory.state() != QProcess::NotRunning) {
        m_widgetFactory.kill();
        m_widgetFactory.waitForFinished(5000);
    }
    m_accessibility.reset();
    m_helper.reset();
}

Elements ToolkitRolesTest::readUntil(qint64 pid, const std::function<bool(const Elements&)>& done) {
    Elements elements;
    const QRectF display = displayFrame();
    for (int attempt = 0; attempt < 50; ++attempt) {
        elements =
            QCoro::waitFor(m_accessibility->readOnScreenClickableElements({pid}, display, display.size()));
        if (done(elements))
            break;
        QTest::qWait(200);
    }
    return elements;
}

void ToolkitRolesTest::widgetFactoryControls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");

    QTest::newRow("menu button with a popover") << "Menu"
                                                << "menu button";
    QTest::newRow("sortable column header") << "Name"
                                            << "button";
    QTest::newRow("another column header") << "Nick"
                                           << "button";
    QTest::newRow("spin button's field, by its value") << "50"
                                                       << "text field";
    QTest::newRow("toggle button stays a checkbox") << "togglebutton"
                                                    << "checkbox off";
}

void ToolkitRolesTest::widgetFactoryControls() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    if (m_widgetFactory.state() == QProcess::NotRunning) {
        m_widgetFactory.start(QStringLiteral("gtk3-widget-factory"), {});
        QVERIFY(m_widgetFactory.waitForStarted());
    }
    // A reading cut by its deadline on a busy machine lists part of the window: read until it is there.
    const Elements elements =
        readUntil(m_widgetFactory.processId(), [&name](const Elements& list) { return find(list, name); });
    QCOMPARE(kindOf(elements, name), kind);
}

void ToolkitRolesTest::itemsThatOpenSubmenusAreListedInAnOpenMenu() {
    m_application.start(QStringLiteral("gtk3-demo-application"), {});
    QVERIFY(m_application.waitForStarted());
    const qint64 pid = m_application.processId();
    // Large enough that the open menu lies within the window's frame.
    const QString window =
        Desktop::run(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--pid"), QString::number(pid)})
            .section(QLatin1Char('\n'), 0, 0);
    QVERIFY(!window.isEmpty());
    QVERIFY(Desktop::xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), window,
                              QStringLiteral("900"), QStringLiteral("700")}));
    Elements elements =
        readUntil(pid, [](const Elements& list) { return find(list, QStringLiteral("Preferences")); });
    const OnScreenElementDescription* preferences = find(elements, QStringLiteral("Preferences"));
    QVERIFY(preferences);

    // Open the menu where the list puts it, as the user would.
    const QPointF root =
        QtDesktopGeometry::qtFromTopLeft(preferences->centerInScreenshotPixels + displayFrame().topLeft());
    QVERIFY(
        Desktop::xdotool({QStringLiteral("mousemove"), QString::number(qRound(root.x())),
                          QString::number(qRound(root.y())), QStringLiteral("click"), QStringLiteral("1")}));
    elements = readUntil(pid, [](const Elements& list) { return find(list, QStringLiteral("Bold")); });
    QCOMPARE(kindOf(elements, QStringLiteral("Bold")), QStringLiteral("menu item"));
    QCOMPARE(kindOf(elements, QStringLiteral("Color")), QStringLiteral("menu item"));
    QCOMPARE(kindOf(elements, QStringLiteral("Shape")), QStringLiteral("menu item"));
    // The submenus' own items stay closed.
    QVERIFY(!find(elements, QStringLiteral("Red")));
    Desktop::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    ToolkitRolesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_toolkitroles.moc"
