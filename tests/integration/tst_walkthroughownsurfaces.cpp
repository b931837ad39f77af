// During a walkthrough only the user's answer to the step counts. The real binary, started fresh and
// asked from the tray (click, typed question, Return; the pointer left on the icon), points at Save in
// the controls fixture; then the user clicks the tray icon to read the panel and closes it again,
// chooses the tray menu's "Settings…" with the keyboard, and clicks in the settings window. None of that
// advances the walkthrough; the click on Save does.
#include "TestSupport.h"
#include "UserPathWalkthrough.h"

#include <QTest>

using namespace UserPathWalkthrough;

namespace {

const QString clickDetected = QStringLiteral("🧭 Guided task: click detected, asking for the next step");
const QString enterPressed = QStringLiteral("🧭 Guided task: Enter pressed");
const QSize settingsWindowSize(480, 640);
const int panelWidth = 388;

} // namespace

class WalkthroughOwnSurfacesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void ownSurfacesAreNeverAStep();

private:
    DevBackend m_backend;
};

void WalkthroughOwnSurfacesTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    QVERIFY2(m_backend.start(), qPrintable(m_backend.lastError()));
    QVERIFY(Desktop::setSessionAccessibility(true));
}

void WalkthroughOwnSurfacesTest::cleanup() {
    QVERIFY(SignedInUser::forgetSession());
    QVERIFY(m_backend.reset());
}

void WalkthroughOwnSurfacesTest::ownSurfacesAreNeverAStep() {
    DesktopProgram controls(
        QStringLiteral(GLIMMERBAY_BINARY_DIR "/tests/fixtures/glimmerbay-fixture-controls"));
    const std::optional<QRectF> save = showingElement(controls.pid(), QStringLiteral("Save"));
    const std::optional<QRectF> cancel = showingElement(controls.pid(), QStringLiteral("Cancel"));
    QVERIFY(save && cancel);
    QVERIFY(queueReply(m_backend,
                       QStringLiteral("Click Save. [MORE] ") + pointAt(*save, QStringLiteral("Save"))));
    QVERIFY(queueReply(m_backend,
                       QStringLiteral("Click Cancel. [MORE] ") + pointAt(*cancel, QStringLiteral("Cancel"))));

    FreshLaunch launch(m_backend);
    QVERIFY2(launch.start(), qPrintable(launch.output()));
    LaunchedApplication& launched = launch.app();

    // The user works in the fixture, then asks from the tray.
    QVERIFY(activate(controls.pid()));
    QVERIFY(launch.ask(QStringLiteral("How do I save?")));
    QVERIFY2(launched.waitForOutput(QStringLiteral("\" moreSteps: true")), qPrintable(launched.output()));
    const auto requests = [this] { return chatRequests(m_backend); };
    QCOMPARE(requests(), 1);
    const auto hasCounted = [&] {
        return launched.output().contains(clickDetected) || launched.output().contains(enterPressed);
    };

    // The tray icon opens the panel to read it, once the pointing reply has sent it away; a click in
    // it, and the icon closes it again.
    const auto isPanelShown = [&] {
        const QList<QRect> windows = launched.shownWindows();
        return std::any_of(windows.cbegin(), windows.cend(),
                           [](const QRect& window) { return window.width() == panelWidth; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(!isPanelShown(), 10000);
    const QList<QRect> shownBefore = launched.shownWindows();
    QVERIFY(Desktop::clickAt(launch.icon().center()));
    QList<QRect> shown;
    QTRY_VERIFY_WITH_TIMEOUT((shown = launched.shownWindows()).size() > shownBefore.size(), 10000);
    // On the composer card at its top (between the cards the panel lets clicks through).
    for (const QRect& window : shown) {
        if (window.width() == panelWidth)
            QVERIFY(Desktop::clickAt(QPoint(window.center().x(), window.top() + 45)));
    }
    QTest::qWait(1000);
    QVERIFY2(!hasCounted(), qPrintable(launched.output()));
    QVERIFY(Desktop::clickAt(launch.icon().center()));
    QTRY_VERIFY_WITH_TIMEOUT(launched.shownWindows().size() == shownBefore.size(), 10000);

    // The tray menu's "Settings…", chosen with the keyboard, and a click in the window it opens.
    QVERIFY(Desktop::chooseFromTrayMenu(launch.icon(), {QStringLiteral("Down"), QStringLiteral("Return")}));
    std::optional<QRect> settings;
    QVERIFY(QTest::qWaitFor(
        [&] { return (settings = launched.shownWindowOfSize(settingsWindowSize)).has_value(); }, 10000));
    QVERIFY(Desktop::clickAt(settings->center() + QPoint(0, settings->height() / 3)));
    QTest::qWait(1000);
    QVERIFY2(!hasCounted(), qPrintable(launched.output()));
    QCOMPARE(requests(), 1);

    // The step itself still counts.
    QVERIFY(Desktop::clickAt(save->center().toPoint()));
    QVERIFY2(launched.waitForOutput(clickDetected), qPrintable(launched.output()));
    QTRY_COMPARE_WITH_TIMEOUT(requests(), 2, 15000);
    QVERIFY2(launched.waitForOutput(QStringLiteral("→ \"Cancel\" moreSteps: true")),
             qPrintable(launched.output()));

    QVERIFY2(launch.quit(), qPrintable(launched.output()));
}

QTEST_MAIN(WalkthroughOwnSurfacesTest)
#include "tst_walkthroughownsurfaces.moc"
