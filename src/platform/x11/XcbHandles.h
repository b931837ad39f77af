/*
 * Ties what xcb allocates and what the server holds to C++ scopes. XcbReply frees client memory,
 * while XcbResource calls a release function with the connection and an id. An XcbResource can be
 * moved but not copied, so one object at a time releases an id.
 */
#pragma once

#include <QtGlobal>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <utility>

// Replies and other buffers that xcb hands over are released with free().
struct XcbFreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};

template <typename T> using XcbReply = std::unique_ptr<T, XcbFreeDeleter>;

// A server-side resource (pixmap, picture, region) released by its free request when it goes.
class XcbResource {
public:
    using Release = void (*)(xcb_connection_t*, quint32);

    XcbResource() = default;
    XcbResource(xcb_connection_t* connection, quint32 id, Release release)
        : m_connection(connection)
        , m_id(id)
        , m_release(release) {}
    XcbResource(XcbResource&& other) noexcept
        : m_connection(other.m_connection)
        , m_id(std::exchange(other.m_id, 0))
        , m_release(other.m_release) {}
    XcbResource& operator=(XcbResource&& other) noexcept {
        // Without this check a self-move would release the resource it should keep.
        if (this != &other) {
            reset();
            m_connection = other.m_connection;
            m_id = std::exchange(other.m_id, 0);
            m_release = other.m_release;
        }
        return *this;
    }
    XcbResource(const XcbResource&) = delete;
    XcbResource& operator=(const XcbResource&) = delete;
    ~XcbResource() { reset(); }

    quint32 id() const { return m_id; }
    void reset() {
        if (m_id != 0 && m_release)
            m_release(m_connection, m_id);
        // Makes a second reset(), or the destructor after it, harmless.
        m_id = 0;
    }

private:
    xcb_connection_t* m_connection = nullptr;
    quint32 m_id = 0;
    Release m_release = nullptr;
};
