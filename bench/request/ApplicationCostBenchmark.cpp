// What the real application costs the machine, measured on the user's path: the release build signed in
// against tools/dev-backend, gtk3-widget-factory frontmost, questions asked through a click on the tray
// icon, the question typed into the panel and Return pressed; the answer streams, the cursor flies to
// the element and rests there with its bubble while the walkthrough waits for the user's click.
//
// - CPU per question: glimmerbay's CPU (every thread) from just before the user turns to the tray icon
//   until 3 s after the reply pointed (the flight, the typed bubble and the cursor at rest), split into
//   the panel and typing, Return to the pointing line (capture, element list, stream), and the
//   flight and rest. The first question after launch is shown apart from the others; a reply that
//   points nowhere (an element list the read lost) costs no flight and is left out, and counted.
// - At rest: the CPU of glimmerbay's main thread while nothing moves, after the launch (nothing on
//   screen), after the questions (the cursor and its bubble left at the element), and after a relaunch
//   with the cursor set to be always visible (the cursor following a still mouse), each over 10 s; then
//   the same cursor while the mouse moves.
// - Memory: the resident set of glimmerbay and of its accessibility helper after a fresh launch and
//   after the questions, with what it is made of (private memory, mapped files, shared memory).
//
//   glimmerbay-bench-application-cost [QUESTIONS] [--busy N]
//
// --busy N keeps N CPU-burning processes running through the questions and the measures at rest.
// GLIMMERBAY_BENCH_TIMELINE=1 prints when each measure at rest and each question ran, on the monotonic clock.
// GLIMMERBAY_BENCH_APPLICATION names another build of the application to measure (an older commit's,
// say) in place of the one beside this benchmark; builds that take no backend address from their
// environment run in a network namespace of their own (README.md). GLIMMERBAY_BENCH_QUESTION asks
// another question than "where is the link button" (one whose element an older build lists).
#include "BenchApplication.h"
#include "BenchOptions.h"
#include "BusyLoad.h"
#include "ProcessCpuTime.h"
#include "ProcessMemory.h"
#include "XTestKeyboard.h"
#include "shared/DefaultsKeys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <optional>

