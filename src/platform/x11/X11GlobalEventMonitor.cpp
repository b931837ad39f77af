#include "platform/x11/X11GlobalEventMonitor.h"

#include "platform/linux/StatusNotifierHost.h"
#include "platform/x11/X11EventConnection.h"
#include "platform/x11/X11KeyboardMap.h"
#include "platform/x11/X11OwnWindows.h"

#include <QDeadlineTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xinput.h>

#include <chrono>
#include <vector>

namespace {

constexpr xcb_keysym_t returnKeysym = 0xff0d;
constexpr xcb_keysym_t keypadEnterKeysym = 0xff8d;

constexpr uint32_t keyEventsMask =
    XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
constexpr uint32_t buttonEventsMask =
    XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
constexpr uint32_t motionEventsMask = XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;

uint32_t eventsMask(GlobalEventKind kind) {
    switch (kind) {
    case GlobalEventKind::keyDown:
        return keyEventsMask;
    case GlobalEventKind::pointerMoved:
        return motionEventsMask;
    case GlobalEventKind::leftMouseDown:
    case GlobalEventKind::rightMouseDown:
    case GlobalEventKind::scrollWheel:
        break;
    }
    return buttonEventsMask;
}
constexpr int maximumPointerDepth = 16;

Error unavailable(int code, const QString& description) {
    return {QStringLiteral("GlobalEventMonitor"), code, description};
}

GlobalKey globalKey(xcb_keysym_t keysym) {
    if (keysym == returnKeysym)
        return GlobalKey::returnKey;
    if (keysym == keypadEnterKeysym)
        return GlobalKey::keypadEnter;
    return GlobalKey::other;
}

} // namespace

X11GlobalEventMonitor::X11GlobalEventMonitor(QObject* parent)
    : QObject(parent)
    , m_connection(std::make_unique<X11EventConnection>())
    , m_ownSurfaceFilter(m_clock, [this](const GlobalInputEvent& event, Token tag) { deliver(event, tag); }) {
    if (!m_connection->isConnected()) {
        m_unavailable = unavailable(-1, QStringLiteral("No X11 display is available."));
        return;
    }
    xcb_connection_t* connection = m_connection->connection();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
    const XcbReply<xcb_input_xi_query_version_reply_t> version(
        extension && extension->present
            ? xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2),
                                               nullptr)
            : nullptr);
    if (!version || version->major_version < 2 ||
        (version->major_version == 2 && version->minor_version < 2)) {
        m_unavailable = unavailable(-2, QStringLiteral("The X server does not offer XInput 2.2."));
        return;
    }
    m_inputOpcode = extension->major_opcode;
    // Only a tray host in another process answers for our icon after the fact; otherwise waiting for
    // its answer would only make every click and key late.
    m_waitsForOtherProcesses = StatusNotifierHost::isRegistered();
    m_ownSurfaceFilter.setWaitsForOtherProcesses(m_waitsForOtherProcesses);
    m_keyboard = std::make_unique<X11KeyboardMap>(connection);
    m_ownWindows = std::make_unique<X11OwnWindows>(m_connection->x11());
    m_connection->setEventHandler([this](const xcb_generic_event_t& event) { handleEvent(event); });
    m_connection->deliverQueuedEventsSoon();
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
}

X11GlobalEventMonitor::~X11GlobalEventMonitor() = default;

Result<GlobalEventMonitor::Token> X11GlobalEventMonitor::addMonitor(GlobalEventKind kind, QObject* context,
                                                                    Handler handler) {
    if (m_unavailable)
        return *m_unavailable;
    const Token token = m_nextToken++;
    QMetaObject::Connection contextWatch;
    if (context)
        contextWatch = connect(context, &QObject::destroyed, this, [this, token] { removeMonitor(token); });
    m_monitors.emplace(token, Monitor{kind, std::move(handler), contextWatch});
    updateSelection();
    return token;
}

void X11GlobalEventMonitor::removeMonitor(Token token) {
    const auto found = m_monitors.find(token);
    if (found == m_monitors.end())
        return;
    disconnect(found->second.contextWatch);
    m_monitors.erase(found);
    updateSelection();
}

bool X11GlobalEventMonitor::eventFilter(QObject* watched, QEvent* event) {
    // The key or click that closes a menu of ours may be read here only after the menu has gone.
    if (event->type() == QEvent::Hide && watched->isWindowType() &&
        static_cast<QWindow*>(watched)->type() == Qt::Popup)
        noteUse();
    return QObject::eventFilter(watched, event);
}

