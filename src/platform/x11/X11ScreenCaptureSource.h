#pragma once

#include "platform/ScreenCaptureSource.h"
#include "platform/x11/X11CompositeRenderer.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11TopLevelWindows.h"

#include <QHash>
#include <QRegion>
#include <QThreadPool>
#include <QTimer>

#include <memory>
#include <optional>

class X11OverlayWindowSystem;

// Screen capture on X11: the screen as shown, and beneath the windows left out what the windows'
// offscreen contents (XComposite) and the background put there; the displays are Qt's screens.
// Every X request of a capture and of the window list is made on a thread of the source's own, one
// at a time, so that the interface never waits for the server's copy of the screen or the scaling.
class X11ScreenCaptureSource final : public ScreenCaptureSource {
public:
    // ownApplicationIdentifier: what windows of this process report as their application id.
    // overlayWindows: tells where our overlay windows draw anything, so that a capture that leaves them
    // out paints afresh only there; without it the whole of every window left out is painted afresh.
    // The connection is used from the source's thread while it works; one of its own keeps the
    // interface's requests from queueing behind a capture's.
    X11ScreenCaptureSource(std::shared_ptr<X11Connection> connection, QString ownApplicationIdentifier,
                           const X11OverlayWindowSystem* overlayWindows = nullptr);
    ~X11ScreenCaptureSource() override;

    bool preflightAccess() const override;
    // X11 has no such prompt: every client may capture, or none can.
    bool requestAccess() override;
    QCoro::Task<Result<ShareableContent>> shareableContent() override;
    // The shared memory for the largest screen, given back after the same idle time as after a capture.
    void prepareForCapture() override;
    QCoro::Task<Result<QImage>> captureDisplay(ShareableDisplay display, QList<quint32> excludedWindows,
                                               QSize pixelSize) override;

private:
    // What a capture takes from the interface thread before its work moves off it.
    struct Request {
        // In root pixels.
        QRect area;
        QList<quint32> excludedWindows;
        // Where each of our overlay windows draws anything, in its own native pixels.
        QHash<xcb_window_t, QRegion> overlayRegions;
        QSize pixelSize;
    };
    // On the source's thread, as every function below.
    Result<QImage> capture(const Request& request);
    QList<ShareableWindow> listContent();
    bool listIsCurrent();
    void listWindows();

    std::shared_ptr<X11Connection> m_connection;
    const X11OverlayWindowSystem* m_overlayWindows;
    // A capture keeps a screen's worth of shared memory for the next one, which in a walkthrough
    // follows within moments; after a while without any it is given back, with what the heap kept.
    QTimer m_memoryRelease;
    X11TopLevelWindows m_windows;
    X11CompositeRenderer m_renderer;
    // The windows as last listed, kept for as long as no event reports a change to them (a window
    // mapped, moved, restacked or gone, or one of the properties read changed): the arrangement of a
    // desktop rarely changes between two captures, and asking for all of it takes several round trips.
    QList<X11TopLevelWindow> m_listedWindows;
    bool m_hasList = false;
    quint64 m_listedAtChange = 0;
    // The frames that the last content listed; a window of ours not among them was shown since.
    std::optional<QSet<xcb_window_t>> m_contentFrames;
    // At most one thread: captures never overlap, and whatever one leaves (the shared memory, the list)
    // the next finds as it was left.
    QThreadPool m_thread;
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};
