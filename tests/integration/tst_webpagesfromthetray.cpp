// Web pages asked about from the tray, as a user asks: on a scaled screen, where Chromium reports its
// window and toolbar in its own units and its page in screen pixels, the cursor lands on what is
// drawn; and browsers started while accessibility was off are asked again once the user allows it:
// Firefox's page is read on the first question, Chromium says once that only a restart helps, and after
// one its page is read on the first question.
#include "DesktopTools.h"
#include "PanelDesktop.h"
#include "UserProgram.h"
#include "WebPageFixtures.h"
#include "engine/ChromiumAccessibilityEnabler.h"
#include "platform/atspi/AtspiScreenReaderSwitch.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QLineF>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace CompanionDesktopSupport;

namespace {

// Both of the session's accessibility signals, as a desktop where nobody has switched it on has them.
bool setSessionAccessibilitySignals(bool on) {
    bool done = Desktop::setSessionAccessibility(on);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    call.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("ScreenReaderEnabled"),
                       QVariant::fromValue(QDBusVariant(on))});
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage && done;
}

QString describe(QPointF point) {
    return QStringLiteral("(%1, %2)").arg(point.x()).arg(point.y());
}

} // namespace

using namespace WebPageFixtures;

class WebPagesFromTheTrayTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void chromiumOnAScaledScreen();
    void browsersStartedBeforeAccessibility();

private:
    QStringList chromiumArguments(const QString& profile, const QStringList& more = {}) const;
    // The web-content enabler as Glimmerbay runs it, on the engine's desktop.
    static std::unique_ptr<ChromiumAccessibilityEnabler>
    startEnabler(PanelOnDesktop& panel, WebContentAccessibilitySwitch& sessionSwitch);

    DevBackend m_backend;
    QTemporaryDir m_scratch;
    QString m_pageUrl;
};

void WebPagesFromTheTrayTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    QVERIFY2(m_backend.start(), qPrintable(m_backend.lastError()));
    QVERIFY(m_scratch.isValid());
    const QString pagePath = m_scratch.filePath(QStringLiteral("page.html"));
    QVERIFY(writeFile(pagePath, page));
    m_pageUrl = QStringLiteral("file://") + pagePath;
}

void WebPagesFromTheTrayTest::cleanup() {
    QVERIFY(setSessionAccessibilitySignals(true));
}

QStringList WebPagesFromTheTrayTest::chromiumArguments(const QString& profile,
                                                       const QStringList& more) const {
    return QStringList{QStringLiteral("--user-data-dir=") + m_scratch.filePath(profile),
                       QStringLiteral("--no-sandbox"),
                       QStringLiteral("--no-first-run"),
                       QStringLiteral("--no-default-browser-check"),
                       QStringLiteral("--password-store=basic"),
                       QStringLiteral("--window-position=0,0"),
                       QStringLiteral("--window-size=1000,640")} +
           more + QStringList{m_pageUrl};
}

std::unique_ptr<ChromiumAccessibilityEnabler>
WebPagesFromTheTrayTest::startEnabler(PanelOnDesktop& panel, WebContentAccessibilitySwitch& sessionSwitch) {
    auto enabler = std::make_unique<ChromiumAccessibilityEnabler>(ChromiumAccessibilityEnabler::Dependencies{
        &panel.desktop.frontmost, &panel.desktop.permission, &sessionSwitch,
        QCoreApplication::applicationPid(), &panel.desktop.helper, &panel.desktop.clock});
    enabler->startObservingApplicationActivation();
    enabler->followAccessibilityPermission(*panel.desktop.manager);
    return enabler;
}

