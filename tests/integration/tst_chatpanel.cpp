// The chat panel on a real desktop with trayer as the tray: the tray icon opens the panel under it
// (and closes it, even clicked through the panel's transparent margin), a question typed into it goes to the
// engine from the composer cursor's point, an outside click closes it after the re-check, a pointing reply
// sends it away while the cursor flies; and screenshots of the panel in its states, in English and Korean,
// for people to look at.
#include "PanelDesktop.h"
#include "interface/ChatPanelButton.h"
#include "interface/ChatPanelColors.h"
#include "interface/ChatPermissionCard.h"
#include "interface/MenuBarPanelPlacement.h"
#include "interface/ShimmeringText.h"

#include "app/DesktopPaletteFollower.h"
#include "platform/xdg/XdgDesktopAppearance.h"

#include <QApplication>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStyle>

using namespace CompanionDesktopSupport;

using Desktop::run;

class ChatPanelDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void trayIconOpensThePanelUnderIt();
    void clickOnTheIconsLowerEdgeClosesThePanel();
    void questionTypedIntoThePanelStreamsItsAnswer();
    void outsideClickClosesThePanelAfterTheRecheck_data();
    void outsideClickClosesThePanelAfterTheRecheck();
    void pointingReplySendsThePanelAway();
    void screenshotsOfThePanel_data();
    void screenshotsOfThePanel();

private:
    DevBackend m_backend;
    std::unique_ptr<ControlsApplication> m_controls;
    std::unique_ptr<Backdrop> m_backdrop;
};

void ChatPanelDesktopTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    QVERIFY2(m_backend.start(), qPrintable(m_backend.lastError()));
    m_backdrop = std::make_unique<Backdrop>();
    m_backdrop->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_backdrop.get()));
    m_controls = std::make_unique<ControlsApplication>();
    QVERIFY(m_controls->start());
}

void ChatPanelDesktopTest::cleanupTestCase() {
    m_controls.reset();
    m_backdrop.reset();
}

void ChatPanelDesktopTest::trayIconOpensThePanelUnderIt() {
    PanelOnDesktop panel(m_backend, QStringLiteral("english"));
    QVERIFY(panel.waitForTheIcon());
    QVERIFY(panel.clickTrayIcon());
    QTRY_VERIFY_WITH_TIMEOUT(panel.manager->isPanelVisible(), 5000);
    KeyablePanel* window = panel.manager->panel();
    StatusItem& statusItem = *panel.manager->statusItem();
    const QRectF icon = *statusItem.iconFrame();
    QVERIFY(!MenuBarPanelPlacement::isTrayAtBottom(icon, statusItem.screenVisibleFrame()));
    // Hanging under the icon, 10 points into it, as high as its content; flush with the screen's edge.
    QTRY_COMPARE(QtDesktopGeometry::globalFromQt(QRectF(window->geometry())),
                 MenuBarPanelPlacement::panelFrame(icon, statusItem.screenVisibleFrame(),
                                                   panel.manager->chatPanelViewModel().contentHeight()));
    QCOMPARE(window->geometry().right(), QGuiApplication::primaryScreen()->geometry().right());
    QCOMPARE(window->geometry().top(), QtDesktopGeometry::qtFromGlobal(icon).toRect().bottom() + 1 - 10);
    // The composer has the keyboard.
    QTRY_VERIFY_WITH_TIMEOUT(panel.content().isComposerFocused(), 3000);
    // Above other windows, out of the taskbar and pager, on every workspace.
    const QString state =
        run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()),
                                      QStringLiteral("_NET_WM_STATE"), QStringLiteral("_NET_WM_DESKTOP")});
    QVERIFY2(state.contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR")), qPrintable(state));
    QVERIFY2(state.contains(QLatin1String("_NET_WM_STATE_SKIP_PAGER")), qPrintable(state));
    QVERIFY2(state.contains(QLatin1String("_NET_WM_STATE_ABOVE")), qPrintable(state));
    QVERIFY2(state.contains(QLatin1String("_NET_WM_DESKTOP(CARDINAL) = 4294967295")), qPrintable(state));
    // The engine finds the icon at the middle of its lower edge.
    QCOMPARE(panel.manager->menuBarIconScreenLocation(),
             std::optional(QPointF(icon.center().x(), icon.top())));

    // The icon toggles it away again, and back.
    QVERIFY(panel.clickTrayIcon());
    QTRY_VERIFY_WITH_TIMEOUT(!panel.manager->isPanelVisible(), 3000);
    QVERIFY(panel.openPanel());
    QCOMPARE(panel.manager->panel(), window);
    QVERIFY(panel.closePanel());
}

