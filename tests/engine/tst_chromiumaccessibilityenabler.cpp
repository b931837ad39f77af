// Switching web-content accessibility on for each application once, as it becomes active.
#include "FakeAccessibility.h"
#include "FakeAccessibilityReader.h"
#include "FakeClock.h"
#include "FakeFrontmostApplicationMonitor.h"
#include "TestSupport.h"
#include "engine/ChromiumAccessibilityEnabler.h"
#include "platform/WebContentAccessibilitySwitch.h"

#include <QTest>

namespace {

// Handed to the enabler as its own process, so that activating it can be told apart from
// activating another application.
constexpr qint64 ownProcess = 7;

// Stands in for the session-wide switch. It counts each call, refused or not, and reads
// takesEffect at the time of the call, so a test can let one activation fail and a later one
// succeed.
class RecordingSwitch final : public WebContentAccessibilitySwitch {
public:
    bool takesEffect = true;
    int calls = 0;
    bool switchOn() override {
        ++calls;
        return takesEffect;
    }
};

// The identifier matters here: it is one the Chromium family check accepts, while the editor's is
// not, and the two kinds are judged by different requests.
const RunningApplication chrome{200, QStringLiteral("Google-chrome"), QStringLiteral("Google Chrome")};
const RunningApplication editor{300, QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")};
// With no name to show, the log line falls back to "app".
const RunningApplication unnamed{400, {}, {}};

// Log lines are compared whole, so a change of wording in the enabler has to be made here as well.
const QString chromeEnabled = QStringLiteral("♿️ Web content accessibility enabled for Google Chrome");
const QString chromeHidden = QStringLiteral("♿️ Web content of Google Chrome stays hidden: it did not take "
                                            "the accessibility request (restart it to "
                                            "read its pages)");

// Every application is on the accessibility bus and takes its own request unless the test says not.
struct EnablerFixture {
    // A process takes its own request when the attribute is among its settable ones. Process 201
    // and our own process are not set up here; a test that needs one to accept has to add it.
    EnablerFixture() {
        for (const RunningApplication& application : {chrome, editor, unnamed})
            tree.addApplication(application.processIdentifier)
                ->settableAttributes.insert(AX::enhancedUserInterface);
    }
    // Relies on adding the same process again leaving it with an entry that lacks the settable
    // attribute. Tests undo this later by adding the application once more and inserting the
    // attribute.
    void refuseOwnRequest(const RunningApplication& application) {
        tree.addApplication(application.processIdentifier);
    }
    // Counts attempted writes, so a refused request counts too. The cast gives QCOMPARE an int to
    // hold against plain literals.
    int ownRequests(const RunningApplication& application) const {
        return static_cast<int>(
            tree.attributeWrites.count({application.processIdentifier, AX::enhancedUserInterface}));
    }

    // The order of these members matters. The helper is built from the tree and the clock, and the
    // enabler takes pointers to the members above it, so it comes last; being last, it is also
    // destroyed first, while everything it points to still exists.
    FakeClock clock;
    FakeAccessibilityReader tree;
    InProcessAccessibilityHelper helper{tree, clock};
    FakeFrontmostApplicationMonitor frontmost;
    FakeAccessibilityPermission permission;
    RecordingSwitch webContentSwitch;
    ChromiumAccessibilityEnabler enabler{
        {&frontmost, &permission, &webContentSwitch, ownProcess, &helper, &clock}};
};

} // namespace

class ChromiumAccessibilityEnablerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void activation_data();
    void activation();
    void eachApplicationOnce();
    void aFailedSwitchIsTriedAgainNextTime();
    void aBrowserThatHasJustStartedIsAskedOnceMoreShortlyAfter();
    void aBrowserNoLongerInFrontIsNotAskedAgainUntilItsNextActivation();
    void aBrowserThatStaysHiddenIsLoggedOncePerProcess();
    void withoutTheHelperOnlyTheSessionSwitchCounts();
    void startingSwitchesTheFrontmostApplicationAtOnce();
    void switchingAccessibilityOnAsksTheFrontmostApplicationAgain();
    void stoppedEnablerIgnoresActivations();
    void chromiumFamily_data();
    void chromiumFamily();
};

