#pragma once

#include "platform/x11/X11Connection.h"
#include "shared/Result.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>

#include <xcb/shm.h>

// Reads 24- and 32-bit drawables into images, through a shared-memory segment when the server offers
// one (about a hundred times faster than a plain GetImage of a full screen), else through GetImage.
class X11ImageReader {
public:
    // Pixels of another drawable of the same depth laid over the read before it is scaled.
    struct Patch {
        xcb_drawable_t drawable = XCB_NONE;
        // In the patch's drawable.
        QRect source;
        // Where source's top left lands, relative to the top left of the rectangle read.
        QPoint target;
    };

    explicit X11ImageReader(X11Connection& connection);
    ~X11ImageReader();
    X11ImageReader(const X11ImageReader&) = delete;
    X11ImageReader& operator=(const X11ImageReader&) = delete;

    // The drawable's pixels in rect as Format_RGB32 (depth 24) or Format_ARGB32_Premultiplied (32),
    // the patches laid over them, smoothly scaled to pixelSize. All reads go out before the first is
    // waited for, and the scaling reads the shared segment in place: a full frame copied out first
    // would cost about as much as the read itself. probed receives the drawable's pixels at the
    // probes (relative to rect, beneath the patches) when the read succeeds.
    Result<QImage> read(xcb_drawable_t drawable, const QRect& rect, quint8 depth, QSize pixelSize,
                        const QList<Patch>& patches = {}, const QList<QPoint>& probes = {},
                        QList<quint32>* probed = nullptr);
    // From (0, 0).
    Result<QImage> read(xcb_drawable_t drawable, QSize size, quint8 depth, QSize pixelSize) {
        return read(drawable, QRect(QPoint(0, 0), size), depth, pixelSize);
    }
    // Gives the shared-memory segment back (a full screen's worth); the next read makes a new one.
    void releaseSegment();
    // Makes the segment for reads of frames up to frameSize ahead of them, its pages touched: the
    // server writes a new segment's pages more slowly than ones it already holds.
    void prepareSegment(QSize frameSize);

private:
    // A segment of at least needed bytes; a new one is made of bytes.
    bool ensureSegment(qsizetype needed, qsizetype bytes);
    struct Request {
        xcb_drawable_t drawable;
        QRect rect;
        QImage::Format format;
        QSize pixelSize;
        const QList<Patch>& patches;
        const QList<QPoint>& probes;
        QList<quint32>* probed;
    };
    Result<QImage> readShared(const Request& request);
    Result<QImage> readPlain(const Request& request);

    X11Connection& m_connection;
    bool m_hasSharedMemory = false;
    int m_segmentIdentifier = -1;
    void* m_segmentAddress = nullptr;
    qsizetype m_segmentSize = 0;
    xcb_shm_seg_t m_serverSegment = 0;
};
