/*
 * Reads and writes window properties and sends client messages over whichever connection the
 * caller passes in. The functions that read block until the server answers, and a failed answer
 * becomes XCB_ATOM_NONE, an empty list or false. The functions that write only queue their
 * request, so the caller flushes when it must take effect soon.
 */
#include "platform/x11/X11WindowHints.h"

#include "platform/x11/XcbHandles.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <cstring>

namespace X11WindowHints {

xcb_connection_t* qtConnection() {
    // qGuiApp is null before the application object exists, and the native interface is null on
    // platforms other than X11.
    auto* application = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return application ? application->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    // The 0 (only_if_exists) lets the server create a name it does not know yet, so XCB_ATOM_NONE
    // here means a failed request.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::vector<xcb_atom_t> internAtoms(xcb_connection_t* connection, std::span<const char* const> names) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    // Every request goes out before the first reply is awaited, so many names cost about as much
    // waiting as one.
    for (const char* name : names)
        cookies.push_back(xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name));
    std::vector<xcb_atom_t> result;
    for (const xcb_intern_atom_cookie_t cookie : cookies) {
        const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
        // A failed name still takes its place in the result, as callers match atoms to names by
        // index.
        result.push_back(reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE));
    }
    return result;
}

std::vector<xcb_atom_t> atoms(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    std::vector<xcb_atom_t> result;
    // The length limit counts 32-bit units, so at most 1024 atoms are read.
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        // The value length is in bytes: 12 bytes are 3 atoms.
        result.assign(values, values + xcb_get_property_value_length(reply.get()) / 4);
    }
    return result;
}

void setAtoms(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
              std::span<const xcb_atom_t> atoms) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32,
                        uint32_t(atoms.size()), atoms.data());
}

void setOnAllDesktops(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t desktopProperty) {
    // EWMH reserves this value for a window shown on every desktop.
    const uint32_t allDesktops = 0xFFFFFFFF;
    if (desktopProperty == XCB_ATOM_NONE)
        desktopProperty = atom(connection, "_NET_WM_DESKTOP");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, desktopProperty, XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
}

bool sendToWindowManager(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type,
                         const std::array<std::uint32_t, 5>& data) {
    // One question serves two ends: the reply names the root to send to, and its absence tells
    // that the window is gone.
    const XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!geometry)
        return false;
    xcb_client_message_event_t message;
    // The message goes out as raw bytes, so the fields not set below must be zero.
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::copy(data.begin(), data.end(), message.data.data32);
    // Window managers listen on the root with these two masks, so the event reaches them and not
    // the window itself.
    xcb_send_event(connection, 0, geometry->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    return true;
}

} // namespace X11WindowHints