namespace {

constexpr int restAfterPointingMs = 3000;
constexpr int restMeasureMs = 10000;

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double milliseconds(qint64 nanoseconds) {
    return static_cast<double>(nanoseconds) / 1e6;
}

void printFigures(const char* what, QList<double> values, const char* unit) {
    if (values.isEmpty())
        return;
    std::sort(values.begin(), values.end());
    std::printf("%-58s min %8.1f %s  median %8.1f %s  max %8.1f %s\n", what, values.first(), unit,
                values[values.size() / 2], unit, values.last(), unit);
}

void printMemory(const char* when, qint64 application, qint64 helper) {
    const ProcessMemory ours = ProcessMemory::of(application);
    const ProcessMemory theirs = ProcessMemory::of(helper);
    const ProcessMemory both = ours + theirs;
    const auto megabytes = [](qint64 kilobytes) { return static_cast<double>(kilobytes) / 1024.0; };
    std::printf("RSS %s: glimmerbay + helper %.1f MB (glimmerbay %.1f MB: private %.1f, files %.1f, shared "
                "%.1f; glimmerbay-a11y %.1f MB: private %.1f, files %.1f, shared %.1f)\n",
                when, megabytes(both.resident), megabytes(ours.resident), megabytes(ours.anonymous),
                megabytes(ours.files), megabytes(ours.shared), megabytes(theirs.resident),
                megabytes(theirs.anonymous), megabytes(theirs.files), megabytes(theirs.shared));
}

// The share of one core that the application's main thread and the whole of it spent over the time
// given, nothing else happening.
void printRest(const char* what, qint64 application, int durationMs) {
    const qint64 mainBefore = ProcessCpuTime::mainThreadNanoseconds(application);
    const qint64 allBefore = ProcessCpuTime::nanoseconds(application);
    const double from = BenchApplication::nowMs();
    const double monotonicFrom = monotonicSeconds();
    BenchApplication::pause(durationMs);
    const double elapsed = BenchApplication::nowMs() - from;
    // For a profiler's time window (perf record -k CLOCK_MONOTONIC, perf report --time FROM,TO).
    if (!qEnvironmentVariableIsEmpty("GLIMMERBAY_BENCH_TIMELINE"))
        std::printf("(the next figure from %.6f to %.6f s on the monotonic clock)\n", monotonicFrom,
                    monotonicSeconds());
    const double mainShare = milliseconds(ProcessCpuTime::mainThreadNanoseconds(application) - mainBefore);
    const double allShare = milliseconds(ProcessCpuTime::nanoseconds(application) - allBefore);
    std::printf("%-58s main thread %5.2f %% of a core (%.1f ms/s), every thread %5.2f %%\n", what,
                100.0 * mainShare / elapsed, 1000.0 * mainShare / elapsed, 100.0 * allShare / elapsed);
}

// One xdotool run that moves the pointer around a circle about 60 times a second.
QStringList circlingPointer(QPoint centre, int radius, int moves) {
    QStringList arguments;
    for (int move = 0; move < moves; ++move) {
        const double angle = 2 * std::numbers::pi * move / 60.0;
        arguments << QStringLiteral("mousemove")
                  << QString::number(centre.x() + static_cast<int>(radius * std::cos(angle)))
                  << QString::number(centre.y() + static_cast<int>(radius * std::sin(angle)))
                  << QStringLiteral("sleep") << QStringLiteral("0.016");
    }
    return arguments;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const BenchOptions options = BenchOptions::parse(QCoreApplication::arguments(), 10);
    if (!BenchApplication::canRun())
        return 2;
    XTestKeyboard keyboard;
    const QString program = qEnvironmentVariableIsEmpty("GLIMMERBAY_BENCH_APPLICATION")
                                ? QStringLiteral(GLIMMERBAY_APPLICATION)
                                : qEnvironmentVariable("GLIMMERBAY_BENCH_APPLICATION");
    const QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
    const QString question = qEnvironmentVariableIsEmpty("GLIMMERBAY_BENCH_QUESTION")
                                 ? QStringLiteral("where is the link button")
                                 : qEnvironmentVariable("GLIMMERBAY_BENCH_QUESTION");

    BenchApplication glimmerbay(program);
    if (!glimmerbay.prepare() || !glimmerbay.launch())
        return 1;
    BenchApplication::xdotool(
        {QStringLiteral("mousemove"), QString::number(screenCentre.x()), QString::number(screenCentre.y())});
    // Launch work done: the helper started, the first contact with the accessibility bus.
    BenchApplication::pause(5000);
    const qint64 pid = glimmerbay.processIdentifier();
    std::printf("%s\n", qPrintable(program));
    printMemory("after a fresh launch", pid, glimmerbay.helperProcessIdentifier());

    BusyLoad busy;
    busy.start(options.busy);
    BenchApplication::pause(options.busy > 0 ? 3000 : 0);
    const double loadBefore = BusyLoad::loadAverage();
    const BusyLoad::CpuSample cpuBefore = BusyLoad::sampleCpu();
    printRest("at rest after the launch, nothing shown", pid, restMeasureMs);

    QList<double> totals;
    QList<double> mainThread;
    QList<double> panelParts;
    QList<double> answerParts;
    QList<double> restParts;
    QList<double> helperCpus;
    QStringList unpointed;
    std::optional<int> firstPointed;
    for (int round = 0; round < options.rounds; ++round) {
        const qint64 helper = glimmerbay.helperProcessIdentifier();
        const qint64 helperBefore = ProcessCpuTime::nanoseconds(helper);
        const qint64 mainBefore = ProcessCpuTime::mainThreadNanoseconds(pid);
        const qint64 before = ProcessCpuTime::nanoseconds(pid);
        const double monotonicBefore = monotonicSeconds();
        if (!glimmerbay.openPanelAndType(question))
            return 1;
        const qint64 typed = ProcessCpuTime::nanoseconds(pid);
        const double monotonicTyped = monotonicSeconds();
        const double pressedAt = BenchApplication::nowMs();
        keyboard.tapReturn();
        if (!glimmerbay.waitForLine(QStringLiteral("🎯 Element pointing: "), pressedAt, 15000)) {
            std::fprintf(stderr, "question %d: no reply was handled; the application said:\n%s\n", round + 1,
                         qPrintable(glimmerbay.log()));
            return 1;
        }
        const qint64 pointed = ProcessCpuTime::nanoseconds(pid);
        const double monotonicPointed = monotonicSeconds();
        BenchApplication::pause(restAfterPointingMs);
        const qint64 after = ProcessCpuTime::nanoseconds(pid);
        if (!qEnvironmentVariableIsEmpty("GLIMMERBAY_BENCH_TIMELINE"))
            std::printf("(question %d: panel from %.6f, Return at %.6f, pointed at %.6f, until %.6f s on the "
                        "monotonic clock)\n",
                        round + 1, monotonicBefore, monotonicTyped, monotonicPointed, monotonicSeconds());
        // A reply that points nowhere (a list the read lost, say) costs no flight: left out of the figures.
        if (!glimmerbay.lineAfter(QStringLiteral("🎯 Element pointing: ("), pressedAt)) {
            unpointed.append(QString::number(round + 1));
            continue;
        }
        firstPointed = firstPointed.value_or(round);
        totals.append(milliseconds(after - before));
        mainThread.append(milliseconds(ProcessCpuTime::mainThreadNanoseconds(pid) - mainBefore));
        panelParts.append(milliseconds(typed - before));
        answerParts.append(milliseconds(pointed - typed));
        restParts.append(milliseconds(after - pointed));
        helperCpus.append(milliseconds(ProcessCpuTime::nanoseconds(helper) - helperBefore));
    }
    printRest("at rest after the questions, cursor and bubble shown", pid, restMeasureMs);
    const double loadAfter = BusyLoad::loadAverage();
    const double busyPercent = BusyLoad::busyPercent(cpuBefore, BusyLoad::sampleCpu());
    printMemory("after the questions", pid, glimmerbay.helperProcessIdentifier());

    std::printf("\nCPU per question, %d questions, %lld of them pointed", options.rounds,
                static_cast<long long>(totals.size()));
    if (!unpointed.isEmpty())
        std::printf(" (not: %s)", qPrintable(unpointed.join(QStringLiteral(", "))));
    std::printf("\n");
    // The first question after the launch on its own: it also pays for what the application does once.
    const qsizetype skipped = firstPointed == 0 ? 1 : 0;
    if (skipped == 1)
        std::printf(
            "the first after launch: %.1f ms, of which %.1f ms the panel, %.1f ms Return to pointing, "
            "%.1f ms flight and rest\n",
            totals.first(), panelParts.first(), answerParts.first(), restParts.first());
    if (totals.size() > skipped) {
        printFigures("glimmerbay, every thread, the later questions", totals.mid(skipped), "ms");
        printFigures("  main thread", mainThread.mid(skipped), "ms");
        printFigures("  tray click, panel and typing", panelParts.mid(skipped), "ms");
        printFigures("  Return to the pointing line (capture, list, stream)", answerParts.mid(skipped), "ms");
        printFigures("  flight, bubble and 3 s at rest", restParts.mid(skipped), "ms");
        printFigures("glimmerbay-a11y", helperCpus.mid(skipped), "ms");
    }

    // The cursor set to be always visible: shown from the start, following the mouse.
    glimmerbay.quit();
    BenchApplication::writeSettings({{DefaultsKeys::isCursorWispAlwaysVisible, true}});
    if (!glimmerbay.launch())
        return 1;
    BenchApplication::xdotool(
        {QStringLiteral("mousemove"), QString::number(screenCentre.x()), QString::number(screenCentre.y())});
    BenchApplication::pause(3000);
    printRest("at rest, cursor always visible, following a still mouse", glimmerbay.processIdentifier(),
              restMeasureMs);
    const qint64 movingMain = ProcessCpuTime::mainThreadNanoseconds(glimmerbay.processIdentifier());
    const double movingFrom = BenchApplication::nowMs();
    BenchApplication::xdotool(circlingPointer(screenCentre, 200, 300));
    const double movingFor = BenchApplication::nowMs() - movingFrom;
    std::printf(
        "%-58s main thread %5.2f %% of a core\n", "the same while the mouse moves (60 moves/s)",
        100.0 *
            milliseconds(ProcessCpuTime::mainThreadNanoseconds(glimmerbay.processIdentifier()) - movingMain) /
            movingFor);
    busy.stop();

    if (options.busy > 0)
        std::printf("%d CPU-burning processes running through the questions and the rests\n", options.busy);
    std::printf(
        "the machine's CPUs %.0f%% busy through the questions; load average %.1f before, %.1f after\n",
        busyPercent, loadBefore, loadAfter);
    return 0;
}
