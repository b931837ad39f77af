// Times what a user waits for before the backend hears the question: the real application (the build
// beside this benchmark) started fresh and signed in against tools/dev-backend, the application read
// frontmost, a real click on the tray icon and the question typed into the panel through xdotool, then
// Return pressed from this process through XTEST; the clock runs from just before the key event is sent
// until the first byte of the chat request reaches a loopback relay in front of dev-backend.
//
//   glimmerbay-bench-return-to-request [QUESTIONS] [--busy N] [--application KIND]...
//
// KIND: gtk3-widget-factory, gnome-calculator, writer (each that is installed, by default) or
// qt-fixture. The first question after the launch is reported on its own and with every question.
// --busy N keeps N CPU-burning processes running from before the launch. A list the budget cut is
// counted from what the application logged. GLIMMERBAY_BENCH_TIMELINE=1 prints, per question, when
// each line of the application's log arrived after Return. Every question also tells when the
// accessibility helper was working (its CPU time growing) and the CPU the application and the helper
// spent until the first byte.
#include "BenchBackend.h"
#include "BenchGlimmerbay.h"
#include "BenchOptions.h"
#include "BusyLoad.h"
#include "DesktopApplication.h"
#include "DesktopCommands.h"
#include "ProcessCpuTime.h"
#include "XTestKeyboard.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace DesktopCommands;

