#pragma once

#include <memory>

struct _XDisplay;

// Key presses sent through the XTEST extension from this process, as the keyboard would send them to
// the focused window; no helper program to start between the decision to press and the press.
class XTestKeyboard {
public:
    XTestKeyboard();
    ~XTestKeyboard();
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    bool isAvailable() const;
    // Presses and releases the key of the Return keysym, flushed to the server.
    bool tapReturn();

private:
    struct DisplayCloser {
        void operator()(_XDisplay* display) const;
    };
    std::unique_ptr<_XDisplay, DisplayCloser> m_display;
    unsigned char m_returnKeycode = 0;
};
