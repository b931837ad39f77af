// Hot keys as key grabs against real input: xdotool presses the keys, xev stands in for the
// application that has the focus and shows what reached it.
#include "ForeignWindow.h"
#include "TestSupport.h"
#include "platform/x11/X11HotKeyRegistrar.h"

#include <QApplication>
#include <QTest>

#include <memory>

namespace {

// The modifier is the one press() sends as "super": a key event that carries it shows state 0x40,
// the Mod4 bit, which the give-back test looks for in the other application's output.
const HotKey commandPeriod{HotKey::periodKeysym, Qt::MetaModifier};
const HotKey commandBackslash{HotKey::backslashKeysym, Qt::MetaModifier};

// One call presses and releases the combination, so a window that receives it logs two events.
bool press(const QString& combination) {
    return Desktop::xdotool({QStringLiteral("key"), combination});
}

} // namespace

// The other application is started once and shared, while each test makes its own registrars. The
// rows register the same combinations again and need that to succeed, so no grab may outlive the
// registrar that took it.
class HotKeysTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void registeredHotKeyFiresWhateverTheLocks_data();
    void registeredHotKeyFiresWhateverTheLocks();
    void keyReachesTheFocusedApplicationOnceGivenBack_data();
    void keyReachesTheFocusedApplicationOnceGivenBack();
    void combinationHeldElsewhereIsAnErrorAndChangesNothing();

private:
    // Key presses and releases of the period key that reached the other application.
    int periodsReachingForeignWindow() { return m_foreign.count(QStringLiteral("(keysym 0x2e, period)")); }

    // Its output carries over from row to row, so counts taken from it mean something only as a
    // difference from an earlier count.
    ForeignWindow m_foreign;
};

void HotKeysTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    QVERIFY(m_foreign.start(QStringLiteral("foreign-key-target"), QRect(100, 100, 400, 300)));
}

void HotKeysTest::init() {
    // Runs before each data row. xdotool names no window, so its keys go to whichever one has the
    // focus.
    QVERIFY(m_foreign.activate());
}

void HotKeysTest::registeredHotKeyFiresWhateverTheLocks_data() {
    QTest::addColumn<bool>("backslash");
    QTest::addColumn<QStringList>("locks");
    QTest::newRow("super+period") << false << QStringList{};
    QTest::newRow("super+backslash") << true << QStringList{};
    QTest::newRow("super+period, Caps Lock on") << false << QStringList{QStringLiteral("Caps_Lock")};
    QTest::newRow("super+period, Num Lock on") << false << QStringList{QStringLiteral("Num_Lock")};
    QTest::newRow("super+backslash, both locks on")
        << true << QStringList{QStringLiteral("Caps_Lock"), QStringLiteral("Num_Lock")};
}

void HotKeysTest::registeredHotKeyFiresWhateverTheLocks() {
    QFETCH(bool, backslash);
    QFETCH(QStringList, locks);
    X11HotKeyRegistrar registrar;
    int stops = 0;
    int continues = 0;
    const auto stop = registrar.registerHotKey(commandPeriod, this, [&] { ++stops; });
    // Both keys are registered in each row, so a press that fires the wrong callback shows up in
    // the other counter.
    const auto resume = registrar.registerHotKey(commandBackslash, this, [&] { ++continues; });
    QVERIFY(stop.hasValue() && resume.hasValue());

    // X matches a grab on the exact modifier state, and a lock counts as a modifier. Super alone
    // is 0x40, with Caps Lock it is 0x42, so a grab on 0x40 alone would miss the press.
    for (const QString& lock : locks)
        QVERIFY(press(lock));
    QVERIFY(press(backslash ? QStringLiteral("super+backslash") : QStringLiteral("super+period")));
    // Done before the counters are compared: a failed comparison returns at once and would leave
    // the locks on for later rows.
    for (const QString& lock : locks)
        QVERIFY(press(lock)); // back off for the next row

    QTRY_COMPARE(backslash ? continues : stops, 1);
    QCOMPARE(backslash ? stops : continues, 0);
}

void HotKeysTest::keyReachesTheFocusedApplicationOnceGivenBack_data() {
    QTest::addColumn<bool>("destroyOwner");
    QTest::newRow("unregistered") << false;
    QTest::newRow("owner destroyed") << true;
}

void HotKeysTest::keyReachesTheFocusedApplicationOnceGivenBack() {
    QFETCH(bool, destroyOwner);
    X11HotKeyRegistrar registrar;
    // Held by pointer so that the owner can be destroyed while the registrar lives on.
    auto owner = std::make_unique<QObject>();
    int stops = 0;
    const auto registration = registrar.registerHotKey(commandPeriod, owner.get(), [&] { ++stops; });
    QVERIFY(registration.hasValue());

    const int reachedBefore = periodsReachingForeignWindow();
    QVERIFY(press(QStringLiteral("super+period")));
    QTRY_COMPARE(stops, 1);
    // The period without ⌘ was never ours: it reaches the application (press and release) at once.
    QVERIFY(press(QStringLiteral("period")));
    // Exactly two more also proves that the grabbed press before it stayed away. From a count of
    // 0, plain period gives 2; had super+period leaked through, it would be 4.
    QTRY_COMPARE(periodsReachingForeignWindow(), reachedBefore + 2);

    if (destroyOwner)
        owner.reset();
    else
        registrar.unregisterHotKey(*registration);
    QVERIFY(press(QStringLiteral("super+period")));
    QTRY_COMPARE(periodsReachingForeignWindow(), reachedBefore + 4);
    // Checked after the key has reached the application, when a callback still wrongly attached
    // would have had its chance to run.
    QCOMPARE(stops, 1);
    // The count above takes a period with any modifiers; the state here shows that Super was still
    // down when it arrived.
    QVERIFY(m_foreign.output().contains(QStringLiteral("state 0x40, keycode 60 (keysym 0x2e, period)")));
}

void HotKeysTest::combinationHeldElsewhereIsAnErrorAndChangesNothing() {
    X11HotKeyRegistrar holder;
    X11HotKeyRegistrar other; // a second connection is a second client to the X server
    int holderStops = 0;
    int otherStops = 0;
    const auto held = holder.registerHotKey(commandPeriod, this, [&] { ++holderStops; });
    QVERIFY(held.hasValue());

    const auto refused = other.registerHotKey(commandPeriod, this, [&] { ++otherStops; });
    QVERIFY(!refused.hasValue());
    QCOMPARE(refused.error().code, 10);
    QCOMPARE(refused.error().description, QStringLiteral("BadAccess"));
    // X raises BadAccess only against another client's grab, so a repeat on the same connection
    // has to be refused by the registrar itself.
    const auto twice = holder.registerHotKey(commandPeriod, this, [&] { ++holderStops; });
    QVERIFY(!twice.hasValue());

    QVERIFY(press(QStringLiteral("super+period")));
    // One, not two: the refused second registration must not have added its callback, nor dropped
    // the first grab.
    QTRY_COMPARE(holderStops, 1);

    // Once the holder gives the key back, the refused client can have it.
    holder.unregisterHotKey(*held);
    const auto second = other.registerHotKey(commandPeriod, this, [&] { ++otherStops; });
    QVERIFY(second.hasValue());
    QVERIFY(press(QStringLiteral("super+period")));
    QTRY_COMPARE(otherStops, 1);
    QCOMPARE(holderStops, 1);
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    HotKeysTest test;
    // qExec returns the number of failed tests, so the exit code is zero only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hotkeys.moc"
