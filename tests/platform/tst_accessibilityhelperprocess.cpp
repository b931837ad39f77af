// The application's side of the accessibility helper: answers matched by id, and "nothing" — never a
// hang or a crash — when the helper errs, is slow, dies, hangs or cannot start. A small shell
// script stands in for the helper.
#include "FakeClock.h"
#include "platform/AccessibilityHelperProcess.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <memory>

namespace {

// Answers each request line with the request itself as the result, after a line of noise; the
// operations "fail", "hang" and "die" behave as named, and "die once" dies unless the file named
// by its first argument exists, which it leaves behind.
const QString fakeHelper = QStringLiteral(R"SH(
while IFS= read -r line; do
    id=${line#*\"id\":}; id=${id%%[!0-9]*}
    op=${line#*\"op\":\"}; op=${op%%\"*}
    case "$op" in
        fail) printf '{"id":%s,"error":"refused"}\n' "$id" ;;
        hang) ;;
        die) exit 3 ;;
        "die once") [ -e "$1" ] || { : > "$1"; exit 3; }
            printf '{"id":%s,"result":%s}\n' "$id" "$line" ;;
        *) printf 'not an answer\n{"id":%s,"result":%s}\n' "$id" "$line" ;;
    esac
done
)SH");

// With "sh -c", the argument after the script becomes $0 and the next one $1. So "helper" is
// merely the script's name, and marker is the file path that "die once" looks for.
std::unique_ptr<AccessibilityHelperProcess> makeHelper(Clock& clock, const QString& marker = QString()) {
    return std::make_unique<AccessibilityHelperProcess>(
        clock, QStringLiteral("/bin/sh"),
        QStringList{QStringLiteral("-c"), fakeHelper, QStringLiteral("helper"), marker});
}

// Sends a fixed argument object, so a test can recognise it in the echoed request. The budget is
// measured on the clock given to the helper; with a FakeClock it does not run out until the test
// advances it.
QCoro::Task<std::optional<QJsonValue>> ask(AccessibilityHelperProcess& helper, const QString& operation,
                                           CancellationToken token = {},
                                           Clock::Duration budget = seconds(2)) {
    return helper.request(operation, QJsonObject{{QStringLiteral("n"), 1}}, budget, token);
}

} // namespace

// Time is fake but the processes are real: budgets expire when a test advances the clock, while
// answers and deaths arrive through the Qt event loop, which QCoro::waitFor keeps running until
// the task is done.
class AccessibilityHelperProcessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answersAreMatchedToTheirRequests();
    void failuresAnswerNothing_data();
    void failuresAnswerNothing();
    void anUnresponsiveHelperIsReplaced();
    void aRequestTheHelperTookDownIsAnsweredByAFreshOne();
    void aHelperThatDiesAfterWorkingIsReplacedAtOnce();
};

void AccessibilityHelperProcessTest::answersAreMatchedToTheirRequests() {
    FakeClock clock;
    auto helper = makeHelper(clock);
    // Both requests are outstanding before either is awaited, and the second is awaited first, so
    // a client that paired answers with waiters instead of ids could be caught. The script echoes
    // the request, which lets "op" tell whose answer came back.
    auto first = ask(*helper, QStringLiteral("first"));
    auto second = ask(*helper, QStringLiteral("second"));
    const auto secondResult = QCoro::waitFor(second);
    const auto firstResult = QCoro::waitFor(first);
    QVERIFY(firstResult && secondResult);
    QCOMPARE(firstResult->toObject().value(QStringLiteral("op")).toString(), QStringLiteral("first"));
    QCOMPARE(secondResult->toObject().value(QStringLiteral("op")).toString(), QStringLiteral("second"));
    QCOMPARE(firstResult->toObject().value(QStringLiteral("args")).toObject(),
             (QJsonObject{{QStringLiteral("n"), 1}}));
    // ask() passes no origin, so this field was added to the request by the client itself.
    QVERIFY(firstResult->toObject().value(QStringLiteral("origin")).isArray());
    // One process served both requests.
    QCOMPARE(helper->startCount(), 1);
}

// The operation picks how the script behaves, and the trigger is what the test does after asking.
// "hang" prints nothing, so in those rows the trigger alone can end the request.
void AccessibilityHelperProcessTest::failuresAnswerNothing_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("trigger");

    QTest::newRow("helper reports an error") << "fail"
                                             << "";
    QTest::newRow("budget runs out") << "hang"
                                     << "advance";
    QTest::newRow("caller cancels") << "hang"
                                    << "cancel";
    QTest::newRow("client goes away") << "hang"
                                      << "destroy";
    QTest::newRow("helper dies") << "die"
                                 << "";
    QTest::newRow("helper cannot start") << "echo"
                                         << "missing";
}