// The enabled column says whether the process ends up in the enabler's set. For a browser its own
// request decides that, for any other application the session switch does; the rows set the two
// against each other to show which one counts.
void ChromiumAccessibilityEnablerTest::activation_data() {
    QTest::addColumn<RunningApplication>("application");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("sessionSwitchTakesEffect");
    QTest::addColumn<bool>("takesOwnRequest");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("expectedLog");

    // The session switch fails here, yet the browser counts as enabled because it took its own
    // request.
    QTest::newRow("browser takes its own request")
        << chrome << true << false << true << true << chromeEnabled;
    // Asked once more shortly after before it is logged: see the tests below.
    QTest::newRow("browser refuses its own request") << chrome << true << true << false << false << QString();
    // This row and the next swap the two answers: a refused own request does no harm to an
    // ordinary application, and an accepted one does not make up for a refused session switch.
    QTest::newRow("any other application")
        << editor << true << true << false << true
        << QStringLiteral("♿️ Web content accessibility enabled for Text Editor");
    QTest::newRow("any other application, switch refused")
        << editor << true << false << true << false << QString();
    QTest::newRow("no name") << unnamed << true << true << true << true
                             << QStringLiteral("♿️ Web content accessibility enabled for app");
    // Both requests would succeed if they were made, so an empty log and zero calls show that the
    // permission is checked before asking.
    QTest::newRow("without accessibility permission")
        << chrome << false << true << true << false << QString();
    // The process number alone excludes our own windows: permission and both answers are
    // favourable.
    QTest::newRow("our own windows") << RunningApplication{ownProcess, QStringLiteral("com.glimmerbay"), {}}
                                     << true << true << true << false << QString();
}

// Everything the row varies is set before observing starts and before the activation, because the
// enabler acts during activate() itself; the log and the set are checked straight afterwards with
// no clock advance.
void ChromiumAccessibilityEnablerTest::activation() {
    QFETCH(RunningApplication, application);
    QFETCH(bool, trusted);
    QFETCH(bool, sessionSwitchTakesEffect);
    QFETCH(bool, takesOwnRequest);
    QFETCH(bool, enabled);
    QFETCH(QString, expectedLog);
    EnablerFixture fixture;
    fixture.permission.trusted = trusted;
    fixture.webContentSwitch.takesEffect = sessionSwitchTakesEffect;
    if (!takesOwnRequest)
        fixture.refuseOwnRequest(application);
    fixture.enabler.startObservingApplicationActivation();
    LogCapture log;
    fixture.frontmost.activate(application);

    QCOMPARE(log.lines(), expectedLog.isEmpty() ? QStringList{} : QStringList{expectedLog});
    QCOMPARE(fixture.enabler.processIdentifiersAlreadyEnabled().contains(application.processIdentifier),
             enabled);
    // Both requests go to every application we may ask.
    const bool asked = trusted && application.processIdentifier != ownProcess;
    // The counts depend only on whether we may ask, not on the answer. A refusal by one side must
    // not keep the other request from being sent.
    QCOMPARE(fixture.webContentSwitch.calls, asked ? 1 : 0);
    QCOMPARE(fixture.ownRequests(application), asked ? 1 : 0);
    // The timeout is set for the application being asked, so there is none to compare in the rows
    // where nothing is sent.
    if (asked)
        QCOMPARE(fixture.tree.messagingTimeouts.value(application.processIdentifier),
                 ChromiumAccessibilityEnabler::messagingTimeoutSeconds);
}

