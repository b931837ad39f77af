/*
 * Asks the window manager to activate a Qt window. activate() sends the message over Qt's own
 * connection, while serverTime() gets the timestamp for it from a second connection that lives
 * only for that call. Waiting there for an event takes nothing from the queue that Qt reads.
 */
#include "platform/x11/X11WindowActivation.h"

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11WindowHints.h"

#include <QWindow>

#include <cstring>

namespace {

constexpr quint32 sourceUserAction = 2;

struct XcbEventDeleter {
    void operator()(xcb_generic_event_t* event) const { std::free(event); }
};

} // namespace

xcb_timestamp_t X11WindowActivation::serverTime() {
    X11Connection x11;
    if (!x11.isConnected())
        return XCB_CURRENT_TIME;
    xcb_connection_t* connection = x11.connection();
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The event mask is set at creation, so the property change below cannot come before it. The
    // window is never mapped and stays unseen.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, x11.root(), -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);
    // Declared after x11, so the window is destroyed before its connection goes.
    const XcbResource windowResource(connection, window,
                                     [](xcb_connection_t* c, quint32 id) { xcb_destroy_window(c, id); });
    // Appending nothing still changes the property, and the server stamps the notification.
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    // The requests wait in xcb's output buffer; without the flush the loop would wait for an event
    // that nothing has caused.
    xcb_flush(connection);
    while (true) {
        const std::unique_ptr<xcb_generic_event_t, XcbEventDeleter> event(xcb_wait_for_event(connection));
        // A null event means that the connection broke, so the wait has to end.
        if (!event)
            return XCB_CURRENT_TIME;
        // The top bit only marks events sent by another client; masking it leaves the event code.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (notify->window == window)
                return notify->time;
        }
    }
}

void X11WindowActivation::activate(QWindow& window) {
    xcb_connection_t* connection = X11WindowHints::qtConnection();
    if (!connection)
        return;
    const auto target = static_cast<xcb_window_t>(window.winId());
    // The requester's active window (the third word): none of ours.
    if (X11WindowHints::sendToWindowManager(connection, target,
                                            X11WindowHints::atom(connection, "_NET_ACTIVE_WINDOW"),
                                            {sourceUserAction, serverTime(), XCB_WINDOW_NONE, 0, 0}))
        xcb_flush(connection);
}
