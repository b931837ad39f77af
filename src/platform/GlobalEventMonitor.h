#pragma once

#include "shared/Result.h"

#include <QObject>
#include <QtGlobal>

#include <functional>

// The kinds of input a global monitor can watch.
enum class GlobalEventKind {
    leftMouseDown,
    rightMouseDown,
    keyDown,
    scrollWheel,
    // The pointer moved, over any window, ours included: seen when a device moves it (a pointer that
    // a program warps is not seen). Several moves in a burst may be reported once or many times.
    pointerMoved,
};

// The keys that input watchers tell apart; every other key is `other` (its keysym says which).
enum class GlobalKey {
    returnKey,
    keypadEnter,
    other,
};

// One input event seen on the desktop, aimed at another application.
struct GlobalInputEvent {
    GlobalEventKind kind = GlobalEventKind::leftMouseDown;

    // keyDown: the key, its X keysym (unshifted) and the modifiers held (Meta is the Super key).
    GlobalKey key = GlobalKey::other;
    quint32 keysym = 0;
    Qt::KeyboardModifiers modifiers;

    // scrollWheel: lines scrolled; positive y scrolls up, positive x scrolls left. Either or both may
    // be zero, so watchers check before they react.
    double scrollingDeltaX = 0;
    double scrollingDeltaY = 0;
};

// Watches the whole desktop for left and right mouse downs, key downs and wheel scrolls, like a global event
// monitor: only events aimed at other applications are reported (pointer moves excepted). A click or
// scroll over one of our windows, a key typed while one of them has the focus, and any input while one
// of our menus is open is never seen; nor is input that our surfaces drawn by another process answer
// (see noteOwnSurfaceUse). Our click-through overlay does not count as ours, because the click reaches
// the application below it.
class GlobalEventMonitor {
public:
    using Token = quint64;
    using Handler = std::function<void(const GlobalInputEvent&)>;

    virtual ~GlobalEventMonitor() = default;

    // Starts delivering events of the kind to handler on the GUI thread until the monitor is removed or
    // context is destroyed. The token is never 0. Fails when the desktop offers no global input (no
    // X11 display, or no XInput 2.2).
    virtual Result<Token> addMonitor(GlobalEventKind kind, QObject* context, Handler handler) = 0;
    // Unknown or already removed tokens are ignored.
    virtual void removeMonitor(Token token) = 0;

    // One of our surfaces that another process draws for us was used just now: the tray icon clicked
    // in a StatusNotifier host, its menu opened or closed, an item chosen. The input that did it was
    // aimed at us and is not reported.
    virtual void noteOwnSurfaceUse() = 0;
};
