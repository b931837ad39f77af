#pragma once

#include "platform/GlobalEventMonitor.h"
#include "platform/OwnSurfaceInputFilter.h"
#include "shared/SystemClock.h"

#include <QObject>

#include <xcb/xcb.h>

#include <bitset>
#include <map>
#include <memory>
#include <optional>

class X11EventConnection;
class X11KeyboardMap;
class X11OwnWindows;

// Global input monitors over XInput 2.2 raw events on the root window. Raw events reach every
// client that selects them, whatever window they go to and whatever grabs are active; the window
// under the pointer (clicks, scrolls) or the focus (keys), and whether a menu of ours holds the grabs,
// then decide whether the event was aimed at us. Under a StatusNotifier tray the rest waits a moment in
// case our surfaces drawn by another process answer it (OwnSurfaceInputFilter). The events are selected only
// while a monitor is installed.
class X11GlobalEventMonitor final : public QObject, public GlobalEventMonitor {
    Q_OBJECT

public:
    explicit X11GlobalEventMonitor(QObject* parent = nullptr);
    ~X11GlobalEventMonitor() override;

    Result<Token> addMonitor(GlobalEventKind kind, QObject* context, Handler handler) override;
    void removeMonitor(Token token) override;
    void noteOwnSurfaceUse() override;

    // Delivers every event the server has seen so far before returning, so that a caller which has
    // just produced input knows it has been reported (or dropped) by now. It runs the event loop
    // while events wait for an answer from our surfaces: for tests.
    void synchronize();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A menu of ours closed, or (under a StatusNotifier tray) the host answered for our icon or menu.
    void noteUse();

    struct Monitor {
        GlobalEventKind kind;
        Handler handler;
        QMetaObject::Connection contextWatch;
    };

    void handleEvent(const xcb_generic_event_t& event);
    void handleKeyPress(uint32_t keycode);
    void handleButtonPress(uint32_t button);
    // Only monitors installed before the event was seen (tokens below the tag) get it.
    void deliver(const GlobalInputEvent& event, Token tag);
    bool isWatched(GlobalEventKind kind);
    void updateSelection();
    void readPressedKeys();
    Qt::KeyboardModifiers heldModifiers() const;
    bool isPointerOverOwnWindow();
    bool isFocusOnOwnWindow();

    SystemClock m_clock;

    std::unique_ptr<X11EventConnection> m_connection;
    std::unique_ptr<X11KeyboardMap> m_keyboard;
    std::unique_ptr<X11OwnWindows> m_ownWindows;
    std::optional<Error> m_unavailable;
    uint8_t m_inputOpcode = 0;
    std::map<Token, Monitor> m_monitors;
    Token m_nextToken = 1;
    uint32_t m_selectedMask = 0;
    std::bitset<256> m_pressedKeys;
    OwnSurfaceInputFilter m_ownSurfaceFilter;
    bool m_waitsForOtherProcesses = false;
};
