// How long the interface thread is held while the chat panel takes in what the backend sends: the
// application itself (its objects, fonts, panel window, engine and animations, in this process) signed
// in against tools/dev-backend, gtk3-widget-factory beside it. For every case a real click on the tray
// icon opens the panel, the question is typed and Return pressed (XTEST), and dev-backend answers as the
// case says: bursts of events at once and after 3 s, one very large event, a line that never ends, a huge
// error body. A 1 ms timer on the interface thread measures the longest gap between its ticks from just
// before Return until the answer (or its error) is shown and laid out and the panel is still again.
//
// Run it inside the headless desktop (bench/README.md). --busy N keeps N CPU-burning processes running;
// GLIMMERBAY_BENCH_CASES=text runs only the cases whose name holds the text, GLIMMERBAY_BENCH_VERBOSE=1
// tells for every round when its longest stall began and which log lines came around it.
#include "BenchApplication.h"
#include "BenchOptions.h"
#include "BusyLoad.h"
#include "DesktopCommands.h"
#include "XTestKeyboard.h"
#include "app/SharedThreadPool.h"
#include "app/bright_harbourApp.h"
#include "interface/ChatMessageText.h"
#include "platform/ProcessHeap.h"
#include "platform/linux/LocalSocketInstanceChannel.h"
#include "shared/BuildConfig.h"
#include "shared/Log.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QString question = QStringLiteral("where is the link button");

QElapsedTimer benchClock;
// The monotonic clock's reading when benchClock started, to line rounds up with other tools' records.
qint64 monotonicOrigin = 0;

qint64 nowNs() {
    return benchClock.nsecsElapsed();
}

// The interface thread's ticks and log lines, read by the driving thread.
struct Observations {
    QMutex mutex;
    std::vector<qint64> ticks;
    QList<std::pair<qint64, QString>> logLines;

    // The longest gap between two ticks from one moment to another (each moment counts as a tick), and
    // when it began.
    std::pair<double, qint64> longestStall(qint64 from, qint64 to) {
        const QMutexLocker lock(&mutex);
        qint64 previous = from;
        qint64 longest = 0;
        qint64 startedAt = from;
        for (const qint64 tick : ticks) {
            if (tick <= from)
                continue;
            if (tick > to)
                break;
            if (tick - previous > longest) {
                longest = tick - previous;
                startedAt = previous;
            }
            previous = tick;
        }
        if (to - previous > longest) {
            longest = to - previous;
            startedAt = previous;
        }
        return {double(longest) / 1e6, startedAt};
    }
    // The log lines written from one moment to another, each with its time after the origin.
    QStringList linesBetween(qint64 from, qint64 to, qint64 origin) {
        const QMutexLocker lock(&mutex);
        QStringList lines;
        for (const auto& [at, line] : std::as_const(logLines)) {
            if (at >= from && at <= to)
                lines.append(
                    QStringLiteral("%1 ms %2").arg(double(at - origin) / 1e6, 0, 'f', 1).arg(line.left(100)));
        }
        return lines;
    }
    std::optional<QString> lineAfter(qint64 since, const QStringList& starts) {
        const QMutexLocker lock(&mutex);
        for (const auto& [at, line] : std::as_const(logLines)) {
            if (at < since)
                continue;
            for (const QString& start : starts) {
                if (line.startsWith(start))
                    return line;
            }
        }
        return std::nullopt;
    }
};

struct Case {
    QString name;
    QJsonObject reply;
};

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

std::optional<QRect> trayIcon(qint64 processIdentifier) {
    for (const DesktopCommands::Window& window : DesktopCommands::shownWindows(processIdentifier)) {
        if (window.frame.width() <= 32 && window.frame.height() <= 32 && window.frame.top() < 40)
            return window.frame;
    }
    return std::nullopt;
}

bool isOwnWindowActive() {
    return DesktopCommands::activeWindowProcess() == QCoreApplication::applicationPid();
}

// A request to dev-backend's control API, from the driving thread.
QByteArray control(quint16 port, const QString& path, const QJsonObject& body) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/control/%2").arg(port).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    return answer;
}

// Every message's text in the panel is laid out: asked on the interface thread, a moment's work.
bool isPanelStill() {
    bool laidOut = true;
    QMetaObject::invokeMethod(
        qApp,
        [&laidOut] {
            const QWidgetList widgets = QApplication::allWidgets();
            for (const QWidget* widget : widgets) {
                if (const auto* text = qobject_cast<const ChatMessageText*>(widget))
                    laidOut = laidOut && text->isLaidOut();
            }
        },
        Qt::BlockingQueuedConnection);
    return laidOut;
}