void ChatPanelDesktopTest::clickOnTheIconsLowerEdgeClosesThePanel() {
    PanelOnDesktop panel(m_backend, QStringLiteral("english"));
    QVERIFY(panel.waitForTheIcon());
    QVERIFY(panel.openPanel());
    const QRect icon = QtDesktopGeometry::qtFromGlobal(*panel.manager->statusItem()->iconFrame()).toRect();
    const QPoint lowerEdge(icon.center().x(), icon.bottom() - 2);
    // The panel's transparent margin lies over the icon's lower edge; the click goes through it.
    QVERIFY(panel.manager->panel()->geometry().contains(lowerEdge));
    QVERIFY(clickAt(lowerEdge));
    QTRY_VERIFY_WITH_TIMEOUT(!panel.manager->isPanelVisible(), 3000);
}

void ChatPanelDesktopTest::questionTypedIntoThePanelStreamsItsAnswer() {
    PanelOnDesktop panel(m_backend, QStringLiteral("english"));
    QVERIFY(panel.desktop.signIn());
    QVERIFY(panel.waitForTheIcon());
    QVERIFY(panel.openPanel());
    const std::optional<QPointF> composerCursor =
        panel.manager->chatPanelViewModel().composerCursorScreenLocationProbe().currentScreenLocation();
    QVERIFY(composerCursor);
    QVERIFY(m_backend.queueReply(QStringLiteral("chat"),
                                 {{QStringLiteral("delayMs"), 800}, {QStringLiteral("chunkDelayMs"), 60}}));

    const QString question = QStringLiteral("What is the weather like?");
    QVERIFY(panel.type(question));
    QTRY_COMPARE(panel.manager->chatPanelViewModel().draftText(), question);
    QVERIFY(pressKey(QStringLiteral("Return")));

    // The question leaves the composer from the composer cursor's point on the screen.
    QTRY_VERIFY(!panel.messages().isEmpty());
    QCOMPARE(panel.messages().first().text, question);
    QCOMPARE(panel.manager->chatPanelViewModel().draftText(), QString());
    QCOMPARE(panel.launchOrigins, QList<std::optional<QPointF>>{composerCursor});
    // While the companion works: its message thinks, the question shimmers, Stop stands ready.
    QTRY_VERIFY(panel.lastMessageIs([](const CompanionChatMessage& message) { return !message.isFromUser; }));
    ChatComposerCard& composer = *panel.content().composerCard();
    QTRY_VERIFY(composer.stopButton()->isVisible());
    QVERIFY(composer.shimmeringQuestion()->isVisible());

    QVERIFY(panel.desktop.waitForResponse());
    QTRY_VERIFY(panel.lastMessageIs([](const CompanionChatMessage& message) {
        return message.text == QLatin1String("I couldn't find that on the screen.") &&
               !message.isErrorMessage;
    }));
    // An answer that points at nothing leaves the panel open, ready for the next question.
    QVERIFY(panel.manager->isPanelVisible());
    QTRY_VERIFY(composer.askButton()->isVisible());
    QTRY_VERIFY(panel.content().isComposerFocused() || composer.composerField()->isVisible());
    QVERIFY(panel.closePanel());
}

void ChatPanelDesktopTest::outsideClickClosesThePanelAfterTheRecheck_data() {
    QTest::addColumn<bool>("granted");
    QTest::newRow("permissions granted: it closes") << true;
    QTest::newRow("Screen Recording missing, user in another application: it stays") << false;
}

