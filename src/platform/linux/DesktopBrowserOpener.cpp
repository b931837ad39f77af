#include "platform/linux/DesktopBrowserOpener.h"

#include <QDesktopServices>

bool DesktopBrowserOpener::openURL(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}
