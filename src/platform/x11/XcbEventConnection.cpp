/*
 * Runs a connection to the X server inside Qt's event loop. A socket notifier, a zero timer and
 * synchronize() all lead to deliverEvents(), which empties xcb's queue into the handler. If
 * connecting fails, m_root stays unset, isConnected() is false and the other methods do nothing or
 * return XCB_ATOM_NONE.
 */
#include "platform/x11/XcbEventConnection.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cstring>

XcbEventConnection::XcbEventConnection(QObject* parent)
    : QObject(parent) {
    int screenNumber = 0;
    m_connection.reset(xcb_connect(nullptr, &screenNumber));
    // xcb_connect() returns an object even on failure, so the error has to be asked for.
    if (xcb_connection_has_error(m_connection.get()) != 0)
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get()));
    // Screens can only be reached by stepping through the list: screen 1 takes one step.
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return;
    m_root = screens.data->root;
    m_notifier =
        new QSocketNotifier(xcb_get_file_descriptor(m_connection.get()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XcbEventConnection::deliverEvents);
}

XcbEventConnection::~XcbEventConnection() = default;

bool XcbEventConnection::isConnected() const {
    return m_connection && xcb_connection_has_error(m_connection.get()) == 0 && m_root != XCB_WINDOW_NONE;
}

xcb_atom_t XcbEventConnection::atom(const char* name) {
    const QByteArray key(name);
    if (const auto found = m_atoms.constFind(key); found != m_atoms.constEnd())
        return *found;
    if (!isConnected())
        return XCB_ATOM_NONE;
    const auto cookie = xcb_intern_atom(m_connection.get(), 0, uint16_t(std::strlen(name)), name);
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection.get(), cookie, nullptr));
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // Failures are not cached, so a later call can ask again.
    if (atom != XCB_ATOM_NONE)
        m_atoms.insert(key, atom);
    return atom;
}

void XcbEventConnection::deliverQueuedEventsSoon() {
    // Several calls before the timer fires lead to one delivery.
    if (m_deliveryScheduled)
        return;
    m_deliveryScheduled = true;
    QTimer::singleShot(0, this, &XcbEventConnection::deliverEvents);
}

void XcbEventConnection::synchronize() {
    if (!isConnected())
        return;
    // The answer itself is not used. The server sends it after the events that came before it, so
    // once it is here they are in xcb's queue.
    const Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()), nullptr));
    deliverEvents();
}

void XcbEventConnection::deliverEvents() {
    // Cleared before the handlers run, so that one of them can schedule another delivery.
    m_deliveryScheduled = false;
    if (!isConnected()) {
        // A closed socket keeps reporting that it is readable, which would wake the event loop
        // again and again.
        if (m_notifier)
            m_notifier->setEnabled(false);
        return;
    }
    // Handlers may wait for replies, which can queue further events; the loop drains those too.
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(m_connection.get())}) {
        if (m_handler)
            m_handler(*event);
    }
}
