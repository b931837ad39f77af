#pragma once

#include "platform/x11/X11Connection.h"

#include <QObject>

#include <xcb/xcb.h>

#include <functional>

class QSocketNotifier;

// A connection of our own to the X server whose events are handed to one handler on the GUI thread.
// Components that need their own event stream (input monitors, key grabs) each own one.
class X11EventConnection : public QObject {
    Q_OBJECT

public:
    using EventHandler = std::function<void(const xcb_generic_event_t&)>;

    // Connects to the display named by DISPLAY.
    explicit X11EventConnection(QObject* parent = nullptr);
    ~X11EventConnection() override;

    bool isConnected() const;
    X11Connection& x11() { return m_x11; }
    xcb_connection_t* connection() const { return m_x11.connection(); }
    xcb_window_t root() const { return m_x11.root(); }

    void setEventHandler(EventHandler handler) { m_handler = std::move(handler); }

    // Waiting for a reply outside event delivery may queue events that the socket will not announce
    // again; call this after such requests so they are delivered from the event loop.
    void deliverQueuedEventsSoon();
    // Asks the server a question and delivers every event that arrived before its answer: all input
    // the server had processed by now.
    void synchronize();

private:
    void deliverEvents();

    X11Connection m_x11;
    QSocketNotifier* m_notifier = nullptr;
    EventHandler m_handler;
    bool m_deliveryScheduled = false;
};
