// Web pages in the browsers people run, in the headless desktop: a local page's buttons are listed and
// snapped to through the helper process, in Firefox ESR (which follows the session's accessibility
// switch) and in Chromium (which builds its page's tree only once the web-content enabler asks it).
#include "RemoteAccessibilityRig.h"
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

const OnScreenElementDescription* find(const QList<OnScreenElementDescription>& elements,
                                       const QString& name) {
    for (const auto& element : elements) {
        if (element.name == name)
            return &element;
    }
    return nullptr;
}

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
    QList<OnScreenElementDescription> readUntilPageButtonsAreListed(qint64 pid);
    void checkPageButtonsArePointedAt(const QList<OnScreenElementDescription>& elements);
    QRectF displayFrame() const {
        return QtDesktopGeometry::topLeftFromQt(QtDesktopGeometry::primaryGeometry());
    }

    QTemporaryDir m_scratch;
    QString m_pageUrl;
    std::unique_ptr<RemoteAccessibilityRig> m_rig;
    QProcess m_browser;
};

void WebPagesTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    QVERIFY(m_scratch.isValid());
    const QString pagePath = m_scratch.filePath(QStringLiteral("page.html"));
    QVERIFY(writeFile(pagePath, page));
    m_pageUrl = QStringLiteral("file://") + pagePath;

    m_rig = std::make_unique<RemoteAccessibilityRig>(helperProgram);
    QVERIFY(m_rig->permission.isProcessTrusted());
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
    m_rig.reset();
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
        const auto application = m_rig->frontmost.frontmostApplication();
        return application &&
               application->applicationIdentifier.compare(applicationIdentifier, Qt::CaseInsensitive) == 0;
    };
    for (int waited = 0; waited < 30000 && !isBrowser(); waited += 100)
        QTest::qWait(100);
    return isBrowser() ? m_rig->frontmost.frontmostApplication() : std::nullopt;
}

QList<OnScreenElementDescription> WebPagesTest::readUntilPageButtonsAreListed(qint64 pid) {
    QList<OnScreenElementDescription> elements;
    const QRectF display = displayFrame();
    for (int attempt = 0; attempt < 60; ++attempt) {
        elements = QCoro::waitFor(
            m_rig->accessibility.readOnScreenClickableElements({pid}, display, display.size()));
        if (find(elements, pageButtons.first()) && find(elements, pageButtons.last()))
            break;
        QTest::qWait(250);
    }
    return elements;
}

void WebPagesTest::checkPageButtonsArePointedAt(const QList<OnScreenElementDescription>& elements) {
    const QRectF display = displayFrame();
    const qreal primaryHeight = primaryScreenHeight(m_rig->screens.screens());
    for (const QString& name : pageButtons) {
        const OnScreenElementDescription* button = find(elements, name);
        QVERIFY2(button, qPrintable(name + QStringLiteral(" is not listed")));
        QCOMPARE(button->kindDescription, QStringLiteral("button"));
        // A guess a little off the button's centre snaps to the button.
        const QPointF centre = button->centerInScreenshotPixels + display.topLeft();
        const QPointF guess = centre + QPointF(6, 4);
        const auto match = QCoro::waitFor(
            m_rig->accessibility.findClickableElement(QPointF(guess.x(), primaryHeight - guess.y()), 28));
        QVERIFY2(match, qPrintable(name + QStringLiteral(" is not snapped to")));
        QCOMPARE(match->accessibilityRole, QStringLiteral("AXButton"));
        QCOMPARE(match->accessibilityTitle, std::optional<QString>(name));
        const QPointF snapped(match->centerInAppKitCoordinates.x(),
                              primaryHeight - match->centerInAppKitCoordinates.y());
        QVERIFY2(QLineF(snapped, centre).length() <= 1.5,
                 qPrintable(QStringLiteral("%1 snapped to %2,%3, listed at %4,%5")
                                .arg(name)
                                .arg(snapped.x())
                                .arg(snapped.y())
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
    const auto elements = readUntilPageButtonsAreListed(browser->processIdentifier);
    checkPageButtonsArePointedAt(elements);
}

void WebPagesTest::chromiumPageButtonsAreListedAndPointedAtOnceSwitchedOn() {
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        QSKIP("chromium is not installed (scripts/setup installs it)");

    // Observing as the user starts the browser: its window may become active before the browser is on
    // the accessibility bus; then it takes the request when asked again shortly after.
    AtspiScreenReaderSwitch sessionSwitch;
    ChromiumAccessibilityEnabler enabler({&m_rig->frontmost, &m_rig->permission, &sessionSwitch,
                                          QCoreApplication::applicationPid(), &m_rig->helper, &m_rig->clock});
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

    const auto elements = readUntilPageButtonsAreListed(browser->processIdentifier);
    checkPageButtonsArePointedAt(elements);
    enabler.stopObservingApplicationActivation();
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    WebPagesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webpages.moc"
