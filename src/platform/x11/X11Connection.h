#pragma once

#include "platform/x11/XcbHandles.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <memory>
#include <optional>

class QSocketNotifier;

struct XcbConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

// A connection of our own to the X server (apart from Qt's), with interned atoms and property reads.
// Construction never fails: without a reachable server isConnected() is false and every read is empty.
// May be used from more than one thread (xcb itself is thread-safe; the atoms and the change count are
// guarded); the event reading that watchRoot() starts runs on the thread that called it.
class X11Connection {
public:
    // An empty name means $DISPLAY.
    explicit X11Connection(const QByteArray& displayName = {});
    ~X11Connection();

    bool isConnected() const;
    xcb_connection_t* connection() const { return m_connection.get(); }
    xcb_window_t root() const { return m_screen ? m_screen->root : xcb_window_t(XCB_WINDOW_NONE); }
    const xcb_screen_t* screen() const { return m_screen; }

    // Interns the names in one round trip; atom() then answers from the cache.
    void internAtoms(const QList<QByteArray>& names);
    xcb_atom_t atom(const QByteArray& name);

    xcb_get_property_cookie_t requestProperty(xcb_window_t window, xcb_atom_t property,
                                              xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY,
                                              quint32 longLength = 1024);
    XcbReply<xcb_get_property_reply_t> takeProperty(xcb_get_property_cookie_t cookie);

    // Drops the events and asynchronous errors that queued up on this connection, counting the changes
    // among them (see changeCount()).
    void discardQueuedEvents();
    // How many changes the events selected on this connection have reported so far, the queued ones
    // included: every event but errors and notifications of properties nobody watches. Events arrive
    // in order with replies, so after a reply this counts every change the server made before it.
    quint64 changeCount();
    void watchProperties(const QList<xcb_atom_t>& properties);
    // Selects the events of the root that report changes to its children and properties. From then
    // on the event loop reads (and counts) them as they come, so that none pile up in the server.
    void watchRoot();
    // One round trip: afterwards changeCount() includes every change made before this call.
    void sync();

private:
    std::unique_ptr<xcb_connection_t, XcbConnectionDeleter> m_connection;
    const xcb_screen_t* m_screen = nullptr;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    QSet<xcb_atom_t> m_watchedProperties;
    std::unique_ptr<QSocketNotifier> m_eventNotifier;
    // Guards the atoms, the watched properties and the change count.
    mutable QMutex m_mutex;
    quint64 m_changeCount = 0;
};

// Typed views of a property reply; empty when the reply is missing or of another format.
namespace X11Property {
std::optional<quint32> cardinal(const xcb_get_property_reply_t* reply);
QList<quint32> cardinals(const xcb_get_property_reply_t* reply);
// NUL-separated 8-bit strings (WM_CLASS) decoded as UTF-8; a trailing NUL ends the list.
QStringList strings(const xcb_get_property_reply_t* reply);
QString string(const xcb_get_property_reply_t* reply);
} // namespace X11Property