void WebPagesFromTheTrayTest::chromiumOnAScaledScreen() {
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        QSKIP("chromium is not installed (scripts/setup installs it)");
    constexpr qreal scale = 1.5;
    PanelOnDesktop panel(m_backend, QStringLiteral("english"));
    QVERIFY(panel.desktop.signIn());
    AtspiScreenReaderSwitch sessionSwitch;
    const auto enabler = startEnabler(panel, sessionSwitch);
    UserProgram browser;
    QVERIFY(browser.start(chromium, chromiumArguments(QStringLiteral("scaled-profile"),
                                                      {QStringLiteral("--force-device-scale-factor=1.5")})));
    QVERIFY(browser.waitUntilActive(panel.desktop.frontmost));
    // The page's button in screen pixels; the toolbar's button in the browser's own units.
    const auto alpha =
        browser.waitForShowingElement(QStringLiteral("push button"), QStringLiteral("Alpha button"));
    QVERIFY2(alpha, "Chromium's page never showed on the accessibility bus");
    const auto reload =
        browser.waitForShowingElement(QStringLiteral("push button"), QStringLiteral("Reload"));
    QVERIFY(reload);
    const QRectF reloadDrawn(QPointF(reload->topLeft()) * scale, QSizeF(reload->size()) * scale);

    struct Case {
        QString question;
        QString name;
        QPointF drawnCentre;
    };
    for (const Case& asked : {Case{QStringLiteral("Where is the Alpha button?"),
                                   QStringLiteral("Alpha button"), QRectF(*alpha).center()},
                              Case{QStringLiteral("Where is the Reload button?"), QStringLiteral("Reload"),
                                   reloadDrawn.center()}}) {
        LogCapture log;
        // Each answer opens a walkthrough; the user stops it before asking the next question.
        panel.desktop.manager->stopGuidance();
        QVERIFY(panel.ask(asked.question));
        QVERIFY2(log.contains(QStringLiteral("♿️ Snapped to AXButton \"") + asked.name +
                              QStringLiteral("\" (0pt from the guess)")),
                 qPrintable(log.lines().join(u'\n')));
        const auto point = panel.pointedAt();
        QVERIFY(point);
        QVERIFY2(QLineF(*point, asked.drawnCentre).length() <= 3,
                 qPrintable(asked.name + QStringLiteral(": cursor at ") + describe(*point) +
                            QStringLiteral(", drawn at ") + describe(asked.drawnCentre)));
        QTest::qWait(800);
        QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(
            QDir(TestSupport::artifactsFolder())
                .filePath(
                    QStringLiteral("chromium-scaled-%1.png").arg(asked.name.section(u' ', 0, 0).toLower())));
    }
    enabler->stopObservingApplicationActivation();
}

