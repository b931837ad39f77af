#include "app/SharedThreadPool.h"
#include "app/bright_harbourApp.h"
#include "platform/ProcessHeap.h"
#include "platform/linux/LocalSocketInstanceChannel.h"
#include "shared/BuildConfig.h"
#include "shared/Log.h"

#include <QApplication>
#include <QUrl>

#include <optional>

namespace {

// The address the browser hands over at the end of a sign-in ("glimmerbay://auth-callback?…").
std::optional<QString> callbackAddress(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (QUrl(argument).scheme().compare(QLatin1String("glimmerbay"), Qt::CaseInsensitive) == 0)
            return argument;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[]) {
    ProcessHeap::returnLargeBlocksWhenFreed();
    Log::makeOutputUnbuffered();
    // One instance per session: a running one takes over a later launch (a sign-in callback, or a plain
    // launch that brings up its settings window), and this process ends without starting anything.
    const QString message = callbackAddress(argc, argv).value_or(bright_harbourApp::reopenMessage);
    const std::optional<QString> refusal = LocalSocketInstanceChannel::refusalReason(message);
    {
        QCoreApplication handOverApplication(argc, argv);
        if (!refusal && LocalSocketInstanceChannel().handOver(message))
            return 0;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glimmerbay"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildConfig::version));
    QApplication::setDesktopFileName(QString::fromLatin1(BuildConfig::bundleIdentifier));
    SharedThreadPool::keepSmall();

    LocalSocketInstanceChannel instanceChannel;
    if (!instanceChannel.listen()) {
        if (refusal) {
            Log::line(
                QStringLiteral("⚠️ Glimmerbay: The address was not passed to the running instance: ") +
                *refusal);
            return 1;
        }
        // Another instance started meanwhile.
        if (instanceChannel.handOver(message))
            return 0;
        Log::line(
            QStringLiteral("⚠️ Glimmerbay: Another instance holds the session but does not answer"));
        return 1;
    }

    bright_harbourApp app(instanceChannel);
    return app.exec();
}
