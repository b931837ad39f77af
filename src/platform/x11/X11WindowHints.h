#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// Window-manager hints on Qt's own windows, written over Qt's XCB connection.
namespace X11WindowHints {

// Qt's connection to the X server; null when Qt does not run on X11.
xcb_connection_t* qtConnection();

xcb_atom_t atom(xcb_connection_t* connection, const char* name);
// The atoms of the names, in their order, asked in one round trip.
std::vector<xcb_atom_t> internAtoms(xcb_connection_t* connection, std::span<const char* const> names);

// The atoms held in an ATOM-list property such as _NET_WM_STATE; empty when unset or of another type.
std::vector<xcb_atom_t> atoms(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property);
void setAtoms(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
              std::span<const xcb_atom_t> atoms);

// A client message about the window to the window manager (sent to the window's root); false when the
// window is gone.
bool sendToWindowManager(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type,
                         const std::array<std::uint32_t, 5>& data);

// _NET_WM_DESKTOP for all desktops; desktopProperty: the atom _NET_WM_DESKTOP when already known.
void setOnAllDesktops(xcb_connection_t* connection, xcb_window_t window,
                      xcb_atom_t desktopProperty = XCB_ATOM_NONE);

} // namespace X11WindowHints
