/*
 * Lists what is on screen in two rounds of X requests: first the attributes of the root's
 * children, which decide the windows that count, then the properties and geometry of those kept.
 * Within a round the requests are sent together and the replies collected by index, so the lists
 * must keep the same order until the replies are read. Only the search for a client inside its
 * frame waits for a reply at each step. Two last passes fill in missing processes and drop windows
 * without an area.
 */
#include "X11WindowStack.h"

#include <QHash>

namespace {

// The window manager's frame holds the client at most this deep (openbox: frame, then client).
constexpr int clientSearchDepth = 3;

} // namespace

X11WindowStack::X11WindowStack() {
    m_connection.internAtoms({"WM_STATE", "_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING", "_GTK_FRAME_EXTENTS",
                              "_NET_FRAME_EXTENTS"});
}

bool X11WindowStack::hasWmState(xcb_window_t window) {
    const auto wmState = m_connection.atom("WM_STATE");
    const auto reply = m_connection.takeProperty(m_connection.requestProperty(window, wmState, wmState, 2));
    // A missing property still gets a reply, with type None, so the type tells whether the window
    // has it.
    return reply && reply->type == wmState;
}

// Searches depth first, the topmost child first, and returns the first window that carries
// WM_STATE. With a frame around a client, the frame fails at depth 0 and the client is found at
// depth 1. Windows at depth 3 are still tested, but their children are not.
xcb_window_t X11WindowStack::clientOf(xcb_window_t topLevel, int depth) {
    if (hasWmState(topLevel))
        return topLevel;
    if (depth >= clientSearchDepth)
        return XCB_WINDOW_NONE;
    xcb_connection_t* connection = m_connection.connection();
    const XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, topLevel), nullptr));
    if (!tree)
        return XCB_WINDOW_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = count - 1; i >= 0; --i) {
        if (const xcb_window_t client = clientOf(children[i], depth + 1))
            return client;
    }
    return XCB_WINDOW_NONE;
}

QList<StackedWindow> X11WindowStack::windows() {
    QList<StackedWindow> result;
    if (!m_connection.isConnected())
        return result;
    xcb_connection_t* connection = m_connection.connection();
    const xcb_window_t root = m_connection.root();

    const XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree)
        return result;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    QList<xcb_get_window_attributes_cookie_t> attributeCookies;
    for (int i = 0; i < count; ++i)
        attributeCookies.append(xcb_get_window_attributes(connection, children[i]));

    // The root's children come bottom to top.
    for (int i = count - 1; i >= 0; --i) {
        const XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, attributeCookies[i], nullptr));
        // Input-only windows draw nothing, and a window that is unmapped or has an unmapped
        // ancestor is not viewable. A missing reply, as for a window destroyed meanwhile, is
        // skipped too.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        StackedWindow window;
        window.overrideRedirect = attributes->override_redirect;
        // Window managers leave override-redirect windows alone, so such a window stands for
        // itself; any other child is replaced by the client found in it and left out when there is
        // none.
        window.window = window.overrideRedirect ? children[i] : clientOf(children[i], 0);
        if (window.window == XCB_WINDOW_NONE)
            continue;
        result.append(window);
    }

    const auto pidAtom = m_connection.atom("_NET_WM_PID");
    const auto nameAtom = m_connection.atom("_NET_WM_NAME");
    const auto frameAtom = m_connection.atom("_GTK_FRAME_EXTENTS");
    const auto wmFrameAtom = m_connection.atom("_NET_FRAME_EXTENTS");
    struct Cookies {
        xcb_get_property_cookie_t pid, name, legacyName, frame, wmFrame;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t position;
    };
    // One entry for each window in the result, in the same order; nothing may be removed from the
    // result until these replies are read.
    QList<Cookies> cookies;
    for (const StackedWindow& window : result) {
        cookies.append(
            {m_connection.requestProperty(window.window, pidAtom, XCB_ATOM_CARDINAL, 1),
             m_connection.requestProperty(window.window, nameAtom, m_connection.atom("UTF8_STRING"), 256),
             m_connection.requestProperty(window.window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 256),
             m_connection.requestProperty(window.window, frameAtom, XCB_ATOM_CARDINAL, 4),
             m_connection.requestProperty(window.window, wmFrameAtom, XCB_ATOM_CARDINAL, 4),
             xcb_get_geometry(connection, window.window),
             xcb_translate_coordinates(connection, window.window, root, 0, 0)});
    }
    // The mask covers the bits a client chooses itself; the remaining high bits name the client.
    // With a mask of 0x001fffff, windows 0x03400007 and 0x03400012 both give 0x03400000 and so
    // belong to one client.
    const quint32 clientMask = ~xcb_get_setup(connection)->resource_id_mask;
    QHash<quint32, qint64> processOfClient;
    for (qsizetype i = 0; i < result.size(); ++i) {
        StackedWindow& window = result[i];
        if (const auto pid = X11Property::cardinal(m_connection.takeProperty(cookies[i].pid).get())) {
            window.processIdentifier = *pid;
            processOfClient.insert(window.window & clientMask, *pid);
        }
        window.title = X11Property::string(m_connection.takeProperty(cookies[i].name).get());
        // Taken even when the first title is present, so that no reply to a request already sent
        // is left uncollected.
        const QString legacyName =
            X11Property::string(m_connection.takeProperty(cookies[i].legacyName).get());
        if (window.title.isEmpty())
            window.title = legacyName;
        const QList<quint32> frame =
            X11Property::cardinals(m_connection.takeProperty(cookies[i].frame).get());
        // The property lists left, right, top, bottom, while QMargins takes left, top, right,
        // bottom: 26, 26, 23, 29 becomes QMargins(26, 23, 26, 29). Any other number of values
        // leaves the margins as they were.
        if (frame.size() == 4) {
            window.clientSideMargins = QMargins(static_cast<int>(frame[0]), static_cast<int>(frame[2]),
                                                static_cast<int>(frame[1]), static_cast<int>(frame[3]));
        }
        const QList<quint32> wmFrame =
            X11Property::cardinals(m_connection.takeProperty(cookies[i].wmFrame).get());
        if (wmFrame.size() == 4)
            window.frameExtents = QMargins(static_cast<int>(wmFrame[0]), static_cast<int>(wmFrame[2]),
                                           static_cast<int>(wmFrame[1]), static_cast<int>(wmFrame[3]));
        const XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, cookies[i].geometry, nullptr));
        const XcbReply<xcb_translate_coordinates_reply_t> position(
            xcb_translate_coordinates_reply(connection, cookies[i].position, nullptr));
        if (geometry && position)
            window.rootGeometry = QRect(position->dst_x, position->dst_y, geometry->width, geometry->height);
    }
    // Popups often carry no process of their own; their X client does elsewhere.
    for (StackedWindow& window : result) {
        // This needs a pass of its own: popups usually lie above their client's other windows and
        // so come earlier in the list, before the map holds the process. A client with no known
        // process leaves 0.
        if (window.processIdentifier == 0)
            window.processIdentifier = processOfClient.value(window.window & clientMask, 0);
    }
    // Removed only now, since the cookies are matched by index and a window without an area can
    // still supply its client's process.
    result.removeIf([](const StackedWindow& window) { return window.rootGeometry.isEmpty(); });
    return result;
}
