#include "platform/x11/X11FrontmostApplicationMonitor.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdlib>

#include <utility>

X11FrontmostApplicationMonitor::X11FrontmostApplicationMonitor(std::shared_ptr<X11Connection> connection,
                                                               QString ownApplicationIdentifier,
                                                               QObject* parent)
    : FrontmostApplicationMonitor(parent)
    , m_connection(std::move(connection))
    , m_windows(std::make_unique<X11TopLevelWindows>(*m_connection, std::move(ownApplicationIdentifier)))
    , m_ownProcessIdentifier(QCoreApplication::applicationPid()) {
    m_connection->internAtoms({"_NET_ACTIVE_WINDOW"});
    followActiveWindow();
    if (m_frontmost)
        m_announcedProcessIdentifier = m_frontmost->processIdentifier;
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
    followActiveWindow();
    return m_frontmost;
}

bool X11FrontmostApplicationMonitor::isOwnApplicationActive() const {
    const ActiveWindow active = activeWindow();
    return active.owner && active.owner->processIdentifier == m_ownProcessIdentifier;
}

X11FrontmostApplicationMonitor::ActiveWindow X11FrontmostApplicationMonitor::activeWindow() const {
    if (!m_connection->isConnected())
        return {};
    const XcbReply<xcb_get_property_reply_t> reply = m_connection->takeProperty(m_connection->requestProperty(
        m_connection->root(), m_connection->atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 1));
    const std::optional<quint32> window = X11Property::cardinal(reply.get());
    if (!window || *window == XCB_WINDOW_NONE)
        return {};
    return {*window, m_windows->owningApplication(*window)};
}

void X11FrontmostApplicationMonitor::followActiveWindow() const {
    const ActiveWindow active = activeWindow();
    // No active window (the user clicked the bare desktop, say) leaves the user where they were.
    if (active.window == XCB_WINDOW_NONE)
        return;
    if (active.owner && active.owner->processIdentifier == m_ownProcessIdentifier)
        return;
    // A window whose owner is unknown is still another application's: the last one is left behind.
    m_frontmost = active.owner;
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
    followActiveWindow();
    const std::optional<qint64> processIdentifier =
        m_frontmost ? std::optional(m_frontmost->processIdentifier) : std::nullopt;
    if (processIdentifier == m_announcedProcessIdentifier)
        return;
    m_announcedProcessIdentifier = processIdentifier;
    if (m_frontmost)
        Q_EMIT applicationActivated(*m_frontmost);
}
