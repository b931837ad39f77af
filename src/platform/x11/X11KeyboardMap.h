#pragma once

#include <QList>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <memory>

// The keyboard's keycode ↔ keysym table and which keys act as modifiers, kept current with the
// server's MappingNotify events.
class X11KeyboardMap {
public:
    explicit X11KeyboardMap(xcb_connection_t* connection);

    // The key's symbol without Shift or other levels; 0 when it has none.
    xcb_keysym_t keysym(xcb_keycode_t keycode) const;
    // Every key that produces the symbol (on any level).
    QList<xcb_keycode_t> keycodes(xcb_keysym_t keysym) const;
    // The modifier bit (XCB_MOD_MASK_…) that holding the key sets; 0 for ordinary keys.
    uint16_t modifierMask(xcb_keycode_t keycode) const;
    // The modifier bit Num Lock sets (usually Mod2); 0 when no key is Num Lock.
    uint16_t numLockMask() const;

    void refresh(const xcb_mapping_notify_event_t& event);

private:
    struct FreeSymbols {
        void operator()(xcb_key_symbols_t* symbols) const { xcb_key_symbols_free(symbols); }
    };

    void readModifierMapping();

    xcb_connection_t* m_connection;
    std::unique_ptr<xcb_key_symbols_t, FreeSymbols> m_symbols;
    std::array<uint16_t, 256> m_modifierMasks{};
};
