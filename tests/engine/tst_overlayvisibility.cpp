// When the engine shows, hides and fades the overlay, and the pointer tour after onboarding, with a
// recording overlay and a fake clock.
#include "FakeClock.h"
#include "TestSupport.h"
#include "engine/CompanionManager.h"
#include "engine/OverlayPresenter.h"
#include "platform/AnalyticsClient.h"
#include "platform/ScreenProvider.h"
#include "shared/DefaultsKeys.h"
#include "shared/NotificationHub.h"

#include <QCoreApplication>
#include <QTest>

struct CompanionManagerTestAccess {
    static void setPermissions(CompanionManager& manager, bool screenRecording, bool screenContent) {
        manager.setHasScreenRecordingPermission(screenRecording);
        manager.setHasScreenContentPermission(screenContent);
    }
    static void setTarget(CompanionManager& manager, std::optional<QPointF> location) {
        manager.setDetectedElementScreenLocation(location);
        manager.setDetectedElementDisplayFrame(location ? std::optional<QRectF>(QRectF(0, 0, 1920, 1080))
                                                        : std::nullopt);
    }
    static void setCompletionBubbleText(CompanionManager& manager, std::optional<QString> text) {
        manager.setCompletionBubbleText(std::move(text));
    }
    static void setGoal(CompanionManager& manager, std::optional<QString> goal) {
        manager.setActiveGuidedTaskGoal(std::move(goal));
    }
    static void setGuidanceInKorean(CompanionManager& manager, bool korean) {
        manager.setIsGuidanceInKorean(korean);
    }
    static void showOverlay(CompanionManager& manager) { manager.showOverlayOnAllScreens(); }
    static void scheduleTransientOverlayHide(CompanionManager& manager) {
        manager.scheduleTransientOverlayHide();
    }
};

namespace {

// Everything the engine asked of the overlay, with the time it asked.
class RecordingOverlayPresenter final : public OverlayPresenter {
public:
    explicit RecordingOverlayPresenter(Clock& clock, QStringList& calls)
        : m_clock(clock)
        , m_calls(calls) {}
    void showOverlay(const QList<ScreenDescriptor>& screens, CompanionManager&) override {
        record(QStringLiteral("show %1").arg(screens.size()));
    }
    void hideOverlay() override { record(QStringLiteral("hide")); }
    void fadeOutOverlay(Clock::Duration duration) override {
        record(QStringLiteral("fade %1").arg(toSeconds(duration)));
    }

private:
    void record(const QString& call) {
        m_calls.append(
            QStringLiteral("%1 @%2").arg(call).arg(std::round(toSeconds(m_clock.now()) * 100) / 100));
    }
    Clock& m_clock;
    QStringList& m_calls;
};

class FixedScreens final : public ScreenProvider {
public:
    QList<ScreenDescriptor> screens() const override {
        return {{QRectF(0, 0, 1920, 1080), 1, QStringLiteral("left"), 1.0},
                {QRectF(1920, 0, 1920, 1080), 2, QStringLiteral("right"), 1.0}};
    }
    QPointF mouseLocation() const override { return {100, 100}; }
};

struct EngineFixture {
    EngineFixture() { makeManager(); }
    ~EngineFixture() {
        // A cancelled sleep resumes from the event loop and ends its task there.
        manager.reset();
        QCoreApplication::processEvents();
    }
    // A new engine reads the always-visible setting when it is made.
    void makeManager() {
        manager.reset();
        CompanionEnvironment environment;
        environment.userDefaults = &defaults.defaults();
        environment.notifications = &notifications;
        environment.analytics = &analytics;
        environment.clock = &clock;
        environment.screens = &screens;
        environment.makeOverlayPresenter = [this] {
            return std::make_unique<RecordingOverlayPresenter>(clock, calls);
        };
        manager = std::make_unique<CompanionManager>(std::move(environment));
    }
    void showOverlay() {
        CompanionManagerTestAccess::showOverlay(*manager);
        calls.clear();
    }

