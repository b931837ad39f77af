/*
 * Drives a wrapper around a software updater with a fake updater and a fake clock, checking which
 * feeds count as configured, when the delayed background check fires and when a user's check gets
 * through. A fixture builds the wrapper, whose factory callback creates the fake and notes how it
 * was asked to. The tests move the clock by hand and then read the fake's call log, where each
 * expected entry ends in the fake time, so nothing waits in real time.
 */
#include "FakeClock.h"
#include "FakeSoftwareUpdater.h"
#include "app/GlimmerbayUpdater.h"

#include <QTest>

#include <optional>

namespace {

// Builds the wrapper over a fake updater and keeps a pointer to it and to how it was created.
struct UpdaterFixture {
    // The wrapper and the fake are both given this clock. Members are destroyed in reverse order,
    // so declaring it first lets it outlive them.
    FakeClock clock;
    FakeSoftwareUpdater* updater = nullptr;
    // Empty until the factory runs, so comparing it with a set value also proves that the factory
    // was called.
    std::optional<bool> startingUpdater;
    std::unique_ptr<GlimmerbayUpdater> wrapper;

    explicit UpdaterFixture(const QString& feed, bool canCheck = true, bool inSession = false) {
        // The two flags are copied because the parameters end with the constructor, while the
        // wrapper may keep the factory longer.
        wrapper = std::make_unique<GlimmerbayUpdater>(feed, clock, [&, canCheck, inSession](bool starting) {
            auto fake = std::make_unique<FakeSoftwareUpdater>(&clock);
            // Set before the fake is handed over, so the wrapper's first look already finds this
            // state.
            fake->canCheck = canCheck;
            fake->inSession = inSession;
            if (starting)
                fake->startUpdater();
            startingUpdater = starting;
            // Taken before the return, which moves ownership out of the local pointer.
            updater = fake.get();
            return fake;
        });
    }
};

} // namespace

class GlimmerbayUpdaterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void configuredOnlyByAnHttpsFeed_data();
    void configuredOnlyByAnHttpsFeed();
    void backgroundCheckWaitsForAnIdleUpdater_data();
    void backgroundCheckWaitsForAnIdleUpdater();
    void userCheckNeedsConfigurationAndAnUpdaterThatCanCheck_data();
    void userCheckNeedsConfigurationAndAnUpdaterThatCanCheck();
    void backgroundCheckEndsWithTheInstance();
};

void GlimmerbayUpdaterTest::configuredOnlyByAnHttpsFeed_data() {
    QTest::addColumn<QString>("feed");
    QTest::addColumn<bool>("configured");
    QTest::newRow("no feed") << QString() << false;
    QTest::newRow("https") << "https://updates.glimmerbay.app/appcast.xml" << true;
    // Configured without any host: together with the rows below, this pins a case-sensitive match
    // on the leading characters, not a parsed address.
    QTest::newRow("bare https prefix") << "https://" << true;
    QTest::newRow("plain http") << "http://updates.glimmerbay.app/appcast.xml" << false;
    QTest::newRow("loopback http") << "http://127.0.0.1:8080/appcast.xml" << false;
    QTest::newRow("upper-case scheme") << "HTTPS://updates.glimmerbay.app/appcast.xml" << false;
    QTest::newRow("leading space") << " https://updates.glimmerbay.app/appcast.xml" << false;
    QTest::newRow("one slash") << "https:/updates.glimmerbay.app/appcast.xml" << false;
}

void GlimmerbayUpdaterTest::configuredOnlyByAnHttpsFeed() {
    QFETCH(QString, feed);
    QFETCH(bool, configured);
    UpdaterFixture fixture(feed);
    QCOMPARE(fixture.wrapper->isConfigured(), configured);
    QCOMPARE(fixture.startingUpdater, std::optional<bool>(configured));
    fixture.clock.advanceSeconds(30);
    // The whole log is compared, so order and count matter too: one start, one check a second
    // later, and nothing more in the 30 seconds.
    const QStringList expected = configured ? QStringList{QStringLiteral("startUpdater @0s"),
                                                          QStringLiteral("checkForUpdatesInBackground @1s")}
                                            : QStringList{};
    QCOMPARE(fixture.updater->calls, expected);
}

