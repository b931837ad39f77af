/*
 * Opens its own X connection once and looks up the Return key then, so that a tap costs two
 * buffered requests and a flush.
 */
#include "XTestKeyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

void XTestKeyboard::DisplayCloser::operator()(_XDisplay* display) const {
    XCloseDisplay(display);
}

XTestKeyboard::XTestKeyboard()
    : m_display(XOpenDisplay(nullptr)) {
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!m_display || !XTestQueryExtension(m_display.get(), &event, &error, &major, &minor)) {
        // A null display is the one sign of failure, whether the connection or the extension is
        // lacking.
        m_display.reset();
        return;
    }
    m_returnKeycode = XKeysymToKeycode(m_display.get(), XK_Return);
}

XTestKeyboard::~XTestKeyboard() = default;

bool XTestKeyboard::isAvailable() const {
    return m_display && m_returnKeycode != 0;
}

bool XTestKeyboard::tapReturn() {
    if (!isAvailable())
        return false;
    const bool pressed = XTestFakeKeyEvent(m_display.get(), m_returnKeycode, True, CurrentTime) != 0;
    const bool released = XTestFakeKeyEvent(m_display.get(), m_returnKeycode, False, CurrentTime) != 0;
    // Xlib buffers requests; without the flush the key events could wait here until some later
    // call.
    XFlush(m_display.get());
    return pressed && released;
}
