#pragma once

class QWindow;

// Brings one of our shown windows above the others and gives it the keyboard focus in a way the
// window manager accepts from an application that is not in front (its focus-stealing prevention
// ignores a plain request).
class WindowActivation {
public:
    virtual ~WindowActivation() = default;

    virtual void activate(QWindow& window) = 0;
};
