/*
 * Keeps registered hot keys in a map by registration number and runs their handlers when the test
 * presses them. An entry whose context object has been destroyed stays in the map but counts as
 * not registered, both for press() and for a new registration of the same keys. Successes,
 * failures and removals are written to `calls` as they happen.
 */
#include "FakeHotKeyRegistrar.h"

Result<HotKeyRegistrar::Registration>
FakeHotKeyRegistrar::registerHotKey(const HotKey& hotKey, QObject* context, std::function<void()> handler) {
    // Checked first, so a combination that is also registered here reports BadAccess.
    if (heldElsewhere.contains(hotKey)) {
        calls.append(QStringLiteral("register %1 failed").arg(describe(hotKey)));
        return Error{QStringLiteral("HotKeyRegistrar"), 10, QStringLiteral("BadAccess")};
    }
    if (isRegistered(hotKey)) {
        calls.append(QStringLiteral("register %1 failed").arg(describe(hotKey)));
        return Error{QStringLiteral("HotKeyRegistrar"), -2,
                     QStringLiteral("The hot key is registered already.")};
    }
    // Numbers are taken only on success and not reused.
    const Registration registration = m_nextRegistration++;
    m_entries.emplace(registration, Entry{hotKey, context, context != nullptr, std::move(handler)});
    calls.append(QStringLiteral("register %1").arg(describe(hotKey)));
    return registration;
}

void FakeHotKeyRegistrar::unregisterHotKey(Registration registration) {
    const auto found = m_entries.find(registration);
    if (found == m_entries.end()) {
        calls.append(QStringLiteral("unregister unknown"));
        return;
    }
    // Described before the erase, which destroys the entry.
    calls.append(QStringLiteral("unregister %1").arg(describe(found->second.hotKey)));
    m_entries.erase(found);
}

bool FakeHotKeyRegistrar::isRegistered(const HotKey& hotKey) const {
    for (const auto& [registration, entry] : m_entries) {
        if (entry.hotKey == hotKey && (!entry.hasContext || entry.context))
            return true;
    }
    return false;
}

bool FakeHotKeyRegistrar::press(const HotKey& hotKey) {
    for (const auto& [registration, entry] : m_entries) {
        if (entry.hotKey == hotKey && (!entry.hasContext || entry.context)) {
            // Copied because the handler may unregister its own hot key. Returning straight
            // afterwards also matters, since the loop could not go on from an erased entry.
            const std::function<void()> handler = entry.handler;
            handler();
            return true;
        }
    }
    return false;
}

QString FakeHotKeyRegistrar::describe(const HotKey& hotKey) {
    // The modifiers must match exactly; Meta with Shift takes the general form at the end.
    if (hotKey.modifiers == Qt::MetaModifier && hotKey.keysym == HotKey::periodKeysym)
        return QStringLiteral("⌘.");
    if (hotKey.modifiers == Qt::MetaModifier && hotKey.keysym == HotKey::backslashKeysym)
        return QStringLiteral("⌘\\");
    // Both numbers are in hexadecimal: keysym 0x61 with Control gives "keysym 0x61 modifiers
    // 0x4000000".
    return QStringLiteral("keysym 0x%1 modifiers 0x%2")
        .arg(hotKey.keysym, 0, 16)
        .arg(hotKey.modifiers.toInt(), 0, 16);
}
