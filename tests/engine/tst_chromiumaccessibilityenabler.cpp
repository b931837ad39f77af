// Switching web-content accessibility on for each application once, as it becomes active.
#include "FakeAccessibility.h"
#include "FakeFrontmostApplicationMonitor.h"
#include "TestSupport.h"
#include "engine/ChromiumAccessibilityEnabler.h"
#include "platform/WebContentAccessibilitySwitch.h"

#include <QTest>

namespace {

constexpr qint64 ownProcess = 7;

class RecordingSwitch final : public WebContentAccessibilitySwitch {
public:
    bool takesEffect = true;
    int calls = 0;
    bool switchOn() override {
        ++calls;
        return takesEffect;
    }
};

struct EnablerFixture {
    FakeFrontmostApplicationMonitor frontmost;
    FakeAccessibilityPermission permission;
    RecordingSwitch webContentSwitch;
    ChromiumAccessibilityEnabler enabler{{&frontmost, &permission, &webContentSwitch, ownProcess}};
};

const RunningApplication chrome{200, QStringLiteral("Google-chrome"), QStringLiteral("Google Chrome")};
const RunningApplication editor{300, QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")};

} // namespace

class ChromiumAccessibilityEnablerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void activation_data();
    void activation();
    void eachApplicationOnce();
    void aFailedSwitchIsTriedAgainNextTime();
    void startingSwitchesTheFrontmostApplicationAtOnce();
    void stoppedEnablerIgnoresActivations();
    void chromiumFamily_data();
    void chromiumFamily();
};

void ChromiumAccessibilityEnablerTest::activation_data() {
    QTest::addColumn<RunningApplication>("application");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("takesEffect");
    QTest::addColumn<QString>("expectedLog");

    QTest::newRow("browser") << chrome << true << true
                             << QStringLiteral("♿️ Web content accessibility enabled for Google Chrome");
    QTest::newRow("any other application")
        << editor << true << true
        << QStringLiteral("♿️ Web content accessibility enabled for Text Editor");
    QTest::newRow("no name") << RunningApplication{400, {}, {}} << true << true
                             << QStringLiteral("♿️ Web content accessibility enabled for app");
    QTest::newRow("switch refused") << chrome << true << false << QString();
    QTest::newRow("without accessibility permission") << chrome << false << true << QString();
    QTest::newRow("our own windows") << RunningApplication{ownProcess, QStringLiteral("com.glimmerbay"), {}}
                                     << true << true << QString();
}

void ChromiumAccessibilityEnablerTest::activation() {
    QFETCH(RunningApplication, application);
    QFETCH(bool, trusted);
    QFETCH(bool, takesEffect);
    QFETCH(QString, expectedLog);
    EnablerFixture fixture;
    fixture.permission.trusted = trusted;
    fixture.webContentSwitch.takesEffect = takesEffect;
    fixture.enabler.startObservingApplicationActivation();
    LogCapture log;
    fixture.frontmost.activate(application);

    const bool enabled = !expectedLog.isEmpty();
    QCOMPARE(log.lines(), enabled ? QStringList{expectedLog} : QStringList{});
    QCOMPARE(fixture.enabler.processIdentifiersAlreadyEnabled().contains(application.processIdentifier),
             enabled);
    const bool asked = trusted && application.processIdentifier != ownProcess;
    QCOMPARE(fixture.webContentSwitch.calls, asked ? 1 : 0);
}

void ChromiumAccessibilityEnablerTest::eachApplicationOnce() {
    EnablerFixture fixture;
    fixture.enabler.startObservingApplicationActivation();
    LogCapture log;
    fixture.frontmost.activate(chrome);
    fixture.frontmost.activate(editor);
    fixture.frontmost.activate(chrome);
    // The same browser restarted is a new process.
    fixture.frontmost.activate(RunningApplication{201, chrome.applicationIdentifier, chrome.localizedName});
    QCOMPARE(fixture.webContentSwitch.calls, 3);
    QCOMPARE(log.lines().size(), 3);
    QCOMPARE(fixture.enabler.processIdentifiersAlreadyEnabled(), (QSet<qint64>{200, 201, 300}));
}

void ChromiumAccessibilityEnablerTest::aFailedSwitchIsTriedAgainNextTime() {
    EnablerFixture fixture;
    fixture.enabler.startObservingApplicationActivation();
    fixture.webContentSwitch.takesEffect = false;
    fixture.frontmost.activate(chrome);
    fixture.permission.trusted = false;
    fixture.frontmost.activate(chrome);
    QCOMPARE(fixture.webContentSwitch.calls, 1);
    fixture.permission.trusted = true;
    fixture.webContentSwitch.takesEffect = true;
    LogCapture log;
    fixture.frontmost.activate(chrome);
    QCOMPARE(fixture.webContentSwitch.calls, 2);
    QCOMPARE(log.lines(),
             QStringList{QStringLiteral("♿️ Web content accessibility enabled for Google Chrome")});
}

void ChromiumAccessibilityEnablerTest::startingSwitchesTheFrontmostApplicationAtOnce() {
    EnablerFixture fixture;
    fixture.frontmost.setFrontmostApplication(chrome);
    LogCapture log;
    fixture.enabler.startObservingApplicationActivation();
    QVERIFY(fixture.enabler.isObservingApplicationActivation());
    QCOMPARE(log.lines(),
             QStringList{QStringLiteral("♿️ Web content accessibility enabled for Google Chrome")});
}

void ChromiumAccessibilityEnablerTest::stoppedEnablerIgnoresActivations() {
    EnablerFixture fixture;
    fixture.enabler.stopObservingApplicationActivation(); // never started: harmless
    fixture.enabler.startObservingApplicationActivation();
    fixture.enabler.stopObservingApplicationActivation();
    QVERIFY(!fixture.enabler.isObservingApplicationActivation());
    fixture.frontmost.activate(chrome);
    QCOMPARE(fixture.webContentSwitch.calls, 0);
}

void ChromiumAccessibilityEnablerTest::chromiumFamily_data() {
    QTest::addColumn<QString>("applicationIdentifier");
    QTest::addColumn<bool>("isChromiumFamily");
    QTest::newRow("Chrome by its window class") << QStringLiteral("Google-chrome") << true;
    QTest::newRow("Chrome Dev") << QStringLiteral("google-chrome-unstable") << true;
    QTest::newRow("Chrome by its reverse-DNS id") << QStringLiteral("com.google.Chrome") << true;
    QTest::newRow("Edge") << QStringLiteral("Microsoft-edge") << true;
    QTest::newRow("Brave") << QStringLiteral("Brave-browser") << true;
    QTest::newRow("Vivaldi") << QStringLiteral("Vivaldi-stable") << true;
    QTest::newRow("Naver Whale") << QStringLiteral("naver-whale") << true;
    QTest::newRow("Opera") << QStringLiteral("Opera") << true;
    QTest::newRow("Firefox is not") << QStringLiteral("firefox") << false;
    QTest::newRow("no id") << QString() << false;
}

void ChromiumAccessibilityEnablerTest::chromiumFamily() {
    QFETCH(QString, applicationIdentifier);
    QFETCH(bool, isChromiumFamily);
    QCOMPARE(ChromiumAccessibilityEnabler::isChromiumFamilyBrowser(
                 RunningApplication{1, applicationIdentifier, {}}),
             isChromiumFamily);
}

QTEST_GUILESS_MAIN(ChromiumAccessibilityEnablerTest)
#include "tst_chromiumaccessibilityenabler.moc"
