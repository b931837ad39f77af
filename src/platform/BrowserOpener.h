#pragma once

#include <QUrl>

// Shows an address in the user's web browser.
class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;

    // False when no browser could be asked to open it.
    virtual bool openURL(const QUrl& url) = 0;
};
