#include "platform/x11/X11HotKeyRegistrar.h"

#include "platform/x11/X11EventConnection.h"
#include "platform/x11/X11KeyboardMap.h"

#include <vector>

namespace {

QString domain() {
    return QStringLiteral("HotKeyRegistrar");
}

QString errorName(uint8_t code) {
    switch (code) {
    case XCB_ACCESS:
        return QStringLiteral("BadAccess");
    case XCB_VALUE:
        return QStringLiteral("BadValue");
    case XCB_WINDOW:
        return QStringLiteral("BadWindow");
    default:
        return QStringLiteral("X error %1").arg(code);
    }
}

uint16_t xModifiers(Qt::KeyboardModifiers modifiers) {
    uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

} // namespace

X11HotKeyRegistrar::X11HotKeyRegistrar(QObject* parent)
    : QObject(parent)
    , m_connection(std::make_unique<X11EventConnection>()) {
    if (!m_connection->isConnected())
        return;
    m_keyboard = std::make_unique<X11KeyboardMap>(m_connection->connection());
    m_connection->setEventHandler([this](const xcb_generic_event_t& event) { handleEvent(event); });
    m_connection->deliverQueuedEventsSoon();
}

X11HotKeyRegistrar::~X11HotKeyRegistrar() {
    for (const auto& [registration, entry] : m_entries)
        ungrab(entry.grabs);
    if (m_connection->isConnected())
        xcb_flush(m_connection->connection());
}

Result<HotKeyRegistrar::Registration>
X11HotKeyRegistrar::registerHotKey(const HotKey& hotKey, QObject* context, std::function<void()> handler) {
    if (!m_connection->isConnected())
        return Error{domain(), -1, QStringLiteral("No X11 display is available.")};
    for (const auto& [registration, entry] : m_entries) {
        if (entry.hotKey == hotKey)
            return Error{domain(), -2, QStringLiteral("The hot key is registered already.")};
    }
    const QList<xcb_keycode_t> keycodes = m_keyboard->keycodes(hotKey.keysym);
    if (keycodes.isEmpty())
        return Error{domain(), -3, QStringLiteral("No key of the keyboard produces this symbol.")};

    xcb_connection_t* connection = m_connection->connection();
    const uint16_t modifiers = xModifiers(hotKey.modifiers);
    QList<Grab> requested;
    std::vector<xcb_void_cookie_t> cookies;
    for (const xcb_keycode_t keycode : keycodes) {
        for (const uint16_t locks : lockVariants()) {
            requested.append({keycode, uint16_t(modifiers | locks)});
            cookies.push_back(xcb_grab_key_checked(connection, 0, m_connection->root(), modifiers | locks,
                                                   keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    QList<Grab> granted;
    std::optional<uint8_t> failure;
    for (size_t index = 0; index < cookies.size(); ++index) {
        const XcbReply<xcb_generic_error_t> error(xcb_request_check(connection, cookies[index]));
        if (error)
            failure = failure.value_or(error->error_code);
        else
            granted.append(requested[qsizetype(index)]);
    }
    m_connection->deliverQueuedEventsSoon();
    if (failure) {
        // All or nothing: a combination that works only with Caps Lock off would be a trap.
        ungrab(granted);
        xcb_flush(connection);
        return Error{domain(), *failure, errorName(*failure)};
    }

    const Registration registration = m_nextRegistration++;
    QMetaObject::Connection contextWatch;
    if (context) {
        // The key goes back to the other applications when its owner goes away.
        contextWatch = connect(context, &QObject::destroyed, this,
                               [this, registration] { unregisterHotKey(registration); });
    }
    m_entries.emplace(registration,
                      Entry{hotKey, modifiers, keycodes, granted, std::move(handler), contextWatch});
    return registration;
}

void X11HotKeyRegistrar::unregisterHotKey(Registration registration) {
    const auto found = m_entries.find(registration);
    if (found == m_entries.end())
        return;
    disconnect(found->second.contextWatch);
    ungrab(found->second.grabs);
    m_entries.erase(found);
    xcb_flush(m_connection->connection());
}

void X11HotKeyRegistrar::ungrab(const QList<Grab>& grabs) {
    for (const Grab& grab : grabs)
        xcb_ungrab_key(m_connection->connection(), grab.keycode, m_connection->root(), grab.modifiers);
}

QList<uint16_t> X11HotKeyRegistrar::lockVariants() const {
    const uint16_t numLock = m_keyboard->numLockMask();
    QList<uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (numLock != 0 && numLock != XCB_MOD_MASK_LOCK)
        variants << numLock << uint16_t(numLock | XCB_MOD_MASK_LOCK);
    return variants;
}

void X11HotKeyRegistrar::handleEvent(const xcb_generic_event_t& event) {
    const uint8_t type = event.response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        m_keyboard->refresh(reinterpret_cast<const xcb_mapping_notify_event_t&>(event));
        return;
    }
    if (type != XCB_KEY_PRESS)
        return;
    const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(event);
    const uint16_t ignored = uint16_t(XCB_MOD_MASK_LOCK | m_keyboard->numLockMask());
    const uint16_t held = press.state & uint16_t(0xff) & uint16_t(~ignored);
    Registration matched = 0;
    for (const auto& [registration, entry] : m_entries) {
        if (entry.modifiers == held && entry.keycodes.contains(press.detail)) {
            matched = registration;
            break;
        }
    }
    const auto found = m_entries.find(matched);
    if (found == m_entries.end())
        return;
    const std::function<void()> handler = found->second.handler;
    handler();
}
