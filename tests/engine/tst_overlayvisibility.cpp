// When the engine fades the overlay by itself, and the pointer tour after onboarding, with a
// recording overlay and a fake clock.
#include "EngineFixture.h"
#include "shared/DefaultsKeys.h"

#include <QCoreApplication>
#include <QTest>

namespace {

// The two screens share the edge x = 1920, and y grows upward: the tour rows further down treat
// 1080 as the top edge and -3 as a point below the bottom.
const QRectF leftScreen(0, 0, 1920, 1080);
const QRectF rightScreen(1920, 0, 1920, 1080);

// An engine with two screens whose overlay writes down its calls instead of drawing. Tests move
// time with callsAt() and read the record it returns.
struct OverlayFixture : EngineFixture {
    OverlayFixture() {
        screens.screenList = {{leftScreen, 1, QStringLiteral("left"), 1.0},
                              {rightScreen, 2, QStringLiteral("right"), 1.0}};
        // The screen list is filled before the engine is made, so whatever the engine reads while
        // starting already describes both screens.
        make();
    }
    // The manager has to go here, while the members inherited from EngineFixture still exist; they
    // are destroyed only after this body has run.
    ~OverlayFixture() {
        // A cancelled sleep resumes from the event loop and ends its task there.
        manager.reset();
        QCoreApplication::processEvents();
    }
    // Drops the "show" that this call itself records, so the lists compared later hold only what
    // came afterwards.
    void showOverlay() {
        access().showOverlayOnAllScreens();
        overlay->calls.clear();
    }
    // The overlay calls made by the time the clock reaches the given second.
    QStringList callsAt(double second) {
        // The argument is a clock reading, not a span: after callsAt(0.2), callsAt(0.49) moves on
        // by 0.29 s. The readings within one test must therefore not go backwards.
        clock.advance(seconds(second) - clock.now());
        // The record is not cleared here, so a later reading also returns the earlier entries.
        return overlay->calls;
    }
};

} // namespace

// Every test builds its own OverlayFixture, so neither clock time nor recorded calls carry over
// between rows. The tests act on the manager, advance the clock and compare the overlay calls,
// except for the language test, which looks only at the bubble text.
class OverlayVisibilityTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds the tests through these private slots and runs each one once per row of the
    // slot with the same name and the suffix _data.
    void automaticHideWaitsUntilNothingIsShown_data();
    void automaticHideWaitsUntilNothingIsShown();
    void noAutomaticHideWhenAlwaysVisibleOrNotShown_data();
    void noAutomaticHideWhenAlwaysVisibleOrNotShown();
    void pendingHideIsCancelled_data();
    void pendingHideIsCancelled();
    void completeOnboardingDismissesStoresRecordsAndPoints();
    void pointerTourFindsTheIconsScreen_data();
    void pointerTourFindsTheIconsScreen();
    void tourBubbleFollowsTheInterfaceLanguage_data();
    void tourBubbleFollowsTheInterfaceLanguage();
};

void OverlayVisibilityTest::automaticHideWaitsUntilNothingIsShown_data() {
    // The name is turned into engine state by the set lambda of the test. A new name needs a
    // branch there; without one nothing would hold the overlay and it would fade at 0.3 s, before
    // the check at 1.05 s.
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("fadeAt");
    QTest::newRow("plain answer: fades 0.3 s later") << QString() << 0.3;
    // Polled every 0.2 s: cleared at 1.05 s, seen at 1.2 s, faded at 1.5 s.
    QTest::newRow("target") << QStringLiteral("target") << 1.5;
    QTest::newRow("completion bubble") << QStringLiteral("completion") << 1.5;
    QTest::newRow("walkthrough") << QStringLiteral("goal") << 1.5;
}

