/*
 * Decides whether an X window belongs to this process by comparing process identifiers along the
 * window tree. The search first climbs from the given window to the root's child, then, if nothing
 * matched, descends from there to the client a frame may hold. Each climbing step waits for the
 * server, while the descent batches its requests by level. Open popups are found separately, from
 * Qt's own list of windows.
 */
#include "platform/x11/X11OwnWindows.h"

#include "platform/x11/X11Connection.h"

#include <QGuiApplication>
#include <QList>
#include <QWindow>

#include <algorithm>

namespace {
// Frames nest the client a level or two down; decorations never go deeper.
constexpr int clientSearchDepth = 3;
// Bounds the climb in contains(), where a step costs a property request and a tree request.
constexpr int ancestorLimit = 64;
} // namespace

X11OwnWindows::X11OwnWindows(X11Connection& connection)
    : m_connection(connection)
    , m_processIdentifier(uint32_t(QCoreApplication::applicationPid())) {}

bool X11OwnWindows::contains(xcb_window_t window) {
    xcb_connection_t* connection = m_connection.connection();
    const xcb_window_t root = m_connection.root();
    // A focus query can answer None or PointerRoot, which name no window, and the root belongs to
    // no application.
    if (window == XCB_WINDOW_NONE || window == root || window == XCB_INPUT_FOCUS_POINTER_ROOT)
        return false;

    // Up to the child of the root, checking each window on the way (a focused client is found here).
    xcb_window_t current = window;
    for (int step = 0; step < ancestorLimit; ++step) {
        if (hasOwnProcess(current))
            return true;
        const XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr));
        // The window may be destroyed between two requests; it then counts as not ours.
        if (!tree)
            return false;
        // Stops before moving on, so current stays the root's child, where the search for the
        // client starts.
        if (tree->parent == root || tree->parent == XCB_WINDOW_NONE)
            break;
        current = tree->parent;
    }
    // From a window manager's frame down to the client it holds.
    const xcb_window_t client = clientWindow(current);
    // When no client was found below, clientWindow() gives current back, and that one was already
    // checked on the way up.
    return client != current && hasOwnProcess(client);
}

bool X11OwnWindows::isMenuOpen() {
    if (!qGuiApp)
        return false;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWindow* window) {
        return window->isVisible() && window->type() == Qt::Popup;
    });
}

xcb_window_t X11OwnWindows::clientWindow(xcb_window_t topLevel) {
    xcb_connection_t* connection = m_connection.connection();
    const xcb_atom_t wmState = m_connection.atom("WM_STATE");
    QList<xcb_window_t> level{topLevel};
    // Depth 0 is the top-level window itself, so up to four levels are looked at: it and three
    // below.
    for (int depth = 0; depth <= clientSearchDepth && !level.isEmpty(); ++depth) {
        // Ask about the whole level at once: one round trip per level, not per window.
        QList<xcb_get_property_cookie_t> states;
        QList<xcb_query_tree_cookie_t> trees;
        for (const xcb_window_t window : std::as_const(level)) {
            // Asks for a length of 0: only the type in the reply matters, which is None when the
            // window lacks the property.
            states.append(m_connection.requestProperty(window, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0));
            trees.append(xcb_query_tree(connection, window));
        }
        QList<xcb_window_t> next;
        xcb_window_t found = XCB_WINDOW_NONE;
        for (qsizetype index = 0; index < level.size(); ++index) {
            // Replies are taken for the whole level even after a match, as unclaimed ones would
            // stay queued in the connection.
            const XcbReply<xcb_get_property_reply_t> state = m_connection.takeProperty(states[index]);
            const XcbReply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(connection, trees[index], nullptr));
            // The first match in the level's order wins, and a shallower level wins over a deeper
            // one.
            if (found == XCB_WINDOW_NONE && state && state->type != XCB_ATOM_NONE)
                found = level[index];
            if (tree) {
                const xcb_window_t* children = xcb_query_tree_children(tree.get());
                next.append(
                    QList<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get())));
            }
        }
        if (found != XCB_WINDOW_NONE)
            return found;
        level = std::move(next);
    }
    return topLevel;
}

bool X11OwnWindows::hasOwnProcess(xcb_window_t window) {
    const auto cookie =
        m_connection.requestProperty(window, m_connection.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1);
    return X11Property::cardinal(m_connection.takeProperty(cookie).get()) == m_processIdentifier;
}
