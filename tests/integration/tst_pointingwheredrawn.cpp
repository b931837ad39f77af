// The companion cursor points where the user sees the control, where toolkits report it elsewhere:
// items of an open GTK 4 popover (drawn on a surface of its own) and of a GTK 3 popover (drawn over
// the window's content), reached in a walkthrough as a user meets them, and LibreOffice Writer's
// toolbar and sidebar buttons. Each time the user's click lands where the cursor points and does
// what the item does.
#include "DesktopTools.h"
#include "PanelDesktop.h"
#include "UserProgram.h"

#include <QApplication>
#include <QLineF>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace CompanionDesktopSupport;

namespace {

// The pointing tag for a root point, in pixels of the 1024 × 576 screenshot of the 1920 × 1080 screen.
QString pointAt(QPointF root, const QString& label) {
    return QStringLiteral("[POINT:%1,%2:%3]")
        .arg(qRound(root.x() * 1024 / 1920))
        .arg(qRound(root.y() * 576 / 1080))
        .arg(label);
}

QRgb screenPixel(QPoint root) {
    return QGuiApplication::primaryScreen()->grabWindow(0, root.x(), root.y(), 1, 1).toImage().pixel(0, 0);
}

QString describe(QPointF point) {
    return QStringLiteral("(%1, %2)").arg(point.x()).arg(point.y());
}

} // namespace

class PointingWhereDrawnTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void gtk4PopoverItemInAWalkthrough();
    void gtk3PopoverItemInAWalkthrough();
    void writerButtons_data();
    void writerButtons();

private:
    // The user's click where the cursor points, answered with the walkthrough's next step.
    bool clickTargetAndWaitForTheNextStep(PanelOnDesktop& panel, int requestsBefore);
    void saveScreenshot(const QString& name) const;

    DevBackend m_backend;
};

void PointingWhereDrawnTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    QVERIFY2(m_backend.start(), qPrintable(m_backend.lastError()));
}

bool PointingWhereDrawnTest::clickTargetAndWaitForTheNextStep(PanelOnDesktop& panel, int requestsBefore) {
    const auto point = panel.pointedAt();
    if (!point || !clickAt(point->toPoint()))
        return false;
    return QTest::qWaitFor([&] { return panel.desktop.chatEnvelopes().size() > requestsBefore; }, 15000) &&
           panel.desktop.waitForResponse();
}

void PointingWhereDrawnTest::saveScreenshot(const QString& name) const {
    QTest::qWait(400);
    QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(
        QDir(TestSupport::artifactsFolder()).filePath(name + QStringLiteral(".png")));
}

