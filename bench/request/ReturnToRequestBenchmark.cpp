// Times what a user waits for before the backend hears the question: the real application (the build
// beside this benchmark) signed in against tools/dev-backend, gtk3-widget-factory frontmost, a real click
// on the tray icon and the question typed into the panel through xdotool, then Return pressed from this
// process through XTEST; the clock runs from just before the key event is sent until the first byte of
// the chat request reaches the loopback relay that the application is pointed at (BenchApplication).
//
// --busy N keeps N CPU-burning processes running through the timed questions. Every question's element
// count is compared with that of the quiet warm-up questions, so that a list the budget cut shows.
// GLIMMERBAY_BENCH_TIMELINE=1 prints, per question, when each line of the application's log arrived
// after Return. Every question also tells when the accessibility helper was working (its CPU time
// growing) and the CPU the application and the helper spent until the first byte.
#include "BenchApplication.h"
#include "BenchOptions.h"
#include "BusyLoad.h"
#include "ProcessCpuTime.h"
#include "XTestKeyboard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const QString question = QStringLiteral("where is the link button");

double nowMs() {
    return BenchApplication::nowMs();
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    return BenchApplication::waitUntil(condition, timeoutMs);
}

void printFigures(const char* what, QList<double> values) {
    std::sort(values.begin(), values.end());
    std::printf("%-56s min %7.1f ms  median %7.1f ms  max %7.1f ms\n", what, values.first(),
                values[values.size() / 2], values.last());
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const BenchOptions options = BenchOptions::parse(QCoreApplication::arguments(), 10);
    const bool timeline = !qEnvironmentVariableIsEmpty("GLIMMERBAY_BENCH_TIMELINE");
    if (!BenchApplication::canRun())
        return 2;
    XTestKeyboard keyboard;

    BenchApplication glimmerbay(QStringLiteral(GLIMMERBAY_APPLICATION));
    if (!glimmerbay.prepare() || !glimmerbay.launch())
        return 1;
    const auto readLog = [&] { return glimmerbay.log(); };
    const auto& logLines = glimmerbay.logLines();
    // Its helper and the application's first contact with the accessibility bus.
    waitUntil([] { return false; }, 3000);

    // The first question is the first read of the application; the second reads it on a quiet
    // machine, the list every later question should give.
    constexpr int warmUps = 2;
    BusyLoad busy;
    double loadBefore = 0;
    BusyLoad::CpuSample cpuBefore;
    int quietCount = -1;
    QList<double> times;
    QList<double> listTimes;
    QList<double> helperStarts;
    QList<double> helperSpans;
    QList<double> helperCpu;
    QList<double> applicationCpus;
    QList<int> counts;
    for (int round = 0; round < options.rounds + warmUps; ++round) {
        if (round == warmUps) {
            busy.start(options.busy);
            // Long enough for the load average to start showing it.
            waitUntil([] { return false; }, options.busy > 0 ? 3000 : 0);
            loadBefore = BusyLoad::loadAverage();
            cpuBefore = BusyLoad::sampleCpu();
        }
        if (!glimmerbay.openPanelAndType(question))
            return 1;
        const qsizetype logBefore = readLog().size();
        const qsizetype linesBefore = logLines.size();
        // When the helper worked (its CPU time grew) between Return and the first byte: the element read.
        const qint64 helper = glimmerbay.helperProcessIdentifier();
        const qint64 helperBefore = ProcessCpuTime::nanoseconds(helper);
        const qint64 applicationBefore = ProcessCpuTime::nanoseconds(glimmerbay.processIdentifier());
        qint64 helperLast = helperBefore;
        std::optional<double> helperFrom;
        double helperTo = 0;
        const double pressedAt = nowMs();
        keyboard.tapReturn();
        std::optional<double> firstByte;
        waitUntil(
            [&] {
                if (helper > 0) {
                    const qint64 now = ProcessCpuTime::nanoseconds(helper);
                    if (now != helperLast) {
                        helperFrom = helperFrom.value_or(nowMs() - pressedAt);
                        helperTo = nowMs() - pressedAt;
                        helperLast = now;
                    }
                }
                return (firstByte = glimmerbay.relay().chatRequestAfter(pressedAt)).has_value();
            },
            10000);
        const double applicationCpu =
            static_cast<double>(ProcessCpuTime::nanoseconds(glimmerbay.processIdentifier()) -
                                applicationBefore) /
            1e6;
        // The answer streams back and the cursor flies before the next question.
        waitUntil([&] { return readLog().indexOf(QStringLiteral("🎯 Element pointing"), logBefore) >= 0; },
                  10000);
        waitUntil([] { return false; }, 1500);
        const QRegularExpressionMatch list =
            QRegularExpression(QStringLiteral("Element list: (\\d+) elements \\(visited (\\d+)\\)"))
                .match(readLog().mid(logBefore));
        if (!firstByte) {
            std::fprintf(stderr, "round %d: no chat request arrived; the application said:\n%s\n", round,
                         qPrintable(readLog().mid(logBefore)));
            return 1;
        }
        const int count = list.hasMatch() ? list.captured(1).toInt() : -1;
        if (timeline) {
            const QString label = round < warmUps ? QStringLiteral("warm-up %1").arg(round + 1)
                                                  : QStringLiteral("question %1").arg(round - warmUps + 1);
            std::printf("%s: first request byte at %.1f ms; the application's CPU until then %.1f ms\n",
                        qPrintable(label), *firstByte - pressedAt, applicationCpu);
            if (helperFrom)
                std::printf("  glimmerbay-a11y working from %.1f ms to %.1f ms (%.1f ms CPU)\n", *helperFrom,
                            helperTo, static_cast<double>(helperLast - helperBefore) / 1e6);
            for (qsizetype i = linesBefore; i < logLines.size(); ++i)
                std::printf("  %8.1f ms  %s\n", logLines[i].first - pressedAt,
                            qPrintable(logLines[i].second));
        }
        if (round < warmUps) {
            quietCount = std::max(quietCount, count);
            continue;
        }
        times.append(*firstByte - pressedAt);
        if (const auto listAt = glimmerbay.lineAfter(QStringLiteral("♿️ Element list"), pressedAt))
            listTimes.append(*listAt - pressedAt);
        applicationCpus.append(applicationCpu);
        if (helperFrom) {
            helperStarts.append(*helperFrom);
            helperSpans.append(helperTo - *helperFrom);
            helperCpu.append(static_cast<double>(helperLast - helperBefore) / 1e6);
        }
        counts.append(count);
    }
    const double loadAfter = BusyLoad::loadAverage();
    const double busyPercent = BusyLoad::busyPercent(cpuBefore, BusyLoad::sampleCpu());
    busy.stop();

    std::printf(
        "Return -> first byte of the chat request, gtk3-widget-factory frontmost, %d questions after %d "
        "warm-up questions\n",
        options.rounds, warmUps);
    if (options.busy > 0)
        std::printf("%d CPU-burning processes running through the timed questions\n", options.busy);
    std::printf(
        "the machine's CPUs %.0f%% busy through them; load average %.1f at the first, %.1f after the last\n",
        busyPercent, loadBefore, loadAfter);
    printFigures("Glimmerbay (release build)", times);
    if (!listTimes.isEmpty())
        printFigures("  of which Return -> the element list logged", listTimes);
    if (!helperStarts.isEmpty()) {
        printFigures("  of which Return -> glimmerbay-a11y starts working", helperStarts);
        printFigures("glimmerbay-a11y working (first to last CPU seen)", helperSpans);
        printFigures("glimmerbay-a11y CPU until the first byte", helperCpu);
    }
    printFigures("glimmerbay's CPU until the first byte", applicationCpus);
    QStringList shown;
    int complete = 0;
    for (const int count : counts) {
        shown.append(count < 0 ? QStringLiteral("none") : QString::number(count));
        if (quietCount > 0 && count >= quietCount)
            ++complete;
    }
    std::printf("elements listed per question: %s (quiet warm-up: %d)\n", qPrintable(shown.join(u' ')),
                quietCount);
    std::printf("complete lists: %d of %lld\n", complete, static_cast<long long>(counts.size()));

    return 0;
}
