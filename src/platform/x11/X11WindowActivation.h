#pragma once

#include "platform/WindowActivation.h"

#include <xcb/xcb.h>

// Activation through the EWMH _NET_ACTIVE_WINDOW request sent as the user's own action (source 2,
// as a taskbar sends it) with a current server timestamp, over Qt's XCB connection. The timestamp
// comes from a property change on a private connection, as the server's clock is not otherwise
// known to the application. Off X11 it does nothing.
class X11WindowActivation final : public WindowActivation {
public:
    void activate(QWindow& window) override;

    // The X server's current time; XCB_CURRENT_TIME when it cannot be learnt.
    static xcb_timestamp_t serverTime();
};