    FakeClock clock;
    ScratchDefaults defaults;
    NotificationHub notifications;
    AnalyticsClient analytics;
    FixedScreens screens;
    QStringList calls;
    std::unique_ptr<CompanionManager> manager;
};

} // namespace

class OverlayVisibilityTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void automaticHideWaitsUntilNothingIsShown_data();
    void automaticHideWaitsUntilNothingIsShown();
    void noAutomaticHideWhenAlwaysVisibleOrNotShown_data();
    void noAutomaticHideWhenAlwaysVisibleOrNotShown();
    void pendingHideIsCancelled_data();
    void pendingHideIsCancelled();
    void alwaysVisibleSettingShowsAndHidesAtOnce();
    void startCompanionShowsTheOverlayOnlyWhenEverythingAllows_data();
    void startCompanionShowsTheOverlayOnlyWhenEverythingAllows();
    void completeOnboardingDismissesStoresRecordsAndPoints();
    void pointerTourFindsTheIconsScreen_data();
    void pointerTourFindsTheIconsScreen();
    void tourBubbleFollowsTheInterfaceLanguage_data();
    void tourBubbleFollowsTheInterfaceLanguage();
};

void OverlayVisibilityTest::automaticHideWaitsUntilNothingIsShown_data() {
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("expectedFade");
    QTest::newRow("plain answer: fades 0.3 s later") << QString() << QStringLiteral("fade 0.4 @0.3");
    // Polled every 0.2 s: cleared at 1.05 s, seen at 1.2 s, faded at 1.5 s.
    QTest::newRow("target") << QStringLiteral("target") << QStringLiteral("fade 0.4 @1.5");
    QTest::newRow("completion bubble") << QStringLiteral("completion") << QStringLiteral("fade 0.4 @1.5");
    QTest::newRow("walkthrough") << QStringLiteral("goal") << QStringLiteral("fade 0.4 @1.5");
}

void OverlayVisibilityTest::automaticHideWaitsUntilNothingIsShown() {
    QFETCH(QString, shown);
    QFETCH(QString, expectedFade);
    EngineFixture fixture;
    fixture.showOverlay();
    CompanionManager& manager = *fixture.manager;
    auto set = [&](bool present) {
        if (shown == QLatin1String("target"))
            CompanionManagerTestAccess::setTarget(manager, present ? std::optional<QPointF>(QPointF(5, 5))
                                                                   : std::nullopt);
        else if (shown == QLatin1String("completion"))
            CompanionManagerTestAccess::setCompletionBubbleText(
                manager, present ? std::optional(QStringLiteral("ok")) : std::nullopt);
        else if (shown == QLatin1String("goal"))
            CompanionManagerTestAccess::setGoal(manager, present ? std::optional(QStringLiteral("goal"))
                                                                 : std::nullopt);
    };
    set(true);
    CompanionManagerTestAccess::scheduleTransientOverlayHide(manager);
    if (!shown.isEmpty()) {
        fixture.clock.advanceSeconds(1.05);
        QVERIFY(fixture.calls.isEmpty());
        QVERIFY(manager.isOverlayVisible());
        set(false);
    }
    fixture.clock.advanceSeconds(5);
    QCOMPARE(fixture.calls, QStringList{expectedFade});
    QVERIFY(!manager.isOverlayVisible());
}

void OverlayVisibilityTest::noAutomaticHideWhenAlwaysVisibleOrNotShown_data() {
    QTest::addColumn<bool>("alwaysVisible");
    QTest::addColumn<bool>("overlayShown");
    QTest::newRow("always visible") << true << true;
    QTest::newRow("overlay not shown") << false << false;
}