QString figures(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    QStringList all;
    for (const double value : values)
        all.append(QString::number(value, 'f', 1));
    return QStringLiteral("median %1 ms, worst %2 ms (%3)")
        .arg(values[values.size() / 2], 0, 'f', 1)
        .arg(values.back(), 0, 'f', 1)
        .arg(all.join(QStringLiteral(", ")));
}

// The user's side: tray click, question, Return, waiting for the answer, case after case.
int drive(Observations& observations, quint16 backendPort, const BenchOptions& options) {
    XTestKeyboard keyboard;
    if (!keyboard.isAvailable()) {
        std::fprintf(stderr, "the X server offers no XTEST extension\n");
        return 1;
    }
    std::optional<QRect> icon;
    if (!waitUntil([&] { return (icon = trayIcon(QCoreApplication::applicationPid())).has_value(); },
                   30000)) {
        std::fprintf(stderr, "no tray icon appeared\n");
        return 1;
    }
    // The helper and the first contact with the accessibility bus.
    QThread::msleep(3000);

    const int megabyte = 1000 * 1000;
    QList<Case> cases;
    for (const int events : {1000, 5000, 20000}) {
        cases.append(
            {QStringLiteral("%L1 events at once").arg(events), {{QStringLiteral("burstEvents"), events}}});
        cases.append({QStringLiteral("%L1 events after 3 s").arg(events),
                      {{QStringLiteral("burstEvents"), events}, {QStringLiteral("delayMs"), 3000}}});
    }
    cases.append({QStringLiteral("a 5 MB event"), {{QStringLiteral("eventBytes"), 5 * megabyte}}});
    cases.append({QStringLiteral("a 20 MB line"),
                  {{QStringLiteral("chunks"), QJsonArray()}, {QStringLiteral("lineBytes"), 20 * megabyte}}});
    cases.append({QStringLiteral("a 20 MB error body"),
                  {{QStringLiteral("status"), 500}, {QStringLiteral("bodyBytes"), 20 * megabyte}}});

    // GLIMMERBAY_BENCH_CASES=text runs only the cases whose name holds it.
    const QString only = qEnvironmentVariable("GLIMMERBAY_BENCH_CASES");
    if (!only.isEmpty())
        cases.removeIf([&only](const Case& benchCase) { return !benchCase.name.contains(only); });

    BusyLoad busy;
    busy.start(options.busy);
    if (options.busy > 0)
        QThread::msleep(3000);
    const double loadBefore = BusyLoad::loadAverage();
    const BusyLoad::CpuSample cpuBefore = BusyLoad::sampleCpu();
    QList<std::pair<QString, std::vector<double>>> results;
    bool allShown = true;
    for (const Case& benchCase : cases) {
        std::vector<double> stalls;
        for (int round = 0; round < options.rounds; ++round) {
            control(backendPort, QStringLiteral("replies"),
                    {{QStringLiteral("endpoint"), QStringLiteral("chat")},
                     {QStringLiteral("replies"), benchCase.reply}});
            // A panel the last answer left open is closed first: every question starts from the icon.
            if (isOwnWindowActive()) {
                DesktopCommands::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
                QThread::msleep(600);
            }
            bool panelOpen = false;
            for (int click = 0; click < 2 && !panelOpen; ++click) {
                DesktopCommands::xdotool({QStringLiteral("mousemove"), QString::number(icon->center().x()),
                                          QString::number(icon->center().y()), QStringLiteral("click"),
                                          QStringLiteral("1")});
                panelOpen = waitUntil(isOwnWindowActive, 3000);
            }
            if (!panelOpen) {
                std::fprintf(stderr, "the panel did not open\n");
                return 1;
            }
            QThread::msleep(300);
            DesktopCommands::xdotool(
                {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), question});
            QThread::msleep(300);

            const qint64 pressedAt = nowNs();
            keyboard.tapReturn();
            std::optional<QString> ending;
            waitUntil(
                [&] {
                    return (ending = observations.lineAfter(
                                pressedAt, {QStringLiteral("🧠 Raw model response"),
                                            QStringLiteral("⚠️ Companion response error")}))
                        .has_value();
                },
                180000);
            const bool shown = ending && waitUntil(isPanelStill, 180000);
            allShown = allShown && shown;
            // The bubbles' grow-in and the list's glide end, and the panel is still.
            QThread::msleep(800);
            const qint64 stillAt = nowNs();
            const auto [stall, stallStart] = observations.longestStall(pressedAt, stillAt);
            stalls.push_back(stall);
            if (!shown) {
                std::fprintf(stderr, "%s, round %d: the answer was not shown in time\n",
                             qPrintable(benchCase.name), round + 1);
            } else if (qEnvironmentVariableIsSet("GLIMMERBAY_BENCH_VERBOSE")) {
                // Where the longest stall fell, among the application's log lines.
                std::fprintf(stderr, "%s, round %d: %.1f ms, from %.1f ms after Return (monotonic %.6f s)\n",
                             qPrintable(benchCase.name), round + 1, stall,
                             double(stallStart - pressedAt) / 1e6,
                             double(monotonicOrigin + stallStart) / 1e9);
                const qint64 stallEnd = stallStart + qint64(stall * 1e6);
                for (const QString& line :
                     observations.linesBetween(stallStart - 50000000, stallEnd + 20000000, pressedAt))
                    std::fprintf(stderr, "    %s\n", qPrintable(line));
            }
        }
        results.append({benchCase.name, stalls});
    }
    const double busyPercent = BusyLoad::busyPercent(cpuBefore, BusyLoad::sampleCpu());
    const double loadAfter = BusyLoad::loadAverage();
    busy.stop();

    std::printf(
        "Longest stall of the interface thread, from Return until the answer is shown and the panel is "
        "still; %d round(s) each\n",
        options.rounds);
    if (options.busy > 0)
        std::printf("%d CPU-burning processes running through the rounds\n", options.busy);
    std::printf("the machine's CPUs %.0f%% busy; load average %.1f at the first round, %.1f after the last\n",
                busyPercent, loadBefore, loadAfter);
    double worst = 0;
    for (const auto& [name, stalls] : results) {
        std::printf("  %-28s %s\n", qPrintable(name), qPrintable(figures(stalls)));
        worst = std::max(worst, *std::max_element(stalls.begin(), stalls.end()));
    }
    std::printf("goal: at most 50 ms for each; the worst of all rounds: %.1f ms%s\n", worst,
                allShown ? "" : " (some answers were not shown in time)");
    return allShown ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    // As the application's own start does.
    ProcessHeap::returnLargeBlocksWhenFreed();
    benchClock.start();
    monotonicOrigin = benchClock.msecsSinceReference() * 1000000;
    if (qEnvironmentVariableIsEmpty("GLIMMERBAY_HEADLESS_DESKTOP")) {
        std::fprintf(stderr, "run inside the headless desktop: see bench/README.md\n");
        return 2;
    }
    Log::makeOutputUnbuffered();
    QApplication application(argc, argv);
    SharedThreadPool::keepSmall();
    QApplication::setApplicationName(QStringLiteral("Glimmerbay"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildConfig::version));
    QApplication::setDesktopFileName(QString::fromLatin1(BuildConfig::bundleIdentifier));
    const BenchOptions options = BenchOptions::parse(QCoreApplication::arguments(), 3);

    // dev-backend on a free port, named to the application through its environment.
    QProcess backend;
    backend.start(QStringLiteral(GLIMMERBAY_DEV_BACKEND),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--exit-with-parent")});
    QString banner;
    QDeadlineTimer started(10000);
    while (!banner.contains(u'\n') && !started.hasExpired() && backend.waitForReadyRead(500))
        banner += QString::fromUtf8(backend.readAllStandardOutput());
    const QRegularExpressionMatch listening =
        QRegularExpression(QStringLiteral("listening on (http://127.0.0.1:(\\d+)/)")).match(banner);
    if (!listening.hasMatch()) {
        std::fprintf(stderr, "dev-backend did not start\n");
        return 1;
    }
    const quint16 backendPort = listening.captured(2).toUShort();
    qputenv("GLIMMERBAY_BACKEND_BASE_URL", listening.captured(1).toUtf8());

    // Signed in and past the onboarding, as a user who asks questions is.
    if (!BenchApplication::signInAt(backendPort))
        return 1;

    QProcess factory;
    factory.start(QStringLiteral("gtk3-widget-factory"), {});

    LocalSocketInstanceChannel instanceChannel;
    if (!instanceChannel.listen()) {
        std::fprintf(stderr, "another Glimmerbay runs in this session\n");
        return 1;
    }
    bright_harbourApp app(instanceChannel);

    Observations observations;
    observations.ticks.reserve(4000000);
    Log::setSinkForTesting([&observations](const QString& line) {
        const QMutexLocker lock(&observations.mutex);
        observations.logLines.append({nowNs(), line});
    });
    QTimer pulse;
    pulse.setTimerType(Qt::PreciseTimer);
    pulse.setInterval(1);
    QObject::connect(&pulse, &QTimer::timeout, &pulse, [&observations] {
        const QMutexLocker lock(&observations.mutex);
        observations.ticks.push_back(nowNs());
    });
    pulse.start();

    int status = 0;
    QThread* driver = QThread::create([&] {
        status = drive(observations, backendPort, options);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    driver->start();
    app.exec();
    driver->wait();
    delete driver;
    Log::setSinkForTesting({});
    factory.kill();
    factory.waitForFinished();
    backend.kill();
    backend.waitForFinished();
    return status;
}
