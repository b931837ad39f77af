// Times what a user waits for before the backend hears the question: the real application (the build
// beside this benchmark) signed in against tools/dev-backend, gtk3-widget-factory frontmost, a real click
// on the tray icon and the question typed into the panel through xdotool, then Return pressed from this
// process through XTEST; the clock runs from just before the key event is sent until the first byte of
// the chat request reaches a loopback listener at the build's backend address, which hands every
// connection on to dev-backend.
//
// --busy N keeps N CPU-burning processes running through the timed questions. Every question's element
// count is compared with that of the quiet warm-up questions, so that a list the budget cut shows.
// GLIMMERBAY_BENCH_TIMELINE=1 prints, per question, when each line of the application's log arrived
// after Return. Every question also tells when the accessibility helper was working (its CPU time
// growing) and the CPU the application and the helper spent until the first byte.
//
// The build's backend address has a fixed port, so this runs in a network namespace of its own (see
// README.md): nothing else on the machine can hold or see that port there.
#include "BenchOptions.h"
#include "BusyLoad.h"
#include "ProcessCpuTime.h"
#include "XTestKeyboard.h"
#include "backend/SupabaseSessionStore.h"
#include "backend/SupabaseTokenResponse.h"
#include "platform/linux/KeychainSecretStore.h"
#include "shared/BuildConfig.h"
#include "shared/DefaultsKeys.h"
#include "shared/SystemClock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const QString question = QStringLiteral("where is the link button");
const QByteArray chatRequestHead = QByteArrayLiteral("POST /functions/v1/chat");

QElapsedTimer benchClock;

double nowMs() {
    return static_cast<double>(benchClock.nsecsElapsed()) / 1e6;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

QList<std::pair<QString, QRect>> shownWindows(qint64 processIdentifier) {
    QList<std::pair<QString, QRect>> windows;
    const QStringList identifiers =
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--pid"), QString::number(processIdentifier)})
            .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& identifier : identifiers) {
        QMap<QString, int> values;
        const QStringList lines = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                                  QStringLiteral("--shell"), identifier})
                                      .split(u'\n', Qt::SkipEmptyParts);
        for (const QString& line : lines)
            values.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
        windows.append(
            {identifier,
             QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                   values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")))});
    }
    return windows;
}

qint64 activeWindowProcess() {
    return run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")})
        .trimmed()
        .toLongLong();
}

// Every connection to the build's backend address, handed on to dev-backend; records when each piece
// of what the application sends arrives.
class RecordingRelay : public QObject {
public:
    struct Arrival {
        double atMs;
        QByteArray data;
    };

    bool listen(quint16 port, quint16 targetPort) {
        m_targetPort = targetPort;
        connect(&m_server, &QTcpServer::newConnection, this, &RecordingRelay::accept);
        return m_server.listen(QHostAddress::LocalHost, port);
    }
    const QList<Arrival>& arrivals() const { return m_arrivals; }

    // The arrival of the first chat request that began after the moment given.
    std::optional<double> chatRequestAfter(double sinceMs) const {
        for (const Arrival& arrival : m_arrivals) {
            if (arrival.atMs >= sinceMs && arrival.data.startsWith(chatRequestHead))
                return arrival.atMs;
        }
        return std::nullopt;
    }

private:
    void accept() {
        while (QTcpSocket* client = m_server.nextPendingConnection()) {
            auto* target = new QTcpSocket(client);
            target->connectToHost(QHostAddress::LocalHost, m_targetPort);
            connect(client, &QTcpSocket::readyRead, this, [this, client, target] {
                const QByteArray data = client->readAll();
                m_arrivals.append({nowMs(), data.left(256)});
                target->write(data);
            });
            connect(target, &QTcpSocket::readyRead, client,
                    [client, target] { client->write(target->readAll()); });
            connect(target, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        }
    }

    QTcpServer m_server;
    quint16 m_targetPort = 0;
    QList<Arrival> m_arrivals;
};

std::optional<SupabaseSession> mintSession(quint16 backendPort) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/control/session").arg(backendPort)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = network.post(request, QByteArrayLiteral("{}"));
    waitUntil([reply] { return reply->isFinished(); }, 10000);
    const auto token = SupabaseTokenResponse::decode(reply->readAll());
    reply->deleteLater();
    if (!token)
        return std::nullopt;
    return token->session(QDateTime::currentDateTimeUtc());
}

