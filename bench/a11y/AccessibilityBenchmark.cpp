// Times one clickable-element list of gtk3-widget-factory, read by the accessibility helper and
// answered over its pipe, next to a python3-pyatspi walk of the same tree on the same screen.
#include "engine/AccessibilityHelperProtocol.h"
#include "platform/AccessibilityHelperProcess.h"
#include "platform/qt/QtDesktopGeometry.h"
#include "shared/SystemClock.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int runs = 20;

const char* pyatspiWalk = R"PY(
import sys, time, statistics, pyatspi
pid, runs = int(sys.argv[1]), int(sys.argv[2])
app = next(a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.get_process_id() == pid)
def walk(node, depth):
    if node is None or depth > 30:
        return 0
    count = 1
    node.getRole(); node.name; node.description
    if node.getState().contains(pyatspi.STATE_SHOWING):
        try:
            node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        except NotImplementedError:
            pass
    for child in node:
        count += walk(child, depth + 1)
    return count
walk(app, 0)
times = []
for _ in range(runs):
    start = time.perf_counter()
    count = walk(app, 0)
    times.append((time.perf_counter() - start) * 1000)
print("%.1f %.1f %.1f %d" % (statistics.median(times), min(times), max(times), count))
)PY";

struct Figures {
    double median = 0;
    double minimum = 0;
    double maximum = 0;
};

Figures figures(QList<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.first(), times.last()};
}

QJsonObject readArguments(qint64 pid) {
    using namespace AccessibilityHelperProtocol;
    const QRectF display = QtDesktopGeometry::topLeftFromQt(QtDesktopGeometry::primaryGeometry());
    return {{QStringLiteral("processIdentifiers"), encodeProcesses({pid})},
            {QStringLiteral("displayFrame"), encodeRect(display)},
            {QStringLiteral("screenshotSize"),
             encodeSize(QSizeF(1024, 1024 * display.height() / display.width()))}};
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "run inside the headless desktop: scripts/with-desktop -- %s\n", argv[0]);
        return 2;
    }

    QProcess factory;
    factory.start(QStringLiteral("gtk3-widget-factory"), {});
    if (!factory.waitForStarted()) {
        std::fprintf(stderr, "gtk3-widget-factory did not start\n");
        return 1;
    }
    const qint64 pid = factory.processId();

    SystemClock clock;
    AccessibilityHelperProcess helper(clock, QStringLiteral(GLIMMERBAY_A11Y_HELPER));
    helper.start();
    const auto readOnce = [&]() -> std::optional<OnScreenElements::Reading> {
        const auto result =
            QCoro::waitFor(helper.request(AccessibilityHelperProtocol::readOnScreenClickableElementsOperation,
                                          readArguments(pid), seconds(10), {}));
        return result ? AccessibilityHelperProtocol::decodeReading(*result) : std::nullopt;
    };

    // Wait until the helper answers and the application is on the accessibility bus with its window.
    // The first read that finds the window pays for the first contact with the application.
    std::optional<OnScreenElements::Reading> reading;
    double firstContact = 0;
    for (int attempt = 0; attempt < 100 && (!reading || reading->elements.size() < 30); ++attempt) {
        QThread::msleep(100);
        QElapsedTimer timer;
        timer.start();
        reading = readOnce();
        if (reading && !reading->elements.isEmpty() && firstContact == 0)
            firstContact = timer.nsecsElapsed() / 1e6;
    }
    if (!reading || reading->elements.isEmpty()) {
        std::fprintf(stderr, "gtk3-widget-factory's tree could not be read\n");
        return 1;
    }

    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        reading = readOnce();
        times.append(timer.nsecsElapsed() / 1e6);
    }
    const Figures ours = figures(times);
    std::printf("element list of gtk3-widget-factory through glimmerbay-a11y (%d visits, %lld elements), "
                "median of %d: %.1f ms (min %.1f, max %.1f); the first read of the application: %.1f ms\n",
                reading->visited, static_cast<long long>(reading->elements.size()), runs, ours.median,
                ours.minimum, ours.maximum, firstContact);

    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(pyatspiWalk),
                                                      QString::number(pid), QString::number(runs)});
    python.waitForFinished(120000);
    const QStringList peer = QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char(' '));
    if (peer.size() == 4)
        std::printf(
            "python3-pyatspi walk of the same tree (%s elements), median of %d: %s ms (min %s, max %s)\n",
            qPrintable(peer[3].trimmed()), runs, qPrintable(peer[0]), qPrintable(peer[1]),
            qPrintable(peer[2]));
    else
        std::printf("python3-pyatspi walk failed: %s\n", python.readAllStandardError().constData());

    factory.kill();
    factory.waitForFinished();
    return 0;
}
