#pragma once

#include "platform/HotKeyRegistrar.h"

#include <QList>
#include <QObject>

#include <xcb/xcb.h>

#include <map>
#include <memory>
#include <optional>

class X11EventConnection;
class X11KeyboardMap;

// Hot keys as passive key grabs on the root window, one for every Caps Lock / Num Lock combination
// so that the lock keys don't matter. The grabs are checked requests: a combination that another
// client holds comes back as an error (BadAccess) instead of failing unseen.
class X11HotKeyRegistrar final : public QObject, public HotKeyRegistrar {
    Q_OBJECT

public:
    explicit X11HotKeyRegistrar(QObject* parent = nullptr);
    ~X11HotKeyRegistrar() override;

    Result<Registration> registerHotKey(const HotKey& hotKey, QObject* context,
                                        std::function<void()> handler) override;
    void unregisterHotKey(Registration registration) override;

private:
    struct Grab {
        uint8_t keycode;
        uint16_t modifiers;
    };
    struct Entry {
        HotKey hotKey;
        uint16_t modifiers;
        QList<uint8_t> keycodes;
        QList<Grab> grabs;
        std::function<void()> handler;
        QMetaObject::Connection contextWatch;
    };

    void handleEvent(const xcb_generic_event_t& event);
    void ungrab(const QList<Grab>& grabs);
    QList<uint16_t> lockVariants() const;

    std::unique_ptr<X11EventConnection> m_connection;
    std::unique_ptr<X11KeyboardMap> m_keyboard;
    std::map<Registration, Entry> m_entries;
    Registration m_nextRegistration = 1;
};
