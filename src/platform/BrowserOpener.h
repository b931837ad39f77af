#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

// Shows an address in the user's web browser.
class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;

    // Asks the browser to show the address and returns at once. onFailure runs on the context's
    // thread when no browser could be asked, or the one asked reports that it failed, however long
    // that takes to be known; never once the context is gone.
    virtual void openURL(const QUrl& url, QObject* context, std::function<void()> onFailure) = 0;
    // Without a word back.
    void openURL(const QUrl& url) { openURL(url, nullptr, {}); }
};
