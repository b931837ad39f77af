// Times one capture of the screen under the pointer at 1920x1080: our XComposite capture alone, the
// whole request step (capture, scale to 1024 pixels, JPEG at quality 70), and ImageMagick's
// `import -window root` doing the same resize and encoding, for comparison. Run it inside
// scripts/with-desktop (see README.md).
#include "engine/ScreenCapture.h"
#include "platform/qt/QtScreenProvider.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11ScreenCaptureSource.h"
#include "shared/BuildConfig.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

struct Figures {
    double median = 0;
    double minimum = 0;
};

Figures measure(int rounds, const std::function<bool()>& work) {
    QList<double> times;
    work(); // warm-up: first use of the shared-memory segment, the JPEG plugin, the page cache
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        if (!work())
            return {-1, -1};
        times.append(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.first()};
}

void print(const char* what, Figures figures) {
    if (figures.median < 0)
        std::printf("%-52s failed\n", what);
    else
        std::printf("%-52s median %7.1f ms   min %7.1f ms\n", what, figures.median, figures.minimum);
}

template <typename T> T await(QCoro::Task<T> task) {
    std::optional<T> result;
    QCoro::waitFor([](QCoro::Task<T> inner, std::optional<T>* out) -> QCoro::Task<> {
        out->emplace(co_await std::move(inner));
    }(std::move(task), &result));
    return std::move(*result);
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 20;
    const QSize screenSize = QGuiApplication::primaryScreen()->geometry().size();
    std::printf("screen %dx%d, %d rounds each\n", screenSize.width(), screenSize.height(), rounds);

    auto connection = std::make_shared<X11Connection>();
    const QString ownIdentifier = QString::fromLatin1(BuildConfig::bundleIdentifier);
    X11ScreenCaptureSource source(connection, ownIdentifier);
    if (!source.preflightAccess()) {
        std::fprintf(stderr, "no X11 display with Composite and Render: run inside scripts/with-desktop\n");
        return 1;
    }
    QtScreenProvider screens;
    ScreenCapture capture(source, screens, ownIdentifier);
    const ShareableDisplay display = await(source.shareableContent())->displays.first();
    const QSize scaled = ScreenCapture::screenshotPixelSize(display.width, display.height);

    print(
        "capture, full size (XComposite)", measure(rounds, [&] {
            return await(source.captureDisplay(display, {}, QSize(display.width, display.height))).hasValue();
        }));
    print("capture + scale + JPEG q70 (captureScreens)",
          measure(rounds, [&] { return await(capture.captureScreens(true)).hasValue(); }));
    const QString resize = QStringLiteral("%1x%2!").arg(scaled.width()).arg(scaled.height());
    print("ImageMagick import -window root, resize, JPEG q70", measure(rounds, [&] {
              QProcess import;
              import.setStandardOutputFile(QProcess::nullDevice());
              import.start(QStringLiteral("import"),
                           {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-resize"),
                            resize, QStringLiteral("-quality"), QStringLiteral("70"),
                            QStringLiteral("jpeg:-")});
              return import.waitForFinished(30000) && import.exitCode() == 0;
          }));
    return 0;
}