// Four activations lead to three requests, because the second one of process 200 is skipped. What
// is remembered is the process number, not the application identifier: 201 has the same identifier
// and name and is still asked.
void ChromiumAccessibilityEnablerTest::eachApplicationOnce() {
    EnablerFixture fixture;
    const RunningApplication restartedChrome{201, chrome.applicationIdentifier, chrome.localizedName};
    // Without this entry the restarted browser would not take its request, and both the third log
    // line and 201 in the set would be missing.
    fixture.tree.addApplication(201)->settableAttributes.insert(AX::enhancedUserInterface);
    fixture.enabler.startObservingApplicationActivation();
    LogCapture log;
    fixture.frontmost.activate(chrome);
    fixture.frontmost.activate(editor);
    fixture.frontmost.activate(chrome);
    // The same browser restarted is a new process.
    fixture.frontmost.activate(restartedChrome);
    QCOMPARE(fixture.webContentSwitch.calls, 3);
    QCOMPARE(fixture.ownRequests(chrome), 1);
    QCOMPARE(log.lines().size(), 3);
    QCOMPARE(fixture.enabler.processIdentifiersAlreadyEnabled(), (QSet<qint64>{200, 201, 300}));
}

// Goes through three activations of the same process: refused by the switch, skipped for lack of
// permission, then accepted. A process is remembered only after success, so neither of the first
// two stops the third.
void ChromiumAccessibilityEnablerTest::aFailedSwitchIsTriedAgainNextTime() {
    EnablerFixture fixture;
    fixture.enabler.startObservingApplicationActivation();
    fixture.webContentSwitch.takesEffect = false;
    fixture.frontmost.activate(editor);
    // Losing the permission in between must leave the count at 1: a retry is subject to the same
    // check as a first attempt.
    fixture.permission.trusted = false;
    fixture.frontmost.activate(editor);
    QCOMPARE(fixture.webContentSwitch.calls, 1);
    fixture.permission.trusted = true;
    fixture.webContentSwitch.takesEffect = true;
    LogCapture log;
    fixture.frontmost.activate(editor);
    QCOMPARE(fixture.webContentSwitch.calls, 2);
    QCOMPARE(log.lines(),
             QStringList{QStringLiteral("♿️ Web content accessibility enabled for Text Editor")});
}

// The first refusal starts a single delayed retry, and nothing is logged while that is pending.
// The fake clock moves the time, so the test does not wait.
void ChromiumAccessibilityEnablerTest::aBrowserThatHasJustStartedIsAskedOnceMoreShortlyAfter() {
    EnablerFixture fixture;
    fixture.refuseOwnRequest(chrome);
    fixture.enabler.startObservingApplicationActivation();
    LogCapture log;
    fixture.frontmost.activate(chrome);
    QVERIFY(log.lines().isEmpty());

    // It joins the accessibility bus a moment after showing its window.
    fixture.tree.addApplication(chrome.processIdentifier)
        ->settableAttributes.insert(AX::enhancedUserInterface);
    // Stops 0.1 seconds short of the delay to show that the retry has not run early; the next step
    // reaches the delay exactly, and the count goes from 1 to 2.
    fixture.clock.advance(ChromiumAccessibilityEnabler::lateStartRetryDelay - seconds(0.1));
    QCOMPARE(fixture.ownRequests(chrome), 1);
    fixture.clock.advance(seconds(0.1));
    QCOMPARE(fixture.ownRequests(chrome), 2);
    QCOMPARE(log.lines(), QStringList{chromeEnabled});
}

// The retry is meant for the application still in front. Here the editor has taken over before the
// delay ends, so the browser's count stays at 1 and its next activation has to do the asking.
void ChromiumAccessibilityEnablerTest::aBrowserNoLongerInFrontIsNotAskedAgainUntilItsNextActivation() {
    EnablerFixture fixture;
    fixture.refuseOwnRequest(chrome);
    fixture.enabler.startObservingApplicationActivation();
    fixture.frontmost.activate(chrome);
    fixture.frontmost.activate(editor);
    fixture.clock.advance(ChromiumAccessibilityEnabler::lateStartRetryDelay);
    QCOMPARE(fixture.tree.attributeWrites.count({chrome.processIdentifier, AX::enhancedUserInterface}), 1);

    fixture.tree.addApplication(chrome.processIdentifier)
        ->settableAttributes.insert(AX::enhancedUserInterface);
    // Capturing starts only now, which leaves out the editor's line from its activation above.
    LogCapture log;
    fixture.frontmost.activate(chrome);
    QCOMPARE(log.lines(), QStringList{chromeEnabled});
}

