/*
 * Lists the viewable children of the root window from front to back, each with the client window
 * it holds and the properties that describe it, and tells which application a window belongs to.
 * viewableWindows gathers the stack and geometry, has clientsByFrame match managed clients to
 * their frames, and only then reads properties, because most of them are asked of the client.
 * Requests go out in batches and their replies are matched by position, so every list of cookies
 * must keep the order of the list it was made from.
 */
#include "platform/x11/X11TopLevelWindows.h"

#include "platform/qt/QtDesktopGeometry.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <utility>

namespace {

// Reparenting window managers nest clients a few levels deep; more than this is not a frame.
constexpr int maximumFrameDepth = 8;

// The exe link cannot be read for every process, such as those of other users; comm usually can,
// but the kernel cuts that name to 15 characters. Empty if neither can be read.
QString executableName(qint64 processIdentifier) {
    const QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(processIdentifier));
    if (!target.isEmpty())
        return QFileInfo(target).fileName();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(processIdentifier));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromUtf8(comm.readAll()).trimmed();
    return {};
}

} // namespace

X11TopLevelWindows::X11TopLevelWindows(X11Connection& connection, QString ownApplicationIdentifier)
    : m_connection(connection)
    , m_ownApplicationIdentifier(std::move(ownApplicationIdentifier))
    , m_ownProcessIdentifier(QCoreApplication::applicationPid()) {
    m_connection.internAtoms({"_NET_CLIENT_LIST", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE",
                              "_NET_WM_WINDOW_OPACITY", "_GTK_APPLICATION_ID", "UTF8_STRING"});
}

QList<X11TopLevelWindow> X11TopLevelWindows::viewableWindows() {
    QList<X11TopLevelWindow> windows;
    if (!m_connection.isConnected())
        return windows;
    xcb_connection_t* connection = m_connection.connection();
    // Every request that does not need an earlier answer goes out before waiting for any: each wait
    // is a round trip through a server that may be busy.
    const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(connection, m_connection.root());
    const xcb_get_property_cookie_t clientListCookie = m_connection.requestProperty(
        m_connection.root(), m_connection.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 4096);
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, treeCookie, nullptr));
    const XcbReply<xcb_get_property_reply_t> clientList = m_connection.takeProperty(clientListCookie);
    if (!tree)
        return windows;
    // Points into the reply's own memory, so tree has to outlive every use of children.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());

    QList<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>> cookies;
    cookies.reserve(count);
    // Two requests per child, sent without waiting: 50 children cost about one wait rather than
    // 100.
    for (int index = 0; index < count; ++index)
        cookies.append({xcb_get_window_attributes(connection, children[index]),
                        xcb_get_geometry(connection, children[index])});
    const QList<quint32> clients = X11Property::cardinals(clientList.get());
    QList<xcb_query_tree_cookie_t> parentCookies;
    parentCookies.reserve(clients.size());
    for (const quint32 client : clients)
        parentCookies.append(xcb_query_tree(connection, client));

    for (int index = count - 1; index >= 0; --index) {
        // Both replies are taken before either is judged, so that skipping a window leaves no
        // unclaimed reply behind in xcb.
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, cookies[index].first, nullptr));
        XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, cookies[index].second, nullptr));
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        X11TopLevelWindow window;
        window.frame = children[index];
        window.client = children[index];
        window.isViewable = true;
        window.isInputOutput = attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        window.isOverrideRedirect = attributes->override_redirect != 0;
        window.visual = attributes->visual;
        window.depth = geometry->depth;
        // X gives the position of the border's outer corner but the size without the border: 100
        // by 50 with a border of 2 covers 104 by 54.
        const int border = geometry->border_width;
        window.nativeGeometry =
            QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
        windows.append(window);
    }
    // Collected in reverse above, so the order is front to back already; the replies of windows
    // that vanished meanwhile were errors and are simply left out.
    const QSet<xcb_window_t> topLevel(children, children + count);
    const QHash<xcb_window_t, xcb_window_t> clientsOfFrames =
        clientsByFrame(clients, parentCookies, topLevel);
    m_connection.discardQueuedEvents();
    // A window that holds no managed client, such as a menu, stays its own client.
    for (X11TopLevelWindow& window : windows)
        window.client = clientsOfFrames.value(window.frame, window.frame);
    readClientProperties(windows);
    return windows;
}

// Returns the client for each child of the root that holds one; parents must match clients by
// index. Take client C inside D inside frame F: the first level finds D, which is neither the root
// nor one of its children, so (C, D) goes on; the second finds F in topLevel and records F with C,
// without asking for F's parent. A client directly under the root is recorded as its own frame. If
// two clients share a frame, the later one in the list wins.
QHash<xcb_window_t, xcb_window_t>
X11TopLevelWindows::clientsByFrame(const QList<quint32>& clients,
                                   const QList<xcb_query_tree_cookie_t>& parents,
                                   const QSet<xcb_window_t>& topLevel) {
    QHash<xcb_window_t, xcb_window_t> result;
    xcb_connection_t* connection = m_connection.connection();
    // Walk every managed client up to the root's child that holds it. The parents were asked for
    // already; a frame that is itself a child of the root (the usual case) ends the walk there, deeper
    // nesting costs a round trip per level.
    QList<std::pair<xcb_window_t, xcb_window_t>> pending; // (client, ancestor whose parent is asked)
    QList<xcb_query_tree_cookie_t> cookies = parents;
    for (const quint32 client : clients)
        pending.append({client, client});
    // Clients still pending after the last level are dropped, and their frames then count as their
    // own clients.
    for (int level = 0; level < maximumFrameDepth && !pending.isEmpty(); ++level) {
        if (level > 0) {
            cookies.clear();
            for (const auto& entry : std::as_const(pending))
                cookies.append(xcb_query_tree(connection, entry.second));
        }
        QList<std::pair<xcb_window_t, xcb_window_t>> next;
        for (int index = 0; index < pending.size(); ++index) {
            XcbReply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(connection, cookies[index], nullptr));
            // The window vanished meanwhile. Its client is dropped, and the others keep their
            // places because next is built separately.
            if (!reply)
                continue;
            if (reply->parent == m_connection.root())
                result.insert(pending[index].second, pending[index].first);
            else if (topLevel.contains(reply->parent))
                result.insert(reply->parent, pending[index].first);
            else if (reply->parent != XCB_WINDOW_NONE)
                next.append({pending[index].first, reply->parent});
        }
        pending = std::move(next);
    }
    return result;
}

