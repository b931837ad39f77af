/*
 * Turns the viewable top-level windows into WindowInfo entries, keeping their front to back order.
 * The constructor interns the type names; each onScreenWindows() call then maps atoms back to
 * names, and layerForTypes() picks a layer from them or drops the window. Working on names rather
 * than atoms lets the layer rule run without an X server.
 */
#include "platform/x11/X11WindowList.h"

#include <QHash>

namespace {

// The desktop type is left out because it has no layer: it takes a window off the list altogether.
const QHash<QByteArray, int>& layersByType() {
    static const QHash<QByteArray, int> layers{
        {"_NET_WM_WINDOW_TYPE_NORMAL", 0},
        {"_NET_WM_WINDOW_TYPE_DIALOG", 0},
        {"_NET_WM_WINDOW_TYPE_UTILITY", WindowList::floatingLayer},
        {"_NET_WM_WINDOW_TYPE_TOOLBAR", WindowList::floatingLayer},
        {"_NET_WM_WINDOW_TYPE_MENU", WindowList::floatingLayer},
        {"_NET_WM_WINDOW_TYPE_SPLASH", WindowList::floatingLayer},
        {"_NET_WM_WINDOW_TYPE_DOCK", WindowList::dockLayer},
        {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", WindowList::popUpMenuLayer},
        {"_NET_WM_WINDOW_TYPE_POPUP_MENU", WindowList::popUpMenuLayer},
        {"_NET_WM_WINDOW_TYPE_COMBO", WindowList::popUpMenuLayer},
        {"_NET_WM_WINDOW_TYPE_TOOLTIP", WindowList::popUpMenuLayer},
        {"_NET_WM_WINDOW_TYPE_NOTIFICATION", WindowList::popUpMenuLayer},
        {"_NET_WM_WINDOW_TYPE_DND", WindowList::popUpMenuLayer},
    };
    return layers;
}

const QByteArray desktopType = QByteArrayLiteral("_NET_WM_WINDOW_TYPE_DESKTOP");

} // namespace

// m_windows is built from m_connection, not from the parameter, which the move has emptied. This
// relies on m_connection being declared first.
X11WindowList::X11WindowList(std::shared_ptr<X11Connection> connection)
    : m_connection(std::move(connection))
    , m_windows(std::make_unique<X11TopLevelWindows>(*m_connection, QString())) {
    QList<QByteArray> names = layersByType().keys();
    names.append(desktopType);
    m_connection->internAtoms(names);
}

std::optional<int> X11WindowList::layerForTypes(const QList<QByteArray>& typeNames, bool isOverrideRedirect) {
    // Without a known type a managed window is a normal one (a dialog when transient); windows that
    // bypass the window manager float above them.
    int layer = 0;
    // The order of the types decides: dock before desktop gives dockLayer, desktop before dock
    // gives nullopt. Names not in the table are passed over.
    for (const QByteArray& name : typeNames) {
        if (name == desktopType)
            return std::nullopt;
        const auto known = layersByType().constFind(name);
        if (known != layersByType().cend()) {
            layer = *known;
            break;
        }
    }
    // This also lifts an override-redirect window that calls itself normal or a dialog; a layer
    // other than 0 is kept.
    if (isOverrideRedirect && layer == 0)
        layer = popUpMenuLayer;
    return layer;
}

QList<WindowInfo> X11WindowList::onScreenWindows() const {
    QHash<xcb_atom_t, QByteArray> namesByAtom;
    for (const QByteArray& name : layersByType().keys())
        namesByAtom.insert(m_connection->atom(name), name);
    namesByAtom.insert(m_connection->atom(desktopType), desktopType);

    QList<WindowInfo> result;
    for (const X11TopLevelWindow& window : m_windows->viewableWindows()) {
        // Input-only windows draw nothing, so they are not on screen in the sense of this list.
        if (!window.isInputOutput)
            continue;
        QList<QByteArray> typeNames;
        // An atom not in the map gives an empty name, which layerForTypes() skips.
        for (const xcb_atom_t type : window.windowTypes)
            typeNames.append(namesByAtom.value(type));
        const std::optional<int> layer = layerForTypes(typeNames, window.isOverrideRedirect);
        if (!layer)
            continue;
        WindowInfo info;
        // The client's id is reported, while the bounds below are those of the outer frame.
        info.windowNumber = window.client;
        info.ownerProcessIdentifier = window.processIdentifier;
        info.layer = layer;
        info.bounds = X11TopLevelWindows::topLeftPoints(window.nativeGeometry);
        // A window without an opacity counts as fully opaque.
        info.alpha = window.opacity.value_or(1.0);
        result.append(info);
    }
    return result;
}
