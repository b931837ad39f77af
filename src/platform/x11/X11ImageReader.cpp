#include "platform/x11/X11ImageReader.h"

#include "platform/ScreenCaptureSource.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

Error readError(const QString& description) {
    return {QString::fromLatin1(ScreenCaptureSource::errorDomain), -3, description};
}

bool hasThirtyTwoBitPixels(const xcb_setup_t* setup, quint8 depth) {
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    xcb_format_iterator_t formats = xcb_setup_pixmap_formats_iterator(setup);
    for (; formats.rem > 0; xcb_format_next(&formats)) {
        if (formats.data->depth == depth)
            return formats.data->bits_per_pixel == 32;
    }
    return false;
}

qsizetype bytesOf(QSize size) {
    return static_cast<qsizetype>(size.width()) * size.height() * 4;
}

// Copies tightly packed pixels of the given size into frame with their top left at target, clipped.
void paste(uchar* frame, QSize frameSize, const uchar* pixels, QSize size, QPoint target) {
    const QRect into = QRect(target, size) & QRect(QPoint(0, 0), frameSize);
    const qsizetype frameStride = static_cast<qsizetype>(frameSize.width()) * 4;
    const qsizetype stride = static_cast<qsizetype>(size.width()) * 4;
    for (int y = into.top(); y <= into.bottom(); ++y)
        std::memcpy(frame + y * frameStride + into.x() * 4,
                    pixels + (y - target.y()) * stride + (into.x() - target.x()) * 4,
                    static_cast<size_t>(into.width()) * 4);
}

void collectProbes(const uchar* frame, QSize frameSize, const QList<QPoint>& probes, QList<quint32>* probed) {
    if (!probed)
        return;
    probed->clear();
    for (const QPoint& probe : probes) {
        if (!QRect(QPoint(0, 0), frameSize).contains(probe))
            continue;
        quint32 pixel = 0;
        std::memcpy(&pixel, frame + (static_cast<qsizetype>(probe.y()) * frameSize.width() + probe.x()) * 4,
                    sizeof pixel);
        probed->append(pixel);
    }
}

