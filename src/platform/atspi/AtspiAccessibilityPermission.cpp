#include "platform/atspi/AtspiAccessibilityPermission.h"

#include "shared/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QUuid>

#include <optional>

namespace {

const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");

std::optional<QVariant> callBus(const QString& interface, const QString& method,
                                const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(busService, busPath, interface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        call, QDBus::Block, AtspiAccessibilityPermission::callTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst();
}

} // namespace

AtspiAccessibilityPermission::~AtspiAccessibilityPermission() {
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

bool AtspiAccessibilityPermission::isProcessTrusted() {
    const auto enabled = callBus(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                 {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")});
    if (!enabled || !enabled->value<QDBusVariant>().variant().toBool())
        return false;
    const auto address = callBus(QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"), {});
    return address && isBusReachable(address->toString());
}

void AtspiAccessibilityPermission::requestTrust() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        busService, busPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    call.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                       QVariant::fromValue(QDBusVariant(true))});
    // Not awaited: the bus may first have to be started, and the poll reports the outcome anyway.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher] {
        if (watcher->isError())
            Log::line(QStringLiteral("⚠️ Accessibility: could not switch accessibility on (%1)")
                          .arg(watcher->error().message()));
        watcher->deleteLater();
    });
}

bool AtspiAccessibilityPermission::isBusReachable(const QString& address) {
    if (address.isEmpty())
        return false;
    if (address != m_connectedAddress || !QDBusConnection(m_connectionName).isConnected()) {
        if (!m_connectionName.isEmpty())
            QDBusConnection::disconnectFromBus(m_connectionName);
        m_connectionName =
            QStringLiteral("glimmerbay-a11y-trust-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_connectedAddress = address;
        QDBusConnection::connectToBus(address, m_connectionName);
    }
    return QDBusConnection(m_connectionName).isConnected();
}
