#include "X11MinimizedWindows.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The extents a toolkit reports can differ from the window's own geometry by its rounding.
constexpr double frameTolerance = 2;
// ICCCM WM_STATE value of an iconified window.
constexpr uint32_t iconicState = 3;

template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> ReplyPtr<Reply> owned(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

bool closeTo(double a, double b) {
    return std::abs(a - b) <= frameTolerance;
}

} // namespace

X11MinimizedWindows::X11MinimizedWindows() {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return;
    }
    m_connection.reset(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        m_connection.reset();
        return;
    }
    m_root = screens.data->root;
    m_clientList = atom("_NET_CLIENT_LIST");
    m_wmPid = atom("_NET_WM_PID");
    m_wmState = atom("WM_STATE");
    m_netWmState = atom("_NET_WM_STATE");
    m_hidden = atom("_NET_WM_STATE_HIDDEN");
}

xcb_atom_t X11MinimizedWindows::atom(const char* name) {
    const auto reply = owned(xcb_intern_atom_reply(
        m_connection.get(),
        xcb_intern_atom(m_connection.get(), 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

bool X11MinimizedWindows::isMinimized(qint64 processIdentifier, const QRectF& rootFrame) {
    xcb_connection_t* connection = m_connection.get();
    if (!connection || xcb_connection_has_error(connection))
        return false;

    const auto list = owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, m_root, m_clientList, XCB_ATOM_WINDOW, 0, 4096),
        nullptr));
    if (!list || list->format != 32)
        return false;
    const auto* clients = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    const int count = xcb_get_property_value_length(list.get()) / 4;

    std::vector<xcb_get_property_cookie_t> pidCookies;
    pidCookies.reserve(count);
    for (int i = 0; i < count; ++i)
        pidCookies.push_back(xcb_get_property(connection, 0, clients[i], m_wmPid, XCB_ATOM_CARDINAL, 0, 1));

    std::vector<xcb_window_t> processWindows;
    for (int i = 0; i < count; ++i) {
        const auto pid = owned(xcb_get_property_reply(connection, pidCookies[i], nullptr));
        if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4 &&
            static_cast<qint64>(*static_cast<const uint32_t*>(xcb_get_property_value(pid.get()))) ==
                processIdentifier)
            processWindows.push_back(clients[i]);
    }

    for (const xcb_window_t window : processWindows) {
        const auto geometry =
            owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
        const auto translated = owned(xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, m_root, 0, 0), nullptr));
        if (!geometry || !translated)
            continue;
        if (!closeTo(translated->dst_x, rootFrame.x()) || !closeTo(translated->dst_y, rootFrame.y()) ||
            !closeTo(geometry->width, rootFrame.width()) || !closeTo(geometry->height, rootFrame.height()))
            continue;

        const auto state = owned(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, m_wmState, m_wmState, 0, 1), nullptr));
        if (state && state->format == 32 && xcb_get_property_value_length(state.get()) >= 4 &&
            *static_cast<const uint32_t*>(xcb_get_property_value(state.get())) == iconicState)
            return true;

        const auto netState = owned(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, m_netWmState, XCB_ATOM_ATOM, 0, 64),
            nullptr));
        if (netState && netState->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(netState.get()));
            const int atomCount = xcb_get_property_value_length(netState.get()) / 4;
            for (int i = 0; i < atomCount; ++i) {
                if (atoms[i] == m_hidden)
                    return true;
            }
        }
    }
    return false;
}
