// One question through the real system: the controls fixture is frontmost, the real screen is
// captured, the real element list goes into the prompt, tools/dev-backend points at the button the
// question names, the target snaps to that button's real centre, and the overlay's cursor flies there
// with its bubble.
#include "CompanionDesktop.h"

#include <QApplication>
#include <QScreen>

using namespace CompanionDesktopSupport;

class QuestionEndToEndTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void questionEndsWithTheCursorOnTheRealButton();

private:
    DevBackend m_backend;
};

void QuestionEndToEndTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    QVERIFY2(m_backend.start(), qPrintable(m_backend.lastError()));
}

void QuestionEndToEndTest::questionEndsWithTheCursorOnTheRealButton() {
    CompanionDesktop desktop(m_backend);
    QVERIFY(desktop.signIn());
    ControlsApplication controls;
    QVERIFY(controls.start());
    QVERIFY2(desktop.waitUntilShowing(controls.processIdentifier(), QStringLiteral("Save")),
             "the fixture never appeared on the accessibility bus");
    QTRY_VERIFY_WITH_TIMEOUT(desktop.frontmost.frontmostApplication() &&
                                 desktop.frontmost.frontmostApplication()->processIdentifier ==
                                     controls.processIdentifier(),
                             5000);
    QVERIFY(moveMouse(controls.centre(QStringLiteral("background"))));

    LogCapture log;
    desktop.manager->submitQuestion(QStringLiteral("Where is the Save button?"), std::nullopt);
    QVERIFY(desktop.waitForResponse());

    // The real element list went into the prompt.
    const QList<QJsonObject> envelopes = desktop.chatEnvelopes();
    QCOMPARE(envelopes.size(), 1);
    const QString prompt = CompanionDesktop::promptOf(envelopes.first());
    GLIMMERBAY_SKIP_IF_THE_LIST_WAS_CUT(log.lines(), TestSupport::ReadCost::Quick);
    QVERIFY2(
        prompt.contains(QStringLiteral("\n\nclickable elements read from the app on the screenshot right "
                                       "now (name, kind, center x,y in that screenshot's pixels):\n")),
        qPrintable(prompt));
    QVERIFY2(prompt.contains(QStringLiteral("\"Save\" button (")), qPrintable(prompt));
    QVERIFY(prompt.contains(QStringLiteral("\"Cancel\" button (")));

    // The transcript holds the question and the spoken answer.
    const QList<CompanionChatMessage> messages = desktop.manager->chatMessages();
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0).text, QStringLiteral("Where is the Save button?"));
    QCOMPARE(messages.at(1).text, QStringLiteral("Click Save."));
    QVERIFY(!messages.at(1).isErrorMessage);

    // Snapped to the button's real centre.
    QVERIFY2(log.lines().filter(QStringLiteral("♿️ Snapped to AXButton \"Save\"")).size() == 1,
             qPrintable(log.lines().join(u'\n')));
    const QPointF saveCentre = controls.globalCentre(QStringLiteral("saveButton"));
    const auto target = desktop.manager->detectedElementScreenLocation();
    QVERIFY(target);
    QVERIFY2(QLineF(*target, saveCentre).length() <= 1.0,
             qPrintable(QStringLiteral("target (%1, %2), button centre (%3, %4)")
                            .arg(target->x())
                            .arg(target->y())
                            .arg(saveCentre.x())
                            .arg(saveCentre.y())));
    QCOMPARE(desktop.manager->activeGuidedTaskGoal(),
             std::optional(QStringLiteral("Where is the Save button?")));

    // The overlay's cursor flies there and types its bubble.
    BlueCursorView* view = desktop.viewAt(*target);
    QVERIFY(view);
    QTRY_COMPARE_WITH_TIMEOUT(view->wispNavigationMode(), WispNavigationMode::pointingAtTarget, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(view->navigationBubbleText(), QStringLiteral("Click Save."), 5000);
    const QPointF expectedCursor =
        ScreenCoordinates::screenLocal(*target, view->screenFrame()) + QPointF(8, 12);
    QVERIFY(QLineF(view->cursorPosition(), expectedCursor).length() <= 0.5);
    QTest::qWait(400);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    screen.save(QDir(TestSupport::artifactsFolder()).filePath(QStringLiteral("question-end-to-end.png")));
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QuestionEndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_questionendtoend.moc"