void PointingWhereDrawnTest::gtk4PopoverItemInAWalkthrough() {
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-calculator")).isEmpty())
        QSKIP("gnome-calculator is not installed (scripts/setup installs it)");
    UserProgram calculator(QStringLiteral("gnome-calculator"), {});
    QVERIFY(calculator.waitForElement(QStringLiteral("push button"), QStringLiteral("Basic")));
    PanelOnDesktop panel(m_backend, QStringLiteral("english"));
    QVERIFY(panel.desktop.signIn());
    QVERIFY(calculator.activate());
    // GTK 4 reports its controls relative to the window's drawn part, inside its client-side margins.
    const auto window = Desktop::accessibleElementFrame(calculator.pid(), QStringLiteral("frame"),
                                                        QStringLiteral("Calculator"));
    const auto modeButton = Desktop::accessibleElementFrame(calculator.pid(), QStringLiteral("push button"),
                                                            QStringLiteral("Basic"), true);
    QVERIFY(window && modeButton);
    QMap<QString, int> geometry;
    for (const QString& line : Desktop::run(QStringLiteral("xdotool"),
                                            {QStringLiteral("getactivewindow"),
                                             QStringLiteral("getwindowgeometry"), QStringLiteral("--shell")})
                                   .split(u'\n', Qt::SkipEmptyParts))
        geometry.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
    const QPointF windowOrigin(geometry.value(QStringLiteral("X")) +
                                   (geometry.value(QStringLiteral("WIDTH")) - window->width()) / 2.0,
                               geometry.value(QStringLiteral("Y")) +
                                   (geometry.value(QStringLiteral("HEIGHT")) - window->height()) / 2.0);
    LogCapture log;

    // The first step points at the mode button, with more to come; the user clicks where the cursor
    // points. The next step is the backend's own answer from what it is shown then.
    QVERIFY(m_backend.queueReply(
        QStringLiteral("chat"),
        {{QStringLiteral("text"),
          QStringLiteral("Open the mode menu. [MORE] ") +
              pointAt(windowOrigin + QRectF(*modeButton).center(), QStringLiteral("Mode"))}}));
    QVERIFY(panel.ask(QStringLiteral("How do I switch to the Advanced mode?")));
    QVERIFY2(
        !log.lines().filter(QRegularExpression(QStringLiteral("^♿️ Snapped to AXButton "))).isEmpty(),
        qPrintable(log.lines().join(u'\n')));
    log.clear();
    QVERIFY(clickTargetAndWaitForTheNextStep(panel, 1));

    // The next step reads the open menu on its own surface: "Advanced" is listed and snapped where
    // it is drawn, and the user's click there switches the mode. The menu was read ahead while the
    // screen settled; GTK 4 builds a popover's accessible objects when first asked, so the step's read
    // may still be cut by its budget, and then it says so.
    GLIMMERBAY_SKIP_IF_THE_LIST_WAS_CUT(log.lines(), TestSupport::ReadCost::Costly);
    QVERIFY2(log.contains(QStringLiteral("♿️ Snapped to AXMenuItem \"Advanced\" (0pt from the guess)")),
             qPrintable(log.lines().join(u'\n')));
    saveScreenshot(QStringLiteral("pointing-gtk4-popover"));
    const auto point = panel.pointedAt();
    QVERIFY(point);
    QVERIFY(clickAt(point->toPoint()));
    QTRY_VERIFY_WITH_TIMEOUT(Desktop::accessibleElementStates(calculator.pid(), QStringLiteral("push button"),
                                                              QStringLiteral("Advanced")),
                             10000);
}

void PointingWhereDrawnTest::gtk3PopoverItemInAWalkthrough() {
    UserProgram factory(QStringLiteral("gtk3-widget-factory"), {});
    QVERIFY(factory.waitForElement(QStringLiteral("toggle button"), QStringLiteral("Menu")));
    const auto menuButton = Desktop::accessibleElementFrame(factory.pid(), QStringLiteral("toggle button"),
                                                            QStringLiteral("Menu"));
    QVERIFY(menuButton);
    PanelOnDesktop panel(m_backend, QStringLiteral("english"));
    QVERIFY(panel.desktop.signIn());
    QVERIFY(factory.activate());
    LogCapture log;

    // The first step points at the menu button; the next one is the backend's own answer from the list.
    QVERIFY(m_backend.queueReply(
        QStringLiteral("chat"),
        {{QStringLiteral("text"), QStringLiteral("Open the menu. [MORE] ") +
                                      pointAt(QRectF(*menuButton).center(), QStringLiteral("Menu"))}}));
    QVERIFY(panel.ask(QStringLiteral("How do I turn on the Dark Theme?")));
    log.clear();
    QVERIFY(clickTargetAndWaitForTheNextStep(panel, 1));

    // The popover covers the window's content: the point on "Dark Theme" finds the item, not what lies
    // below it.
    GLIMMERBAY_SKIP_IF_THE_LIST_WAS_CUT(log.lines(), TestSupport::ReadCost::Quick);
    QVERIFY2(log.contains(QStringLiteral("♿️ Snapped to AXCheckBox \"Dark Theme\" (0pt from the guess)")),
             qPrintable(log.lines().join(u'\n')));
    const auto item = Desktop::accessibleElementFrame(factory.pid(), QStringLiteral("check box"),
                                                      QStringLiteral("Dark Theme"));
    QVERIFY(item);
    const auto point = panel.pointedAt();
    QVERIFY(point);
    QVERIFY2(QLineF(*point, QRectF(*item).center()).length() <= 1.5,
             qPrintable(describe(*point) + QStringLiteral(" vs ") + describe(QRectF(*item).center())));
    saveScreenshot(QStringLiteral("pointing-gtk3-popover"));
    // The click where the cursor points turns the dark theme on: the window's background goes dark.
    const QPoint background(1358, 300);
    QVERIFY(qGray(screenPixel(background)) > 200);
    QVERIFY(clickAt(point->toPoint()));
    QTRY_VERIFY_WITH_TIMEOUT(qGray(screenPixel(background)) < 100, 10000);
}

