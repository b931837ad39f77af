/*
 * Turns ownership changes of one selection into a remembered flag and a signal sent when that flag
 * flips. The constructor negotiates XFixes, subscribes, reads the current state and then installs
 * the handler that keeps it current. If the connection, the extension or the version reply is
 * missing, it returns early and the flag stays false.
 */
#include "platform/x11/X11CompositorWatch.h"

#include "platform/x11/X11EventConnection.h"
#include "platform/x11/X11WindowShape.h"

#include <xcb/xfixes.h>

X11CompositorWatch::X11CompositorWatch(QObject* parent)
    : QObject(parent)
    , m_connection(std::make_unique<X11EventConnection>()) {
    if (!m_connection->isConnected())
        return;
    xcb_connection_t* const connection = m_connection->connection();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!extension || !extension->present)
        return;
    // XFixes expects a client to negotiate the version before it sends other XFixes requests.
    const XcbReply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 5, 0), nullptr));
    if (!version)
        return;
    m_selectionNotifyEvent = quint8(extension->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    xcb_xfixes_select_selection_input(connection, m_connection->root(),
                                      m_connection->x11().atom("_NET_WM_CM_S0"),
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(connection);
    // Read after the selection is watched, so that no change falls between the two.
    m_isCompositingActive = X11WindowShape::isCompositingActive(connection);
    m_connection->setEventHandler([this](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7f) != m_selectionNotifyEvent)
            return;
        const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
        // A handover straight from one owner to another leaves the flag true, so no signal is
        // sent.
        const bool isActive = notify.owner != XCB_NONE;
        if (isActive == m_isCompositingActive)
            return;
        m_isCompositingActive = isActive;
        Q_EMIT compositingChanged(isActive);
    });
    // Events that came in while a reply was awaited already sit in xcb's queue, where the socket
    // no longer announces them.
    m_connection->deliverQueuedEventsSoon();
}

X11CompositorWatch::~X11CompositorWatch() = default;