void OverlayVisibilityTest::automaticHideWaitsUntilNothingIsShown() {
    QFETCH(QString, shown);
    QFETCH(double, fadeAt);
    OverlayFixture fixture;
    fixture.showOverlay();
    // Switches the same content on and off, so that one test body serves all rows. For the
    // completion bubble and the walkthrough goal, nullopt means that nothing is shown.
    auto set = [&](bool present) {
        if (shown == QLatin1String("target")) {
            if (present)
                fixture.access().setDetectedElement(QPointF(5, 5), leftScreen, QStringLiteral("Save"));
            else
                fixture.manager->clearDetectedElement();
        } else if (shown == QLatin1String("completion")) {
            fixture.access().setCompletionBubbleText(present ? std::optional(QStringLiteral("ok"))
                                                             : std::nullopt);
        } else if (shown == QLatin1String("goal")) {
            fixture.access().setActiveGuidedTaskGoal(present ? std::optional(QStringLiteral("goal"))
                                                             : std::nullopt);
        }
    };
    set(true);
    // The content is already present when the hide is scheduled, so the wait finds it from its
    // first look.
    fixture.access().scheduleTransientOverlayHide();
    if (!shown.isEmpty()) {
        // 1.05 s falls between the polls at 1.0 s and 1.2 s. Clearing the content there shows that
        // the change is picked up by the next poll and that the 0.3 s start from that poll.
        QVERIFY(fixture.callsAt(1.05).isEmpty());
        QVERIFY(fixture.manager->isOverlayVisible());
        set(false);
    }
    // The checks close in on the fade from both sides: for 1.5, nothing at 1.49 s and the fade by
    // 1.51 s. The margin keeps the rounding of a double to clock ticks from deciding the result.
    QVERIFY(fixture.callsAt(fadeAt - 0.01).isEmpty());
    QVERIFY(fixture.manager->isOverlayVisible());
    QCOMPARE(fixture.callsAt(fadeAt + 0.01), QStringList{QStringLiteral("fade")});
    QCOMPARE(fixture.overlay->fadeDurations, QList<Clock::Duration>{seconds(0.4)});
    // Only 0.01 s into a fade of 0.4 s the flag is already false, so it follows the start of the
    // fade and not its end.
    QVERIFY(!fixture.manager->isOverlayVisible());
    // The single entry at 10 s shows that the hide runs once and that no separate "hide" follows
    // the fade.
    QCOMPARE(fixture.callsAt(10), QStringList{QStringLiteral("fade")});
}

void OverlayVisibilityTest::noAutomaticHideWhenAlwaysVisibleOrNotShown_data() {
    QTest::addColumn<bool>("alwaysVisible");
    QTest::newRow("always visible") << true;
    QTest::newRow("overlay not shown") << false;
}

void OverlayVisibilityTest::noAutomaticHideWhenAlwaysVisibleOrNotShown() {
    QFETCH(bool, alwaysVisible);
    OverlayFixture fixture;
    // Turning the setting on shows the overlay by itself, which is why the calls are cleared next.
    // In the other row the overlay has never been shown.
    if (alwaysVisible)
        fixture.manager->setCursorWispAlwaysVisible(true);
    fixture.overlay->calls.clear();
    fixture.access().scheduleTransientOverlayHide();
    // 5 s is far beyond the 0.3 s after which a scheduled hide would otherwise fade the overlay.
    QVERIFY(fixture.callsAt(5).isEmpty());
    // The setting is the only thing here that shows the overlay, so its value is also the expected
    // visibility.
    QCOMPARE(fixture.manager->isOverlayVisible(), alwaysVisible);
}

void OverlayVisibilityTest::pendingHideIsCancelled_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expectedCalls");
    QTest::addColumn<bool>("visibleAfter");
    QTest::newRow("scheduled again: the grace period starts over")
        << QStringLiteral("schedule") << QStringList{QStringLiteral("fade")} << false;
    QTest::newRow("always visible turned on")
        << QStringLiteral("always on") << QStringList{QStringLiteral("show")} << true;
    QTest::newRow("always visible turned off: hidden at once")
        << QStringLiteral("always off") << QStringList{QStringLiteral("hide")} << false;
    QTest::newRow("tear-down: hidden, the record left as it was")
        << QStringLiteral("tear down") << QStringList{QStringLiteral("hide")} << true;
}

void OverlayVisibilityTest::pendingHideIsCancelled() {
    QFETCH(QString, action);
    QFETCH(QStringList, expectedCalls);
    QFETCH(bool, visibleAfter);
    OverlayFixture fixture;
    fixture.showOverlay();
    fixture.access().scheduleTransientOverlayHide();
    // 0.2 s lies inside the 0.3 s grace period, so the first hide is still pending when the action
    // comes.
    fixture.callsAt(0.2);
    if (action == QLatin1String("schedule"))
        fixture.access().scheduleTransientOverlayHide();
    else if (action == QLatin1String("always on"))
        fixture.manager->setCursorWispAlwaysVisible(true);
    else if (action == QLatin1String("always off"))
        fixture.manager->setCursorWispAlwaysVisible(false);
    else
        fixture.manager->tearDownCompanion();
    // Scheduled again at 0.2 s, the fade is due at 0.5 s and must be absent at 0.49 s; a surviving
    // first hide would have shown up at 0.3 s. The other actions take effect at once, so their
    // call is already recorded.
    QCOMPARE(fixture.callsAt(0.49), action == QLatin1String("schedule") ? QStringList{} : expectedCalls);
    // An unchanged list at 5 s means that the cancelled hide did not add a late fade.
    QCOMPARE(fixture.callsAt(5), expectedCalls);
    // Tear-down is the one row where the last overlay call and the flag differ: "hide" was called,
    // yet the flag stays true.
    QCOMPARE(fixture.manager->isOverlayVisible(), visibleAfter);
}