void OverlayVisibilityTest::noAutomaticHideWhenAlwaysVisibleOrNotShown() {
    QFETCH(bool, alwaysVisible);
    QFETCH(bool, overlayShown);
    EngineFixture fixture;
    if (alwaysVisible)
        fixture.manager->setCursorWispAlwaysVisible(true);
    else if (overlayShown)
        fixture.showOverlay();
    fixture.calls.clear();
    CompanionManagerTestAccess::scheduleTransientOverlayHide(*fixture.manager);
    fixture.clock.advanceSeconds(5);
    QVERIFY(fixture.calls.isEmpty());
    QCOMPARE(fixture.manager->isOverlayVisible(), overlayShown);
}

void OverlayVisibilityTest::pendingHideIsCancelled_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expectedCalls");
    QTest::addColumn<bool>("visibleAfter");
    QTest::newRow("scheduled again: the grace period starts over")
        << QStringLiteral("schedule") << QStringList{QStringLiteral("fade 0.4 @0.5")} << false;
    QTest::newRow("always visible turned on")
        << QStringLiteral("always on") << QStringList{QStringLiteral("show 2 @0.2")} << true;
    QTest::newRow("always visible turned off: hidden at once")
        << QStringLiteral("always off") << QStringList{QStringLiteral("hide @0.2")} << false;
    QTest::newRow("tear-down: hidden, the record left as it was")
        << QStringLiteral("tear down") << QStringList{QStringLiteral("hide @0.2")} << true;
}

void OverlayVisibilityTest::pendingHideIsCancelled() {
    QFETCH(QString, action);
    QFETCH(QStringList, expectedCalls);
    QFETCH(bool, visibleAfter);
    EngineFixture fixture;
    fixture.showOverlay();
    CompanionManagerTestAccess::scheduleTransientOverlayHide(*fixture.manager);
    fixture.clock.advanceSeconds(0.2);
    if (action == QLatin1String("schedule"))
        CompanionManagerTestAccess::scheduleTransientOverlayHide(*fixture.manager);
    else if (action == QLatin1String("always on"))
        fixture.manager->setCursorWispAlwaysVisible(true);
    else if (action == QLatin1String("always off"))
        fixture.manager->setCursorWispAlwaysVisible(false);
    else
        fixture.manager->tearDownCompanion();
    fixture.clock.advanceSeconds(5);
    QCOMPARE(fixture.calls, expectedCalls);
    QCOMPARE(fixture.manager->isOverlayVisible(), visibleAfter);
}

void OverlayVisibilityTest::alwaysVisibleSettingShowsAndHidesAtOnce() {
    EngineFixture fixture;
    // On: shown on every screen, whatever the permissions and the onboarding.
    fixture.manager->setCursorWispAlwaysVisible(true);
    QCOMPARE(fixture.calls, QStringList{QStringLiteral("show 2 @0")});
    QVERIFY(fixture.manager->isOverlayVisible());
    QVERIFY(fixture.defaults->boolValue(DefaultsKeys::isCursorWispAlwaysVisible));

    // Off: hidden at once, even while a walkthrough points at something.
    CompanionManagerTestAccess::setGoal(*fixture.manager, QStringLiteral("goal"));
    CompanionManagerTestAccess::setTarget(*fixture.manager, QPointF(10, 10));
    fixture.manager->setCursorWispAlwaysVisible(false);
    QCOMPARE(fixture.calls.last(), QStringLiteral("hide @0"));
    QVERIFY(!fixture.manager->isOverlayVisible());
    QVERIFY(fixture.defaults->contains(DefaultsKeys::isCursorWispAlwaysVisible));
    QVERIFY(!fixture.defaults->boolValue(DefaultsKeys::isCursorWispAlwaysVisible, true));
}