namespace {

void printFigures(const char* what, QList<double> values) {
    if (values.isEmpty())
        return;
    std::sort(values.begin(), values.end());
    std::printf("  %-52s min %7.1f ms  median %7.1f ms  max %7.1f ms\n", what, values.first(),
                values[values.size() / 2], values.last());
}

struct Question {
    double firstByteMs = 0;
    std::optional<double> listLoggedMs;
    std::optional<double> helperFrom;
    double helperTo = 0;
    double helperCpuMs = 0;
    double applicationCpuMs = 0;
    int listed = -1;
    bool cut = false;
    bool lost = false;
};

// One question on the user's path; nothing when it got no chat request.
std::optional<Question> ask(DesktopApplication& application, BenchGlimmerbay& glimmerbay,
                            BenchBackend& backend, XTestKeyboard& keyboard, const QString& question,
                            const QString& label, bool timeline) {
    // The user works in the application, then clicks the tray icon and asks.
    application.activate();
    pause(300);
    if (!glimmerbay.openPanelAndType(question)) {
        std::fprintf(stderr, "%s: the panel did not open\n", qPrintable(label));
        return std::nullopt;
    }
    const qint64 helper = glimmerbay.helperProcessIdentifier();
    const qint64 helperBefore = ProcessCpuTime::nanoseconds(helper);
    const qint64 applicationBefore = ProcessCpuTime::nanoseconds(glimmerbay.processIdentifier());
    qint64 helperLast = helperBefore;
    Question asked;
    const double pressedAt = glimmerbay.pressReturn(keyboard);
    timespec monotonic{};
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    std::optional<BenchBackend::ChatRequest> request;
    waitUntil(
        [&] {
            if (helper > 0) {
                const qint64 now = ProcessCpuTime::nanoseconds(helper);
                if (now != helperLast) {
                    asked.helperFrom = asked.helperFrom.value_or(nowMs() - pressedAt);
                    asked.helperTo = nowMs() - pressedAt;
                    helperLast = now;
                }
            }
            return (request = backend.chatRequestAfter(pressedAt)).has_value();
        },
        10000);
    asked.applicationCpuMs =
        static_cast<double>(ProcessCpuTime::nanoseconds(glimmerbay.processIdentifier()) - applicationBefore) /
        1e6;
    asked.helperCpuMs = static_cast<double>(helperLast - helperBefore) / 1e6;
    // The answer streams back and the cursor flies before the next question.
    waitUntil(
        [&] { return glimmerbay.lineAfter(QStringLiteral("🎯 Element pointing"), pressedAt).has_value(); },
        10000);
    pause(1500);
    if (!request) {
        std::fprintf(stderr, "%s: no chat request arrived; the application said:\n%s\n", qPrintable(label),
                     qPrintable(glimmerbay.logSince(pressedAt)));
        return std::nullopt;
    }
    asked.firstByteMs = request->firstByteMs - pressedAt;
    if (const auto at = glimmerbay.lineAfter(QStringLiteral("♿️ Element list"), pressedAt))
        asked.listLoggedMs = *at - pressedAt;
    const BenchGlimmerbay::ElementListLogged logged = glimmerbay.elementListSince(pressedAt);
    asked.listed = logged.listed;
    asked.cut = logged.cut;
    asked.lost = logged.lost;
    if (timeline) {
        // The monotonic clock for a profiler's time window (perf record -k CLOCK_MONOTONIC).
        std::printf("%s: first request byte at %.1f ms; the application's CPU until then %.1f ms (Return "
                    "pressed by %.6f s on the monotonic clock)\n",
                    qPrintable(label), asked.firstByteMs, asked.applicationCpuMs,
                    static_cast<double>(monotonic.tv_sec) + static_cast<double>(monotonic.tv_nsec) / 1e9);
        if (asked.helperFrom)
            std::printf("  glimmerbay-a11y working from %.1f ms to %.1f ms (%.1f ms CPU)\n",
                        *asked.helperFrom, asked.helperTo, asked.helperCpuMs);
        for (const auto& [at, text] : glimmerbay.logLines()) {
            if (at >= pressedAt)
                std::printf("  %8.1f ms  %s\n", at - pressedAt, qPrintable(text));
        }
    }
    return asked;
}

void report(const QString& kind, const QList<Question>& questions) {
    if (questions.isEmpty())
        return;
    const Question& first = questions.first();
    std::printf("%s: the first question after the launch: first request byte at %.1f ms, %d elements%s\n",
                qPrintable(kind), first.firstByteMs, first.listed,
                first.cut ? " (cut)" : (first.lost ? " (lost)" : ""));
    QList<double> times;
    QList<double> listTimes;
    QList<double> helperStarts;
    QList<double> helperSpans;
    QList<double> helperCpu;
    QList<double> applicationCpu;
    QStringList counts;
    int cut = 0;
    int lost = 0;
    for (const Question& question : questions) {
        times.append(question.firstByteMs);
        if (question.listLoggedMs)
            listTimes.append(*question.listLoggedMs);
        if (question.helperFrom) {
            helperStarts.append(*question.helperFrom);
            helperSpans.append(question.helperTo - *question.helperFrom);
            helperCpu.append(question.helperCpuMs);
        }
        applicationCpu.append(question.applicationCpuMs);
        counts.append(question.listed < 0 ? QStringLiteral("none") : QString::number(question.listed));
        cut += question.cut ? 1 : 0;
        lost += question.lost ? 1 : 0;
    }
    std::printf("%s: every question (%lld), the first included\n", qPrintable(kind),
                static_cast<long long>(questions.size()));
    printFigures("Return -> first request byte", times);
    printFigures("  of which Return -> the element list logged", listTimes);
    printFigures("  of which Return -> glimmerbay-a11y starts working", helperStarts);
    printFigures("glimmerbay-a11y working (first to last CPU seen)", helperSpans);
    printFigures("glimmerbay-a11y CPU until the first byte", helperCpu);
    printFigures("glimmerbay's CPU until the first byte", applicationCpu);
    std::printf("  elements listed per question: %s\n", qPrintable(counts.join(u' ')));
    std::printf("  lists cut by the budget (as the application logged): %d of %lld; lost: %d\n", cut,
                static_cast<long long>(questions.size()), lost);
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    const BenchOptions options = BenchOptions::parse(QCoreApplication::arguments(), 10);
    const bool timeline = !qEnvironmentVariableIsEmpty("GLIMMERBAY_BENCH_TIMELINE");
    XTestKeyboard keyboard;
    BenchBackend backend;
    if (const std::optional<int> failed = BenchGlimmerbay::setUp(keyboard, backend))
        return *failed;
    const QStringList kinds = options.applications.isEmpty()
                                  ? QStringList{QStringLiteral("gtk3-widget-factory"),
                                                QStringLiteral("gnome-calculator"), QStringLiteral("writer")}
                                  : options.applications;

    BusyLoad busy;
    busy.start(options.busy);
    // Long enough for the load average to start showing it.
    if (options.busy > 0)
        pause(3000);
    const double loadBefore = BusyLoad::loadAverage();
    const BusyLoad::CpuSample cpuBefore = BusyLoad::sampleCpu();
    std::printf(
        "Return -> first byte of the chat request, %d questions per application from a fresh launch%s\n",
        options.rounds,
        options.busy > 0 ? qPrintable(QStringLiteral(", %1 CPU-burning processes").arg(options.busy)) : "");
    for (const QString& kind : kinds) {
        if (!DesktopApplication::isAvailable(kind)) {
            std::printf("%s: not installed\n", qPrintable(kind));
            continue;
        }
        DesktopApplication application(kind);
        BenchGlimmerbay glimmerbay(backend.address());
        QString failure = application.start();
        if (failure.isEmpty())
            failure = glimmerbay.start();
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(kind), qPrintable(failure));
            continue;
        }
        QList<Question> questions;
        for (int round = 0; round < options.rounds; ++round) {
            const QString label = QStringLiteral("%1, question %2").arg(kind).arg(round + 1);
            if (const auto asked =
                    ask(application, glimmerbay, backend, keyboard, application.question(), label, timeline))
                questions.append(*asked);
        }
        report(kind, questions);
    }
    std::printf("the machine's CPUs %.0f%% busy through the questions; load average %.1f at the first, %.1f "
                "after the last\n",
                BusyLoad::busyPercent(cpuBefore, BusyLoad::sampleCpu()), loadBefore, BusyLoad::loadAverage());
    return 0;
}
