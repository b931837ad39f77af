/*
 * Wraps one xcb connection: it caches atoms, fetches properties as separate request and reply
 * steps, and reduces incoming events to a running count of changes. Callers compare counts to
 * learn whether anything changed, so the events themselves are dropped once counted. A mutex
 * guards the cache and the count, and is released before a method calls another that locks it. The
 * functions at the end decode property replies and turn a null one into an empty result.
 */
#include "platform/x11/X11Connection.h"

#include <QSocketNotifier>

#include <cstring>

X11Connection::X11Connection(const QByteArray& displayName) {
    int screenNumber = 0;
    m_connection.reset(xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber));
    if (!isConnected())
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get()));
    // If no screen has the number xcb_connect reported, m_screen stays null and root() gives
    // XCB_WINDOW_NONE.
    for (int index = 0; screens.rem > 0; ++index, xcb_screen_next(&screens)) {
        if (index == screenNumber) {
            m_screen = screens.data;
            break;
        }
    }
}

// Defined here because destroying the unique_ptr needs the complete QSocketNotifier, which the
// header only forward-declares.
X11Connection::~X11Connection() = default;

bool X11Connection::isConnected() const {
    return m_connection && xcb_connection_has_error(m_connection.get()) == 0;
}

void X11Connection::internAtoms(const QList<QByteArray>& names) {
    if (!isConnected())
        return;
    // All requests go out before the first reply is awaited, so many names cost about one round
    // trip.
    QList<std::pair<QByteArray, xcb_intern_atom_cookie_t>> cookies;
    {
        const QMutexLocker locker(&m_mutex);
        for (const QByteArray& name : names) {
            if (!m_atoms.contains(name))
                cookies.append({name, xcb_intern_atom(connection(), 0, static_cast<quint16>(name.size()),
                                                      name.constData())});
        }
    }
    // Not waited for under the lock: another thread's events go on being counted meanwhile.
    QList<std::pair<QByteArray, xcb_atom_t>> atoms;
    for (const auto& [name, cookie] : std::as_const(cookies)) {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection(), cookie, nullptr));
        // A failed request is cached as XCB_ATOM_NONE too, so atom() does not ask for that name
        // again.
        atoms.append({name, reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE)});
    }
    const QMutexLocker locker(&m_mutex);
    for (const auto& [name, atom] : std::as_const(atoms))
        m_atoms.insert(name, atom);
}

xcb_atom_t X11Connection::atom(const QByteArray& name) {
    {
        const QMutexLocker locker(&m_mutex);
        const auto known = m_atoms.constFind(name);
        if (known != m_atoms.cend())
            return *known;
    }
    // The lock is released by now: internAtoms() takes the same non-recursive mutex and would
    // deadlock otherwise.
    internAtoms({name});
    const QMutexLocker locker(&m_mutex);
    return m_atoms.value(name, XCB_ATOM_NONE);
}

xcb_get_property_cookie_t X11Connection::requestProperty(xcb_window_t window, xcb_atom_t property,
                                                         xcb_atom_t type, quint32 longLength) {
    // longLength counts 32-bit units, so the default 1024 fetches at most 4096 bytes.
    return xcb_get_property(connection(), 0, window, property, type, 0, longLength);
}

XcbReply<xcb_get_property_reply_t> X11Connection::takeProperty(xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection(), cookie, &error));
    // The caller owns the error; freeing the null left by a successful request does nothing.
    std::free(error);
    return reply;
}

void X11Connection::discardQueuedEvents() {
    if (!isConnected())
        return;
    const QMutexLocker locker(&m_mutex);
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection())) {
        // The top bit only marks events sent by another client, so it is masked off; type 0 is an
        // error. A ConfigureNotify, a watched property, an unwatched one and an error together
        // raise the count by 2.
        const quint8 type = event->response_type & 0x7f;
        if (type == XCB_PROPERTY_NOTIFY) {
            if (m_watchedProperties.contains(reinterpret_cast<xcb_property_notify_event_t*>(event)->atom))
                ++m_changeCount;
        } else if (type != 0) {
            ++m_changeCount;
        }
        std::free(event);
    }
}

quint64 X11Connection::changeCount() {
    discardQueuedEvents();
    const QMutexLocker locker(&m_mutex);
    return m_changeCount;
}

void X11Connection::watchProperties(const QList<xcb_atom_t>& properties) {
    const QMutexLocker locker(&m_mutex);
    // Notifications drained before their property is added here stay uncounted.
    for (const xcb_atom_t property : properties)
        m_watchedProperties.insert(property);
}

void X11Connection::watchRoot() {
    if (!isConnected())
        return;
    const quint32 mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    // This replaces the event mask this connection had on the root; the masks of other clients are
    // untouched.
    xcb_change_window_attributes(connection(), root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection());
    if (m_eventNotifier)
        return;
    m_eventNotifier =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection()), QSocketNotifier::Read);
    // With the notifier as context, the slot runs in its thread and ends with it. Being declared
    // after m_connection, the notifier is destroyed before the descriptor it watches is closed.
    QObject::connect(m_eventNotifier.get(), &QSocketNotifier::activated, m_eventNotifier.get(),
                     [this] { discardQueuedEvents(); });
}

void X11Connection::sync() {
    if (!isConnected())
        return;
    // The focus itself is not used. The server handles a connection's requests in order, so once
    // this reply is here, earlier events have arrived as well.
    XcbReply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr));
}

namespace X11Property {

std::optional<quint32> cardinal(const xcb_get_property_reply_t* reply) {
    const QList<quint32> values = cardinals(reply);
    // Keeps a missing value apart from a stored 0, which is returned as 0.
    if (values.isEmpty())
        return std::nullopt;
    return values.first();
}

QList<quint32> cardinals(const xcb_get_property_reply_t* reply) {
    QList<quint32> values;
    if (!reply || reply->format != 32)
        return values;
    // The length is in bytes: 12 bytes hold 3 values.
    const int count = xcb_get_property_value_length(reply) / 4;
    const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
    for (int index = 0; index < count; ++index)
        values.append(data[index]);
    return values;
}

QStringList strings(const xcb_get_property_reply_t* reply) {
    QStringList values;
    if (!reply || reply->format != 8)
        return values;
    const QByteArray bytes(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    QList<QByteArray> parts = bytes.split('\0');
    // "a\0b\0" splits into "a", "b" and an empty part, which is dropped; an empty property thus
    // gives an empty list. Empty strings before the end are kept.
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    for (const QByteArray& part : std::as_const(parts))
        values.append(QString::fromUtf8(part));
    return values;
}

QString string(const xcb_get_property_reply_t* reply) {
    const QStringList values = strings(reply);
    return values.isEmpty() ? QString() : values.first();
}

} // namespace X11Property
