// The permission flags of the engine over fake capture and accessibility: the refresh and its poll,
// the probe that confirms a grant the preflight misses, the small test capture, and what each of
// them logs and records.
#include "EngineFixture.h"
#include "PermissionFakes.h"
#include "shared/DefaultsKeys.h"

#include <QCoreApplication>
#include <QTest>

namespace {

// The two displays differ in identifier, position and size, so capturing the wrong one would fail
// the comparison with the first.
const ShareableDisplay firstDisplay{7, QRectF(0, 0, 1920, 1080), 1920, 1080};
const ShareableDisplay secondDisplay{8, QRectF(1920, 0, 1280, 1024), 1280, 1024};
// Serves both as a failed listing and as a failed capture, which is why those rows of the test
// capture expect the same log line.
const Error listingError{QStringLiteral("ScreenCaptureSource"), -1,
                         QStringLiteral("Screen capture is not available in this session")};

// The member order matters: the fakes are declared first and so outlive the engine that is built
// over them.
struct PermissionFixture {
    PermissionFakes fakes;
    EngineFixture engine;
    LogCapture log;

    // Runs after all members exist, so the log also catches lines written while the engine is
    // made. Tests that need a clean start call clearRecords().
    PermissionFixture() { fakes.makeEngine(engine); }
    ~PermissionFixture() {
        // Tasks that still wait for their turn end in the event loop.
        engine.manager.reset();
        QCoreApplication::processEvents();
    }
    // Must not be called once the manager has been reset, because it dereferences the pointer.
    CompanionManager& manager() { return *engine.manager; }