void X11GlobalEventMonitor::noteOwnSurfaceUse() {
    // Our own tray icon's window and menus are ours already; only a host that draws them answers late.
    if (m_waitsForOtherProcesses)
        noteUse();
}

void X11GlobalEventMonitor::noteUse() {
    // The raw input behind the use may still wait in the connection (D-Bus and Qt's own connection can
    // overtake it): it is read now, with the use already noted, so that the use finds it.
    m_ownSurfaceFilter.noteOwnSurfaceUse();
    if (m_connection->isConnected())
        m_connection->synchronize();
    m_ownSurfaceFilter.noteOwnSurfaceUse();
}

void X11GlobalEventMonitor::synchronize() {
    m_connection->synchronize();
    const QDeadlineTimer deadline(std::chrono::duration_cast<std::chrono::milliseconds>(
        OwnSurfaceInputFilter::longestPress + 2 * OwnSurfaceInputFilter::answerTime));
    while (!m_ownSurfaceFilter.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void X11GlobalEventMonitor::updateSelection() {
    uint32_t wanted = 0;
    for (const auto& [token, monitor] : m_monitors)
        wanted |= eventsMask(monitor.kind);
    if (wanted == m_selectedMask || !m_connection->isConnected())
        return;
    struct {
        xcb_input_event_mask_t header;
        uint32_t bits;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, wanted};
    xcb_input_xi_select_events(m_connection->connection(), m_connection->root(), 1, &selection.header);
    const bool startsWatchingKeys = (wanted & keyEventsMask) && !(m_selectedMask & keyEventsMask);
    m_selectedMask = wanted;
    if (startsWatchingKeys)
        readPressedKeys();
    xcb_flush(m_connection->connection());
    m_connection->deliverQueuedEventsSoon();
}

void X11GlobalEventMonitor::readPressedKeys() {
    // Modifiers come from the keys held, followed through the raw events from here on.
    xcb_connection_t* connection = m_connection->connection();
    const XcbReply<xcb_query_keymap_reply_t> keymap(
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr));
    m_pressedKeys.reset();
    if (!keymap)
        return;
    for (int keycode = 0; keycode < 256; ++keycode)
        m_pressedKeys[size_t(keycode)] = (keymap->keys[keycode / 8] >> (keycode % 8)) & 1;
}

void X11GlobalEventMonitor::handleEvent(const xcb_generic_event_t& event) {
    const uint8_t type = event.response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        m_keyboard->refresh(reinterpret_cast<const xcb_mapping_notify_event_t&>(event));
        return;
    }
    if (type != XCB_GE_GENERIC)
        return;
    const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
    if (generic.extension != m_inputOpcode)
        return;
    switch (generic.event_type) {
    case XCB_INPUT_RAW_KEY_PRESS: {
        const uint32_t keycode = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(event).detail;
        handleKeyPress(keycode);
        if (keycode < m_pressedKeys.size())
            m_pressedKeys[keycode] = true;
        break;
    }
    case XCB_INPUT_RAW_KEY_RELEASE: {
        const uint32_t keycode = reinterpret_cast<const xcb_input_raw_key_release_event_t&>(event).detail;
        if (keycode < m_pressedKeys.size())
            m_pressedKeys[keycode] = false;
        break;
    }
    case XCB_INPUT_RAW_BUTTON_PRESS:
        handleButtonPress(reinterpret_cast<const xcb_input_raw_button_press_event_t&>(event).detail);
        break;
    case XCB_INPUT_RAW_BUTTON_RELEASE:
        m_ownSurfaceFilter.release(
            reinterpret_cast<const xcb_input_raw_button_release_event_t&>(event).detail);
        break;
    case XCB_INPUT_RAW_MOTION:
        // Wherever the pointer is: no look at whose window it is over.
        if (isWatched(GlobalEventKind::pointerMoved)) {
            GlobalInputEvent moved;
            moved.kind = GlobalEventKind::pointerMoved;
            deliver(moved, m_nextToken);
        }
        break;
    default:
        break;
    }
}

