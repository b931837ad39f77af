#pragma once

#include "platform/BrowserOpener.h"

#include <QObject>

// The desktop's default web browser through xdg-open, whose exit status tells a failure (no browser at
// all) whenever it comes: xdg-open may also run the browser in the foreground until it is closed, and
// then simply goes on running, also after we quit. Without xdg-open, the desktop portal's or Qt's own way.
class DesktopBrowserOpener final : public BrowserOpener {
public:
    ~DesktopBrowserOpener() override;

    using BrowserOpener::openURL;
    void openURL(const QUrl& url, QObject* context, std::function<void()> onFailure) override;

private:
    // The openers still running belong to this object.
    QObject m_openers;
};
