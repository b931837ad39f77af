// How often the first question after a start gets the application's whole element list, as a user
// meets it: per session, the application and Glimmerbay (the release build beside this benchmark) are
// started fresh, in turn one before the other, nothing reads the application before the question, a
// real click on the tray icon opens the panel, the question is typed and Return pressed. The list the
// question sent is compared with a whole read of the same application taken afterwards (the helper
// reading with one blocking call at a time and no time budget). Also printed: Return to the first byte
// of the chat request, and how many incomplete lists said they were cut.
//
//   glimmerbay-bench-first-question [SESSIONS] [--busy N] [--application KIND]...
//
// KIND: gtk3-widget-factory, gnome-calculator, qt-fixture, writer (each that is installed, by default).
// GLIMMERBAY_BENCH_TIMELINE=1 prints each session's log lines with their time after Return.
#include "BenchBackend.h"
#include "BenchGlimmerbay.h"
#include "BenchOptions.h"
#include "BenchReference.h"
#include "BusyLoad.h"
#include "DesktopApplication.h"
#include "DesktopCommands.h"
#include "XTestKeyboard.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdio>

using namespace DesktopCommands;

namespace {

struct SessionResult {
    bool asked = false;
    std::optional<double> firstByteMs;
    int listed = -1;
    int whole = -1;
    bool complete = false;
    bool saidCut = false;
    bool lost = false;
};

void printFigures(const char* what, QList<double> values) {
    if (values.isEmpty()) {
        std::printf("  %-44s none\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    std::printf("  %-44s min %7.1f ms  median %7.1f ms  max %7.1f ms\n", what, values.first(),
                values[values.size() / 2], values.last());
}

SessionResult runSession(const QString& kind, int session, BenchBackend& backend, BenchReference& reference,
                         XTestKeyboard& keyboard, bool timeline) {
    SessionResult result;
    DesktopApplication application(kind);
    BenchGlimmerbay glimmerbay(backend.address());
    // In turn: the application already open when Glimmerbay starts, and started after it.
    const bool applicationFirst = session % 2 == 0;
    QString failure = applicationFirst ? application.start() : glimmerbay.start();
    if (failure.isEmpty())
        failure = applicationFirst ? glimmerbay.start() : application.start();
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s, session %d: %s\n", qPrintable(kind), session + 1, qPrintable(failure));
        return result;
    }
    // The user works in the application, then asks from the tray.
    application.activate();
    pause(300);
    if (!glimmerbay.openPanelAndType(application.question())) {
        std::fprintf(stderr, "%s, session %d: the panel did not open\n", qPrintable(kind), session + 1);
        return result;
    }
    const double pressedAt = glimmerbay.pressReturn(keyboard);
    std::optional<BenchBackend::ChatRequest> request;
    waitUntil([&] { return (request = backend.chatRequestAfter(pressedAt)).has_value(); }, 10000);
    // The whole request, the answer and the cursor's flight.
    waitUntil(
        [&] { return glimmerbay.lineAfter(QStringLiteral("🎯 Element pointing"), pressedAt).has_value(); },
        10000);
    request = backend.chatRequestAfter(pressedAt);
    result.asked = request.has_value();
    if (!request) {
        std::fprintf(stderr, "%s, session %d: no chat request; the application said:\n%s\n", qPrintable(kind),
                     session + 1, qPrintable(glimmerbay.logSince(0)));
        return result;
    }
    result.firstByteMs = request->firstByteMs - pressedAt;
    const BenchGlimmerbay::ElementListLogged logged = glimmerbay.elementListSince(pressedAt);
    result.saidCut = logged.cut;
    result.lost = logged.lost;
    const QSet<QString> listed = BenchReference::promptElementLines(request->body);
    result.listed = static_cast<int>(listed.size());
    QStringList differences;
    if (const auto whole = reference.wholeList(application.processIdentifier())) {
        result.whole = static_cast<int>(whole->size());
        result.complete = !whole->isEmpty() && listed == *whole;
        for (const QString& line : *whole) {
            if (!listed.contains(line))
                differences.append(QStringLiteral("    missing: ") + line);
        }
        for (const QString& line : listed) {
            if (!whole->contains(line))
                differences.append(QStringLiteral("    not in the whole list: ") + line);
        }
    }
    if (timeline || !result.complete) {
        std::printf("%s, session %d (%s first): %d of %d listed%s, first byte at %.1f ms\n", qPrintable(kind),
                    session + 1, applicationFirst ? "application" : "Glimmerbay", result.listed, result.whole,
                    result.saidCut ? ", said cut" : "", *result.firstByteMs);
        // Cut lists miss many: only the first few are shown.
        for (const QString& difference : differences.mid(0, 8))
            std::printf("%s\n", qPrintable(difference));
        if (timeline) {
            for (const auto& [at, text] : glimmerbay.logLines()) {
                if (at >= pressedAt - 1)
                    std::printf("  %8.1f ms  %s\n", at - pressedAt, qPrintable(text));
            }
        }
    }
    return result;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    const BenchOptions options = BenchOptions::parse(QCoreApplication::arguments(), 20);
    const bool timeline = !qEnvironmentVariableIsEmpty("GLIMMERBAY_BENCH_TIMELINE");
    XTestKeyboard keyboard;
    BenchBackend backend;
    if (const std::optional<int> failed = BenchGlimmerbay::setUp(keyboard, backend))
        return *failed;
    BenchReference reference;
    QStringList kinds = options.applications.isEmpty() ? DesktopApplication::kinds() : options.applications;
    BusyLoad busy;
    busy.start(options.busy);
    if (options.busy > 0)
        pause(3000);
    const BusyLoad::CpuSample cpuBefore = BusyLoad::sampleCpu();
    const double loadBefore = BusyLoad::loadAverage();
    std::printf("First question after a fresh start, %d sessions per application%s\n", options.rounds,
                options.busy > 0 ? qPrintable(QStringLiteral(", %1 CPU-burning processes").arg(options.busy))
                                 : "");
    for (const QString& kind : std::as_const(kinds)) {
        if (!DesktopApplication::isAvailable(kind)) {
            std::printf("%s: not installed\n", qPrintable(kind));
            continue;
        }
        QList<SessionResult> results;
        for (int session = 0; session < options.rounds; ++session)
            results.append(runSession(kind, session, backend, reference, keyboard, timeline));
        int complete = 0;
        int incompleteSaidCut = 0;
        int incompleteSilent = 0;
        QList<double> firstBytes;
        for (const SessionResult& result : std::as_const(results)) {
            if (result.firstByteMs)
                firstBytes.append(*result.firstByteMs);
            if (result.complete)
                ++complete;
            else if (result.saidCut || result.lost)
                ++incompleteSaidCut;
            else if (result.asked)
                ++incompleteSilent;
        }
        std::printf(
            "%s: complete first lists: %d of %lld (incomplete and said so: %d; incomplete and silent: %d)\n",
            qPrintable(kind), complete, static_cast<long long>(results.size()), incompleteSaidCut,
            incompleteSilent);
        printFigures("Return -> first request byte", firstBytes);
    }
    std::printf("the machine's CPUs %.0f%% busy; load average %.1f at the start, %.1f at the end\n",
                BusyLoad::busyPercent(cpuBefore, BusyLoad::sampleCpu()), loadBefore, BusyLoad::loadAverage());
    return 0;
}
