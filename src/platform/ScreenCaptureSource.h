#pragma once

#include "platform/RunningApplication.h"
#include "shared/Result.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>

#include <qcoro/qcorotask.h>

#include <optional>

// One display that can be captured.
struct ShareableDisplay {
    // The same identifier that ScreenDescriptor::displayIdentifier gives the screen.
    quint32 displayIdentifier = 0;
    // In top-left points (origin at the top left of the primary display, y down).
    QRectF frame;
    // Size in points.
    int width = 0;
    int height = 0;

    friend bool operator==(const ShareableDisplay&, const ShareableDisplay&) = default;
};

// One on-screen top-level window.
struct ShareableWindow {
    quint32 windowIdentifier = 0;
    // In top-left points, window-manager frame included.
    QRectF frame;
    // Absent when the window names no owning process.
    std::optional<RunningApplication> owningApplication;

    friend bool operator==(const ShareableWindow&, const ShareableWindow&) = default;
};

struct ShareableContent {
    QList<ShareableDisplay> displays;
    // On-screen windows, front to back, desktop windows included.
    QList<ShareableWindow> windows;
};

// Screen capture: what can be captured, and one display rendered at a requested pixel size with some
// windows left out. Leaving windows out never hides them on screen.
class ScreenCaptureSource {
public:
    // The domain of every error this facility reports.
    static constexpr const char* errorDomain = "ScreenCaptureSource";

    virtual ~ScreenCaptureSource() = default;

    // Whether this session lets the application capture the screen at all.
    virtual bool preflightAccess() const = 0;
    // Asks the user for capture access where the session has a prompt for it; answers whether access
    // is granted now.
    virtual bool requestAccess() = 0;

    virtual QCoro::Task<Result<ShareableContent>> shareableContent() = 0;

    // A capture is likely soon (the user opened the chat panel or types in it): what the first one
    // needs may be made ready now rather than when it is waited for.
    virtual void prepareForCapture() {}

    // The display with the listed windows (and their window-manager frames) left out, the background
    // painted beneath, scaled to pixelSize. The pointer is not drawn.
    virtual QCoro::Task<Result<QImage>> captureDisplay(ShareableDisplay display,
                                                       QList<quint32> excludedWindows, QSize pixelSize) = 0;
};