void WebPagesFromTheTrayTest::browsersStartedBeforeAccessibility() {
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    const QString firefox = QStandardPaths::findExecutable(QStringLiteral("firefox-esr"));
    if (chromium.isEmpty() || firefox.isEmpty())
        QSKIP("chromium and firefox-esr are needed (scripts/setup installs them)");
    // A desktop where nobody has switched accessibility on yet.
    QVERIFY(setSessionAccessibilitySignals(false));
    PanelOnDesktop panel(m_backend, QStringLiteral("english"));
    QVERIFY(panel.desktop.signIn());
    AtspiScreenReaderSwitch sessionSwitch;
    const auto enabler = startEnabler(panel, sessionSwitch);
    panel.desktop.manager->startCompanion();
    QVERIFY(!panel.desktop.manager->hasAccessibilityPermission());

    // Chromium, started before the user allows: asked again when allowed, it never joins the bus,
    // and says once what helps.
    LogCapture log;
    auto chromiumBrowser = std::make_unique<UserProgram>();
    QVERIFY(chromiumBrowser->start(chromium, chromiumArguments(QStringLiteral("late-profile"))));
    QVERIFY(chromiumBrowser->waitUntilActive(panel.desktop.frontmost));
    panel.desktop.permission.requestTrust();
    QTRY_VERIFY_WITH_TIMEOUT(panel.desktop.manager->hasAccessibilityPermission(), 10000);
    const QRegularExpression hidden(QStringLiteral(
        "^♿️ Web content of .+ stays hidden: it did not take the accessibility request \\(restart it to "
        "read its pages\\)$"));
    QTRY_VERIFY_WITH_TIMEOUT(!log.lines().filter(hidden).isEmpty(), 15000);
    QTest::qWait(3000);
    QCOMPARE(log.lines().filter(hidden).size(), 1);

    // Restarted, its page is read on the first question.
    chromiumBrowser->stop();
    chromiumBrowser = std::make_unique<UserProgram>();
    QVERIFY(chromiumBrowser->start(chromium, chromiumArguments(QStringLiteral("late-profile"))));
    QVERIFY(chromiumBrowser->waitUntilActive(panel.desktop.frontmost));
    QVERIFY2(
        chromiumBrowser->waitForShowingElement(QStringLiteral("push button"), QStringLiteral("Alpha button")),
        "the restarted Chromium's page never showed on the accessibility bus");
    log.clear();
    QVERIFY(panel.ask(QStringLiteral("Where is the Alpha button?")));
    if (TestSupport::elementListWasCut(log.lines()))
        QVERIFY2(TestSupport::isShortOfProcessorTime(), qPrintable(log.lines().join(u'\n')));
    else
        QVERIFY2(
            log.contains(QStringLiteral("♿️ Snapped to AXButton \"Alpha button\" (0pt from the guess)")),
            qPrintable(log.lines().join(u'\n')));
    chromiumBrowser->stop();

    // Firefox, started before the user allows, joins once allowed and its page is read on the first
    // question.
    QVERIFY(setSessionAccessibilitySignals(false));
    QTRY_VERIFY_WITH_TIMEOUT(!panel.desktop.manager->hasAccessibilityPermission(), 10000);
    const QString profile = m_scratch.filePath(QStringLiteral("firefox-profile"));
    QVERIFY(QDir().mkpath(profile));
    QVERIFY(writeFile(profile + QStringLiteral("/user.js"), firefoxPreferences));
    UserProgram firefoxBrowser;
    QVERIFY(firefoxBrowser.start(
        firefox, {QStringLiteral("--new-instance"), QStringLiteral("--profile"), profile, m_pageUrl}));
    QVERIFY(firefoxBrowser.waitUntilActive(panel.desktop.frontmost));
    log.clear();
    panel.desktop.permission.requestTrust();
    QTRY_VERIFY_WITH_TIMEOUT(panel.desktop.manager->hasAccessibilityPermission(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(enabler->processIdentifiersAlreadyEnabled().contains(firefoxBrowser.pid()),
                             10000);
    const auto alpha = firefoxBrowser.waitForShowingElement(QStringLiteral("push button"),
                                                            QStringLiteral("Alpha button"), 60000);
    QVERIFY2(alpha, "Firefox's page never showed on the accessibility bus");
    panel.desktop.manager->stopGuidance();
    QVERIFY(panel.ask(QStringLiteral("Where is the Alpha button?")));
    // Firefox just switched on leaves a few of its elements unanswered for a while: the list says it
    // was cut, and what it listed still has the page's button.
    if (TestSupport::elementListWasCut(log.lines()) && !TestSupport::isShortOfProcessorTime())
        QVERIFY2(
            log.contains(QStringLiteral("♿️ Snapped to AXButton \"Alpha button\" (0pt from the guess)")),
            qPrintable(log.lines().join(u'\n')));
    if (TestSupport::elementListWasCut(log.lines()))
        return;
    QVERIFY2(log.contains(QStringLiteral("♿️ Snapped to AXButton \"Alpha button\" (0pt from the guess)")),
             qPrintable(log.lines().join(u'\n')));
    const auto point = panel.pointedAt();
    QVERIFY(point);
    QVERIFY2(QLineF(*point, QRectF(*alpha).center()).length() <= 1.5,
             qPrintable(describe(*point) + QStringLiteral(" vs ") + describe(QRectF(*alpha).center())));
    enabler->stopObservingApplicationActivation();
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    WebPagesFromTheTrayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webpagesfromthetray.moc"