void ChatPanelDesktopTest::outsideClickClosesThePanelAfterTheRecheck() {
    QFETCH(bool, granted);
    PanelOnDesktop panel(m_backend, QStringLiteral("english"));
    panel.desktop.access().setHasScreenPermissions(granted, true);
    QVERIFY(panel.waitForTheIcon());
    QVERIFY(panel.openPanel());
    QVERIFY(clickAt(m_controls->centre(QStringLiteral("background"))));
    if (granted) {
        QTRY_VERIFY_WITH_TIMEOUT(!panel.manager->isPanelVisible(), 3000);
        return;
    }
    // Well past the re-check and the fade, it is still there for the user to come back to.
    QTest::qWait(1000);
    QVERIFY(panel.manager->isPanelVisible());
    QCOMPARE(panel.manager->panel()->alphaValue(), 1.0);
    QVERIFY(panel.content().permissionCard());
}

void ChatPanelDesktopTest::pointingReplySendsThePanelAway() {
    PanelOnDesktop panel(m_backend, QStringLiteral("english"));
    QVERIFY(panel.desktop.signIn());
    QVERIFY(panel.desktop.waitUntilShowing(m_controls->processIdentifier(), QStringLiteral("Save")));
    QVERIFY(panel.waitForTheIcon());
    QVERIFY(panel.openPanel());
    const std::optional<QPointF> composerCursor =
        panel.manager->chatPanelViewModel().composerCursorScreenLocationProbe().currentScreenLocation();

    QVERIFY(panel.type(QStringLiteral("Where is the Save button?")));
    // The pointer rests over the application the question is about; the keyboard stays in the panel.
    QVERIFY(moveMouse(m_controls->centre(QStringLiteral("background"))));
    QTRY_COMPARE(panel.manager->chatPanelViewModel().draftText(),
                 QStringLiteral("Where is the Save button?"));
    QVERIFY(pressKey(QStringLiteral("Return")));
    QTRY_VERIFY(!panel.messages().isEmpty());
    QVERIFY(panel.desktop.waitForResponse());
    QCOMPARE(panel.launchOrigins.value(0), composerCursor);

    // The reply points: the panel gets out of the way and the cursor flies to the button.
    QTRY_VERIFY_WITH_TIMEOUT(!panel.manager->isPanelVisible(), 3000);
    const auto target = panel.desktop.manager->detectedElementScreenLocation();
    QVERIFY(target);
    QVERIFY(QLineF(*target, m_controls->globalCentre(QStringLiteral("saveButton"))).length() <= 1.0);
    BlueCursorView* view = panel.desktop.viewAt(*target);
    QVERIFY(view);
    QTRY_COMPARE_WITH_TIMEOUT(view->wispNavigationMode(), WispNavigationMode::pointingAtTarget, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(view->navigationBubbleText(), QStringLiteral("Click Save."), 5000);
    QTest::qWait(400);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    QVERIFY(screen.save(
        QDir(TestSupport::artifactsFolder()).filePath(QStringLiteral("chat-panel-pointing-en.png"))));
}

void ChatPanelDesktopTest::screenshotsOfThePanel_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("failingQuestion");
    QTest::addColumn<bool>("dark");
    QTest::newRow("English") << "english"
                             << "en"
                             << "What is the weather like today?"
                             << "Why does this fail?" << false;
    QTest::newRow("Korean") << "korean"
                            << "ko" << QStringLiteral("오늘 날씨는 어때요?")
                            << QStringLiteral("왜 안 되나요?") << false;
    QTest::newRow("English, dark desktop") << "english"
                                           << "en-dark"
                                           << "What is the weather like today?"
                                           << "Why does this fail?" << true;
    QTest::newRow("Korean, dark desktop")
        << "korean"
        << "ko-dark" << QStringLiteral("오늘 날씨는 어때요?") << QStringLiteral("왜 안 되나요?") << true;
}

