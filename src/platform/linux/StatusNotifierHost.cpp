/*
 * Tells whether a tray host is present on the session bus. The bus and the name of the watcher are
 * checked first, so that the property is asked only of a watcher that is running.
 */
#include "platform/linux/StatusNotifierHost.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace StatusNotifierHost {

bool isRegistered() {
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusConnectionInterface* names = bus.interface();
    if (!bus.isConnected() || !names || !names->isServiceRegistered(watcher).value())
        return false;
    // A plain property read: an interface object would introspect the watcher first.
    QDBusMessage get = QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusReply<QDBusVariant> reply = bus.call(get);
    // The watcher may quit between the check and the call; the error reply then counts as no host.
    return reply.isValid() && reply.value().variant().toBool();
}

} // namespace StatusNotifierHost
