/*
 * Keeps installed monitors in a map by token and delivers test events to them on demand.
 * addMonitor() and removeMonitor() also write to `calls`, giving a test the order in which
 * monitors came and went. The static builders make the events to pass to send().
 */
#include "FakeGlobalEventMonitor.h"

#include <vector>

Result<GlobalEventMonitor::Token> FakeGlobalEventMonitor::addMonitor(GlobalEventKind kind, QObject* context,
                                                                     Handler handler) {
    // Fails before a token is taken, so failed attempts leave no gap in the numbering.
    if (unavailable) {
        calls.append(QStringLiteral("add %1 failed").arg(kindName(kind)));
        return Error{QStringLiteral("GlobalEventMonitor"), -1,
                     QStringLiteral("No X11 display is available.")};
    }
    // Tokens count up from 1 and are not reused after removal.
    const Token token = m_nextToken++;
    m_monitors.emplace(token, Monitor{kind, context, context != nullptr, std::move(handler)});
    calls.append(QStringLiteral("add %1 %2").arg(kindName(kind)).arg(token));
    return token;
}

void FakeGlobalEventMonitor::removeMonitor(Token token) {
    calls.append(QStringLiteral("remove %1").arg(token));
    // Removing an unknown token changes nothing in the map, though the call is still recorded.
    m_monitors.erase(token);
}

int FakeGlobalEventMonitor::send(const GlobalInputEvent& event) {
    // The matching tokens are collected first because a handler may add or remove monitors, which
    // would disturb a loop over the map. A monitor added by a handler does not get the current
    // event.
    std::vector<Token> tokens;
    for (const auto& [token, monitor] : m_monitors) {
        if (monitor.kind == event.kind)
            tokens.push_back(token);
    }
    int ran = 0;
    for (const Token token : tokens) {
        // Looked up again for each token: if the handler of token 1 removes token 2, token 2 is
        // skipped and not counted. So is a monitor whose context has been destroyed.
        const auto found = m_monitors.find(token);
        if (found == m_monitors.end() || (found->second.hasContext && !found->second.context))
            continue;
        // Copied because the handler may remove its own monitor, which destroys the stored one
        // while it is running.
        const Handler handler = found->second.handler;
        handler(event);
        ++ran;
    }
    return ran;
}

int FakeGlobalEventMonitor::installedCount(GlobalEventKind kind) const {
    int count = 0;
    // A monitor whose context is gone still counts until it is removed, which lets a test notice
    // one left behind.
    for (const auto& [token, monitor] : m_monitors)
        count += monitor.kind == kind ? 1 : 0;
    return count;
}

int FakeGlobalEventMonitor::installedCount() const {
    return int(m_monitors.size());
}

GlobalInputEvent FakeGlobalEventMonitor::leftMouseDown() {
    GlobalInputEvent event;
    event.kind = GlobalEventKind::leftMouseDown;
    return event;
}

GlobalInputEvent FakeGlobalEventMonitor::rightMouseDown() {
    GlobalInputEvent event;
    event.kind = GlobalEventKind::rightMouseDown;
    return event;
}

GlobalInputEvent FakeGlobalEventMonitor::keyDown(GlobalKey key, Qt::KeyboardModifiers modifiers,
                                                 quint32 keysym) {
    GlobalInputEvent event;
    event.kind = GlobalEventKind::keyDown;
    event.key = key;
    event.modifiers = modifiers;
    // A keysym given by the caller wins. Otherwise it follows the key: Return gives 0xff0d, keypad
    // Enter 0xff8d and any other key 0x61.
    event.keysym = keysym != 0                     ? keysym
                   : key == GlobalKey::returnKey   ? 0xff0d
                   : key == GlobalKey::keypadEnter ? 0xff8d
                                                   : 0x61;
    return event;
}

GlobalInputEvent FakeGlobalEventMonitor::scrollWheel(double deltaX, double deltaY) {
    GlobalInputEvent event;
    event.kind = GlobalEventKind::scrollWheel;
    event.scrollingDeltaX = deltaX;
    event.scrollingDeltaY = deltaY;
    return event;
}

GlobalInputEvent FakeGlobalEventMonitor::pointerMoved() {
    GlobalInputEvent event;
    event.kind = GlobalEventKind::pointerMoved;
    return event;
}

QString FakeGlobalEventMonitor::kindName(GlobalEventKind kind) {
    switch (kind) {
    case GlobalEventKind::leftMouseDown:
        return QStringLiteral("leftMouseDown");
    case GlobalEventKind::rightMouseDown:
        return QStringLiteral("rightMouseDown");
    case GlobalEventKind::keyDown:
        return QStringLiteral("keyDown");
    case GlobalEventKind::scrollWheel:
        return QStringLiteral("scrollWheel");
    case GlobalEventKind::pointerMoved:
        return QStringLiteral("pointerMoved");
    }
    // Reached only for a value that is none of the kinds above.
    return {};
}
