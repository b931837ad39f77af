#pragma once

#include "platform/BrowserOpener.h"

// The desktop's default web browser (xdg-open, or the desktop portal).
class DesktopBrowserOpener final : public BrowserOpener {
public:
    bool openURL(const QUrl& url) override;
};
