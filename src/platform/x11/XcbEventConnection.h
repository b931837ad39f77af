#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>

class QSocketNotifier;

// A private connection to the X server whose events are handed to one handler on the GUI thread.
// Components that need their own event stream (input monitors, key grabs) each own one.
class XcbEventConnection : public QObject {
    Q_OBJECT

public:
    struct FreeDeleter {
        void operator()(void* pointer) const { std::free(pointer); }
    };
    // Replies, errors and events that xcb allocates.
    template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;
    using EventHandler = std::function<void(const xcb_generic_event_t&)>;

    // Connects to the display named by DISPLAY.
    explicit XcbEventConnection(QObject* parent = nullptr);
    ~XcbEventConnection() override;

    bool isConnected() const;
    xcb_connection_t* connection() const { return m_connection.get(); }
    xcb_window_t root() const { return m_root; }

    // Interned once per name; XCB_ATOM_NONE when the server can't be asked.
    xcb_atom_t atom(const char* name);

    void setEventHandler(EventHandler handler) { m_handler = std::move(handler); }

    // Waiting for a reply outside event delivery may queue events that the socket will not announce
    // again; call this after such requests so they are delivered from the event loop.
    void deliverQueuedEventsSoon();
    // Asks the server a question and delivers every event that arrived before its answer: all input
    // the server had processed by now.
    void synchronize();

private:
    struct Disconnect {
        void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
    };

    void deliverEvents();

    std::unique_ptr<xcb_connection_t, Disconnect> m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    QSocketNotifier* m_notifier = nullptr;
    EventHandler m_handler;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    bool m_deliveryScheduled = false;
};
