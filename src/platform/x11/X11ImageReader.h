#pragma once

#include "platform/x11/X11Connection.h"
#include "shared/Result.h"

#include <QImage>
#include <QSize>

#include <xcb/shm.h>

// Reads 24- and 32-bit drawables into images, through a shared-memory segment when the server offers
// one (about a hundred times faster than a plain GetImage of a full screen), else through GetImage.
class X11ImageReader {
public:
    explicit X11ImageReader(X11Connection& connection);
    ~X11ImageReader();
    X11ImageReader(const X11ImageReader&) = delete;
    X11ImageReader& operator=(const X11ImageReader&) = delete;

    // The drawable's pixels from (0, 0) as Format_RGB32 (depth 24) or Format_ARGB32_Premultiplied (32),
    // smoothly scaled to pixelSize. The scaling reads the shared segment in place: a full frame copied
    // out first would cost about as much as the read itself.
    Result<QImage> read(xcb_drawable_t drawable, QSize size, quint8 depth, QSize pixelSize);

private:
    bool ensureSegment(qsizetype bytes);
    void releaseSegment();
    Result<QImage> readShared(xcb_drawable_t drawable, QSize size, QImage::Format format, QSize pixelSize);
    Result<QImage> readPlain(xcb_drawable_t drawable, QSize size, QImage::Format format, QSize pixelSize);

    X11Connection& m_connection;
    bool m_hasSharedMemory = false;
    int m_segmentIdentifier = -1;
    void* m_segmentAddress = nullptr;
    qsizetype m_segmentSize = 0;
    xcb_shm_seg_t m_serverSegment = 0;
};