void OverlayVisibilityTest::startCompanionShowsTheOverlayOnlyWhenEverythingAllows_data() {
    QTest::addColumn<bool>("onboarded");
    QTest::addColumn<bool>("screenRecording");
    QTest::addColumn<bool>("screenContent");
    QTest::addColumn<bool>("alwaysVisible");
    QTest::addColumn<bool>("shows");
    QTest::newRow("everything") << true << true << true << true << true;
    QTest::newRow("not onboarded") << false << true << true << true << false;
    QTest::newRow("no screen recording") << true << false << true << true << false;
    QTest::newRow("no screen content") << true << true << false << true << false;
    QTest::newRow("not always visible") << true << true << true << false << false;
}

void OverlayVisibilityTest::startCompanionShowsTheOverlayOnlyWhenEverythingAllows() {
    QFETCH(bool, onboarded);
    QFETCH(bool, screenRecording);
    QFETCH(bool, screenContent);
    QFETCH(bool, alwaysVisible);
    QFETCH(bool, shows);
    EngineFixture fixture;
    fixture.defaults->setBool(DefaultsKeys::hasCompletedOnboarding, onboarded);
    fixture.defaults->setBool(DefaultsKeys::isCursorWispAlwaysVisible, alwaysVisible);
    fixture.makeManager();
    CompanionManagerTestAccess::setPermissions(*fixture.manager, screenRecording, screenContent);
    LogCapture log;
    fixture.manager->startCompanion();
    auto text = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    QVERIFY(log.contains(QStringLiteral("🔑 Glimmerbay start — screen: ") + text(screenRecording) +
                         QStringLiteral(", screenContent: ") + text(screenContent) +
                         QStringLiteral(", onboarded: ") + text(onboarded)));
    QCOMPARE(fixture.calls, shows ? QStringList{QStringLiteral("show 2 @0")} : QStringList{});
    QCOMPARE(fixture.manager->isOverlayVisible(), shows);
    fixture.manager->tearDownCompanion();
}

void OverlayVisibilityTest::completeOnboardingDismissesStoresRecordsAndPoints() {
    EngineFixture fixture;
    QStringList order;
    QObject context;
    connect(&fixture.notifications, &NotificationHub::dismissPanel, &context,
            [&] { order.append(QStringLiteral("dismiss")); });
    connect(&fixture.defaults.defaults(), &UserDefaults::valueChanged, &context,
            [&](const QString& key) { order.append(key); });
    connect(&fixture.analytics, &AnalyticsClient::eventRecorded, &context,
            [&](const QString& name) { order.append(name); });
    fixture.manager->setMenuBarIconScreenLocationProvider(
        [] { return std::optional<QPointF>(QPointF(1900, 1070)); });

    fixture.manager->completeOnboarding();
    QCOMPARE(order, (QStringList{QStringLiteral("dismiss"), QStringLiteral("hasCompletedOnboarding"),
                                 QStringLiteral("onboarding_started")}));
    QVERIFY(fixture.defaults->boolValue(DefaultsKeys::hasCompletedOnboarding));
    QCOMPARE(fixture.calls, QStringList{QStringLiteral("show 2 @0")});
    QVERIFY(fixture.manager->isOverlayVisible());
    QVERIFY(!fixture.manager->detectedElementScreenLocation());

    // 0.4 s later the cursor is sent to the icon.
    fixture.clock.advanceSeconds(0.39);
    QVERIFY(!fixture.manager->detectedElementScreenLocation());
    fixture.clock.advanceSeconds(0.01);
    QCOMPARE(fixture.manager->detectedElementScreenLocation(), std::optional<QPointF>(QPointF(1900, 1070)));
    QCOMPARE(fixture.manager->detectedElementDisplayFrame(), std::optional<QRectF>(QRectF(0, 0, 1920, 1080)));
    QCOMPARE(fixture.manager->detectedElementBubbleText(),
             std::optional<QString>(QStringLiteral("Click here to ask. I'll show you on screen.")));

    // Once the cursor has left the icon (and cleared the target), the overlay fades.
    fixture.clock.advanceSeconds(5);
    QCOMPARE(fixture.calls.size(), 1);
    fixture.manager->clearDetectedElement();
    fixture.clock.advanceSeconds(1);
    QCOMPARE(fixture.calls.size(), 2);
    QVERIFY(fixture.calls.last().startsWith(QStringLiteral("fade 0.4")));
    QVERIFY(!fixture.manager->isOverlayVisible());
}