// The frame may borrow its pixels; the result owns its own.
QImage scaledCopy(const QImage& frame, QSize pixelSize) {
    if (pixelSize == frame.size())
        return frame.copy();
    return frame.scaled(pixelSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

X11ImageReader::X11ImageReader(X11Connection& connection)
    : m_connection(connection) {
    if (!m_connection.isConnected())
        return;
    XcbReply<xcb_shm_query_version_reply_t> version(xcb_shm_query_version_reply(
        m_connection.connection(), xcb_shm_query_version(m_connection.connection()), nullptr));
    m_hasSharedMemory = version != nullptr;
}

X11ImageReader::~X11ImageReader() {
    releaseSegment();
}

Result<QImage> X11ImageReader::read(xcb_drawable_t drawable, const QRect& rect, quint8 depth, QSize pixelSize,
                                    const QList<Patch>& patches, const QList<QPoint>& probes,
                                    QList<quint32>* probed) {
    if (!m_connection.isConnected())
        return readError(QStringLiteral("The X server is not reachable"));
    if ((depth != 24 && depth != 32) ||
        !hasThirtyTwoBitPixels(xcb_get_setup(m_connection.connection()), depth))
        return readError(QStringLiteral("Unsupported pixel format of depth %1").arg(depth));
    const QImage::Format format = depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (m_hasSharedMemory) {
        qsizetype bytes = bytesOf(rect.size());
        for (const Patch& patch : patches)
            bytes += bytesOf(patch.source.size());
        // Room for as much again in patches, which vary from one capture to the next: a segment made
        // afresh costs the server a page fault on every page it writes.
        if (ensureSegment(bytes, std::max(bytes, 2 * bytesOf(rect.size()))))
            return readShared({drawable, rect, format, pixelSize, patches, probes, probed});
        // A server that refuses the segment (a remote display, say) still answers GetImage.
        m_hasSharedMemory = false;
    }
    return readPlain({drawable, rect, format, pixelSize, patches, probes, probed});
}

bool X11ImageReader::ensureSegment(qsizetype needed, qsizetype bytes) {
    if (m_segmentAddress && m_segmentSize >= needed)
        return true;
    releaseSegment();
    // Readable by this user only: it holds screen contents.
    m_segmentIdentifier = shmget(IPC_PRIVATE, static_cast<size_t>(bytes), IPC_CREAT | 0600);
    if (m_segmentIdentifier < 0)
        return false;
    void* address = shmat(m_segmentIdentifier, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(m_segmentIdentifier, IPC_RMID, nullptr);
        m_segmentIdentifier = -1;
        return false;
    }
    m_segmentAddress = address;
    m_segmentSize = bytes;
    xcb_connection_t* connection = m_connection.connection();
    m_serverSegment = xcb_generate_id(connection);
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_shm_attach_checked(connection, m_serverSegment,
                                                             static_cast<quint32>(m_segmentIdentifier), 0));
    // Marked for removal now; it goes once both sides have detached, even if we crash.
    shmctl(m_segmentIdentifier, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        m_serverSegment = 0;
        releaseSegment();
        return false;
    }
    return true;
}

void X11ImageReader::prepareSegment(QSize frameSize) {
    if (!m_hasSharedMemory || frameSize.isEmpty())
        return;
    const void* before = m_segmentAddress;
    const qsizetype frameBytes = bytesOf(frameSize);
    if (ensureSegment(frameBytes, 2 * frameBytes) && m_segmentAddress != before)
        std::memset(m_segmentAddress, 0, static_cast<size_t>(frameBytes));
}

void X11ImageReader::releaseSegment() {
    if (m_serverSegment != 0 && m_connection.isConnected())
        xcb_shm_detach(m_connection.connection(), m_serverSegment);
    m_serverSegment = 0;
    if (m_segmentAddress)
        shmdt(m_segmentAddress);
    m_segmentAddress = nullptr;
    m_segmentIdentifier = -1;
    m_segmentSize = 0;
}

Result<QImage> X11ImageReader::readShared(const Request& job) {
    const auto& [drawable, rect, format, pixelSize, patches, probes, probed] = job;
    xcb_connection_t* connection = m_connection.connection();
    const auto request = [&](xcb_drawable_t source, const QRect& area, qsizetype offset) {
        return xcb_shm_get_image(connection, source, static_cast<qint16>(area.x()),
                                 static_cast<qint16>(area.y()), static_cast<quint16>(area.width()),
                                 static_cast<quint16>(area.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                 m_serverSegment, static_cast<quint32>(offset));
    };
    // The frame first, then each patch after it in the segment.
    QList<xcb_shm_get_image_cookie_t> cookies{request(drawable, rect, 0)};
    QList<qsizetype> offsets;
    qsizetype offset = bytesOf(rect.size());
    for (const Patch& patch : patches) {
        offsets.append(offset);
        cookies.append(request(patch.drawable, patch.source, offset));
        offset += bytesOf(patch.source.size());
    }
    bool complete = true;
    for (const xcb_shm_get_image_cookie_t cookie : std::as_const(cookies)) {
        xcb_generic_error_t* error = nullptr;
        XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(connection, cookie, &error));
        std::free(error);
        complete = complete && reply;
    }
    // A missing patch would let through what it was to cover.
    if (!complete)
        return readError(QStringLiteral("The shared-memory image read failed"));
    auto* segment = static_cast<uchar*>(m_segmentAddress);
    collectProbes(segment, rect.size(), probes, probed);
    for (qsizetype index = 0; index < patches.size(); ++index)
        paste(segment, rect.size(), segment + offsets[index], patches[index].source.size(),
              patches[index].target);
    // A view of the segment, valid until the next read; what leaves here is always a copy or a scaled
    // image of its own.
    const QImage frame(static_cast<const uchar*>(m_segmentAddress), rect.width(), rect.height(),
                       static_cast<qsizetype>(rect.width()) * 4, format);
    return scaledCopy(frame, pixelSize);
}

Result<QImage> X11ImageReader::readPlain(const Request& job) {
    const auto& [drawable, rect, format, pixelSize, patches, probes, probed] = job;
    xcb_connection_t* connection = m_connection.connection();
    const auto request = [&](xcb_drawable_t source, const QRect& area) {
        return xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, source, static_cast<qint16>(area.x()),
                             static_cast<qint16>(area.y()), static_cast<quint16>(area.width()),
                             static_cast<quint16>(area.height()), ~0u);
    };
    QList<xcb_get_image_cookie_t> cookies{request(drawable, rect)};
    for (const Patch& patch : patches)
        cookies.append(request(patch.drawable, patch.source));
    // Every reply taken before any is judged, so that none is left behind on the connection.
    std::vector<XcbReply<xcb_get_image_reply_t>> replies;
    for (const xcb_get_image_cookie_t cookie : std::as_const(cookies)) {
        xcb_generic_error_t* error = nullptr;
        replies.emplace_back(xcb_get_image_reply(connection, cookie, &error));
        std::free(error);
    }
    for (std::size_t index = 0; index < replies.size(); ++index) {
        if (!replies[index])
            return readError(QStringLiteral("The image read failed"));
        const QSize size =
            index == 0 ? rect.size() : patches[static_cast<qsizetype>(index) - 1].source.size();
        if (xcb_get_image_data_length(replies[index].get()) < bytesOf(size))
            return readError(QStringLiteral("The image read came back short"));
    }
    uchar* pixels = xcb_get_image_data(replies.front().get());
    collectProbes(pixels, rect.size(), probes, probed);
    for (qsizetype index = 0; index < patches.size(); ++index)
        paste(pixels, rect.size(), xcb_get_image_data(replies[static_cast<size_t>(index) + 1].get()),
              patches[index].source.size(), patches[index].target);
    const QImage frame(pixels, rect.width(), rect.height(), static_cast<qsizetype>(rect.width()) * 4, format);
    return scaledCopy(frame, pixelSize);
}
