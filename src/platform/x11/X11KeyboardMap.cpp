/*
 * Answers which symbol a key gives, which keys give a symbol and which modifier bits a key sets,
 * out of two tables: the keysym table held by xcb-keysyms and an array of masks indexed by
 * keycode. The constructor fills the array with a blocking request, and refresh() brings the
 * tables up to date from a MappingNotify event. The Num Lock lookup joins the two, from symbol to
 * keycodes to masks.
 */
#include "platform/x11/X11KeyboardMap.h"

#include "platform/x11/XcbHandles.h"

namespace {
constexpr xcb_keysym_t numLockKeysym = 0xff7f;
}

X11KeyboardMap::X11KeyboardMap(xcb_connection_t* connection)
    : m_connection(connection)
    , m_symbols(xcb_key_symbols_alloc(connection)) {
    readModifierMapping();
}

xcb_keysym_t X11KeyboardMap::keysym(xcb_keycode_t keycode) const {
    return m_symbols ? xcb_key_symbols_get_keysym(m_symbols.get(), keycode, 0) : 0;
}

QList<xcb_keycode_t> X11KeyboardMap::keycodes(xcb_keysym_t keysym) const {
    QList<xcb_keycode_t> result;
    if (!m_symbols)
        return result;
    const XcbReply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(m_symbols.get(), keysym));
    for (const xcb_keycode_t* code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code) {
        if (!result.contains(*code))
            result.append(*code);
    }
    return result;
}

uint16_t X11KeyboardMap::modifierMask(xcb_keycode_t keycode) const {
    // A keycode is 8 bits wide, so no value can fall outside the 256 entries.
    return m_modifierMasks[keycode];
}

uint16_t X11KeyboardMap::numLockMask() const {
    uint16_t mask = 0;
    for (const xcb_keycode_t keycode : keycodes(numLockKeysym))
        mask |= modifierMask(keycode);
    return mask;
}

void X11KeyboardMap::refresh(const xcb_mapping_notify_event_t& event) {
    if (event.request == XCB_MAPPING_KEYBOARD && m_symbols)
        xcb_refresh_keyboard_mapping(m_symbols.get(), const_cast<xcb_mapping_notify_event_t*>(&event));
    if (event.request == XCB_MAPPING_MODIFIER || event.request == XCB_MAPPING_KEYBOARD)
        readModifierMapping();
}

void X11KeyboardMap::readModifierMapping() {
    // Cleared before the request, so a failed reply leaves all masks at 0 instead of stale bits.
    m_modifierMasks.fill(0);
    const XcbReply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (!reply)
        return;
    // Eight rows (Shift, Lock, Control, Mod1…Mod5) of keycodes_per_modifier keycodes each.
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < perModifier; ++column) {
            const xcb_keycode_t keycode = codes[row * perModifier + column];
            // Unused slots hold keycode 0. The row number is the bit: a key in row 4 (Mod2) gets 1
            // << 4 = 0x10, and a key listed in two rows keeps both bits.
            if (keycode != 0)
                m_modifierMasks[keycode] |= uint16_t(1u << row);
        }
    }
}
