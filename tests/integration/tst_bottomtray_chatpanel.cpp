// The chat panel over a tray at the bottom of the screen (`scripts/with-desktop --tray-edge bottom`):
// the panel stands on the icon, and however long the conversation grows the composer stays next to
// the icon while the conversation climbs above it; a draft of six lines shows its last five lines
// whole.
#include "PanelDesktop.h"
#include "interface/ChatMessageList.h"
#include "interface/ChatPanelButton.h"

#include <QApplication>
#include <QScrollBar>

using namespace CompanionDesktopSupport;

namespace {

// A reply long enough to take several lines of the conversation.
QString longReply(int index) {
    return QStringLiteral("Answer %1: open the menu at the top of the window, choose the second entry, "
                          "then look for the switch near the bottom of the page and turn it on.")
        .arg(index);
}

bool isDark(const QColor& color) {
    return color.lightness() < 90;
}

} // namespace

class BottomTrayChatPanelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void composerStaysNextToTheIconAsTheConversationGrows();
    void sixLineDraftShowsItsLastFiveLines();

private:
    DevBackend m_backend;
    std::unique_ptr<Backdrop> m_backdrop;
};

void BottomTrayChatPanelTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    if (qEnvironmentVariable("GLIMMERBAY_TRAY_EDGE") != QLatin1String("bottom"))
        QSKIP("needs a tray at the bottom: scripts/with-desktop --tray-edge bottom (scripts/test does)");
    QVERIFY2(m_backend.start(), qPrintable(m_backend.lastError()));
    m_backdrop = std::make_unique<Backdrop>();
    // Above the tray (trayer, 24 high), which it would cover otherwise.
    m_backdrop->setGeometry(QGuiApplication::primaryScreen()->geometry().adjusted(0, 0, 0, -26));
    m_backdrop->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_backdrop.get()));
}

void BottomTrayChatPanelTest::composerStaysNextToTheIconAsTheConversationGrows() {
    PanelOnDesktop panel(m_backend, QStringLiteral("english"));
    QVERIFY(panel.desktop.signIn());
    QVERIFY(panel.waitForTheIcon());
    const QRect icon = QtDesktopGeometry::qtFromGlobal(*panel.manager->statusItem()->iconFrame()).toRect();
    QVERIFY2(icon.top() > QGuiApplication::primaryScreen()->geometry().center().y(),
             "the tray is not at the bottom");
    QVERIFY(panel.openPanel());
    QVERIFY(panel.manager->chatPanelViewModel().opensAboveIcon());

    ChatComposerCard* composer = panel.content().composerCard();
    const auto composerOnScreen = [composer] {
        return QRect(composer->mapToGlobal(QPoint(0, 0)), composer->size());
    };
    // The composer's lower edge sits just above the icon: the panel's 14-point margin, less the
    // 10 points by which the panel overlaps the tray.
    const QRect first = composerOnScreen();
    QVERIFY2(
        first.bottom() < icon.top() && first.bottom() >= icon.top() - 8,
        qPrintable(
            QStringLiteral("composer ends at %1, icon starts at %2").arg(first.bottom()).arg(icon.top())));

    const int firstPanelTop = panel.manager->panel()->geometry().top();
    for (int question = 1; question <= 4; ++question) {
        QVERIFY(
            m_backend.queueReply(QStringLiteral("chat"), {{QStringLiteral("text"), longReply(question)}}));
        const QString text = QStringLiteral("Where is setting number %1?").arg(question);
        QVERIFY(panel.type(text));
        QTRY_COMPARE(panel.manager->chatPanelViewModel().draftText(), text);
        QVERIFY(pressKey(QStringLiteral("Return")));
        QVERIFY(panel.desktop.waitForResponse());
        QTRY_VERIFY(panel.lastMessageIs(
            [question](const CompanionChatMessage& message) { return message.text == longReply(question); }));
        QTRY_VERIFY(composer->askButton()->isVisible());
        // The conversation grows upwards above the composer (until the list reaches its 320
        // points); the composer does not move.
        QTRY_COMPARE(composerOnScreen(), first);
        ChatMessageList* list = panel.content().messageList();
        QVERIFY(list);
        QVERIFY(QRect(list->mapToGlobal(QPoint(0, 0)), list->size()).bottom() < first.top());
    }
    QTRY_COMPARE(panel.content().messageList()->height(), 320);
    QVERIFY(panel.manager->panel()->geometry().top() <= firstPanelTop - 320);
    panel.saveScreenshot(QStringLiteral("chat-panel-over-a-bottom-tray-en"));

    // On the screen: the strip just above the icon is the composer card, not the desktop behind.
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QImage backdrop = m_backdrop->grab().toImage();
    const QPoint aboveTheIcon(first.center().x(), first.bottom() - 3);
    QVERIFY(QColor(screen.pixel(aboveTheIcon)) != QColor(backdrop.pixel(aboveTheIcon)));
    QVERIFY(panel.closePanel());
}

void BottomTrayChatPanelTest::sixLineDraftShowsItsLastFiveLines() {
    PanelOnDesktop panel(m_backend, QStringLiteral("english"));
    QVERIFY(panel.waitForTheIcon());
    QVERIFY(panel.openPanel());
    const QStringList lines{QStringLiteral("First line of the draft"),
                            QStringLiteral("Second line"),
                            QStringLiteral("Third line"),
                            QStringLiteral("Fourth line"),
                            QStringLiteral("Fifth line"),
                            QStringLiteral("Sixth and last line")};
    for (int index = 0; index < lines.size(); ++index) {
        if (index > 0)
            QVERIFY(pressKey(QStringLiteral("shift+Return")));
        QVERIFY(panel.type(lines.at(index)));
    }
    QTRY_COMPARE(panel.manager->chatPanelViewModel().draftText(), lines.join(u'\n'));
    ChatComposerField* field = panel.content().composerCard()->composerField();
    QTRY_COMPARE(field->visualLineCount(), 6);
    panel.saveScreenshot(QStringLiteral("chat-panel-six-line-draft-en"));

    // Five lines tall, scrolled by one line: lines two to six, the caret's line whole at the bottom.
    const qreal lineHeight = QFontMetricsF(field->font()).lineSpacing();
    QVERIFY(field->height() >= 5 * lineHeight && field->height() < 6 * lineHeight);
    QCOMPARE(field->verticalScrollBar()->value(), 1);
    QVERIFY(field->cursorRect().bottom() < field->viewport()->height());

    // On the screen, the bottom row of the field holds text (the sixth line), not an empty row.
    const QRect onScreen(field->viewport()->mapToGlobal(QPoint(0, 0)), field->viewport()->size());
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
                             .toImage();
    const auto rowHasText = [&image](int top, int bottom) {
        for (int y = std::max(0, top); y < std::min(image.height(), bottom); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (isDark(image.pixelColor(x, y)))
                    return true;
            }
        }
        return false;
    };
    const int rows = image.height();
    QVERIFY2(rowHasText(rows - int(lineHeight), rows), "the bottom row of the draft is empty");
    QVERIFY(rowHasText(0, int(lineHeight)));
    QVERIFY(panel.closePanel());
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    InterfaceFont::install();
    BottomTrayChatPanelTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bottomtray_chatpanel.moc"
