/*
 * Turns on the session's screen reader flag with blocking D-Bus calls: read, write only if it is
 * not already on, then read again. The second read alone decides the result, so a failed write
 * needs no handling of its own.
 */
#include "platform/atspi/AtspiScreenReaderSwitch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <optional>

namespace {

const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString screenReaderEnabled = QStringLiteral("ScreenReaderEnabled");

// Returns std::nullopt when the bus gave no usable answer, which switchOn treats like off.
std::optional<bool> readSwitch() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(busService, busPath, propertiesInterface, QStringLiteral("Get"));
    call.setArguments({statusInterface, screenReaderEnabled});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        call, QDBus::Block, AtspiScreenReaderSwitch::callTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    // Without this check, toBool would also accept other types, for example a non-zero number.
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

void writeSwitchOn() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(busService, busPath, propertiesInterface, QStringLiteral("Set"));
    call.setArguments({statusInterface, screenReaderEnabled, QVariant::fromValue(QDBusVariant(true))});
    QDBusConnection::sessionBus().call(call, QDBus::Block, AtspiScreenReaderSwitch::callTimeoutMilliseconds);
}

} // namespace

// Makes up to three calls of 250 ms each, so a silent bus can hold the caller for about 750 ms.
bool AtspiScreenReaderSwitch::switchOn() {
    if (readSwitch().value_or(false))
        return true;
    // Whether a write was refused or went unanswered shows in the read-back.
    writeSwitchOn();
    return readSwitch().value_or(false);
}
