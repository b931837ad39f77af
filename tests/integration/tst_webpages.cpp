// Web pages in the browsers people run, in the headless desktop: a local page's buttons are listed and
// snapped to through the helper process, in Firefox ESR (which follows the session's accessibility
// switch) and in Chromium (which builds its page's tree only once the web-content enabler asks it).
#include "AccessibilityDesktop.h"
#include "DesktopTools.h"
#include "TestSupport.h"
#include "WebPageFixtures.h"
#include "engine/ChromiumAccessibilityEnabler.h"
#include "platform/atspi/AtspiScreenReaderSwitch.h"
#include "platform/qt/QtDesktopGeometry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineF>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString helperProgram = QStringLiteral(GLIMMERBAY_BINARY_DIR "/src/glimmerbay-a11y");

const QStringList pageButtons{QStringLiteral("Alpha button"), QStringLiteral("Beta button")};

} // namespace

using namespace WebPageFixtures;

class WebPagesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void firefoxPageButtonsAreListedAndPointedAt();
    void chromiumPageButtonsAreListedAndPointedAtOnceSwitchedOn();

private:
    // Starts a browser on the page and waits until its window is the active one.
    std::optional<RunningApplication> startBrowser(const QString& program, const QStringList& arguments,
                                                   const QString& applicationIdentifier);
    // The page's buttons listed and snapped to: one read once another reader of the bus sees them,
    // after the read ahead that the browser's becoming active brings.
    void checkPageButtonsAreListedAndPointedAt(qint64 pid);

    QTemporaryDir m_scratch;
    QString m_pageUrl;
    std::unique_ptr<AccessibilityDesktop> m_desktop;
    QProcess m_browser;
};

void WebPagesTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    QVERIFY(m_scratch.isValid());
    const QString pagePath = m_scratch.filePath(QStringLiteral("page.html"));
    QVERIFY(writeFile(pagePath, page));
    m_pageUrl = QStringLiteral("file://") + pagePath;

    m_desktop = std::make_unique<AccessibilityDesktop>(helperProgram);
    QVERIFY(m_desktop->permission().isProcessTrusted());
}

void WebPagesTest::cleanup() {
    if (m_browser.state() == QProcess::NotRunning)
        return;
    m_browser.terminate();
    if (!m_browser.waitForFinished(5000)) {
        m_browser.kill();
        m_browser.waitForFinished(5000);
    }
}

void WebPagesTest::cleanupTestCase() {
    m_desktop.reset();
}

std::optional<RunningApplication> WebPagesTest::startBrowser(const QString& program,
                                                             const QStringList& arguments,
                                                             const QString& applicationIdentifier) {
    m_browser.setStandardOutputFile(QProcess::nullDevice());
    m_browser.setStandardErrorFile(QProcess::nullDevice());
    m_browser.start(program, arguments);
    if (!m_browser.waitForStarted())
        return std::nullopt;
    // The browser's first window becomes the active one.
    const auto isBrowser = [&] {
        const auto application = m_desktop->frontmost().frontmostApplication();
        return application &&
               application->applicationIdentifier.compare(applicationIdentifier, Qt::CaseInsensitive) == 0;
    };
    for (int waited = 0; waited < 30000 && !isBrowser(); waited += 100)
        QTest::qWait(100);
    return isBrowser() ? m_desktop->frontmost().frontmostApplication() : std::nullopt;
}

