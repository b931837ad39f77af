#pragma once

#include <functional>

class QObject;

// The desktop's appearance preferences that the interface follows: the dark or light colour scheme,
// and whether the user asked for less motion.
class DesktopAppearance {
public:
    virtual ~DesktopAppearance() = default;

    virtual bool prefersDarkAppearance() const = 0;
    virtual bool prefersReducedMotion() const = 0;
    // Calls changed (on the context's thread, while the context lives) whenever either may have changed.
    virtual void watchChanges(QObject* context, std::function<void()> changed) = 0;
};
