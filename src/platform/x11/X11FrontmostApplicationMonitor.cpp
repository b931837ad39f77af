#include "platform/x11/X11FrontmostApplicationMonitor.h"

#include <QSocketNotifier>

#include <utility>

X11FrontmostApplicationMonitor::X11FrontmostApplicationMonitor(std::shared_ptr<X11Connection> connection,
                                                               QString ownApplicationIdentifier,
                                                               QObject* parent)
    : FrontmostApplicationMonitor(parent)
    , m_connection(std::move(connection))
    , m_windows(std::make_unique<X11TopLevelWindows>(*m_connection, std::move(ownApplicationIdentifier))) {
    m_connection->internAtoms({"_NET_ACTIVE_WINDOW"});
    if (const auto application = frontmostApplication())
        m_lastProcessIdentifier = application->processIdentifier;
    if (!m_events.isConnected())
        return;
    m_activeWindowAtom = m_events.atom("_NET_ACTIVE_WINDOW");
    const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_events.connection(), m_events.root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_events.connection());
    m_notifier =
        new QSocketNotifier(xcb_get_file_descriptor(m_events.connection()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11FrontmostApplicationMonitor::handleEvents);
}

X11FrontmostApplicationMonitor::~X11FrontmostApplicationMonitor() = default;

std::optional<RunningApplication> X11FrontmostApplicationMonitor::frontmostApplication() const {
    if (!m_connection->isConnected())
        return std::nullopt;
    const XcbReply<xcb_get_property_reply_t> reply = m_connection->takeProperty(m_connection->requestProperty(
        m_connection->root(), m_connection->atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 1));
    const std::optional<quint32> window = X11Property::cardinal(reply.get());
    if (!window || *window == XCB_WINDOW_NONE)
        return std::nullopt;
    return m_windows->owningApplication(*window);
}

void X11FrontmostApplicationMonitor::handleEvents() {
    bool activeWindowChanged = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_events.connection())) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == m_activeWindowAtom)
            activeWindowChanged = true;
        std::free(event);
    }
    if (!m_events.isConnected()) {
        // The server went away; nothing more will arrive.
        m_notifier->setEnabled(false);
        return;
    }
    if (!activeWindowChanged)
        return;
    const std::optional<RunningApplication> application = frontmostApplication();
    const std::optional<qint64> processIdentifier =
        application ? std::optional(application->processIdentifier) : std::nullopt;
    if (processIdentifier == m_lastProcessIdentifier)
        return;
    m_lastProcessIdentifier = processIdentifier;
    if (application)
        Q_EMIT applicationActivated(*application);
}