void WebPagesTest::checkPageButtonsAreListedAndPointedAt(qint64 pid) {
    for (const QString& name : pageButtons)
        QVERIFY2(Desktop::waitUntilShowing(pid, name, true, 30000),
                 qPrintable(name + QStringLiteral(" never showed")));
    // As the engine does when the browser became active, before the user asks.
    m_desktop->readAhead(pid);
    const ElementListReading reading = m_desktop->readReporting(pid);
    // A browser just started, still building its windows, may keep one read past its budget: the
    // read then says so. (The tray tests hold the user's path to whole reads.)
    if (reading.isCut && !(AccessibilityDesktop::find(reading.elements, pageButtons.first()) &&
                           AccessibilityDesktop::find(reading.elements, pageButtons.last()))) {
        QVERIFY2(TestSupport::elementListWasCut(reading.logLines), qPrintable(reading.logLines.join(u'\n')));
        return;
    }
    for (const QString& name : pageButtons) {
        const OnScreenElementDescription* button = AccessibilityDesktop::find(reading.elements, name);
        QVERIFY2(button,
                 qPrintable(name + QStringLiteral(" is not listed: ") + reading.logLines.join(u'\n')));
        QCOMPARE(button->kindDescription, QStringLiteral("button"));
        // A guess a little off the button's centre snaps to the button.
        const QPointF centre = m_desktop->centre(*button);
        const auto snap = m_desktop->snap(centre + QPointF(6, 4));
        QVERIFY2(snap, qPrintable(name + QStringLiteral(" is not snapped to")));
        QCOMPARE(snap->match.accessibilityRole, QStringLiteral("AXButton"));
        QCOMPARE(snap->match.accessibilityTitle, std::optional<QString>(name));
        QVERIFY2(QLineF(snap->centre, centre).length() <= 1.5,
                 qPrintable(QStringLiteral("%1 snapped to %2,%3, listed at %4,%5")
                                .arg(name)
                                .arg(snap->centre.x())
                                .arg(snap->centre.y())
                                .arg(centre.x())
                                .arg(centre.y())));
    }
}

void WebPagesTest::firefoxPageButtonsAreListedAndPointedAt() {
    const QString firefox = QStandardPaths::findExecutable(QStringLiteral("firefox-esr"));
    if (firefox.isEmpty())
        QSKIP("firefox-esr is not installed (scripts/setup installs it)");
    const QString profile = m_scratch.filePath(QStringLiteral("firefox-profile"));
    QVERIFY(QDir().mkpath(profile));
    QVERIFY(writeFile(profile + QStringLiteral("/user.js"), firefoxPreferences));

    const auto browser = startBrowser(
        firefox, {QStringLiteral("--new-instance"), QStringLiteral("--profile"), profile, m_pageUrl},
        QStringLiteral("firefox-esr"));
    QVERIFY2(browser, "Firefox's window never became active");
    checkPageButtonsAreListedAndPointedAt(browser->processIdentifier);
}

void WebPagesTest::chromiumPageButtonsAreListedAndPointedAtOnceSwitchedOn() {
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        QSKIP("chromium is not installed (scripts/setup installs it)");

    // Observing as the user starts the browser: its window may become active before the browser is on
    // the accessibility bus; then it takes the request when asked again shortly after.
    AtspiScreenReaderSwitch sessionSwitch;
    ChromiumAccessibilityEnabler enabler({&m_desktop->frontmost(), &m_desktop->permission(), &sessionSwitch,
                                          QCoreApplication::applicationPid(), &m_desktop->helper(),
                                          &m_desktop->clock()});
    enabler.startObservingApplicationActivation();
    LogCapture log;
    const auto browser = startBrowser(
        chromium,
        {QStringLiteral("--user-data-dir=") + m_scratch.filePath(QStringLiteral("chromium-profile")),
         QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"),
         QStringLiteral("--no-default-browser-check"), QStringLiteral("--password-store=basic"),
         QStringLiteral("--window-position=0,0"), QStringLiteral("--window-size=1000,700"), m_pageUrl},
        QStringLiteral("chromium"));
    QVERIFY2(browser, "Chromium's window never became active");
    QTRY_VERIFY_WITH_TIMEOUT(enabler.processIdentifiersAlreadyEnabled().contains(browser->processIdentifier),
                             10000);
    QVERIFY(
        log.lines().constLast().startsWith(QStringLiteral("♿️ Web content accessibility enabled for ")));

    checkPageButtonsAreListedAndPointedAt(browser->processIdentifier);
    enabler.stopObservingApplicationActivation();
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    WebPagesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webpages.moc"
