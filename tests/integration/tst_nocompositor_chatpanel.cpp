// The chat panel on a desktop without a compositor (`scripts/with-desktop --no-compositor`): nothing
// blends its translucent window with the desktop, so the window is cut to its cards and the desktop
// shows around them instead of a black rectangle; when a compositor starts the panel becomes a whole
// translucent window again, and cut again when it stops.
#include "DesktopTools.h"
#include "PanelDesktop.h"

#include <QApplication>
#include <QProcess>

using namespace CompanionDesktopSupport;

namespace {

using Desktop::boundingShapeExtents;
using Desktop::unshaped;

bool isNearlyBlack(QRgb pixel) {
    return std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) < 40;
}

} // namespace

class NoCompositorChatPanelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void panelIsCutToItsCardsAndFollowsTheCompositor();

private:
    DevBackend m_backend;
    std::unique_ptr<Backdrop> m_backdrop;
};

void NoCompositorChatPanelTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    X11PanelWindowSystem windowSystem;
    if (windowSystem.isCompositingActive())
        QSKIP(
            "needs a desktop without a compositor: scripts/with-desktop --no-compositor (scripts/test does)");
    QVERIFY2(m_backend.start(), qPrintable(m_backend.lastError()));
    m_backdrop = std::make_unique<Backdrop>();
    // Below the tray (trayer, 24 high), which it would cover otherwise.
    m_backdrop->setGeometry(QGuiApplication::primaryScreen()->geometry().adjusted(0, 26, 0, 0));
    m_backdrop->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_backdrop.get()));
}

void NoCompositorChatPanelTest::panelIsCutToItsCardsAndFollowsTheCompositor() {
    PanelOnDesktop panel(m_backend, QStringLiteral("english"));
    QVERIFY(panel.desktop.signIn());
    QVERIFY(panel.waitForTheIcon());
    QVERIFY(panel.openPanel());
    QVERIFY(m_backend.queueReply(QStringLiteral("chat"), {}));
    QVERIFY(panel.type(QStringLiteral("Hello there")));
    QTRY_COMPARE(panel.manager->chatPanelViewModel().draftText(), QStringLiteral("Hello there"));
    QVERIFY(pressKey(QStringLiteral("Return")));
    QVERIFY(panel.desktop.waitForResponse());
    QTRY_VERIFY(panel.content().messageList());
    KeyablePanel* window = panel.manager->panel();
    QVERIFY(!window->isCompositing());

    // The shape is the column of cards, without the 14-point margin around it.
    const int margin = int(MenuBarChatPanelView::contentMargin);
    const auto isCutToTheCards = [&] {
        const QRect shape = boundingShapeExtents(window->winId());
        return shape.left() == margin && shape.top() == margin &&
               shape.width() == window->width() - 2 * margin && shape.bottom() <= window->height() - margin;
    };
    QTRY_VERIFY_WITH_TIMEOUT(isCutToTheCards(), 3000);
    panel.saveScreenshot(QStringLiteral("chat-panel-without-compositor-en"));
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage image = screen->grabWindow(0).toImage();
    const QRect frame = window->geometry();
    // The margin and the card's rounded corner show the backdrop; the card itself is not black.
    const QImage backdrop = m_backdrop->grab().toImage();
    const QPoint composerCorner = frame.topLeft() + QPoint(margin + 2, margin + 2);
    for (const QPoint point :
         {QPoint(frame.left() + 4, frame.center().y()), frame.bottomRight() - QPoint(4, 4), composerCorner}) {
        QCOMPARE(QColor(image.pixel(point)),
                 QColor(backdrop.pixel(point - m_backdrop->geometry().topLeft())));
    }
    QVERIFY(!isNearlyBlack(image.pixel(frame.topLeft() + QPoint(margin + 40, margin + 30))));

    // A compositor starts: the whole window again, translucent; it stops: cut again.
    QProcess compositor;
    compositor.start(QStringLiteral("picom"), {QStringLiteral("--backend"), QStringLiteral("xrender"),
                                               QStringLiteral("--no-fading-openclose")});
    QVERIFY(compositor.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(window->isCompositing(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(boundingShapeExtents(window->winId()), unshaped, 3000);
    compositor.terminate();
    QVERIFY(compositor.waitForFinished(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!window->isCompositing(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(isCutToTheCards(), 3000);
    QVERIFY(panel.closePanel());
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    InterfaceFont::install();
    NoCompositorChatPanelTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_nocompositor_chatpanel.moc"