void OverlayVisibilityTest::pointerTourFindsTheIconsScreen_data() {
    QTest::addColumn<bool>("hasProvider");
    QTest::addColumn<std::optional<QPointF>>("iconPoint");
    QTest::addColumn<std::optional<QRectF>>("expectedScreen");
    const QRectF left(0, 0, 1920, 1080);
    const QRectF right(1920, 0, 1920, 1080);
    QTest::newRow("on the second screen")
        << true << std::optional(QPointF(3800, 1070)) << std::optional(right);
    QTest::newRow("on the top edge") << true << std::optional(QPointF(1900, 1080)) << std::optional(left);
    QTest::newRow("3 points above the top")
        << true << std::optional(QPointF(1900, 1083)) << std::optional(left);
    QTest::newRow("5 points above the top")
        << true << std::optional(QPointF(1900, 1085)) << std::optional<QRectF>();
    QTest::newRow("3 points below the bottom")
        << true << std::optional(QPointF(100, -3)) << std::optional(left);
    QTest::newRow("no icon point") << true << std::optional<QPointF>() << std::optional<QRectF>();
    QTest::newRow("no provider") << false << std::optional<QPointF>() << std::optional<QRectF>();
}

void OverlayVisibilityTest::pointerTourFindsTheIconsScreen() {
    QFETCH(bool, hasProvider);
    QFETCH(std::optional<QPointF>, iconPoint);
    QFETCH(std::optional<QRectF>, expectedScreen);
    EngineFixture fixture;
    if (hasProvider)
        fixture.manager->setMenuBarIconScreenLocationProvider([iconPoint] { return iconPoint; });
    LogCapture log;
    bool dismissed = false;
    QObject context;
    connect(&fixture.notifications, &NotificationHub::dismissPanel, &context, [&] { dismissed = true; });

    fixture.manager->completeOnboarding();
    fixture.clock.advanceSeconds(1);
    QVERIFY(dismissed);
    QVERIFY(fixture.defaults->boolValue(DefaultsKeys::hasCompletedOnboarding));
    QCOMPARE(fixture.manager->detectedElementDisplayFrame(), expectedScreen);
    if (expectedScreen) {
        QCOMPARE(fixture.manager->detectedElementScreenLocation(), iconPoint);
        QCOMPARE(fixture.calls.first(), QStringLiteral("show 2 @0"));
        QVERIFY(log.lines().filter(QStringLiteral("⚠️")).isEmpty());
    } else {
        QVERIFY(fixture.calls.isEmpty());
        QVERIFY(!fixture.manager->isOverlayVisible());
        QCOMPARE(log.lines(), QStringList{QStringLiteral(
                                  "⚠️ Onboarding: menu bar icon not found, skipping the pointer tour")});
    }
}

void OverlayVisibilityTest::tourBubbleFollowsTheInterfaceLanguage_data() {
    QTest::addColumn<QString>("preference");
    QTest::addColumn<bool>("questionInKorean");
    QTest::addColumn<QString>("expected");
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
    EngineFixture fixture;
    fixture.defaults->setString(DefaultsKeys::appLanguagePreference, preference);
    CompanionManagerTestAccess::setGuidanceInKorean(*fixture.manager, questionInKorean);
    fixture.manager->setMenuBarIconScreenLocationProvider(
        [] { return std::optional<QPointF>(QPointF(50, 50)); });
    fixture.manager->completeOnboarding();
    fixture.clock.advanceSeconds(0.5);
    QCOMPARE(fixture.manager->detectedElementBubbleText(), std::optional<QString>(expected));
}

QTEST_GUILESS_MAIN(OverlayVisibilityTest)

#include "tst_overlayvisibility.moc"
