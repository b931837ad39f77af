// A walkthrough step into an open menu, on the user's path: the real binary started fresh, asked from
// the tray (click, typed question, Return; the pointer left on the icon), points at a menu of the
// application; the user opens it; the next step points at one of its items. The menu's popup maps
// after our overlay, and the companion cursor must still be drawn over the item: the screen's pixels
// at the arrow are the cursor's yellow, not the menu's. Runs with a compositor and again without one
// (the overlay is then an X shape over the desktop).
#include "TestSupport.h"
#include "UserPathWalkthrough.h"
#include "interface/BrandColors.h"
#include "platform/x11/X11WindowHints.h"
#include "platform/x11/X11WindowShape.h"

#include <QDir>
#include <QImage>
#include <QTest>

using namespace UserPathWalkthrough;

namespace {

bool isCursorYellow(const QColor& pixel) {
    const QColor& yellow = BrandColors::brandYellow();
    return std::abs(pixel.red() - yellow.red()) < 24 && std::abs(pixel.green() - yellow.green()) < 24 &&
           std::abs(pixel.blue() - yellow.blue()) < 40;
}

// The whole screen as the user sees it, kept for people to look at.
QImage screenshot(const QString& name) {
    const QString path = QDir(TestSupport::artifactsFolder()).filePath(name + QStringLiteral(".png"));
    Desktop::run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return QImage(path);
}

} // namespace

class WalkthroughMenusTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cursorIsDrawnOverTheOpenMenu_data();
    void cursorIsDrawnOverTheOpenMenu();

private:
    DevBackend m_backend;
};

void WalkthroughMenusTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    QVERIFY2(m_backend.start(), qPrintable(m_backend.lastError()));
    // On before the applications start, so that Qt ones join the bus.
    QVERIFY(Desktop::setSessionAccessibility(true));
}

void WalkthroughMenusTest::cleanup() {
    QVERIFY(SignedInUser::forgetSession());
    QVERIFY(m_backend.reset());
}

void WalkthroughMenusTest::cursorIsDrawnOverTheOpenMenu_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("item");
    QTest::newRow("Qt menu") << QStringLiteral(GLIMMERBAY_BINARY_DIR
                                               "/tests/fixtures/glimmerbay-fixture-controls")
                             << "File"
                             << "Open…";
    QTest::newRow("GTK 3 menu-bar menu") << "gtk3-demo-application"
                                         << "Preferences"
                                         << "Bold";
}

void WalkthroughMenusTest::cursorIsDrawnOverTheOpenMenu() {
    QFETCH(QString, program);
    QFETCH(QString, menu);
    QFETCH(QString, item);
    DesktopProgram user(program);
    const qint64 pid = user.pid();
    const std::optional<QRectF> menuFrame = showingElement(pid, menu);
    QVERIFY(menuFrame);
    // Where the item shows once the menu is open, read by opening it before anything of ours runs.
    QVERIFY(Desktop::clickAt(menuFrame->center().toPoint()));
    const std::optional<QRectF> itemFrame = showingElement(pid, item);
    QVERIFY(itemFrame);
    QVERIFY(Desktop::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    QTRY_VERIFY_WITH_TIMEOUT(AccessibilityDesktop::extentsSeenByPyatspi(pid, {item}).isEmpty(), 10000);

    QVERIFY(queueReply(m_backend, QStringLiteral("Open the ") + menu + QStringLiteral(" menu. [MORE] ") +
                                      pointAt(*menuFrame, menu)));
    QVERIFY(queueReply(m_backend, QStringLiteral("Choose ") + item + QStringLiteral(" [MORE] ") +
                                      pointAt(*itemFrame, item)));
    FreshLaunch launch(m_backend);
    QVERIFY2(launch.start(), qPrintable(launch.output()));
    LaunchedApplication& launched = launch.app();

    QVERIFY(activate(pid));
    QVERIFY(launch.ask(QStringLiteral("How do I get to ") + item + u'?'));
    QVERIFY2(launched.waitForOutput(QStringLiteral("→ \"") + menu + QStringLiteral("\" moreSteps: true")),
             qPrintable(launched.output()));

    // The user opens the menu; the next step points into it.
    QVERIFY(Desktop::clickAt(menuFrame->center().toPoint()));
    QVERIFY2(launched.waitForOutput(QStringLiteral("→ \"") + item + QStringLiteral("\" moreSteps: true")),
             qPrintable(launched.output()));
    QVERIFY2(launched.output().contains(QStringLiteral("♿️ Snapped to AXMenuItem \"") + item + u'"'),
             qPrintable(launched.output()));
    QVERIFY2(!AccessibilityDesktop::extentsSeenByPyatspi(pid, {item}).isEmpty(), "the menu closed");
    // Past the flight and the bubble's growth.
    QTest::qWait(2500);

    // The arrow rests 8 right and 12 below the item's centre; around that point the screen is yellow.
    const QImage screen =
        screenshot(QStringLiteral("walkthrough-menu-%1%2")
                       .arg(QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'-'),
                            X11WindowShape::isCompositingActive(X11WindowHints::qtConnection())
                                ? QString()
                                : QStringLiteral("-nocompositor")));
    QVERIFY(!screen.isNull());
    const QPoint arrow = (itemFrame->center() + QPointF(8, 12)).toPoint();
    for (const QPoint offset : {QPoint(0, 0), QPoint(-2, 0), QPoint(2, 0), QPoint(0, -2), QPoint(0, 2)}) {
        const QColor pixel = screen.pixelColor(arrow + offset);
        QVERIFY2(isCursorYellow(pixel), qPrintable(QStringLiteral("at %1,%2: %3")
                                                       .arg(arrow.x() + offset.x())
                                                       .arg(arrow.y() + offset.y())
                                                       .arg(pixel.name())));
    }

    QVERIFY(Desktop::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    QVERIFY2(launch.quit(), qPrintable(launched.output()));
}

QTEST_MAIN(WalkthroughMenusTest)
#include "tst_walkthroughmenus.moc"
