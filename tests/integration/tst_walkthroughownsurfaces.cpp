// During a walkthrough only the user's answer to the step counts. The real binary, started fresh and
// asked from the tray (click, typed question, Return; the pointer left on the icon), points at Save in
// the controls fixture; then the user clicks the tray icon to read the panel and closes it again,
// chooses the tray menu's "Settings…" with the keyboard, and clicks in the settings window. None of that
// advances the walkthrough; the click on Save does.
#include "DesktopTools.h"
#include "DevBackend.h"
#include "LaunchedApplication.h"
#include "SignedInUser.h"
#include "TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const QString application = QStringLiteral(GLIMMERBAY_BINARY_DIR "/src/glimmerbay");
const QString clickDetected = QStringLiteral("🧭 Guided task: click detected, asking for the next step");
const QString enterPressed = QStringLiteral("🧭 Guided task: Enter pressed");
const QSize settingsWindowSize(480, 640);

// The controls fixture, found on the accessibility bus as any reader of it sees it.
class ControlsFixture {
public:
    ~ControlsFixture() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool start() {
        m_process.start(
            QStringLiteral(GLIMMERBAY_BINARY_DIR "/tests/fixtures/glimmerbay-fixture-controls"),
            {QStringLiteral("--x"), QStringLiteral("160"), QStringLiteral("--y"), QStringLiteral("120")});
        return m_process.waitForStarted();
    }
    std::optional<QRect> button(const QString& name) const {
        return Desktop::accessibleElementFrame(m_process.processId(), QStringLiteral("push button"), name);
    }

private:
    QProcess m_process;
};

// The pointing tag for a root rectangle's centre, in pixels of the 1024 × 576 screenshot of the
// 1920 × 1080 screen.
QString pointAt(const QRect& frame, const QString& label) {
    const QPointF centre = QRectF(frame).center();
    return QStringLiteral("[POINT:%1,%2:%3]")
        .arg(qRound(centre.x() * 1024 / 1920))
        .arg(qRound(centre.y() * 576 / 1080))
        .arg(label);
}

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
    ControlsFixture controls;
    QVERIFY(controls.start());
    std::optional<QRect> save;
    std::optional<QRect> cancel;
    QVERIFY(QTest::qWaitFor(
        [&] {
            return (save = controls.button(QStringLiteral("Save"))) &&
                   (cancel = controls.button(QStringLiteral("Cancel")));
        },
        20000));
    QVERIFY(m_backend.queueReply(QStringLiteral("chat"),
                                 {{QStringLiteral("text"), QStringLiteral("Click Save. [MORE] ") +
                                                               pointAt(*save, QStringLiteral("Save"))}}));
    QVERIFY(m_backend.queueReply(QStringLiteral("chat"),
                                 {{QStringLiteral("text"), QStringLiteral("Click Cancel. [MORE] ") +
                                                               pointAt(*cancel, QStringLiteral("Cancel"))}}));

    QTemporaryDir folders;
    QVERIFY(SignedInUser::writeOnboardedSettings(folders));
    QVERIFY(SignedInUser::storeSession(m_backend));
    LaunchedApplication launched(application, folders, m_backend.baseURL());
    QVERIFY(launched.start());
    std::optional<QRect> icon;
    QVERIFY2(QTest::qWaitFor([&] { return (icon = launched.trayIcon()).has_value(); }, 15000),
             qPrintable(launched.output()));

    // The user works in the fixture, then asks from the tray.
    QVERIFY(Desktop::clickAt(QPoint(save->right() + 200, save->bottom() + 220)));
    QVERIFY(launched.ask(*icon, QStringLiteral("How do I save?")));
    QVERIFY2(launched.waitForOutput(QStringLiteral("\" moreSteps: true")), qPrintable(launched.output()));
    const auto requests = [this] {
        int posted = 0;
        for (const QJsonValue request : m_backend.requests(QStringLiteral("chat")))
            posted += request[QStringLiteral("method")] == QLatin1String("POST");
        return posted;
    };
    QCOMPARE(requests(), 1);
    const auto hasCounted = [&] {
        return launched.output().contains(clickDetected) || launched.output().contains(enterPressed);
    };

    // The tray icon opens the panel to read it, and closes it again.
    QTest::qWait(1000);
    const qsizetype shownBefore = launched.shownWindows().size();
    QVERIFY(Desktop::clickAt(icon->center()));
    QTRY_VERIFY_WITH_TIMEOUT(launched.shownWindows().size() > shownBefore, 10000);
    QTest::qWait(1000);
    QVERIFY2(!hasCounted(), qPrintable(launched.output()));
    QVERIFY(Desktop::clickAt(icon->center()));
    QTRY_VERIFY_WITH_TIMEOUT(launched.shownWindows().size() == shownBefore, 10000);

    // The tray menu's "Settings…", chosen with the keyboard, and a click in the window it opens.
    QVERIFY(Desktop::chooseFromTrayMenu(*icon, {QStringLiteral("Down"), QStringLiteral("Return")}));
    std::optional<QRect> settings;
    QVERIFY(QTest::qWaitFor(
        [&] { return (settings = launched.shownWindowOfSize(settingsWindowSize)).has_value(); }, 10000));
    QTest::qWait(1000);
    QVERIFY2(!hasCounted(), qPrintable(launched.output()));
    QCOMPARE(requests(), 1);

    // The step itself still counts.
    QVERIFY(Desktop::clickAt(save->center()));
    QVERIFY2(launched.waitForOutput(clickDetected), qPrintable(launched.output()));
    QTRY_COMPARE_WITH_TIMEOUT(requests(), 2, 15000);
    QVERIFY2(launched.waitForOutput(QStringLiteral("→ \"Cancel\" moreSteps: true")),
             qPrintable(launched.output()));

    QCOMPARE(::kill(static_cast<pid_t>(launched.processIdentifier()), SIGTERM), 0);
    QVERIFY(launched.process().waitForFinished(20000));
    QCOMPARE(launched.process().exitCode(), 0);
}

QTEST_MAIN(WalkthroughOwnSurfacesTest)
#include "tst_walkthroughownsurfaces.moc"
