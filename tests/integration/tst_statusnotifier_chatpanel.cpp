// The chat panel under a StatusNotifier tray (xfce4-panel at the top of the screen, run by
// `scripts/with-desktop --tray statusnotifier`): Qt shows the icon over D-Bus and never learns where
// it is. A real click on the icon in the panel opens the whole panel next to it, and a question asked
// in it is answered there; the place of that click is where the onboarding points at the icon.
#include "PanelDesktop.h"
#include "interface/ChatPanelButton.h"

#include <QApplication>

using namespace CompanionDesktopSupport;

class StatusNotifierChatPanelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void trayClickOpensTheWholePanelAtTheIcon();

private:
    DevBackend m_backend;
    std::unique_ptr<Backdrop> m_backdrop;
};

void StatusNotifierChatPanelTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    if (!Desktop::hasStatusNotifierTray())
        QSKIP("needs a StatusNotifier tray: scripts/with-desktop --tray statusnotifier (scripts/test does)");
    QVERIFY2(m_backend.start(), qPrintable(m_backend.lastError()));
    m_backdrop = std::make_unique<Backdrop>();
    // Clear of the tray's strip, which it would cover otherwise.
    m_backdrop->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    m_backdrop->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_backdrop.get()));
}

void StatusNotifierChatPanelTest::trayClickOpensTheWholePanelAtTheIcon() {
    PanelOnDesktop panel(m_backend, QStringLiteral("english"));
    QVERIFY(panel.desktop.signIn());
    std::optional<QRect> icon;
    QTRY_VERIFY_WITH_TIMEOUT((icon = Desktop::statusNotifierIcon()).has_value(), 10000);
    // The tray keeps the icon's place to itself.
    QVERIFY(!panel.manager->statusItem()->iconFrame());

    QVERIFY(clickAt(icon->center()));
    QTRY_VERIFY_WITH_TIMEOUT(panel.manager->isPanelVisible(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(panel.content().isComposerFocused(), 3000);
    KeyablePanel* window = panel.manager->panel();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Hanging from the tray next to the icon, as high as its content, all of it on the screen.
    const auto isWholeAtTheIcon = [&] {
        const QRect frame = window->geometry();
        qInfo() << "panel" << frame << "content" << panel.manager->chatPanelViewModel().contentHeight()
                << "icon" << *icon << "available" << available;
        const qreal content = panel.manager->chatPanelViewModel().contentHeight();
        return content > 100 && frame.height() == int(std::ceil(content)) &&
               frame.top() == available.top() - 10 && frame.left() <= icon->center().x() &&
               frame.right() >= icon->center().x() && available.contains(frame.adjusted(0, 10, 0, 0));
    };
    QTRY_VERIFY_WITH_TIMEOUT(isWholeAtTheIcon(), 3000);
    QVERIFY(panel.content().composerCard()->askButton()->isVisible());

    QVERIFY(m_backend.queueReply(QStringLiteral("chat"), {{QStringLiteral("chunkDelayMs"), 30}}));
    const QString question = QStringLiteral("What is on my screen?");
    QVERIFY(panel.type(question));
    QTRY_COMPARE(panel.manager->chatPanelViewModel().draftText(), question);
    QVERIFY(pressKey(QStringLiteral("Return")));
    QVERIFY(panel.desktop.waitForResponse());
    QTRY_VERIFY(panel.lastMessageIs([](const CompanionChatMessage& message) {
        return !message.isFromUser && !message.text.isEmpty() && !message.isErrorMessage;
    }));
    // The answer grew the panel downwards; it still hangs from the tray, whole.
    QTRY_VERIFY_WITH_TIMEOUT(isWholeAtTheIcon(), 3000);
    QVERIFY(panel.content().messageList());
    panel.saveScreenshot(QStringLiteral("chat-panel-statusnotifier-en"));

    // The icon closes it again.
    QVERIFY(clickAt(icon->center()));
    QTRY_VERIFY_WITH_TIMEOUT(!panel.manager->isPanelVisible(), 3000);

    // Onboarding done: the companion cursor points at the icon where it was clicked, on the edge of
    // the usable area below the tray.
    panel.desktop.manager->completeOnboarding();
    const QPointF expected = QtDesktopGeometry::globalFromQt(QPointF(icon->center().x(), available.top()));
    QTRY_VERIFY_WITH_TIMEOUT(panel.desktop.manager->detectedElementScreenLocation().has_value(), 3000);
    const QPointF pointed = *panel.desktop.manager->detectedElementScreenLocation();
    QVERIFY2(std::abs(pointed.x() - expected.x()) <= 1 && std::abs(pointed.y() - expected.y()) <= 1,
             qPrintable(QStringLiteral("pointed at %1,%2").arg(pointed.x()).arg(pointed.y())));
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    InterfaceFont::install();
    StatusNotifierChatPanelTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_statusnotifier_chatpanel.moc"
