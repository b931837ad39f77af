/*
 * Drives the filter with a fake clock, so waits of seconds pass at once and delivery times can be
 * checked exactly. Input enters through add() with a tag, button releases through release() and
 * uses of our own surface through noteOwnSurfaceUse(); what the filter lets through arrives in its
 * callback, where the tests record it. While it waits for other processes, the filter holds an
 * event until a use answering it can no longer come. Otherwise add() decides at once from the uses
 * already noted.
 */
#include "FakeClock.h"
#include "platform/OwnSurfaceInputFilter.h"

#include <QTest>

namespace {

// A script of what happens, each step at a time in milliseconds from the start:
// "press 1" (a click of button 1 seen), "release 1", "key" (a key or wheel step seen), "use" (our
// surface drawn by another process reports a use). Each seen event is tagged with its place in the
// script.
struct Step {
    // Must not decrease from step to step, because the clock is advanced by the difference.
    int atMs;
    QString action;
};

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class OwnSurfaceInputFilterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void inputNearAUseIsDropped_data();
    void inputNearAUseIsDropped();
    void eventsWaitForTheirAnswerAndKeepTheirOrder();
    void goingAwayWhileEventsWaitDeliversNothing();
    void withoutAHostInputGoesOnAtOnce_data();
    void withoutAHostInputGoesOnAtOnce();
};

void OwnSurfaceInputFilterTest::inputNearAUseIsDropped_data() {
    QTest::addColumn<QList<Step>>("script");
    QTest::addColumn<QList<quint64>>("delivered");

    const auto step = [](int atMs, const char* action) { return Step{atMs, QString::fromLatin1(action)}; };
    // The tag expected is the press's index, 0. The release is a step of its own but carries no
    // tag and is never delivered.
    QTest::newRow("click, nothing of ours answers")
        << QList<Step>{step(0, "press 1"), step(80, "release 1")} << QList<quint64>{0};
    QTest::newRow("click on the icon the host draws: the use follows the release")
        << QList<Step>{step(0, "press 1"), step(80, "release 1"), step(95, "use")} << QList<quint64>{};
    // Nearness is measured from the release: the use comes 10 ms after it, though 1510 ms after
    // the press, and still drops the click.
    QTest::newRow("a long press on the icon: the use comes with the late release")
        << QList<Step>{step(0, "press 1"), step(1500, "release 1"), step(1510, "use")} << QList<quint64>{};
    QTest::newRow("Return in the host's menu chooses our item")
        << QList<Step>{step(0, "key"), step(3, "use")} << QList<quint64>{};
    // While the filter waits for other processes, a use answers only input that came before it.
    // The press is at index 1, hence the tag.
    QTest::newRow("a click right after a use counts")
        << QList<Step>{step(0, "use"), step(30, "press 1"), step(40, "release 1")} << QList<quint64>{1};
    QTest::newRow("a key well before a use counts")
        << QList<Step>{step(0, "key"), step(500, "use")} << QList<quint64>{0};
    // The use at 970 comes 10 ms after the second release and drops that press, index 2. The first
    // click was over at 60, so its press goes through.
    QTest::newRow("of two clicks only the one the icon answers goes")
        << QList<Step>{step(0, "press 1"), step(60, "release 1"), step(900, "press 1"),
                       step(960, "release 1"), step(970, "use")}
        << QList<quint64>{0};
}

void OwnSurfaceInputFilterTest::inputNearAUseIsDropped() {
    QFETCH(QList<Step>, script);
    QFETCH(QList<quint64>, delivered);
    FakeClock clock;
    QList<quint64> seen;
    OwnSurfaceInputFilter filter(clock, [&seen](const GlobalInputEvent&, quint64 tag) { seen.append(tag); });
    filter.setWaitsForOtherProcesses(true);
    int elapsedMs = 0;
    for (qsizetype index = 0; index < script.size(); ++index) {
        const Step& step = script.at(index);
        // Step times count from the start, so only the gap is added: steps at 0, 80 and 95 advance
        // the clock by 0, 80 and 15 ms.
        clock.advance(std::chrono::milliseconds(step.atMs - elapsedMs));
        elapsedMs = step.atMs;
        const QStringList words = step.action.split(u' ');
        GlobalInputEvent event;
        if (words.first() == QLatin1String("press")) {
            event.kind = GlobalEventKind::leftMouseDown;
            filter.add(event, words.at(1).toUInt(), quint64(index));
        } else if (words.first() == QLatin1String("release")) {
            filter.release(words.at(1).toUInt());
        } else if (words.first() == QLatin1String("key")) {
            event.kind = GlobalEventKind::keyDown;
            // Button 0 stands for input that has no release to wait for.
            filter.add(event, 0, quint64(index));
        } else {
            filter.noteOwnSurfaceUse();
        }
    }
    // Outlasts every wait still running, so each event is decided before the comparison.
    clock.advanceSeconds(3);
    QCOMPARE(seen, delivered);
    QVERIFY(filter.isEmpty());
}

