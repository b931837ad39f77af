#pragma once

#include <QRegion>

#include <functional>
#include <optional>

class QObject;
class QWindow;

// The shapes of our own translucent windows: where no compositor blends translucent windows with what
// lies below, only what a window draws may show (its transparent parts would read back black), and
// transparent parts may let clicks through to what lies below.
class WindowShapeSystem {
public:
    virtual ~WindowShapeSystem() = default;

    // True when a compositor blends translucent windows with what lies below.
    virtual bool isCompositingActive() const = 0;
    // Calls changed (on the context's thread, while the context lives) whenever a compositor starts
    // or stops.
    virtual void watchCompositing(QObject* context, std::function<void()> changed) = 0;
    // Only this region (window coordinates, device-independent) is drawn and visible; std::nullopt
    // shows the whole window again.
    virtual void setVisibleRegion(QWindow& window, const std::optional<QRegion>& region) = 0;
    // Only this region takes pointer input; std::nullopt gives it back to the whole window.
    virtual void setInputRegion(QWindow& window, const std::optional<QRegion>& region) = 0;
};
