// Times the request's capture step (the display under the pointer, our own windows left out, scaled to
// 1024 pixels on the longest edge, JPEG at quality 70) with gtk3-widget-factory on screen, next to
// - the limit: an MIT-SHM grab of the root window, scaled and encoded the same way (same scaler, same
//   encoder), which leaves nothing out and so is the least any capture can cost;
// - the peer: ImageMagick `import -window root` with the same resize and quality (a process per shot).
// Every round runs them in turn, so that a busy moment of the machine touches all of them. Then again
// with our overlay mapped as every question has it (the real overlay windows, the cursor drawn beside
// the pointer), and with the overlay and a window of ours the size of the chat panel, as a question
// typed into the panel has them; and with the overlay left out whole, as a capture that does not ask
// the overlay where it draws paints all of it afresh. Run it inside scripts/with-desktop, at each screen size
// (README.md).
#include "BasicEnvironment.h"
#include "engine/CompanionManager.h"
#include "engine/ScreenCapture.h"
#include "interface/OverlayWindowManager.h"
#include "interface/SystemRandomSource.h"
#include "platform/AnalyticsClient.h"
#include "platform/qt/QtScreenProvider.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11ImageReader.h"
#include "platform/x11/X11OverlayWindowSystem.h"
#include "platform/x11/X11ScreenCaptureSource.h"
#include "shared/BuildConfig.h"
#include "shared/NotificationHub.h"
#include "shared/SystemClock.h"
#include "shared/UserDefaults.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

template <typename T> T await(QCoro::Task<T> task) {
    std::optional<T> result;
    QCoro::waitFor([](QCoro::Task<T> inner, std::optional<T>* out) -> QCoro::Task<> {
        out->emplace(co_await std::move(inner));
    }(std::move(task), &result));
    return std::move(*result);
}

struct Series {
    const char* name;
    std::function<bool()> work;
    QList<double> times;
};

double timed(const std::function<bool()>& work) {
    QElapsedTimer timer;
    timer.start();
    if (!work())
        return -1;
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void printFigures(const char* what, QList<double> values, const char* unit) {
    std::sort(values.begin(), values.end());
    std::printf("%-58s min %8.2f%s  median %8.2f%s  max %8.2f%s\n", what, values.first(), unit,
                values[values.size() / 2], unit, values.last(), unit);
}

// Waits until a window of the process is listed on screen.
bool waitForWindow(X11ScreenCaptureSource& source, qint64 processIdentifier) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const Result<ShareableContent> content = await(source.shareableContent());
        if (content) {
            for (const ShareableWindow& window : content->windows) {
                if (window.owningApplication &&
                    window.owningApplication->processIdentifier == processIdentifier)
                    return true;
            }
        }
        QThread::msleep(50);
    }
    return false;
}

// Runs the series in turn, rounds times, after one warm-up each (the shared-memory segments, the JPEG
// plugin, the page cache of import); prints each series and the ratios of the first to the second.
bool runRounds(const char* heading, QList<Series>& series, int rounds, bool withPeer) {
    for (Series& each : series) {
        if (timed(each.work) < 0) {
            std::fprintf(stderr, "%s failed\n", each.name);
            return false;
        }
    }
    for (int round = 0; round < rounds; ++round) {
        for (Series& each : series)
            each.times.append(timed(each.work));
        // Lets the event loop run between rounds: the overlay's frames, the compositor's events.
        QCoreApplication::processEvents();
    }
    std::printf("\n%s\n", heading);
    for (const Series& each : series)
        printFigures(each.name, each.times, " ms");
    QList<double> toLimit;
    QList<double> peerToOurs;
    for (int round = 0; round < rounds; ++round) {
        toLimit.append(series[0].times[round] / series[1].times[round]);
        if (withPeer)
            peerToOurs.append(series[2].times[round] / series[0].times[round]);
    }
    printFigures("ratio Glimmerbay / limit, per round", toLimit, "x");
    if (withPeer)
        printFigures("ratio import / Glimmerbay, per round", peerToOurs, "x");
    return true;
}

void settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(3, QString::fromLocal8Bit(argv[1]).toInt()) : 15;
    const QRect screenGeometry = QGuiApplication::primaryScreen()->geometry();
    const QSize screenSize = screenGeometry.size();

    auto connection = std::make_shared<X11Connection>();
    const QString ownIdentifier = QString::fromLatin1(BuildConfig::bundleIdentifier);
    X11OverlayWindowSystem overlayWindowSystem;
    X11ScreenCaptureSource source(connection, ownIdentifier, &overlayWindowSystem);
    if (!source.preflightAccess()) {
        std::fprintf(stderr, "no X11 display with Composite and Render: run inside scripts/with-desktop\n");
        return 1;
    }
    QProcess factory;
    factory.start(QStringLiteral("gtk3-widget-factory"), {});
    if (!factory.waitForStarted() || !waitForWindow(source, factory.processId())) {
        std::fprintf(stderr, "gtk3-widget-factory did not show a window\n");
        return 1;
    }
    QThread::msleep(1000); // its first frames drawn

    QtScreenProvider screens;
    ScreenCapture capture(source, screens, ownIdentifier);
    const QSize scaled = ScreenCapture::screenshotPixelSize(screenSize.width(), screenSize.height());
    X11ImageReader rootReader(*connection);
    const QString resize = QStringLiteral("%1x%2!").arg(scaled.width()).arg(scaled.height());

    const Series ours{"Glimmerbay: captureScreens (capture, scale, JPEG q70)",
                      [&] { return await(capture.captureScreens(true)).hasValue(); },
                      {}};
    const Series limit{"limit: MIT-SHM root grab, same scale and JPEG",
                       [&] {
                           const Result<QImage> image = rootReader.read(
                               connection->root(), screenSize, connection->screen()->root_depth, scaled);
                           return image && !ScreenCapture::encodeJpeg(*image).isEmpty();
                       },
                       {}};
    const Series peer{"peer: ImageMagick import -window root, resize, JPEG q70",
                      [&] {
                          QProcess import;
                          import.setStandardOutputFile(QProcess::nullDevice());
                          import.start(QStringLiteral("import"),
                                       {QStringLiteral("-window"), QStringLiteral("root"),
                                        QStringLiteral("-resize"), resize, QStringLiteral("-quality"),
                                        QStringLiteral("70"), QStringLiteral("jpeg:-")});
                          return import.waitForFinished(30000) && import.exitCode() == 0;
                      },
                      {}};

    std::printf("screen %dx%d, image %dx%d, gtk3-widget-factory on screen, %d rounds, each in turn\n",
                screenSize.width(), screenSize.height(), scaled.width(), scaled.height(), rounds);
    QList<Series> bare{ours, limit, peer};
    if (!runRounds("nothing of ours on screen:", bare, rounds, true))
        return 1;

    // Our overlay, as a question shows it: the real windows and cursor views of the application, the
    // cursor drawn beside the pointer in the middle of the screen.
    QTemporaryDir settingsFolder;
    UserDefaults defaults(settingsFolder.filePath(QStringLiteral("glimmerbay.conf")));
    NotificationHub notifications;
    AnalyticsClient analytics;
    SystemClock clock;
    SystemRandomSource random;
    CompanionEnvironment environment = basicEnvironment(defaults, notifications, analytics, clock, screens);
    environment.makeOverlayPresenter = [&] {
        return std::make_unique<OverlayWindowManager>(
            OverlayEnvironment{&clock, &screens, &random, &overlayWindowSystem});
    };
    QCursor::setPos(screenGeometry.center());
    CompanionManager manager(std::move(environment));
    manager.setCursorWispAlwaysVisible(true);
    settle(1000);
    QList<Series> withOverlay{ours, limit};
    withOverlay[0].name = "Glimmerbay, our overlay mapped";
    if (!runRounds("our overlay mapped, the cursor drawn:", withOverlay, rounds, false))
        return 1;
    // The same capture without asking the overlay where it draws: all of it painted afresh.
    X11ScreenCaptureSource unaskingSource(connection, ownIdentifier);
    ScreenCapture unaskingCapture(unaskingSource, screens, ownIdentifier);
    QList<Series> wholeOverlay{{"Glimmerbay, the overlay left out whole",
                                [&] { return await(unaskingCapture.captureScreens(true)).hasValue(); },
                                {}},
                               limit};
    if (!runRounds("our overlay mapped, left out whole (a capture that does not ask it):", wholeOverlay,
                   rounds, false))
        return 1;

    // And a window of ours the chat panel's size at the top right, under the tray.
    QWidget panel(nullptr, Qt::FramelessWindowHint);
    panel.setGeometry(screenGeometry.right() - 440, screenGeometry.top() + 30, 420, 640);
    panel.setStyleSheet(QStringLiteral("background: #1f1f1f"));
    panel.show();
    settle(1000);
    QList<Series> withPanel{ours, limit};
    withPanel[0].name = "Glimmerbay, overlay and a panel-sized window of ours";
    if (!runRounds("our overlay and a 420x640 window of ours mapped:", withPanel, rounds, false))
        return 1;

    manager.setCursorWispAlwaysVisible(false);
    factory.kill();
    factory.waitForFinished();
    return 0;
}