// Sends all requests for all windows first and collects the replies in a second pass, so the
// number of waits does not grow with the number of windows. Needs client and frame to be set
// already.
void X11TopLevelWindows::readClientProperties(QList<X11TopLevelWindow>& windows) {
    const xcb_atom_t pid = m_connection.atom("_NET_WM_PID");
    const xcb_atom_t type = m_connection.atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t opacity = m_connection.atom("_NET_WM_WINDOW_OPACITY");
    const xcb_atom_t gtkApplication = m_connection.atom("_GTK_APPLICATION_ID");
    struct Cookies {
        xcb_get_property_cookie_t pid, type, opacity, frameOpacity, windowClass, gtkApplication;
    };
    QList<Cookies> cookies;
    cookies.reserve(windows.size());
    for (const X11TopLevelWindow& window : std::as_const(windows)) {
        cookies.append(
            {m_connection.requestProperty(window.client, pid, XCB_ATOM_CARDINAL, 1),
             m_connection.requestProperty(window.client, type, XCB_ATOM_ATOM, 32),
             m_connection.requestProperty(window.client, opacity, XCB_ATOM_CARDINAL, 1),
             m_connection.requestProperty(window.frame, opacity, XCB_ATOM_CARDINAL, 1),
             m_connection.requestProperty(window.client, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256),
             m_connection.requestProperty(window.client, gtkApplication, XCB_GET_PROPERTY_TYPE_ANY, 256)});
    }
    for (int index = 0; index < windows.size(); ++index) {
        X11TopLevelWindow& window = windows[index];
        if (const auto value = X11Property::cardinal(m_connection.takeProperty(cookies[index].pid).get()))
            window.processIdentifier = *value;
        window.windowTypes = X11Property::cardinals(m_connection.takeProperty(cookies[index].type).get());
        auto clientOpacity = X11Property::cardinal(m_connection.takeProperty(cookies[index].opacity).get());
        auto frameOpacity =
            X11Property::cardinal(m_connection.takeProperty(cookies[index].frameOpacity).get());
        // The client's value goes before the frame's, and the test is for presence, so a client
        // opacity of 0 counts. The full 32-bit range maps to 0 through 1: 0x7fffffff gives about
        // 0.5. With neither property the field keeps its default.
        if (const auto value = clientOpacity ? clientOpacity : frameOpacity)
            window.opacity = static_cast<double>(*value) / 0xffffffffu;
        window.windowClass =
            X11Property::strings(m_connection.takeProperty(cookies[index].windowClass).get());
        window.gtkApplicationIdentifier =
            X11Property::string(m_connection.takeProperty(cookies[index].gtkApplication).get());
    }
}

// Gives nothing without a positive process id. The identifier comes from the GTK id, else the
// class, else the executable; the name skips the GTK id.
std::optional<RunningApplication>
X11TopLevelWindows::owningApplication(const X11TopLevelWindow& window) const {
    if (!window.processIdentifier || *window.processIdentifier <= 0)
        return std::nullopt;
    RunningApplication application;
    application.processIdentifier = *window.processIdentifier;
    if (application.processIdentifier == m_ownProcessIdentifier) {
        application.applicationIdentifier = m_ownApplicationIdentifier;
        application.localizedName = QGuiApplication::applicationDisplayName();
        return application;
    }
    // WM_CLASS holds the instance name, then the class name.
    const QString className = window.windowClass.value(1, window.windowClass.value(0));
    application.applicationIdentifier = window.gtkApplicationIdentifier;
    if (application.applicationIdentifier.isEmpty())
        application.applicationIdentifier = className;
    application.localizedName = className;
    // /proc is read only when one of the two is still empty. If that yields nothing either, the
    // application is returned with its process id all the same.
    if (application.applicationIdentifier.isEmpty() || application.localizedName.isEmpty()) {
        const QString executable = executableName(application.processIdentifier);
        if (application.applicationIdentifier.isEmpty())
            application.applicationIdentifier = executable;
        if (application.localizedName.isEmpty())
            application.localizedName = executable;
    }
    return application;
}

// For a single client outside any listing: a list of one lets it share the property reading above.
// Geometry and the other window attributes are not asked for, as the owner does not depend on
// them.
std::optional<RunningApplication> X11TopLevelWindows::owningApplication(xcb_window_t client) {
    if (!m_connection.isConnected() || client == XCB_WINDOW_NONE)
        return std::nullopt;
    QList<X11TopLevelWindow> windows(1);
    windows[0].frame = client;
    windows[0].client = client;
    readClientProperties(windows);
    m_connection.discardQueuedEvents();
    return owningApplication(windows[0]);
}

QRectF X11TopLevelWindows::topLeftPoints(const QRect& nativeRect) {
    return QtDesktopGeometry::topLeftFromQt(QtDesktopGeometry::qtFromNative(nativeRect));
}