void AccessibilityHelperProcessTest::failuresAnswerNothing() {
    QFETCH(QString, operation);
    QFETCH(QString, trigger);

    FakeClock clock;
    // A program path that does not exist makes the start itself fail, a different route from a
    // shell that starts and then exits.
    auto helper = trigger == QLatin1String("missing")
                      ? std::make_unique<AccessibilityHelperProcess>(
                            clock, QStringLiteral("/nonexistent/glimmerbay-a11y"))
                      : makeHelper(clock);
    CancellationToken token;
    auto task = ask(*helper, operation, token);
    // Exactly the default budget of ask(), so the request expires on the boundary and not after
    // it.
    if (trigger == QLatin1String("advance"))
        clock.advance(seconds(2));
    else if (trigger == QLatin1String("cancel"))
        token.cancel();
    else if (trigger == QLatin1String("destroy"))
        helper.reset();
    // In the "destroy" row the task outlives its client and must still finish. helper is null from
    // then on, hence the check before it is used again.
    QCOMPARE(QCoro::waitFor(task), std::nullopt);

    // The next request gets a working helper again.
    if (helper && trigger != QLatin1String("missing")) {
        // After "hang" the script is back at reading its next line, so the process that ignored
        // one request can answer this one.
        const auto again = QCoro::waitFor(ask(*helper, QStringLiteral("again")));
        QVERIFY(again);
        QCOMPARE(again->toObject().value(QStringLiteral("op")).toString(), QStringLiteral("again"));
        // A helper that dies on a request is given it once more.
        QCOMPARE(helper->startCount(), operation == QLatin1String("die") ? 3 : 1);
    }
}

void AccessibilityHelperProcessTest::anUnresponsiveHelperIsReplaced() {
    FakeClock clock;
    auto helper = makeHelper(clock);
    auto task = ask(*helper, QStringLiteral("hang"), {}, seconds(1));
    clock.advance(seconds(1));
    QCOMPARE(QCoro::waitFor(task), std::nullopt);
    // An expired budget ends the request but not the process; a single slow answer is no reason to
    // kill it.
    QVERIFY(helper->isRunning());

    // Past the limit with the request still unanswered, the process is ended. No replacement is
    // running yet at this point; the next request starts it, which makes the count 2.
    clock.advance(AccessibilityHelperProcess::unresponsiveLimit);
    QVERIFY(!helper->isRunning());
    const auto answer = QCoro::waitFor(ask(*helper, QStringLiteral("echo")));
    QVERIFY(answer);
    QCOMPARE(helper->startCount(), 2);
}

// The folder is new, so the marker file is absent: the first process creates it and exits, the
// second finds it and answers the repeated request. That gives one answer from two starts, with no
// failure visible to the caller.
void AccessibilityHelperProcessTest::aRequestTheHelperTookDownIsAnsweredByAFreshOne() {
    QTemporaryDir folder;
    FakeClock clock;
    auto helper = makeHelper(clock, folder.filePath(QStringLiteral("died")));
    const auto answer = QCoro::waitFor(ask(*helper, QStringLiteral("die once")));
    QVERIFY(answer);
    QCOMPARE(answer->toObject().value(QStringLiteral("op")).toString(), QStringLiteral("die once"));
    QCOMPARE(helper->startCount(), 2);
}

void AccessibilityHelperProcessTest::aHelperThatDiesAfterWorkingIsReplacedAtOnce() {
    FakeClock clock;
    auto helper = makeHelper(clock);
    // The helper must have answered once before it is killed, since this case is about a process
    // that had been working.
    QVERIFY(QCoro::waitFor(ask(*helper, QStringLiteral("echo"))));
    const qint64 first = helper->processIdentifier();
    // SIGKILL cannot be caught, so the process gets no chance to answer or tidy up. The zero
    // result confirms the signal was sent.
    QCOMPARE(::kill(static_cast<pid_t>(first), SIGKILL), 0);

    // Ready before anyone asks again.
    QTRY_COMPARE(helper->startCount(), 2);
    QVERIFY(helper->isRunning());
    // A different process id shows this is a new process and not a stale view of the old one.
    QVERIFY(helper->processIdentifier() != first);
    QVERIFY(QCoro::waitFor(ask(*helper, QStringLiteral("echo"))));
    // Still 2: the request used the replacement already running instead of starting a third.
    QCOMPARE(helper->startCount(), 2);
}

QTEST_GUILESS_MAIN(AccessibilityHelperProcessTest)
#include "tst_accessibilityhelperprocess.moc"
