#pragma once

#include "platform/BrowserOpener.h"

// The desktop's default web browser through xdg-open, whose failure (no browser at all) is noticed;
// the desktop portal's or Qt's own way where there is no xdg-open.
class DesktopBrowserOpener final : public BrowserOpener {
public:
    bool openURL(const QUrl& url) override;
};
