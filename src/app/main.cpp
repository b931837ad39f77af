#include "shared/BuildConfig.h"
#include "shared/Log.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    Log::makeOutputUnbuffered();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glimmerbay"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildConfig::version));
    Log::line(QStringLiteral("🎯 Glimmerbay: Starting..."));
    return 0;
}
