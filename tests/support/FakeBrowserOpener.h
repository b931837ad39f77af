#pragma once

#include "platform/BrowserOpener.h"

#include <QList>

#include <functional>

// Records the addresses it is asked to show; a test can act as the browser through onOpen.
class FakeBrowserOpener final : public BrowserOpener {
public:
    QList<QUrl> openedURLs;
    bool isAvailable = true;
    std::function<void(const QUrl&)> onOpen;

    bool openURL(const QUrl& url) override {
        openedURLs.append(url);
        if (isAvailable && onOpen)
            onOpen(url);
        return isAvailable;
    }
};
