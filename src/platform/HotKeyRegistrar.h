#pragma once

#include "shared/Result.h"

#include <QObject>
#include <QtGlobal>

#include <functional>

// A key combination for the whole desktop: an X keysym and the modifiers that must be held.
// Qt::MetaModifier is the Super key, which is what an Apple keyboard's ⌘ sends on Linux.
struct HotKey {
    quint32 keysym = 0;
    Qt::KeyboardModifiers modifiers;

    // The keysyms of the keys the companion's hot keys use.
    static constexpr quint32 periodKeysym = 0x002e;
    static constexpr quint32 backslashKeysym = 0x005c;

    friend bool operator==(const HotKey&, const HotKey&) = default;
};

// Registers application-wide hot keys: while registered, the combination belongs to us whatever
// application has the focus, and reaches the others again once unregistered. Caps Lock and Num Lock
// don't matter.
class HotKeyRegistrar {
public:
    using Registration = quint64;

    virtual ~HotKeyRegistrar() = default;

    // Takes the combination; handler runs on the GUI thread at each press while context lives. Fails
    // (and holds nothing) when another client already holds the combination (code 10, "BadAccess"),
    // when this registrar holds it already, when no key of the keyboard produces the keysym, or when
    // there is no X11 display.
    virtual Result<Registration> registerHotKey(const HotKey& hotKey, QObject* context,
                                                std::function<void()> handler) = 0;
    // Gives the combination back. Unknown registrations are ignored.
    virtual void unregisterHotKey(Registration registration) = 0;
};