void GlimmerbayUpdaterTest::backgroundCheckWaitsForAnIdleUpdater_data() {
    QTest::addColumn<bool>("busyWithSession");
    QTest::addColumn<double>("idleAt");
    QTest::addColumn<QStringList>("checks");
    const QStringList none;
    QTest::newRow("idle from the start") << true << 0.0 << QStringList{QStringLiteral("@1s")};
    // The updater is looked at on whole seconds, so becoming idle at 5.5 s is noticed at 6 s.
    QTest::newRow("session until 5.5 s") << true << 5.5 << QStringList{QStringLiteral("@6s")};
    QTest::newRow("unable to check until 4.5 s") << false << 4.5 << QStringList{QStringLiteral("@5s")};
    // The look at 20 s is the last one; idle at 20.5 s, as in the next row, comes too late and no
    // check follows.
    QTest::newRow("session until 19.5 s") << true << 19.5 << QStringList{QStringLiteral("@20s")};
    QTest::newRow("unable to check until 20.5 s") << false << 20.5 << none;
    QTest::newRow("session until 25 s") << true << 25.0 << none;
}

void GlimmerbayUpdaterTest::backgroundCheckWaitsForAnIdleUpdater() {
    QFETCH(bool, busyWithSession);
    QFETCH(double, idleAt);
    QFETCH(QStringList, checks);
    const bool busy = idleAt > 0;
    // A busy row has just one obstacle: a session gives canCheck true and inSession true, the
    // other kind gives false and false. With idleAt at 0 the updater is free whatever the first
    // column says.
    UpdaterFixture fixture(QStringLiteral("https://updates.glimmerbay.app/appcast.xml"),
                           !(busy && !busyWithSession), busy && busyWithSession);
    FakeSoftwareUpdater* updater = fixture.updater;
    if (busy)
        fixture.clock.schedule(seconds(idleAt), nullptr, [updater] {
            updater->canCheck = true;
            updater->inSession = false;
        });
    fixture.clock.advanceSeconds(60);

    // Keeps only the time of each background check: "checkForUpdatesInBackground @6s" becomes
    // "@6s", and the start entry is dropped.
    QStringList seen;
    for (const QString& call : updater->calls) {
        if (call.startsWith(QLatin1String("checkForUpdatesInBackground")))
            seen.append(call.section(u' ', 1));
    }
    QCOMPARE(seen, checks);
}

void GlimmerbayUpdaterTest::userCheckNeedsConfigurationAndAnUpdaterThatCanCheck_data() {
    QTest::addColumn<QString>("feed");
    QTest::addColumn<bool>("canCheck");
    QTest::addColumn<bool>("checks");
    QTest::newRow("configured, can check") << "https://updates.glimmerbay.app/appcast.xml" << true << true;
    QTest::newRow("configured, cannot check")
        << "https://updates.glimmerbay.app/appcast.xml" << false << false;
    QTest::newRow("not configured") << "http://updates.glimmerbay.app/appcast.xml" << true << false;
}

void GlimmerbayUpdaterTest::userCheckNeedsConfigurationAndAnUpdaterThatCanCheck() {
    QFETCH(QString, feed);
    QFETCH(bool, canCheck);
    QFETCH(bool, checks);
    // A session keeps the background check away, so only the user's check can show up.
    UpdaterFixture fixture(feed, canCheck, true);
    // Drops the start entry that a configured feed has already logged.
    fixture.updater->calls.clear();
    fixture.wrapper->checkForUpdates();
    QCOMPARE(fixture.updater->calls,
             checks ? QStringList{QStringLiteral("checkForUpdates @0s")} : QStringList{});
}

void GlimmerbayUpdaterTest::backgroundCheckEndsWithTheInstance() {
    UpdaterFixture fixture(QStringLiteral("https://updates.glimmerbay.app/appcast.xml"), true, true);
    fixture.clock.advanceSeconds(3.5);
    // The fixture's raw pointer to the fake must not be used after this.
    fixture.wrapper.reset();
    // Nothing is left to wake up, and the cancelled task finishes without touching the gone instance.
    QCOMPARE(fixture.clock.pendingCount(), 0);
    fixture.clock.advanceSeconds(30);
}

QTEST_GUILESS_MAIN(GlimmerbayUpdaterTest)
#include "tst_glimmerbayupdater.moc"
