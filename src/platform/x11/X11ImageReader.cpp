#include "platform/x11/X11ImageReader.h"

#include "platform/ScreenCaptureSource.h"

#include <sys/ipc.h>
#include <sys/shm.h>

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

// The frame borrows its pixels; the result owns its own.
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

Result<QImage> X11ImageReader::read(xcb_drawable_t drawable, QSize size, quint8 depth, QSize pixelSize) {
    if (!m_connection.isConnected())
        return readError(QStringLiteral("The X server is not reachable"));
    if ((depth != 24 && depth != 32) ||
        !hasThirtyTwoBitPixels(xcb_get_setup(m_connection.connection()), depth))
        return readError(QStringLiteral("Unsupported pixel format of depth %1").arg(depth));
    const QImage::Format format = depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (m_hasSharedMemory) {
        if (ensureSegment(static_cast<qsizetype>(size.width()) * size.height() * 4))
            return readShared(drawable, size, format, pixelSize);
        // A server that refuses the segment (a remote display, say) still answers GetImage.
        m_hasSharedMemory = false;
    }
    return readPlain(drawable, size, format, pixelSize);
}

bool X11ImageReader::ensureSegment(qsizetype bytes) {
    if (m_segmentAddress && m_segmentSize >= bytes)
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

Result<QImage> X11ImageReader::readShared(xcb_drawable_t drawable, QSize size, QImage::Format format,
                                          QSize pixelSize) {
    xcb_connection_t* connection = m_connection.connection();
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        connection,
        xcb_shm_get_image(connection, drawable, 0, 0, static_cast<quint16>(size.width()),
                          static_cast<quint16>(size.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          m_serverSegment, 0),
        &error));
    if (!reply) {
        std::free(error);
        return readError(QStringLiteral("The shared-memory image read failed"));
    }
    // A view of the segment, valid until the next read; what leaves here is always a copy or a scaled
    // image of its own.
    const QImage frame(static_cast<const uchar*>(m_segmentAddress), size.width(), size.height(),
                       static_cast<qsizetype>(size.width()) * 4, format);
    return scaledCopy(frame, pixelSize);
}

Result<QImage> X11ImageReader::readPlain(xcb_drawable_t drawable, QSize size, QImage::Format format,
                                         QSize pixelSize) {
    xcb_connection_t* connection = m_connection.connection();
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, 0, 0,
                      static_cast<quint16>(size.width()), static_cast<quint16>(size.height()), ~0u),
        &error));
    if (!reply) {
        std::free(error);
        return readError(QStringLiteral("The image read failed"));
    }
    const qsizetype rowBytes = static_cast<qsizetype>(size.width()) * 4;
    if (xcb_get_image_data_length(reply.get()) < rowBytes * size.height())
        return readError(QStringLiteral("The image read came back short"));
    const QImage frame(xcb_get_image_data(reply.get()), size.width(), size.height(), rowBytes, format);
    return scaledCopy(frame, pixelSize);
}
