/*
 * Raises the kept windows again whenever another visible window has come above them. keepOnTop
 * registers a window and turns on notifications about the root's children; a change to a window
 * that is not kept then leads through handleEvent to one deferred check, which reads the stacking
 * order and restacks the kept windows if something covers them. Once the last window is let go,
 * the root is no longer watched.
 */
#include "platform/x11/X11StackingGuard.h"

#include "platform/x11/X11EventConnection.h"

#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace {
// At most this many raises within a second.
constexpr size_t raisesPerSecond = 10;
} // namespace

X11StackingGuard::X11StackingGuard(QObject* parent)
    : QObject(parent)
    , m_connection(std::make_unique<X11EventConnection>()) {
    m_connection->setEventHandler([this](const xcb_generic_event_t& event) { handleEvent(event); });
}

X11StackingGuard::~X11StackingGuard() = default;

void X11StackingGuard::keepOnTop(QWindow& window) {
    if (!m_connection->isConnected())
        return;
    const auto id = xcb_window_t(window.winId());
    if (!isKept(id)) {
        m_kept.append({&window, id});
        const QWindow* const key = &window;
        connect(&window, &QWindow::visibleChanged, this, [this, key](bool visible) {
            if (!visible)
                letGo(key);
        });
        connect(&window, &QObject::destroyed, this, [this, key] { letGo(key); });
    }
    watchRoot(true);
    // Something may have come above it between its raise and the watch.
    checkStackingSoon();
}

void X11StackingGuard::letGo(const QWindow* window) {
    // QObject clears its QPointers before it emits destroyed, so the entry of a window being
    // destroyed no longer equals the pointer passed in; the test for null is what removes it.
    m_kept.removeIf([window](const Kept& kept) { return kept.window == window || !kept.window; });
    if (m_kept.isEmpty())
        watchRoot(false);
}

// X keeps a separate event mask for each client, so setting this connection's mask on the root
// leaves Qt's selection there alone. Asking for the present state sends nothing.
void X11StackingGuard::watchRoot(bool watch) {
    if (watch == m_isWatchingRoot || !m_connection->isConnected())
        return;
    m_isWatchingRoot = watch;
    const uint32_t mask = watch ? XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY : XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(m_connection->connection(), m_connection->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection->connection());
    m_connection->deliverQueuedEventsSoon();
}

bool X11StackingGuard::isKept(xcb_window_t window) const {
    return std::any_of(m_kept.cbegin(), m_kept.cend(),
                       [window](const Kept& kept) { return kept.id == window; });
}

void X11StackingGuard::handleEvent(const xcb_generic_event_t& event) {
    if (m_kept.isEmpty())
        return;
    xcb_window_t window = XCB_WINDOW_NONE;
    switch (event.response_type & 0x7f) {
    case XCB_MAP_NOTIFY:
        window = reinterpret_cast<const xcb_map_notify_event_t&>(event).window;
        break;
    case XCB_CONFIGURE_NOTIFY:
        window = reinterpret_cast<const xcb_configure_notify_event_t&>(event).window;
        break;
    case XCB_CIRCULATE_NOTIFY:
        window = reinterpret_cast<const xcb_circulate_notify_event_t&>(event).window;
        break;
    case XCB_REPARENT_NOTIFY:
        window = reinterpret_cast<const xcb_reparent_notify_event_t&>(event).window;
        break;
    default:
        return;
    }
    // Raising a kept window reports a configure event for that window too; if those were not
    // ignored, each raise would bring on another check.
    if (!isKept(window))
        checkStackingSoon();
}

void X11StackingGuard::checkStackingSoon() {
    // One look at the stack for a burst of changes (a window that maps also configures and reparents).
    if (m_isCheckScheduled)
        return;
    m_isCheckScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_isCheckScheduled = false;
        checkStacking();
    });
}

void X11StackingGuard::checkStacking() {
    m_kept.removeIf([](const Kept& kept) { return !kept.window; });
    if (m_kept.isEmpty() || !m_connection->isConnected())
        return;
    xcb_connection_t* const connection = m_connection->connection();
    const XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, m_connection->root()), nullptr));
    if (!tree)
        return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Bottom to top: everything above the lowest kept window that is not kept itself.
    int lowestKept = count;
    // With A, K1, B, K2, C from bottom to top and K1 and K2 kept, lowestKept is 1, B and C are
    // asked about, and raising K1 then K2 leaves A, B, C, K1, K2. If no kept window is a child of
    // the root, lowestKept stays at count and nothing is asked or raised.
    for (int index = 0; index < count && lowestKept == count; ++index) {
        if (isKept(children[index]))
            lowestKept = index;
    }
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (int index = lowestKept + 1; index < count; ++index) {
        if (!isKept(children[index]))
            cookies.push_back(xcb_get_window_attributes(connection, children[index]));
    }
    bool isCovered = false;
    for (const xcb_get_window_attributes_cookie_t cookie : cookies) {
        const XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, cookie, nullptr));
        // An input-only window draws nothing, so it covers nothing.
        isCovered = isCovered || (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                                  attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT);
    }
    // Waiting for the replies may have read events off the socket into xcb's queue, where no
    // further socket activity would announce them.
    m_connection->deliverQueuedEventsSoon();
    if (!isCovered)
        return;
    if (!mayRaiseNow()) {
        // Looks at the stack afresh later instead of raising blindly; without this the windows
        // could stay covered until the next event.
        QTimer::singleShot(std::chrono::seconds(1), this, &X11StackingGuard::checkStackingSoon);
        return;
    }
    // In their present order, so that the kept windows keep theirs among themselves.
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    for (int index = lowestKept; index < count; ++index) {
        if (isKept(children[index]))
            xcb_configure_window(connection, children[index], XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    xcb_flush(connection);
}

bool X11StackingGuard::mayRaiseNow() {
    const auto now = std::chrono::steady_clock::now();
    // The times are appended in order on a steady clock, so the oldest stands in front and the
    // loop can stop at the first recent one. A refused raise is not recorded and so does not
    // prolong the wait.
    while (!m_recentRaises.empty() && now - m_recentRaises.front() > std::chrono::seconds(1))
        m_recentRaises.pop_front();
    if (m_recentRaises.size() >= raisesPerSecond)
        return false;
    m_recentRaises.push_back(now);
    return true;
}