void printFigures(const char* what, QList<double> values) {
    std::sort(values.begin(), values.end());
    std::printf("%-56s min %7.1f ms  median %7.1f ms  max %7.1f ms\n", what, values.first(),
                values[values.size() / 2], values.last());
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    benchClock.start();
    const BenchOptions options = BenchOptions::parse(QCoreApplication::arguments(), 10);
    const bool timeline = !qEnvironmentVariableIsEmpty("GLIMMERBAY_BENCH_TIMELINE");
    if (qEnvironmentVariableIsEmpty("GLIMMERBAY_HEADLESS_DESKTOP")) {
        std::fprintf(stderr, "run inside the headless desktop: see bench/README.md\n");
        return 2;
    }
    XTestKeyboard keyboard;
    if (!keyboard.isAvailable()) {
        std::fprintf(stderr, "the X server offers no XTEST extension\n");
        return 1;
    }

    QProcess backend;
    backend.setProcessChannelMode(QProcess::SeparateChannels);
    backend.start(QStringLiteral(GLIMMERBAY_DEV_BACKEND),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--exit-with-parent")});
    QString banner;
    waitUntil(
        [&] {
            banner += QString::fromUtf8(backend.readAllStandardOutput());
            return banner.contains(u'\n');
        },
        10000);
    const QRegularExpressionMatch listening =
        QRegularExpression(QStringLiteral("listening on http://127.0.0.1:(\\d+)/")).match(banner);
    if (!listening.hasMatch()) {
        std::fprintf(stderr, "dev-backend did not start\n");
        return 1;
    }
    const quint16 backendPort = listening.captured(1).toUShort();

    RecordingRelay relay;
    const quint16 buildPort =
        static_cast<quint16>(QUrl(QString::fromUtf8(BuildConfig::backendBaseURL)).port());
    if (!relay.listen(buildPort, backendPort)) {
        std::fprintf(stderr,
                     "port %u of the build's backend address is taken: run this in a network namespace of "
                     "its own (bench/README.md)\n",
                     buildPort);
        return 1;
    }

    // Signed in and past the onboarding, as a user who asks questions is.
    const std::optional<SupabaseSession> session = mintSession(backendPort);
    KeychainSecretStore secrets;
    SystemClock clock;
    SupabaseSessionStore store(secrets, clock, nullptr);
    if (!session) {
        std::fprintf(stderr, "dev-backend minted no session\n");
        return 1;
    }
    QCoro::waitFor(store.saveSession(*session));
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("glimmerbay"),
                           QStringLiteral("glimmerbay"));
        settings.setValue(DefaultsKeys::hasCompletedFirstRunOnboarding, true);
        settings.setValue(DefaultsKeys::hasCompletedOnboarding, true);
        settings.setValue(DefaultsKeys::hasScreenContentPermission, true);
    }

    QProcess factory;
    factory.start(QStringLiteral("gtk3-widget-factory"), {});
    QList<std::pair<QString, QRect>> factoryWindows;
    if (!factory.waitForStarted() ||
        !waitUntil([&] { return !(factoryWindows = shownWindows(factory.processId())).isEmpty(); }, 15000)) {
        std::fprintf(stderr, "gtk3-widget-factory showed no window\n");
        return 1;
    }
    const QString factoryWindow = factoryWindows.first().first;

    QProcess glimmerbay;
    glimmerbay.setProcessChannelMode(QProcess::MergedChannels);
    glimmerbay.start(QStringLiteral(GLIMMERBAY_APPLICATION), {});
    QString log;
    // When each line of the application's log arrived, to tell where the time goes.
    QList<std::pair<double, QString>> logLines;
    QObject::connect(&glimmerbay, &QProcess::readyRead, &glimmerbay, [&] {
        const double at = nowMs();
        const QString chunk = QString::fromUtf8(glimmerbay.readAll());
        log += chunk;
        for (const QString& line : chunk.split(u'\n', Qt::SkipEmptyParts))
            logLines.append({at, line});
    });
    const auto readLog = [&] {
        QCoreApplication::processEvents();
        return log;
    };
    const auto lineAfter = [&](const QString& start, double sinceMs) -> std::optional<double> {
        for (const auto& [at, line] : logLines) {
            if (at >= sinceMs && line.startsWith(start))
                return at;
        }
        return std::nullopt;
    };
    std::optional<QRect> trayIcon;
    waitUntil(
        [&] {
            readLog();
            for (const auto& [identifier, frame] : shownWindows(glimmerbay.processId())) {
                if (frame.width() <= 32 && frame.height() <= 32 && frame.top() < 40)
                    trayIcon = frame;
            }
            return trayIcon.has_value();
        },
        20000);
    if (!trayIcon) {
        std::fprintf(stderr, "no tray icon appeared; the application said:\n%s\n", qPrintable(readLog()));
        return 1;
    }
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
        // The user works in gtk3-widget-factory, then clicks the tray icon and asks.
        xdotool({QStringLiteral("windowactivate"), factoryWindow});
        waitUntil([] { return false; }, 300);
        // A click on the icon opens the panel, or closes one that a reply left open: then once more.
        bool panelOpen = false;
        for (int click = 0; click < 2 && !panelOpen; ++click) {
            // Without --sync: xdotool waits forever for a move to where the pointer already is.
            xdotool({QStringLiteral("mousemove"), QString::number(trayIcon->center().x()),
                     QString::number(trayIcon->center().y()), QStringLiteral("click"), QStringLiteral("1")});
            panelOpen = waitUntil([&] { return activeWindowProcess() == glimmerbay.processId(); }, 3000);
        }
        if (!panelOpen) {
            std::fprintf(stderr, "the panel did not open; the application said:\n%s\n",
                         qPrintable(readLog()));
            return 1;
        }
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), question});
        waitUntil([] { return false; }, 200);
        const qsizetype logBefore = readLog().size();
        const qsizetype linesBefore = logLines.size();
        // When the helper worked (its CPU time grew) between Return and the first byte: the element read.
        const qint64 helper = ProcessCpuTime::childProcess(glimmerbay.processId(), "glimmerbay-a11y");
        const qint64 helperBefore = ProcessCpuTime::nanoseconds(helper);
        const qint64 applicationBefore = ProcessCpuTime::nanoseconds(glimmerbay.processId());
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
                return (firstByte = relay.chatRequestAfter(pressedAt)).has_value();
            },
            10000);
        const double applicationCpu =
            static_cast<double>(ProcessCpuTime::nanoseconds(glimmerbay.processId()) - applicationBefore) /
            1e6;
        // The answer streams back and the cursor flies before the next question.
        waitUntil([&] { return readLog().indexOf(QStringLiteral("🎯 Element pointing"), logBefore) >= 0; },
                  10000);
        waitUntil([] { return false; }, 1500);
        const QRegularExpressionMatch list =
            QRegularExpression(QStringLiteral("Element list: (\\d+) elements \\(visited (\\d+)\\)"))
                .match(log.mid(logBefore));
        if (!firstByte) {
            std::fprintf(stderr, "round %d: no chat request arrived; the application said:\n%s\n", round,
                         qPrintable(log.mid(logBefore)));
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
        if (const auto listAt = lineAfter(QStringLiteral("♿️ Element list"), pressedAt))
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

    glimmerbay.terminate();
    glimmerbay.waitForFinished(5000);
    factory.kill();
    factory.waitForFinished();
    backend.kill();
    backend.waitForFinished();
    return 0;
}
