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
    Log::makeOutputUnbuffered();
    // Started by the browser with a sign-in callback: the running instance takes it, and this one ends.
    if (const auto callback = callbackAddress(argc, argv)) {
        QCoreApplication handOverApplication(argc, argv);
        LocalSocketInstanceChannel channel;
        if (channel.handOver(*callback))
            return 0;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glimmerbay"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildConfig::version));
    Log::line(QStringLiteral("🎯 Glimmerbay: Starting..."));
    return 0;
}