    // Recorded events as "name" or "name(permission)".
    QStringList events() const {
        QStringList names;
        for (const auto& event : engine.events) {
            // An event without this property yields an empty string and is listed by its name
            // alone, as all_permissions_granted is.
            const QString permission = event.at(1).toMap().value(QStringLiteral("permission")).toString();
            names.append(permission.isEmpty()
                             ? event.at(0).toString()
                             : QStringLiteral("%1(%2)").arg(event.at(0).toString(), permission));
        }
        return names;
    }
    // Empties both records together, so that the next comparison covers only the step that
    // follows.
    void clearRecords() {
        engine.events.clear();
        log.clear();
    }
    // Lets the probe and the test capture, which run as tasks of their own, finish.
    void settle() {
        // One turn may not be enough, since a finished task can start another: a successful probe
        // leads to the test capture, which lists and captures in its turn. The fixed number also
        // lets tests end where nothing is expected to happen.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    }
};

// Builds the expected log line, which has to match the text of the engine character by character.
// Accessibility has no place in it, so a change of that flag cannot be read from this line.
QString permissionsLine(bool screen, bool content) {
    return QStringLiteral("🔑 Permissions — screen: %1, screenContent: %2")
        .arg(screen ? QStringLiteral("true") : QStringLiteral("false"),
             content ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace

// The tests decide what the fakes answer, then refresh or request, either directly or through the
// poll on the fake clock. Probe and test capture run as tasks, so a test has to let the event loop
// turn before it compares flags, log lines, events and the number of listings.
class PermissionTrackingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstRefreshOfTheRun_data();
    void firstRefreshOfTheRun();
    void captureLostAndRegained();
    void pollRefreshesEveryOneAndAHalfSecondsUntilTearDown();
    void withoutARequestNoProbeRuns();
    void probeConfirmsAGrantAndStartsTheTestCapture();
    void failedProbeIsQuietAndRetried_data();
    void failedProbeIsQuietAndRetried();
    void engineGoneBeforeItsTasksRun();
    void screenContentTestCapture_data();
    void screenContentTestCapture();
    void successfulTestCaptureShowsTheOverlayWhenReady_data();
    void successfulTestCaptureShowsTheOverlayWhenReady();
    void screenRecordingRequest();
};

void PermissionTrackingTest::firstRefreshOfTheRun_data() {
    QTest::addColumn<bool>("preflight");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QStringList>("logs");
    QTest::addColumn<QStringList>("events");
    // The stored test capture is read after the log line, so the line still says false.
    QTest::newRow("capture allowed") << true << false << true << QStringList{permissionsLine(true, false)}
                                     << QStringList{QStringLiteral("permission_granted(screen_recording)")};
    // Accessibility is not trusted in this row and all_permissions_granted is still recorded, so
    // that event does not depend on accessibility.
    QTest::newRow("capture allowed, test capture stored earlier")
        << true << true << false << QStringList{permissionsLine(true, false)}
        << QStringList{QStringLiteral("permission_granted(screen_recording)"),
                       QStringLiteral("all_permissions_granted")};
    // The stored flag is taken over even though capture is refused. Reading it back is no new
    // grant, so it leaves neither a log line nor an event.
    QTest::newRow("capture refused, test capture stored earlier")
        << false << true << true << QStringList() << QStringList();
    QTest::newRow("nothing granted") << false << false << false << QStringList() << QStringList();
}

void PermissionTrackingTest::firstRefreshOfTheRun() {
    QFETCH(bool, preflight);
    QFETCH(bool, stored);
    QFETCH(bool, trusted);
    QFETCH(QStringList, logs);
    QFETCH(QStringList, events);
    PermissionFixture fixture;
    // The answers of the fakes and the stored key have to be in place before the first refresh,
    // which reads them.
    fixture.fakes.capture.setPreflightAccess(preflight);
    fixture.fakes.accessibility.trusted = trusted;
    if (stored)
        fixture.engine.defaults->setBool(DefaultsKeys::hasScreenContentPermission, true);

    fixture.manager().refreshAllPermissions();
    QCOMPARE(fixture.manager().hasScreenRecordingPermission(), preflight);
    QCOMPARE(fixture.manager().hasScreenContentPermission(), stored);
    QCOMPARE(fixture.manager().hasAccessibilityPermission(), trusted);
    QCOMPARE(fixture.log.lines(), logs);
    QCOMPARE(fixture.events(), events);

    // A refresh that changes nothing logs nothing and records nothing.
    fixture.clearRecords();
    fixture.manager().refreshAllPermissions();
    // Gives a probe or a test capture, had the refresh started one, the chance to run before the
    // counts are checked.
    fixture.settle();
    QVERIFY(fixture.log.lines().isEmpty());
    QVERIFY(fixture.events().isEmpty());
    // Holds also for the rows where capture is refused: without a request by the user, a refresh
    // does not list the screen content.
    QCOMPARE(fixture.fakes.capture.contentRequestCount(), 0);
}

void PermissionTrackingTest::captureLostAndRegained() {
    PermissionFixture fixture;
    fixture.engine.defaults->setBool(DefaultsKeys::hasScreenContentPermission, true);
    fixture.manager().refreshAllPermissions();
    // The first refresh has recorded its own grant; dropping it leaves only the loss to compare.
    fixture.clearRecords();

    // The preflight turns false without a probe confirmation: Screen Recording is lost, screen
    // content stays, and the stored key is left alone.
    fixture.fakes.capture.setPreflightAccess(false);
    fixture.manager().refreshAllPermissions();
    QVERIFY(!fixture.manager().hasScreenRecordingPermission());
    QVERIFY(fixture.manager().hasScreenContentPermission());
    QVERIFY(fixture.engine.defaults->boolValue(DefaultsKeys::hasScreenContentPermission));
    // The line now says true for the content, because the stored flag was already loaded by the
    // refresh before. Losing the permission is logged but records no event.
    QCOMPARE(fixture.log.lines(), QStringList{permissionsLine(false, true)});
    QVERIFY(fixture.events().isEmpty());

    fixture.clearRecords();
    fixture.fakes.capture.setPreflightAccess(true);
    fixture.manager().refreshAllPermissions();
    QCOMPARE(fixture.log.lines(), QStringList{permissionsLine(true, true)});
    // The events belong to each change from refused to allowed, not just to the first of the run:
    // this is the second time both are recorded.
    QCOMPARE(fixture.events(), (QStringList{QStringLiteral("permission_granted(screen_recording)"),
                                            QStringLiteral("all_permissions_granted")}));
}

void PermissionTrackingTest::pollRefreshesEveryOneAndAHalfSecondsUntilTearDown() {
    PermissionFixture fixture;
    fixture.fakes.accessibility.trusted = false;
    // Starts the poll; from here on the test never calls the refresh itself, so a changed flag can
    // only come from a tick.
    fixture.manager().startCompanion();
    QVERIFY(!fixture.manager().hasAccessibilityPermission());

    fixture.fakes.accessibility.trusted = true;
    // The flag still holds the old answer at 1.4 s; the further 0.1 s completes the 1.5 s
    // interval.
    fixture.engine.clock.advanceSeconds(1.4);
    QVERIFY(!fixture.manager().hasAccessibilityPermission());
    fixture.engine.clock.advanceSeconds(0.1);
    QVERIFY(fixture.manager().hasAccessibilityPermission());

    // A second change, in the other direction, shows that the poll repeats and that a withdrawn
    // permission is noticed too.
    fixture.fakes.accessibility.trusted = false;
    fixture.engine.clock.advanceSeconds(1.5);
    QVERIFY(!fixture.manager().hasAccessibilityPermission());

    fixture.manager().tearDownCompanion();
    fixture.fakes.accessibility.trusted = true;
    // 4.5 s would have held three more ticks, yet the flag keeps its last value.
    fixture.engine.clock.advanceSeconds(4.5);
    QVERIFY(!fixture.manager().hasAccessibilityPermission());
    // Nothing is left waiting on the clock, so the poll has been cancelled and does not merely
    // skip its work.
    QCOMPARE(fixture.engine.clock.pendingCount(), 0);
}

void PermissionTrackingTest::withoutARequestNoProbeRuns() {
    PermissionFixture fixture;
    fixture.fakes.capture.setPreflightAccess(false);
    fixture.manager().startCompanion();
    // Each tick is followed by turns of the event loop, so a probe started by it would have run
    // and shown up in the count of listings.
    for (int tick = 0; tick < 3; ++tick) {
        fixture.engine.clock.advanceSeconds(1.5);
        fixture.settle();
    }
    QCOMPARE(fixture.fakes.capture.contentRequestCount(), 0);
    QVERIFY(!fixture.manager().hasScreenRecordingPermission());
    QVERIFY(!fixture.manager().isProbingScreenRecordingPermission());
    fixture.manager().tearDownCompanion();
}

void PermissionTrackingTest::probeConfirmsAGrantAndStartsTheTestCapture() {
    // Granted while running: the preflight still says no, but the content is listed.
    PermissionFixture fixture;
    fixture.fakes.capture.setPreflightAccess(false);
    // Answers the probe and the test capture alike, so it has to be set before the tick that
    // starts them.
    fixture.fakes.capture.setContent({{firstDisplay, secondDisplay}, {}});
    fixture.manager().startCompanion();
    fixture.manager().requestScreenRecordingPermission();
    QVERIFY(fixture.manager().hasRequestedScreenRecordingPermission());
    fixture.settle();
    // The request alone lists nothing. It only allows a probe, which starts with the next refresh,
    // here the tick at 1.5 s.
    QCOMPARE(fixture.fakes.capture.contentRequestCount(), 0);
    fixture.clearRecords();

    fixture.engine.clock.advanceSeconds(1.5);
    // Carries the whole chain: the probe lists the displays and confirms the grant, the permission
    // flag turns true, and the test capture then runs and stores its result.
    fixture.settle();
    QVERIFY(!fixture.manager().isProbingScreenRecordingPermission());
    QVERIFY(fixture.manager().isScreenRecordingConfirmedByScreenCaptureKit());
    // True while the preflight still answers false, so the confirmation by the probe counts in its
    // place.
    QVERIFY(fixture.manager().hasScreenRecordingPermission());
    QVERIFY(fixture.manager().hasScreenContentPermission());
    QVERIFY(!fixture.manager().isRequestingScreenContent());
    QVERIFY(fixture.engine.defaults->boolValue(DefaultsKeys::hasScreenContentPermission));
    // The order shows the sequence of steps. The middle line still says false for the content,
    // because the test capture had not finished when it was written.
    QCOMPARE(fixture.log.lines(),
             (QStringList{QStringLiteral("🔑 Screen recording confirmed by ScreenCaptureKit"),
                          permissionsLine(true, false),
                          QStringLiteral("🔑 Screen content capture result — width: 320, height: 240, "
                                         "didCapture: true")}));
    // all_permissions_granted is not among them: the content was granted only after screen
    // recording had turned true.
    QCOMPARE(fixture.events(), (QStringList{QStringLiteral("permission_granted(screen_recording)"),
                                            QStringLiteral("permission_granted(screen_content)")}));
    // The probe listed once, the test capture listed once and captured the first display.
    QCOMPARE(fixture.fakes.capture.contentRequestCount(), 2);
    QCOMPARE(fixture.fakes.capture.captureRequests().size(), 1);
    QCOMPARE(fixture.fakes.capture.captureRequests().first().display, firstDisplay);

    // Confirmed for the rest of the run: later ticks need no probe.
    fixture.engine.clock.advanceSeconds(3);
    // The 3 s hold two further ticks. The preflight still says no, and the number of listings
    // stays at 2.
    fixture.settle();
    QVERIFY(fixture.manager().hasScreenRecordingPermission());
    QCOMPARE(fixture.fakes.capture.contentRequestCount(), 2);
    fixture.manager().tearDownCompanion();
}

void PermissionTrackingTest::failedProbeIsQuietAndRetried_data() {
    QTest::addColumn<bool>("listingFails");
    // One row fails with an error, the other lists successfully but without a display. Neither
    // confirms the permission.
    QTest::newRow("listing fails") << true;
    QTest::newRow("no display listed") << false;
}

void PermissionTrackingTest::failedProbeIsQuietAndRetried() {
    QFETCH(bool, listingFails);
    PermissionFixture fixture;
    fixture.fakes.capture.setPreflightAccess(false);
    if (listingFails)
        fixture.fakes.capture.setContentError(listingError);
    else
        fixture.fakes.capture.setContent({});
    // Without this request no probe would run at all. Whatever the request itself logs or records
    // is cleared next.
    fixture.manager().requestScreenRecordingPermission();
    fixture.clearRecords();

    // At most one probe at a time.
    fixture.manager().refreshAllPermissions();
    // Comes before the event loop has turned, so the first probe is still under way and this
    // refresh must not add another; the count below stays at 1.
    fixture.manager().refreshAllPermissions();
    fixture.settle();
    QCOMPARE(fixture.fakes.capture.contentRequestCount(), 1);
    QVERIFY(!fixture.manager().isProbingScreenRecordingPermission());
    QVERIFY(!fixture.manager().isScreenRecordingConfirmedByScreenCaptureKit());
    QVERIFY(!fixture.manager().hasScreenRecordingPermission());
    // A refused permission is probed again with later refreshes, so a line for each failure would
    // come back with the poll.
    QVERIFY(fixture.log.lines().isEmpty());
    QVERIFY(fixture.events().isEmpty());

    // Works only because the failed probe has cleared its running flag; left set, it would block
    // every later probe and the count would stay at 1.
    fixture.manager().refreshAllPermissions();
    fixture.settle();
    QCOMPARE(fixture.fakes.capture.contentRequestCount(), 2);
}

void PermissionTrackingTest::engineGoneBeforeItsTasksRun() {
    PermissionFixture fixture;
    fixture.fakes.capture.setPreflightAccess(false);
    fixture.manager().requestScreenRecordingPermission();
    // Starts the probe, and the next line starts the test capture. Both are tasks that have not
    // yet had their turn when the manager is reset.
    fixture.manager().refreshAllPermissions();
    fixture.manager().requestScreenContentPermission();
    fixture.engine.manager.reset();
    fixture.settle();
    // Neither task reached the capture source after the engine was gone. Only the fakes are asked
    // here, since manager() has nothing left to return.
    QCOMPARE(fixture.fakes.capture.contentRequestCount(), 0);
}

void PermissionTrackingTest::screenContentTestCapture_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("logs");
    QTest::addColumn<bool>("granted");
    // Built from the same error that the fake reports, so the expected text follows the error's
    // own description.
    const QString failedLine =
        QStringLiteral("⚠️ Screen content permission request failed: ") + listingError.debugDescription();
    QTest::newRow("captured")
        << QString()
        << QStringList{QStringLiteral(
               "🔑 Screen content capture result — width: 320, height: 240, didCapture: true")}
        << true;
    QTest::newRow("listing fails") << QStringLiteral("listing") << QStringList{failedLine} << false;
    // A listing without displays ends the request without a log line, unlike a listing that fails
    // with an error.
    QTest::newRow("no display listed") << QStringLiteral("no display") << QStringList() << false;
    QTest::newRow("capture fails") << QStringLiteral("capture") << QStringList{failedLine} << false;
    // An empty image is not an error: the result line is written with a size of 0 by 0, but the
    // permission is not granted.
    QTest::newRow("empty image")
        << QStringLiteral("empty")
        << QStringList{QStringLiteral(
               "🔑 Screen content capture result — width: 0, height: 0, didCapture: false")}
        << false;
}

void PermissionTrackingTest::screenContentTestCapture() {
    QFETCH(QString, failure);
    QFETCH(QStringList, logs);
    QFETCH(bool, granted);
    PermissionFixture fixture;
    FakeScreenCaptureSource& capture = fixture.fakes.capture;
    // The normal answer with two displays is set first, and the branches below override just the
    // part that should fail.
    capture.setContent({{firstDisplay, secondDisplay}, {}});
    if (failure == QLatin1String("listing"))
        capture.setContentError(listingError);
    else if (failure == QLatin1String("no display"))
        capture.setContent({});
    else if (failure == QLatin1String("capture"))
        capture.setCaptureError(firstDisplay.displayIdentifier, listingError);
    else if (failure == QLatin1String("empty"))
        capture.setCapturesNullImage(firstDisplay.displayIdentifier);

    // Two requests in quick succession make one test capture.
    fixture.manager().requestScreenContentPermission();
    // True as soon as the call returns, before the task has run. This is what lets the second
    // request see that one is already under way.
    QVERIFY(fixture.manager().isRequestingScreenContent());
    fixture.manager().requestScreenContentPermission();
    fixture.settle();
    QCOMPARE(capture.contentRequestCount(), 1);
    // A capture is attempted once the listing has returned a display, so the request is counted
    // even when the capture then fails or yields an empty image.
    const bool captures =
        failure.isEmpty() || failure == QLatin1String("capture") || failure == QLatin1String("empty");
    QCOMPARE(capture.captureRequests().size(), captures ? 1 : 0);
    if (captures) {
        const auto& request = capture.captureRequests().first();
        QCOMPARE(request.display, firstDisplay);
        QVERIFY(request.excludedWindows.isEmpty());
        // The test capture asks for a small fixed size, although the display itself measures 1920
        // by 1080.
        QCOMPARE(request.pixelSize, QSize(320, 240));
    }

    QVERIFY(!fixture.manager().isRequestingScreenContent());
    QCOMPARE(fixture.log.lines(), logs);
    QCOMPARE(fixture.manager().hasScreenContentPermission(), granted);
    // The key is stored only together with the grant, so a failed attempt leaves nothing behind
    // that a later run would read as permission.
    QCOMPARE(fixture.engine.defaults->boolValue(DefaultsKeys::hasScreenContentPermission), granted);
    QCOMPARE(fixture.events(),
             granted ? QStringList{QStringLiteral("permission_granted(screen_content)")} : QStringList());

    // Nothing is left running: the next request tries again.
    fixture.manager().requestScreenContentPermission();
    fixture.settle();
    // One listing from the first attempt and one from this. It holds for the successful row too,
    // so a permission already granted does not stop a new request.
    QCOMPARE(capture.contentRequestCount(), 2);
}

void PermissionTrackingTest::successfulTestCaptureShowsTheOverlayWhenReady_data() {
    QTest::addColumn<bool>("onboarded");
    QTest::addColumn<bool>("screenRecording");
    QTest::addColumn<bool>("alwaysVisible");
    QTest::addColumn<bool>("alreadyVisible");
    QTest::addColumn<bool>("shown");
    // The one row where all conditions are met. Each row after it changes a single condition, so a
    // failure points to the check concerned.
    QTest::newRow("ready") << true << true << true << false << true;
    QTest::newRow("not onboarded") << false << true << true << false << false;
    QTest::newRow("no screen recording") << true << false << true << false << false;
    QTest::newRow("not always visible") << true << true << false << false << false;
    // Nothing is shown anew because the overlay is already there; the test still expects it to be
    // visible.
    QTest::newRow("already visible") << true << true << true << true << false;
}

void PermissionTrackingTest::successfulTestCaptureShowsTheOverlayWhenReady() {
    QFETCH(bool, onboarded);
    QFETCH(bool, screenRecording);
    QFETCH(bool, alwaysVisible);
    QFETCH(bool, alreadyVisible);
    QFETCH(bool, shown);
    // PermissionFixture is not used because it makes the engine in its constructor, while here the
    // defaults and the preflight are set before that. The fakes again come first, to outlive the
    // engine.
    PermissionFakes fakes;
    EngineFixture engine;
    engine.defaults->setBool(DefaultsKeys::hasCompletedOnboarding, onboarded);
    engine.defaults->setBool(DefaultsKeys::isCursorWispAlwaysVisible, alwaysVisible);
    fakes.capture.setPreflightAccess(screenRecording);
    CompanionManager& manager = fakes.makeEngine(engine);
    // Brings the screen recording flag up to date, since the test capture shows the overlay only
    // when that permission is held.
    manager.refreshAllPermissions();
    if (alreadyVisible)
        engine.access().showOverlayOnAllScreens();
    // Removes the "show" of the row that starts visible, so that any entry left below comes from
    // the test capture.
    engine.overlay->calls.clear();

    manager.requestScreenContentPermission();
    // Keeps the event loop turning until the test capture has finished, and fails if the flag does
    // not turn true in time.
    QTRY_VERIFY(manager.hasScreenContentPermission());
    QCOMPARE(engine.overlay->calls, shown ? QStringList{QStringLiteral("show")} : QStringList());
    // Visible either because the test capture has shown it or because it already was.
    QCOMPARE(manager.isOverlayVisible(), shown || alreadyVisible);
    if (shown)
        QCOMPARE(engine.overlay->shownOn.last(), engine.screens.screenList);
}

void PermissionTrackingTest::screenRecordingRequest() {
    PermissionFixture fixture;
    FakeScreenCaptureSource& capture = fixture.fakes.capture;

    // Granted already: the request is only remembered.
    fixture.manager().requestScreenRecordingPermission();
    // The request is remembered even though the permission is held. It matters if the permission
    // is lost later, as only a remembered request allows a probe.
    QVERIFY(fixture.manager().hasRequestedScreenRecordingPermission());
    QCOMPARE(capture.accessRequestCount(), 0);
    QVERIFY(!fixture.fakes.prompts.hasShownScreenRecordingPrompt());

    // Not granted: the first request raises the prompt, the later ones open the settings.
    capture.setPreflightAccess(false);
    // The earlier request raised no prompt, so this one still counts as the first.
    fixture.manager().requestScreenRecordingPermission();
    QCOMPARE(capture.accessRequestCount(), 1);
    QVERIFY(fixture.fakes.prompts.hasShownScreenRecordingPrompt());
    QVERIFY(fixture.fakes.settings.openedPanes.isEmpty());
    // Two further requests, still refused: the access count stays at 1, and each of them opens the
    // settings pane once more.
    fixture.manager().requestScreenRecordingPermission();
    fixture.manager().requestScreenRecordingPermission();
    QCOMPARE(capture.accessRequestCount(), 1);
    QCOMPARE(fixture.fakes.settings.openedPanes,
             (QList<SystemSettingsPane>{SystemSettingsPane::screenRecording,
                                        SystemSettingsPane::screenRecording}));
}

// No window system is needed, as capture, prompts and settings are all fakes; the tasks only need
// the event loop of a QCoreApplication.
QTEST_GUILESS_MAIN(PermissionTrackingTest)
#include "tst_permissiontracking.moc"
