#pragma once

#include "platform/ScreenCaptureSource.h"
#include "platform/x11/X11CompositeRenderer.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11TopLevelWindows.h"

#include <QElapsedTimer>

#include <memory>

// Screen capture on X11 from the windows' offscreen contents (XComposite); the displays are Qt's screens.
class X11ScreenCaptureSource final : public ScreenCaptureSource {
public:
    // ownApplicationIdentifier: what windows of this process report as their application id.
    X11ScreenCaptureSource(std::shared_ptr<X11Connection> connection, QString ownApplicationIdentifier);

    bool preflightAccess() const override;
    // X11 has no such prompt: every client may capture, or none can.
    bool requestAccess() override;
    QCoro::Task<Result<ShareableContent>> shareableContent() override;
    QCoro::Task<Result<QImage>> captureDisplay(ShareableDisplay display, QList<quint32> excludedWindows,
                                               QSize pixelSize) override;

private:
    Result<QImage> capture(const ShareableDisplay& display, const QList<quint32>& excludedWindows,
                           QSize pixelSize);
    QList<X11TopLevelWindow> windowsForCapture();

    std::shared_ptr<X11Connection> m_connection;
    X11TopLevelWindows m_windows;
    X11CompositeRenderer m_renderer;
    // The windows that the last content listed: a capture right after it paints those same windows (its
    // excluded windows were chosen from them) instead of asking the server for all of them again.
    QList<X11TopLevelWindow> m_listedWindows;
    QElapsedTimer m_listedAt;
};