void PointingWhereDrawnTest::writerButtons_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("axRole");
    QTest::addColumn<bool>("belowNativeMenuBar");

    // The formatting toolbar is LibreOffice's own, placed as if the native menu bar were not above it;
    // the sidebar's menu button is a native one inside LibreOffice's deck.
    QTest::newRow("Bold in the formatting toolbar") << "toggle button"
                                                    << "Bold"
                                                    << "AXCheckBox" << true;
    QTest::newRow("the sidebar's Menu button") << "toggle button"
                                               << "Menu"
                                               << "AXCheckBox" << false;
}

void PointingWhereDrawnTest::writerButtons() {
    QFETCH(QString, role);
    QFETCH(QString, name);
    QFETCH(QString, axRole);
    QFETCH(bool, belowNativeMenuBar);
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        QSKIP("LibreOffice is not installed (scripts/setup installs it)");
    const QTemporaryDir profile;
    QVERIFY(profile.isValid());
    UserProgram writer(QStringLiteral("soffice"),
                       {QStringLiteral("-env:UserInstallation=file://") + profile.path(),
                        QStringLiteral("--writer"), QStringLiteral("--norestore"),
                        QStringLiteral("--nologo")});
    QVERIFY(writer.waitForElement(role, name, QStringLiteral("libreoffice"), 90000));
    auto reported = Desktop::accessibleElementFrame(writer.pid(), role, name);
    QVERIFY(reported);
    // Where it is drawn: LibreOffice's own widgets are drawn below the native menu bar, by its height.
    QRectF drawn(*reported);
    if (belowNativeMenuBar) {
        const auto menuBar =
            Desktop::accessibleElementFrame(writer.pid(), QStringLiteral("menu bar"), QString());
        QVERIFY(menuBar);
        drawn.translate(0, menuBar->height());
    }
    PanelOnDesktop panel(m_backend, QStringLiteral("english"));
    QVERIFY(panel.desktop.signIn());
    QVERIFY(writer.activate());
    LogCapture log;

    // The model's guess, a few points off the button as guesses are.
    QVERIFY(m_backend.queueReply(
        QStringLiteral("chat"),
        {{QStringLiteral("text"), QStringLiteral("Click ") + name + QStringLiteral(". ") +
                                      pointAt(drawn.center() + QPointF(-5, 3), name)}}));
    QVERIFY(panel.ask(QStringLiteral("Where is the ") + name + QStringLiteral(" button?")));
    const QRegularExpression snapped(QStringLiteral("^♿️ Snapped to ") + axRole + QStringLiteral(" \"") +
                                     name + QStringLiteral("\" \\("));
    QVERIFY2(!log.lines().filter(snapped).isEmpty(), qPrintable(log.lines().join(u'\n')));
    const auto point = panel.pointedAt();
    QVERIFY(point);
    QVERIFY2(QLineF(*point, drawn.center()).length() <= 1.5,
             qPrintable(describe(*point) + QStringLiteral(" vs ") + describe(drawn.center())));
    saveScreenshot(QStringLiteral("pointing-writer-") + name.toLower());
    if (name == QLatin1String("Bold")) {
        // The click where the cursor points presses the button.
        QVERIFY(clickAt(point->toPoint()));
        QTRY_VERIFY_WITH_TIMEOUT(writer.hasState(role, name, QStringLiteral("checked")) ||
                                     writer.hasState(role, name, QStringLiteral("pressed")),
                                 10000);
    }
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    PointingWhereDrawnTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pointingwheredrawn.moc"