void OverlayVisibilityTest::completeOnboardingDismissesStoresRecordsAndPoints() {
    OverlayFixture fixture;
    QStringList order;
    // Ends the connections when it is destroyed. Being declared after the fixture and the list, it
    // goes first, so signals sent while the engine is taken down cannot reach lambdas whose list
    // is already gone.
    QObject context;
    connect(&fixture.notifications, &NotificationHub::dismissPanel, &context,
            [&] { order.append(QStringLiteral("dismiss")); });
    // Signals of four separate objects write into one list, which is what lets the test check
    // their order across objects.
    connect(&fixture.defaults.defaults(), &UserDefaults::valueChanged, &context,
            [&](const QString& key) { order.append(key); });
    connect(&fixture.analytics, &AnalyticsClient::eventRecorded, &context,
            [&](const QString& name) { order.append(name); });
    connect(fixture.manager.get(), &CompanionManager::isOverlayVisibleChanged, &context,
            [&] { order.append(QStringLiteral("overlay")); });
    // The point lies on the left screen, 20 points from the border with the right one.
    fixture.manager->setMenuBarIconScreenLocationProvider(
        [] { return std::optional<QPointF>(QPointF(1900, 1070)); });

    fixture.manager->completeOnboarding();
    // The overlay comes last: by the time it appears, the panel has been dismissed, the key stored
    // and the event recorded.
    QCOMPARE(order, (QStringList{QStringLiteral("dismiss"), QStringLiteral("hasCompletedOnboarding"),
                                 QStringLiteral("onboarding_started"), QStringLiteral("overlay")}));
    QVERIFY(fixture.defaults->boolValue(DefaultsKeys::hasCompletedOnboarding));
    QCOMPARE(fixture.overlay->calls, QStringList{QStringLiteral("show")});
    QCOMPARE(fixture.overlay->shownOn.last(), fixture.screens.screenList);

    // 0.4 s later the cursor is sent to the icon.
    fixture.callsAt(0.39);
    QVERIFY(!fixture.manager->detectedElementScreenLocation());
    fixture.callsAt(0.4);
    QCOMPARE(fixture.manager->detectedElementScreenLocation(), std::optional<QPointF>(QPointF(1900, 1070)));
    QCOMPARE(fixture.manager->detectedElementDisplayFrame(), std::optional<QRectF>(leftScreen));
    QCOMPARE(fixture.manager->detectedElementBubbleText(),
             std::optional<QString>(QStringLiteral("Click here to ask. I'll show you on screen.")));

    // Once the cursor has left the icon (and cleared the target), the overlay fades.
    QCOMPARE(fixture.callsAt(5.4).size(), 1);
    // Until now the target has held the overlay up for 5 s. After this, a poll within 0.2 s and
    // the 0.3 s grace period bring the fade before 6.4 s.
    fixture.manager->clearDetectedElement();
    QCOMPARE(fixture.callsAt(6.4), (QStringList{QStringLiteral("show"), QStringLiteral("fade")}));
    QVERIFY(!fixture.manager->isOverlayVisible());
}

