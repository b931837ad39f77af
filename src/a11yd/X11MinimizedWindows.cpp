/*
 * Finds the managed clients of the given process whose place and size match the given frame, then
 * reads the state properties of each match. The constructor interns the atom names that these
 * lookups use. A match that is not minimized does not end the search, so of two windows of one
 * process at the same place, either one being minimized gives true.
 */
#include "X11MinimizedWindows.h"

#include <cmath>

namespace {

// The extents a toolkit reports can differ from its window's geometry by rounding.
constexpr double frameTolerance = 2;
// ICCCM WM_STATE of an iconified window.
constexpr quint32 iconicState = 3;

// The bound is inclusive: for a reported x of 100, window positions from 98 to 102 match.
bool closeTo(double a, double b) {
    return std::abs(a - b) <= frameTolerance;
}

} // namespace

X11MinimizedWindows::X11MinimizedWindows() {
    m_connection.internAtoms(
        {"_NET_CLIENT_LIST", "_NET_WM_PID", "WM_STATE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"});
}

bool X11MinimizedWindows::isMinimized(qint64 processIdentifier, const QRectF& rootFrame) {
    if (!m_connection.isConnected())
        return false;
    xcb_connection_t* connection = m_connection.connection();

    // Minimized windows are unmapped, so they are found among the managed clients.
    const QList<quint32> clients = X11Property::cardinals(
        m_connection
            .takeProperty(m_connection.requestProperty(
                m_connection.root(), m_connection.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 4096))
            .get());
    // The requests all go out before the first reply is awaited, so the clients share the waiting
    // instead of costing a round trip each. Cookie i belongs to client i.
    QList<xcb_get_property_cookie_t> pidCookies;
    for (const quint32 client : clients)
        pidCookies.append(
            m_connection.requestProperty(client, m_connection.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1));

    for (qsizetype i = 0; i < clients.size(); ++i) {
        const auto owner = X11Property::cardinal(m_connection.takeProperty(pidCookies[i]).get());
        if (!owner || static_cast<qint64>(*owner) != processIdentifier)
            continue;
        const xcb_window_t window = clients[i];
        const XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
        // The geometry reply places a window relative to its parent, which may be the window
        // manager's frame, so the client's origin is translated to root coordinates.
        const XcbReply<xcb_translate_coordinates_reply_t> position(xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, m_connection.root(), 0, 0), nullptr));
        if (!geometry || !position || !closeTo(position->dst_x, rootFrame.x()) ||
            !closeTo(position->dst_y, rootFrame.y()) || !closeTo(geometry->width, rootFrame.width()) ||
            !closeTo(geometry->height, rootFrame.height()))
            continue;

        const auto wmState = m_connection.atom("WM_STATE");
        const auto state = X11Property::cardinals(
            m_connection.takeProperty(m_connection.requestProperty(window, wmState, wmState, 2)).get());
        // The property holds the state first and the icon window second, so only the first value
        // is compared.
        if (!state.isEmpty() && state.first() == iconicState)
            return true;
        const auto netState =
            X11Property::cardinals(m_connection
                                       .takeProperty(m_connection.requestProperty(
                                           window, m_connection.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 64))
                                       .get());
        if (netState.contains(m_connection.atom("_NET_WM_STATE_HIDDEN")))
            return true;
    }
    return false;
}
