// How GTK 3's controls read in the element list on the real desktop, as the macOS toolkit would
// present them: a menu button is a menu button, sortable column headers are buttons, a spin button is
// its text field, and the items of an open menu that open submenus are menu items.
#include "AccessibilityDesktop.h"
#include "DesktopTools.h"
#include "TestSupport.h"

#include <QApplication>
#include <QProcess>
#include <QTest>

#include <memory>

namespace {

const QString helperProgram = QStringLiteral(GLIMMERBAY_BINARY_DIR "/src/glimmerbay-a11y");

using Elements = AccessibilityDesktop::Elements;

QString kindOf(const Elements& elements, const QString& name) {
    const OnScreenElementDescription* element = AccessibilityDesktop::find(elements, name);
    return element ? element->kindDescription : QStringLiteral("(not listed)");
}

} // namespace

class ToolkitRolesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void widgetFactoryControls_data();
    void widgetFactoryControls();
    void itemsThatOpenSubmenusAreListedInAnOpenMenu();

private:
    std::unique_ptr<AccessibilityDesktop> m_desktop;
    std::unique_ptr<DesktopProgram> m_widgetFactory;
};

void ToolkitRolesTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    m_desktop = std::make_unique<AccessibilityDesktop>(helperProgram);
}

void ToolkitRolesTest::cleanupTestCase() {
    m_widgetFactory.reset();
    m_desktop.reset();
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
    // The widget factory stays for the rows of its test.
    if (!m_widgetFactory)
        m_widgetFactory = std::make_unique<DesktopProgram>(QStringLiteral("gtk3-widget-factory"));
    const qint64 pid = m_widgetFactory->pid();
    QVERIFY(Desktop::waitUntilShowing(pid, QStringLiteral("link button")));
    const ElementListReading reading = m_desktop->readReporting(pid);
    QVERIFY2(!reading.isCut, qPrintable(reading.logLines.join(u'\n')));
    QCOMPARE(kindOf(reading.elements, name), kind);
}

void ToolkitRolesTest::itemsThatOpenSubmenusAreListedInAnOpenMenu() {
    DesktopProgram application(QStringLiteral("gtk3-demo-application"));
    const qint64 pid = application.pid();
    // Large enough that the open menu lies within the window's frame.
    const QString window =
        Desktop::run(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--pid"), QString::number(pid)})
            .section(QLatin1Char('\n'), 0, 0);
    QVERIFY(!window.isEmpty());
    QVERIFY(Desktop::xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), window,
                              QStringLiteral("900"), QStringLiteral("700")}));
    QVERIFY(Desktop::waitUntilShowing(pid, QStringLiteral("Preferences")));
    Elements elements = m_desktop->read(pid);
    const OnScreenElementDescription* preferences =
        AccessibilityDesktop::find(elements, QStringLiteral("Preferences"));
    QVERIFY(preferences);

    // Open the menu where the list puts it, as the user would.
    QVERIFY(AccessibilityDesktop::click(m_desktop->centre(*preferences)));
    QVERIFY(Desktop::waitUntilShowing(pid, QStringLiteral("Bold")));
    elements = m_desktop->read(pid);
    QCOMPARE(kindOf(elements, QStringLiteral("Bold")), QStringLiteral("menu item"));
    QCOMPARE(kindOf(elements, QStringLiteral("Color")), QStringLiteral("menu item"));
    QCOMPARE(kindOf(elements, QStringLiteral("Shape")), QStringLiteral("menu item"));
    // The submenus' own items stay closed.
    QVERIFY(!AccessibilityDesktop::find(elements, QStringLiteral("Red")));
    Desktop::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    ToolkitRolesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_toolkitroles.moc"