void OverlayVisibilityTest::pointerTourFindsTheIconsScreen_data() {
    QTest::addColumn<bool>("hasProvider");
    QTest::addColumn<std::optional<QPointF>>("iconPoint");
    // No screen means that the tour is skipped. The rows bracket the tolerance around a screen: 3
    // points outside still count, 5 points do not.
    QTest::addColumn<std::optional<QRectF>>("expectedScreen");
    QTest::newRow("on the second screen")
        << true << std::optional(QPointF(3800, 1070)) << std::optional(rightScreen);
    QTest::newRow("on the top edge") << true << std::optional(QPointF(1900, 1080))
                                     << std::optional(leftScreen);
    QTest::newRow("3 points above the top")
        << true << std::optional(QPointF(1900, 1083)) << std::optional(leftScreen);
    QTest::newRow("5 points above the top")
        << true << std::optional(QPointF(1900, 1085)) << std::optional<QRectF>();
    QTest::newRow("3 points below the bottom")
        << true << std::optional(QPointF(100, -3)) << std::optional(leftScreen);
    QTest::newRow("no icon point") << true << std::optional<QPointF>() << std::optional<QRectF>();
    // Differs from the row above, where a provider exists but returns no point. Both end in the
    // same skipped tour.
    QTest::newRow("no provider") << false << std::optional<QPointF>() << std::optional<QRectF>();
}

void OverlayVisibilityTest::pointerTourFindsTheIconsScreen() {
    QFETCH(bool, hasProvider);
    QFETCH(std::optional<QPointF>, iconPoint);
    QFETCH(std::optional<QRectF>, expectedScreen);
    OverlayFixture fixture;
    if (hasProvider)
        fixture.manager->setMenuBarIconScreenLocationProvider([iconPoint] { return iconPoint; });
    // Created after the engine, so that lines logged while it starts stay out of the exact
    // comparison below.
    LogCapture log;
    QSignalSpy dismissed(&fixture.notifications, &NotificationHub::dismissPanel);

    fixture.manager->completeOnboarding();
    // 1 s is well past the 0.4 s after which the cursor is sent to the icon.
    fixture.callsAt(1);
    // Onboarding completes whether or not the icon is found, so these checks hold for every row.
    QCOMPARE(dismissed.count(), 1);
    QVERIFY(fixture.defaults->boolValue(DefaultsKeys::hasCompletedOnboarding));
    QCOMPARE(fixture.eventNames(), QStringList{QStringLiteral("onboarding_started")});
    QCOMPARE(fixture.manager->detectedElementDisplayFrame(), expectedScreen);
    if (expectedScreen) {
        // The point is kept as the provider gave it: y = 1083 stays 1083 and is not pulled back to
        // the screen edge at 1080.
        QCOMPARE(fixture.manager->detectedElementScreenLocation(), iconPoint);
        QCOMPARE(fixture.overlay->calls, QStringList{QStringLiteral("show")});
        QVERIFY(log.lines().filter(QStringLiteral("⚠️")).isEmpty());
    } else {
        // Without a screen to point on, the overlay is not even shown.
        QVERIFY(fixture.overlay->calls.isEmpty());
        QVERIFY(!fixture.manager->isOverlayVisible());
        QCOMPARE(log.lines(), QStringList{QStringLiteral(
                                  "⚠️ Onboarding: menu bar icon not found, skipping the pointer tour")});
    }
}

void OverlayVisibilityTest::tourBubbleFollowsTheInterfaceLanguage_data() {
    QTest::addColumn<QString>("preference");
    QTest::addColumn<bool>("questionInKorean");
    QTest::addColumn<QString>("expected");
    // The interface language and the language of the question differ in both rows, so the expected
    // text can come only from the interface preference.
    QTest::newRow("Korean interface, English question")
        << QStringLiteral("korean") << false
        << QStringLiteral("여기를 눌러 물어보세요. 화면에서 알려드릴게요.");
    QTest::newRow("English interface, Korean question")
        << QStringLiteral("english") << true << QStringLiteral("Click here to ask. I'll show you on screen.");
}

void OverlayVisibilityTest::tourBubbleFollowsTheInterfaceLanguage() {
    QFETCH(QString, preference);
    QFETCH(bool, questionInKorean);
    QFETCH(QString, expected);
    OverlayFixture fixture;
    fixture.defaults->setString(DefaultsKeys::appLanguagePreference, preference);
    fixture.access().setIsGuidanceInKorean(questionInKorean);
    fixture.manager->setMenuBarIconScreenLocationProvider(
        [] { return std::optional<QPointF>(QPointF(50, 50)); });
    fixture.manager->completeOnboarding();
    // 0.5 s is just past the 0.4 s delay, so the bubble text has been set.
    fixture.callsAt(0.5);
    QCOMPARE(fixture.manager->detectedElementBubbleText(), std::optional<QString>(expected));
}

// Runs with a QCoreApplication and no window system, which is enough because the overlay is only a
// recorder and the tests need no more than an event loop.
QTEST_GUILESS_MAIN(OverlayVisibilityTest)

#include "tst_overlayvisibility.moc"
