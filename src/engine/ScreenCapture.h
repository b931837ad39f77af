#pragma once

#include "engine/CompanionScreenCapture.h"
#include "platform/ScreenCaptureSource.h"
#include "shared/Result.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class ScreenProvider;

// Photographs the display under the pointer for a request, leaving the application's own windows out.
class ScreenCapture {
public:
    static constexpr const char* errorDomain = "CompanionScreenCapture";
    static constexpr int noDisplayErrorCode = -1;
    static constexpr int nothingCapturedErrorCode = -2;
    static constexpr int longestEdgeInPixels = 1024;
    static constexpr int jpegQuality = 70;

    // What a capture is about to photograph, decided before any pixel is read: the captures it will
    // give, in order, without their images, and the windows it leaves out.
    struct Plan {
        QList<ShareableDisplay> displays;
        QList<CompanionScreenCapture> captures;
        QList<quint32> ownWindows;
    };

    // ownBundleIdentifier: the application id that this process's windows carry; nullopt when it has none.
    ScreenCapture(ScreenCaptureSource& source, const ScreenProvider& screens,
                  std::optional<QString> ownBundleIdentifier);

    // The displays in capture order (the one under the pointer first); with cursorScreenOnly just the
    // first of them. Never an empty list.
    QCoro::Task<Result<QList<CompanionScreenCapture>>> captureScreens(bool cursorScreenOnly);
    // captureScreens in two halves, for work that needs the geometry while the pixels are read.
    QCoro::Task<Result<Plan>> planCapture(bool cursorScreenOnly);
    QCoro::Task<Result<QList<CompanionScreenCapture>>> capturePlanned(Plan plan);
    // The capture of the display under the pointer as a plan made now would give it, without its
    // image, from the screens alone (no window list is read); none when the pointer is on no screen.
    std::optional<CompanionScreenCapture> expectedCursorCapture() const;
    // A question is likely soon: what its capture needs is made ready now.
    void prepare() { m_source.prepareForCapture(); }

    static QString label();
    // The longest edge becomes 1024 pixels; the other side keeps the aspect ratio, truncated.
    static QSize screenshotPixelSize(int widthInPoints, int heightInPoints);
    // Empty when the encoder produces nothing.
    static QByteArray encodeJpeg(const QImage& image);

private:
    ScreenCaptureSource& m_source;
    const ScreenProvider& m_screens;
    std::optional<QString> m_ownBundleIdentifier;
};