void OwnSurfaceInputFilterTest::eventsWaitForTheirAnswerAndKeepTheirOrder() {
    FakeClock clock;
    QList<std::pair<GlobalEventKind, double>> seen;
    OwnSurfaceInputFilter filter(clock, [&](const GlobalInputEvent& event, quint64) {
        seen.append({event.kind, toSeconds(clock.now())});
    });
    filter.setWaitsForOtherProcesses(true);
    GlobalInputEvent press;
    press.kind = GlobalEventKind::leftMouseDown;
    GlobalInputEvent key;
    key.kind = GlobalEventKind::keyDown;

    // A key typed while the button is held waits behind the press.
    filter.add(press, 1, 1);
    clock.advanceSeconds(0.1);
    filter.add(key, 0, 2);
    clock.advanceSeconds(0.5);
    QVERIFY(seen.isEmpty());
    filter.release(1);
    // Brackets the wait after a release: 0.19 s is too short and 0.21 s is enough.
    clock.advanceSeconds(0.19);
    QVERIFY(seen.isEmpty());
    clock.advanceSeconds(0.02);
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.at(0).first, GlobalEventKind::leftMouseDown);
    QCOMPARE(seen.at(1).first, GlobalEventKind::keyDown);
    // The key's own wait ended long before, at most 0.21 s after it was typed, yet it may not
    // overtake the press. Both therefore go at the same moment.
    QCOMPARE(seen.at(0).second, seen.at(1).second);

    // A press whose release never comes is decided once it has been held the longest a click takes.
    seen.clear();
    const double pressedAt = toSeconds(clock.now());
    filter.add(press, 3, 3);
    clock.advanceSeconds(3);
    QCOMPARE(seen.size(), 1);
    // Counted from the press, since no release was reported. The 3 s advance must stay longer than
    // longestPress for this to hold.
    QCOMPARE(seen.first().second, pressedAt + toSeconds(OwnSurfaceInputFilter::longestPress));
}

void OwnSurfaceInputFilterTest::goingAwayWhileEventsWaitDeliversNothing() {
    FakeClock clock;
    int delivered = 0;
    {
        // The inner scope destroys the filter while its event is still waiting. Its timer has to
        // go with it, or the clock would later call into a dead object.
        OwnSurfaceInputFilter filter(clock, [&delivered](const GlobalInputEvent&, quint64) { ++delivered; });
        filter.setWaitsForOtherProcesses(true);
        filter.add(GlobalInputEvent{}, 0, 1);
    }
    clock.advanceSeconds(1);
    QCOMPARE(delivered, 0);
    QCOMPARE(clock.pendingCount(), 0);
}

void OwnSurfaceInputFilterTest::withoutAHostInputGoesOnAtOnce_data() {
    QTest::addColumn<int>("msSinceUse");
    QTest::addColumn<bool>("delivered");
    // A negative value means that no use is noted at all.
    QTest::newRow("no use of ours") << -1 << true;
    // The Return that closed a menu of ours, read after the menu went.
    QTest::newRow("just after a menu of ours closed") << 40 << false;
    QTest::newRow("well after") << 400 << true;
}

void OwnSurfaceInputFilterTest::withoutAHostInputGoesOnAtOnce() {
    QFETCH(int, msSinceUse);
    QFETCH(bool, delivered);
    FakeClock clock;
    int seen = 0;
    OwnSurfaceInputFilter filter(clock, [&seen](const GlobalInputEvent&, quint64) { ++seen; });
    if (msSinceUse >= 0) {
        filter.noteOwnSurfaceUse();
        clock.advance(std::chrono::milliseconds(msSinceUse));
    }
    GlobalInputEvent press;
    press.kind = GlobalEventKind::leftMouseDown;
    // The clock isn't advanced and no release is sent after this, so the decision has to fall
    // inside add() and leave no timer behind.
    filter.add(press, 1, 1);
    QCOMPARE(seen, delivered ? 1 : 0);
    QVERIFY(filter.isEmpty());
    QCOMPARE(clock.pendingCount(), 0);
}

QTEST_GUILESS_MAIN(OwnSurfaceInputFilterTest)
#include "tst_ownsurfaceinputfilter.moc"
