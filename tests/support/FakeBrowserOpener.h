#pragma once

#include "platform/BrowserOpener.h"

#include <QCoreApplication>
#include <QList>
#include <QTimer>

#include <functional>

// Records the addresses it is asked to show; a test can act as the browser through onOpen. An
// unavailable browser is reported on a later turn of the event loop, as the desktop's opener does.
class FakeBrowserOpener final : public BrowserOpener {
public:
    QList<QUrl> openedURLs;
    bool isAvailable = true;
    std::function<void(const QUrl&)> onOpen;

    using BrowserOpener::openURL;
    void openURL(const QUrl& url, QObject* context, std::function<void()> onFailure) override {
        openedURLs.append(url);
        if (isAvailable) {
            if (onOpen)
                onOpen(url);
            return;
        }
        if (onFailure)
            QTimer::singleShot(0, context ? context : QCoreApplication::instance(), onFailure);
    }
};
