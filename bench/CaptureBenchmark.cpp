// Times the request's capture step (the display under the pointer, our own windows left out, scaled to
// 1024 pixels on the longest edge, JPEG at quality 70) with gtk3-widget-factory on screen, next to
// - the limit: an MIT-SHM grab of the root window, scaled and encoded the same way (same scaler, same
//   encoder), which leaves nothing out and so is the least any capture can cost;
// - the peer: ImageMagick `import -window root` with the same resize and quality (a process per shot).
// Every round runs the three in turn, so that a busy moment of the machine touches all of them. Run it
// inside scripts/with-desktop, at each screen size (see README.md).
#include "engine/ScreenCapture.h"
#include "platform/qt/QtScreenProvider.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11ImageReader.h"
#include "platform/x11/X11ScreenCaptureSource.h"
#include "shared/BuildConfig.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QThread>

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

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(3, QString::fromLocal8Bit(argv[1]).toInt()) : 15;
    const QSize screenSize = QGuiApplication::primaryScreen()->geometry().size();

    auto connection = std::make_shared<X11Connection>();
    const QString ownIdentifier = QString::fromLatin1(BuildConfig::bundleIdentifier);
    X11ScreenCaptureSource source(connection, ownIdentifier);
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

    QList<Series> series{
        {"Glimmerbay: captureScreens (capture, scale, JPEG q70)",
         [&] { return await(capture.captureScreens(true)).hasValue(); },
         {}},
        {"limit: MIT-SHM root grab, same scale and JPEG",
         [&] {
             const Result<QImage> image =
                 rootReader.read(connection->root(), screenSize, connection->screen()->root_depth, scaled);
             return image && !ScreenCapture::encodeJpeg(*image).isEmpty();
         },
         {}},
        {"peer: ImageMagick import -window root, resize, JPEG q70",
         [&] {
             QProcess import;
             import.setStandardOutputFile(QProcess::nullDevice());
             import.start(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-resize"),
                           resize, QStringLiteral("-quality"), QStringLiteral("70"),
                           QStringLiteral("jpeg:-")});
             return import.waitForFinished(30000) && import.exitCode() == 0;
         },
         {}},
    };
    // Warm-up: the shared-memory segments, the JPEG plugin, the page cache of import.
    for (Series& each : series) {
        if (timed(each.work) < 0) {
            std::fprintf(stderr, "%s failed\n", each.name);
            return 1;
        }
    }
    for (int round = 0; round < rounds; ++round) {
        for (Series& each : series)
            each.times.append(timed(each.work));
    }

    std::printf("screen %dx%d, image %dx%d, gtk3-widget-factory on screen, %d rounds, each in turn\n",
                screenSize.width(), screenSize.height(), scaled.width(), scaled.height(), rounds);
    for (const Series& each : series)
        printFigures(each.name, each.times, " ms");
    QList<double> toLimit;
    QList<double> peerToOurs;
    for (int round = 0; round < rounds; ++round) {
        toLimit.append(series[0].times[round] / series[1].times[round]);
        peerToOurs.append(series[2].times[round] / series[0].times[round]);
    }
    printFigures("ratio Glimmerbay / limit, per round", toLimit, "x");
    printFigures("ratio import / Glimmerbay, per round", peerToOurs, "x");

    factory.kill();
    factory.waitForFinished();
    return 0;
}