void X11GlobalEventMonitor::handleKeyPress(uint32_t keycode) {
    // Modifier keys on their own change the modifiers; they are not key downs.
    if (keycode > 255 || m_keyboard->modifierMask(xcb_keycode_t(keycode)) != 0)
        return;
    if (!isWatched(GlobalEventKind::keyDown) || m_ownWindows->isMenuOpen() || isFocusOnOwnWindow())
        return;
    GlobalInputEvent event;
    event.kind = GlobalEventKind::keyDown;
    event.keysym = m_keyboard->keysym(xcb_keycode_t(keycode));
    event.key = globalKey(event.keysym);
    event.modifiers = heldModifiers();
    m_ownSurfaceFilter.add(event, 0, m_nextToken);
}

void X11GlobalEventMonitor::handleButtonPress(uint32_t button) {
    GlobalInputEvent event;
    switch (button) {
    case 1:
        event.kind = GlobalEventKind::leftMouseDown;
        break;
    case 3:
        event.kind = GlobalEventKind::rightMouseDown;
        break;
    case 4: // wheel up
    case 5: // wheel down
    case 6: // wheel left
    case 7: // wheel right
        event.kind = GlobalEventKind::scrollWheel;
        event.scrollingDeltaY = button == 4 ? 1.0 : button == 5 ? -1.0 : 0.0;
        event.scrollingDeltaX = button == 6 ? 1.0 : button == 7 ? -1.0 : 0.0;
        break;
    default:
        return;
    }
    if (!isWatched(event.kind) || m_ownWindows->isMenuOpen() || isPointerOverOwnWindow())
        return;
    // A wheel step has no release worth waiting for.
    m_ownSurfaceFilter.add(event, event.kind == GlobalEventKind::scrollWheel ? 0 : button, m_nextToken);
}

bool X11GlobalEventMonitor::isWatched(GlobalEventKind kind) {
    for (const auto& [token, monitor] : m_monitors) {
        if (monitor.kind == kind)
            return true;
    }
    return false;
}

void X11GlobalEventMonitor::deliver(const GlobalInputEvent& event, Token tag) {
    // Handlers may add or remove monitors (their own included) while this runs.
    std::vector<Token> tokens;
    for (const auto& [token, monitor] : m_monitors) {
        if (monitor.kind == event.kind && token < tag)
            tokens.push_back(token);
    }
    for (const Token token : tokens) {
        const auto found = m_monitors.find(token);
        if (found == m_monitors.end())
            continue;
        const Handler handler = found->second.handler;
        handler(event);
    }
}

Qt::KeyboardModifiers X11GlobalEventMonitor::heldModifiers() const {
    uint16_t mask = 0;
    for (size_t keycode = 0; keycode < m_pressedKeys.size(); ++keycode) {
        if (m_pressedKeys[keycode])
            mask |= m_keyboard->modifierMask(xcb_keycode_t(keycode));
    }
    Qt::KeyboardModifiers modifiers;
    modifiers.setFlag(Qt::ShiftModifier, mask & XCB_MOD_MASK_SHIFT);
    modifiers.setFlag(Qt::ControlModifier, mask & XCB_MOD_MASK_CONTROL);
    modifiers.setFlag(Qt::AltModifier, mask & XCB_MOD_MASK_1);
    modifiers.setFlag(Qt::MetaModifier, mask & XCB_MOD_MASK_4);
    return modifiers;
}

bool X11GlobalEventMonitor::isPointerOverOwnWindow() {
    // Down to the innermost window under the pointer, so that a window of ours embedded in another
    // application's (the tray icon in the tray) counts as ours. The server's idea of the window under
    // the pointer honours input shapes: a click-through overlay is passed over and the window below it
    // is named.
    xcb_connection_t* connection = m_connection->connection();
    xcb_window_t innermost = XCB_WINDOW_NONE;
    xcb_window_t parent = m_connection->root();
    for (int depth = 0; depth < maximumPointerDepth; ++depth) {
        const XcbReply<xcb_query_pointer_reply_t> pointer(
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, parent), nullptr));
        if (!pointer || !pointer->same_screen || pointer->child == XCB_WINDOW_NONE)
            break;
        innermost = parent = pointer->child;
    }
    return m_ownWindows->contains(innermost);
}

bool X11GlobalEventMonitor::isFocusOnOwnWindow() {
    xcb_connection_t* connection = m_connection->connection();
    const XcbReply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return focus && m_ownWindows->contains(focus->focus);
}