// Refusals are remembered separately from successes: the hidden message appears once per process,
// but the process stays open to further requests at later activations.
void ChromiumAccessibilityEnablerTest::aBrowserThatStaysHiddenIsLoggedOncePerProcess() {
    EnablerFixture fixture;
    fixture.refuseOwnRequest(chrome);
    fixture.enabler.startObservingApplicationActivation();
    LogCapture log;
    fixture.frontmost.activate(chrome);
    fixture.clock.advance(ChromiumAccessibilityEnabler::lateStartRetryDelay);
    fixture.frontmost.activate(editor);
    fixture.frontmost.activate(chrome);
    // A second full delay passes after the browser's second activation and the count still ends at
    // 3, so the delayed retry is not repeated for the same process.
    fixture.clock.advance(ChromiumAccessibilityEnabler::lateStartRetryDelay);
    // Asked at activation, once shortly after, and at the next activation.
    QCOMPARE(fixture.tree.attributeWrites.count({chrome.processIdentifier, AX::enhancedUserInterface}), 3);
    QCOMPARE(log.lines().count(chromeHidden), 1);
    // Staying out of the set is what lets the later activation ask again.
    QVERIFY(!fixture.enabler.processIdentifiersAlreadyEnabled().contains(chrome.processIdentifier));

    // Once the browser takes the request (its accessibility came up late), it is switched on.
    fixture.tree.addApplication(chrome.processIdentifier)
        ->settableAttributes.insert(AX::enhancedUserInterface);
    // Drops the hidden message and the editor's first line. The editor is already enabled when it
    // is activated again, so only the browser's line can follow.
    log.clear();
    fixture.frontmost.activate(editor);
    fixture.frontmost.activate(chrome);
    QCOMPARE(log.lines(), QStringList{chromeEnabled});
}

// With the helper unavailable no application can be sent its own request. The editor is still
// enabled through the session switch, while the browser, which depends on its own request, is
// reported hidden once the retry delay has passed.
void ChromiumAccessibilityEnablerTest::withoutTheHelperOnlyTheSessionSwitchCounts() {
    EnablerFixture fixture;
    fixture.helper.available = false;
    fixture.enabler.startObservingApplicationActivation();
    LogCapture log;
    fixture.frontmost.activate(editor);
    fixture.frontmost.activate(chrome);
    fixture.clock.advance(ChromiumAccessibilityEnabler::lateStartRetryDelay);
    QCOMPARE(fixture.enabler.processIdentifiersAlreadyEnabled(), QSet<qint64>{editor.processIdentifier});
    // The log also holds the editor's success line, so this looks for one line and does not
    // compare the whole list.
    QVERIFY(log.contains(chromeHidden));
}

// The browser is put in front before observing starts, so no activation is there to be observed;
// starting has to look at the frontmost application itself.
void ChromiumAccessibilityEnablerTest::startingSwitchesTheFrontmostApplicationAtOnce() {
    EnablerFixture fixture;
    fixture.frontmost.setFrontmostApplication(chrome);
    LogCapture log;
    fixture.enabler.startObservingApplicationActivation();
    QVERIFY(fixture.enabler.isObservingApplicationActivation());
    QCOMPARE(log.lines(), QStringList{chromeEnabled});
}