void ChatPanelDesktopTest::screenshotsOfThePanel() {
    QFETCH(QString, language);
    QFETCH(QString, suffix);
    QFETCH(QString, question);
    QFETCH(QString, failingQuestion);
    QFETCH(bool, dark);
    // The desktop's colour scheme, as KDE keeps it; the application follows it as it does at launch.
    const QString kdeGlobals = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                               QStringLiteral("/kdeglobals");
    QFile::remove(kdeGlobals);
    if (dark) {
        QFile file(kdeGlobals);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nColorScheme=BreezeDark\n");
    }
    const auto removeKdeGlobals = qScopeGuard([&kdeGlobals] { QFile::remove(kdeGlobals); });
    XdgDesktopAppearance appearance;
    DesktopPaletteFollower follower(appearance);
    const auto restoreLight =
        qScopeGuard([] { QApplication::setPalette(QApplication::style()->standardPalette()); });
    QCOMPARE(follower.isDark(), dark);
    const auto name = [&suffix](const char* state) {
        return QStringLiteral("chat-panel-%1-%2").arg(QLatin1String(state), suffix);
    };
    PanelOnDesktop panel(m_backend, language);
    QVERIFY(panel.desktop.signIn());
    QVERIFY(panel.waitForTheIcon());

    // A screen permission is missing: the card asks for it.
    panel.desktop.access().setHasScreenPermissions(false, false);
    QVERIFY(panel.openPanel());
    QCOMPARE(ChatPanelColors::schemeOf(panel.content().palette()),
             dark ? ChatPanelColorScheme::dark : ChatPanelColorScheme::light);
    panel.saveScreenshot(name("permission"));
    QVERIFY(panel.content().permissionCard());

    panel.desktop.access().setHasScreenPermissions(true, true);
    panel.saveScreenshot(name("empty"));
    QVERIFY(!panel.content().permissionCard());

    QVERIFY(m_backend.queueReply(QStringLiteral("chat"),
                                 {{QStringLiteral("delayMs"), 2500}, {QStringLiteral("chunkDelayMs"), 350}}));
    QVERIFY(panel.type(question));
    QTRY_COMPARE(panel.manager->chatPanelViewModel().draftText(), question);
    panel.saveScreenshot(name("draft"));
    QVERIFY(pressKey(QStringLiteral("Return")));
    QTRY_VERIFY(panel.lastMessageIs(
        [](const CompanionChatMessage& message) { return !message.isFromUser && message.text.isEmpty(); }));
    panel.saveScreenshot(name("thinking"), 500);
    QTRY_VERIFY_WITH_TIMEOUT(panel.lastMessageIs([](const CompanionChatMessage& message) {
        return !message.isFromUser && message.text.contains(u' ');
    }),
                             5000);
    panel.saveScreenshot(name("streaming"), 100);
    QVERIFY(panel.desktop.waitForResponse());
    panel.saveScreenshot(name("answer"));

    QVERIFY(m_backend.queueReply(QStringLiteral("chat"), {{QStringLiteral("status"), 503}}));
    QVERIFY(panel.type(failingQuestion));
    QTRY_COMPARE(panel.manager->chatPanelViewModel().draftText(), failingQuestion);
    QVERIFY(pressKey(QStringLiteral("Return")));
    QTRY_VERIFY_WITH_TIMEOUT(
        panel.lastMessageIs([](const CompanionChatMessage& message) { return message.isErrorMessage; }),
        10000);
    panel.saveScreenshot(name("error"));
    if (dark) {
        // The desktop turns light again: the open panel follows.
        QFile::remove(kdeGlobals);
        QTRY_VERIFY_WITH_TIMEOUT(!follower.isDark(), 5000);
        QCOMPARE(ChatPanelColors::schemeOf(panel.content().palette()), ChatPanelColorScheme::light);
    }
    QVERIFY(panel.closePanel());
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    InterfaceFont::install();
    ChatPanelDesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chatpanel.moc"
