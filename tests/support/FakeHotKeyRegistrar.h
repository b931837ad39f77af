#pragma once

#include "platform/HotKeyRegistrar.h"

#include <QList>
#include <QPointer>
#include <QStringList>

#include <map>

// Records registrations in order ("register ⌘.", "unregister ⌘.", "register ⌘\ failed") and lets a
// test press the registered combinations or say that another client holds one.
class FakeHotKeyRegistrar final : public HotKeyRegistrar {
public:
    QStringList calls;
    // Combinations another client holds: registering them fails with BadAccess.
    QList<HotKey> heldElsewhere;

    Result<Registration> registerHotKey(const HotKey& hotKey, QObject* context,
                                        std::function<void()> handler) override;
    void unregisterHotKey(Registration registration) override;

    bool isRegistered(const HotKey& hotKey) const;
    // Runs the handler registered for the combination; false when none is registered.
    bool press(const HotKey& hotKey);

    // "⌘." and "⌘\" for the companion's keys, else the keysym and modifiers.
    static QString describe(const HotKey& hotKey);

private:
    struct Entry {
        HotKey hotKey;
        QPointer<QObject> context;
        bool hasContext;
        std::function<void()> handler;
    };

    std::map<Registration, Entry> m_entries;
    Registration m_nextRegistration = 1;
};