// Activations without permission are passed over and not queued. When accessibility is switched
// on, only the application in front at that moment is asked: the browser gets one request, and the
// editor that was in front earlier gets none.
void ChromiumAccessibilityEnablerTest::switchingAccessibilityOnAsksTheFrontmostApplicationAgain() {
    EnablerFixture fixture;
    fixture.permission.trusted = false;
    fixture.frontmost.setFrontmostApplication(editor);
    fixture.enabler.startObservingApplicationActivation();
    fixture.frontmost.activate(chrome);
    QCOMPARE(fixture.webContentSwitch.calls, 0);

    // The browser in front since before is asked at once, without waiting for its next activation.
    fixture.permission.trusted = true;
    LogCapture log;
    fixture.enabler.accessibilitySwitchedOn();
    QCOMPARE(fixture.ownRequests(chrome), 1);
    QCOMPARE(fixture.ownRequests(editor), 0);
    QCOMPARE(log.lines(), QStringList{chromeEnabled});

    // Not observing (quit): nothing.
    fixture.enabler.stopObservingApplicationActivation();
    // The editor has not been enabled yet, so it would be asked if the enabler were still
    // observing. The count staying at the browser's single call shows that it is not.
    fixture.frontmost.setFrontmostApplication(editor);
    fixture.enabler.accessibilitySwitchedOn();
    QCOMPARE(fixture.webContentSwitch.calls, 1);
}

// Stopping has to work before any start as well as after one, and has to end the effect of
// activations completely: neither the session switch nor the browser's own request is used.
void ChromiumAccessibilityEnablerTest::stoppedEnablerIgnoresActivations() {
    EnablerFixture fixture;
    fixture.enabler.stopObservingApplicationActivation(); // never started: harmless
    fixture.enabler.startObservingApplicationActivation();
    fixture.enabler.stopObservingApplicationActivation();
    QVERIFY(!fixture.enabler.isObservingApplicationActivation());
    fixture.frontmost.activate(chrome);
    QCOMPARE(fixture.webContentSwitch.calls, 0);
    QCOMPARE(fixture.ownRequests(chrome), 0);
}

// The same browser goes by different identifiers depending on how it is packaged: a window class,
// with or without a channel suffix, or a reverse-DNS id, in varying letter case. A browser missed
// by the check would be judged by the session switch instead of by its own request.
void ChromiumAccessibilityEnablerTest::chromiumFamily_data() {
    QTest::addColumn<QString>("applicationIdentifier");
    QTest::addColumn<bool>("isChromiumFamily");
    QTest::newRow("Chromium by its window class") << QStringLiteral("chromium") << true;
    QTest::newRow("Chromium as Flatpak") << QStringLiteral("org.chromium.Chromium") << true;
    QTest::newRow("Chrome by its window class") << QStringLiteral("Google-chrome") << true;
    QTest::newRow("Chrome Dev") << QStringLiteral("google-chrome-unstable") << true;
    QTest::newRow("Chrome by its reverse-DNS id") << QStringLiteral("com.google.Chrome") << true;
    QTest::newRow("Edge") << QStringLiteral("Microsoft-edge") << true;
    QTest::newRow("Edge as Flatpak") << QStringLiteral("com.microsoft.Edge") << true;
    QTest::newRow("Brave") << QStringLiteral("Brave-browser") << true;
    QTest::newRow("Brave as Flatpak") << QStringLiteral("com.brave.Browser") << true;
    QTest::newRow("Vivaldi") << QStringLiteral("Vivaldi-stable") << true;
    QTest::newRow("Naver Whale") << QStringLiteral("naver-whale") << true;
    QTest::newRow("Opera") << QStringLiteral("Opera") << true;
    QTest::newRow("Opera as Flatpak") << QStringLiteral("com.opera.Opera") << true;
    QTest::newRow("Firefox is not") << QStringLiteral("firefox") << false;
    QTest::newRow("no id") << QString() << false;
}

// The process number and the empty name are the same in each row, so the result can come only from
// the identifier.
void ChromiumAccessibilityEnablerTest::chromiumFamily() {
    QFETCH(QString, applicationIdentifier);
    QFETCH(bool, isChromiumFamily);
    QCOMPARE(ChromiumAccessibilityEnabler::isChromiumFamilyBrowser(
                 RunningApplication{1, applicationIdentifier, {}}),
             isChromiumFamily);
}

QTEST_GUILESS_MAIN(ChromiumAccessibilityEnablerTest)
#include "tst_chromiumaccessibilityenabler.moc"
