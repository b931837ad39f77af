// SIGTERM and SIGINT reach the GUI thread as termination requests, and the signals' previous
// dispositions come back when the listener goes.
#include "platform/linux/UnixSignalTerminationRequests.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

namespace {

// With a null new action, sigaction only reads the current disposition and changes nothing.
bool isIgnored(int signal) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

} // namespace

class UnixSignalTerminationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signalBecomesARequestOnTheEventLoop_data();
    void signalBecomesARequestOnTheEventLoop();
    void previousDispositionReturnsAndASecondListenerStaysOff();
};

void UnixSignalTerminationTest::signalBecomesARequestOnTheEventLoop_data() {
    QTest::addColumn<QList<int>>("raised");
    QTest::newRow("SIGTERM") << QList<int>{SIGTERM};
    QTest::newRow("SIGINT") << QList<int>{SIGINT};
    // Three signals raised before the loop runs must merge into one request.
    QTest::newRow("several before the loop runs") << QList<int>{SIGTERM, SIGINT, SIGTERM};
}

void UnixSignalTerminationTest::signalBecomesARequestOnTheEventLoop() {
    QFETCH(QList<int>, raised);
    UnixSignalTerminationRequests requests;
    QVERIFY(requests.isInstalled());
    QSignalSpy spy(&requests, &TerminationRequests::terminationRequested);

    // raise() returns only after the handler has run, so a count still at 0 below shows that the
    // handler itself emits nothing.
    for (const int signal : raised)
        QCOMPARE(::raise(signal), 0);
    // Nothing is announced from inside the handler.
    QCOMPARE(spy.count(), 0);
    QTRY_VERIFY(spy.count() >= 1);
    // The wait above ends at the first request, so a surplus one gets 20 ms more to appear.
    QTest::qWait(20);
    QCOMPARE(spy.count(), 1);
}

// Ignoring both signals first gives a previous state that differs from the default and can be
// recognised when it returns.
void UnixSignalTerminationTest::previousDispositionReturnsAndASecondListenerStaysOff() {
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGINT, SIG_IGN);
    {
        UnixSignalTerminationRequests requests;
        QVERIFY(requests.isInstalled());
        QVERIFY(!isIgnored(SIGTERM));
        QVERIFY(!isIgnored(SIGINT));

        // Only one listener can be installed at a time. The second must stay off and leave the
        // first one's handlers working, which the raised SIGTERM proves.
        UnixSignalTerminationRequests second;
        QVERIFY(!second.isInstalled());
        QSignalSpy first(&requests, &TerminationRequests::terminationRequested);
        QCOMPARE(::raise(SIGTERM), 0);
        QTRY_COMPARE(first.count(), 1);
    }
    // The listeners were destroyed at the end of the block, which is what brings SIG_IGN back.
    QVERIFY(isIgnored(SIGTERM));
    QVERIFY(isIgnored(SIGINT));
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
}

QTEST_GUILESS_MAIN(UnixSignalTerminationTest)
#include "tst_unixsignaltermination.moc"
