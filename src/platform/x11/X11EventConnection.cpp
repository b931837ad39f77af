#include "platform/x11/X11EventConnection.h"

#include <QSocketNotifier>
#include <QTimer>

X11EventConnection::X11EventConnection(QObject* parent)
    : QObject(parent) {
    if (!isConnected())
        return;
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(connection()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11EventConnection::deliverEvents);
}

X11EventConnection::~X11EventConnection() = default;

bool X11EventConnection::isConnected() const {
    return m_x11.isConnected() && root() != XCB_WINDOW_NONE;
}

void X11EventConnection::deliverQueuedEventsSoon() {
    if (m_deliveryScheduled)
        return;
    m_deliveryScheduled = true;
    QTimer::singleShot(0, this, &X11EventConnection::deliverEvents);
}

void X11EventConnection::synchronize() {
    if (!isConnected())
        return;
    const XcbReply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr));
    deliverEvents();
}

void X11EventConnection::deliverEvents() {
    m_deliveryScheduled = false;
    if (!isConnected()) {
        if (m_notifier)
            m_notifier->setEnabled(false);
        return;
    }
    // Handlers may wait for replies, which can queue further events; the loop drains those too.
    while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection())}) {
        if (m_handler)
            m_handler(*event);
    }
}
