#pragma once

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11ImageReader.h"
#include "platform/x11/X11TopLevelWindows.h"
#include "shared/Result.h"

#include <QHash>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSet>

#include <optional>

#include <xcb/render.h>

// Renders part of the screen without some of its windows. Where none of those lies the screen is read
// as it stands; beneath them it is painted afresh from the windows' own offscreen contents (XComposite),
// the background first, then every window bottom to top, so that leaving a window out shows what lies
// beneath it while the screen itself never changes.
class X11CompositeRenderer {
public:
    // Keeps the root's children redirected for as long as the connection lives; without a compositor the
    // server then keeps every window's contents offscreen and still draws the screen itself.
    explicit X11CompositeRenderer(X11Connection& connection);

    bool isAvailable() const { return m_isAvailable; }
    // Gives back the memory kept from one capture to the next; the next capture takes it again.
    void releaseMemory() { m_reader.releaseSegment(); }
    // Takes the memory a capture of an area of this size needs ahead of it.
    void prepareMemory(QSize areaSize) { m_reader.prepareSegment(areaSize); }

    // The frames left out, each with where it shows anything at all in root pixels (a translucent
    // window that draws only a little); std::nullopt: anywhere in its frame.
    using SkippedFrames = QHash<xcb_window_t, std::optional<QRegion>>;

    // area: in root pixels. windows: front to back, as X11TopLevelWindows lists them. The image comes
    // scaled to pixelSize.
    Result<QImage> render(const QRect& area, const QList<X11TopLevelWindow>& windows,
                          const SkippedFrames& skippedFrames, QSize pixelSize);

    // The part of area that is painted afresh when the skipped windows are left out: around them by a
    // margin, since a compositor may draw their shadows there, or around what they draw.
    static QRegion repaintedRegion(const QRect& area, const QList<X11TopLevelWindow>& windows,
                                   const SkippedFrames& skippedFrames);

private:
    void readPictureFormats();
    xcb_render_picture_t canvasOfSize(QSize size);
    // Paints region into destination, whose top left is origin's; returns whether the background colour
    // shows in what it painted.
    bool paint(xcb_render_picture_t destination, const QRect& origin, const QRegion& region,
               const QList<X11TopLevelWindow>& windows, const SkippedFrames& skippedFrames);
    bool paintBackground(xcb_render_picture_t destination, const QRect& origin, const QRegion& uncovered);
    std::optional<xcb_pixmap_t> wallpaperPixmap();
    QList<QPoint> backgroundProbes(const QRect& area, const QList<X11TopLevelWindow>& windows,
                                   const QRegion& avoided) const;
    std::optional<quint32> sampledBackground(const QList<QPoint>& points);
    static std::optional<quint32> mostCommon(const QList<quint32>& pixels);
    bool isOpaque(const X11TopLevelWindow& window) const;
    void paintWindow(xcb_render_picture_t destination, const QRect& origin, const X11TopLevelWindow& window,
                     const QRegion& visible);

    X11Connection& m_connection;
    X11ImageReader m_reader;
    bool m_isAvailable = false;
    QHash<xcb_visualid_t, xcb_render_pictformat_t> m_visualFormats;
    QSet<xcb_render_pictformat_t> m_formatsWithAlpha;
    // Formats without alpha by depth, for pixmaps that have no visual (the wallpaper).
    QHash<quint8, xcb_render_pictformat_t> m_opaqueFormats;
    // Kept from one capture to the next, grown when a capture needs more: the server clears every new
    // pixmap, and every capture paints the part it reads anyway.
    XcbResource m_canvas;
    XcbResource m_canvasPicture;
    QSize m_canvasSize;
    // What lies beneath all windows. The wallpaper as the root's properties name it, read again after
    // any change the connection reports; the colour last seen where nothing covers the background,
    // checked against the screen by every capture that reads the screen.
    std::optional<quint64> m_wallpaperReadAtChange;
    std::optional<xcb_pixmap_t> m_wallpaper;
    std::optional<quint32> m_backgroundPixel;
};
