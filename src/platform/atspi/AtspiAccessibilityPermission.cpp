#include "platform/atspi/AtspiAccessibilityPermission.h"

#include "shared/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QUuid>

namespace {

const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString enabledProperty = QStringLiteral("IsEnabled");

QDBusMessage enabledCall() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(busService, busPath, propertiesInterface, QStringLiteral("Get"));
    call.setArguments({statusInterface, enabledProperty});
    return call;
}

QDBusMessage addressCall() {
    return QDBusMessage::createMethodCall(busService, busPath, busService, QStringLiteral("GetAddress"));
}

std::optional<QVariant> firstArgument(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst();
}

// A property value arrives wrapped in a D-Bus variant from Get, unwrapped inside a signal's map.
bool booleanOf(const QVariant& value) {
    return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant().toBool() : value.toBool();
}

bool isEnabledValue(const std::optional<QVariant>& value) {
    return value && booleanOf(*value);
}

} // namespace

AtspiAccessibilityPermission::AtspiAccessibilityPermission(QObject* parent)
    : QObject(parent)
    , m_launcherWatcher(busService, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForOwnerChange) {
    // A new launcher (or none) may mean a new bus and another switch position.
    connect(&m_launcherWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
        ++m_generation;
        m_isChecking = false;
        recheck();
    });
    QDBusConnection::sessionBus().connect(busService, busPath, propertiesInterface,
                                          QStringLiteral("PropertiesChanged"), this,
                                          SLOT(statusPropertiesChanged(QString, QVariantMap, QStringList)));
}

AtspiAccessibilityPermission::~AtspiAccessibilityPermission() {
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

bool AtspiAccessibilityPermission::isProcessTrusted() {
    if (!m_isEnabled)
        checkNow();
    else if (!m_isChecking && m_answeredAt.elapsed() >= recheckAfterMilliseconds)
        recheck();
    return *m_isEnabled && isBusReachable(m_address);
}

void AtspiAccessibilityPermission::requestTrust() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(busService, busPath, propertiesInterface, QStringLiteral("Set"));
    call.setArguments({statusInterface, enabledProperty, QVariant::fromValue(QDBusVariant(true))});
    // Not awaited: the bus may first have to be started, and the poll reports the outcome anyway.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        if (watcher->isError()) {
            Log::line(QStringLiteral("⚠️ Accessibility: could not switch accessibility on (%1)")
                          .arg(watcher->error().message()));
        } else {
            ++m_generation;
            m_isChecking = false;
            recheck();
        }
        watcher->deleteLater();
    });
}

void AtspiAccessibilityPermission::statusPropertiesChanged(const QString& interface,
                                                           const QVariantMap& changed,
                                                           const QStringList& invalidated) {
    if (interface != statusInterface)
        return;
    if (changed.contains(enabledProperty)) {
        ++m_generation;
        const bool isEnabled = booleanOf(changed.value(enabledProperty));
        setAnswer(isEnabled, m_address);
        // Switched on: the address is asked for again, the bus having perhaps been started just now.
        if (isEnabled)
            recheck();
    } else if (invalidated.contains(enabledProperty)) {
        ++m_generation;
        m_isChecking = false;
        recheck();
    }
}

void AtspiAccessibilityPermission::checkNow() {
    ++m_generation;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const bool isEnabled =
        isEnabledValue(firstArgument(bus.call(enabledCall(), QDBus::Block, callTimeoutMilliseconds)));
    if (!isEnabled) {
        setAnswer(false, m_address);
        return;
    }
    const auto address = firstArgument(bus.call(addressCall(), QDBus::Block, callTimeoutMilliseconds));
    setAnswer(address.has_value(), address ? address->toString() : QString());
}

void AtspiAccessibilityPermission::recheck() {
    if (m_isChecking)
        return;
    m_isChecking = true;
    const quint64 generation = m_generation;
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(enabledCall(), callTimeoutMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* call) { enabledRead(call, generation); });
}

void AtspiAccessibilityPermission::enabledRead(QDBusPendingCallWatcher* call, quint64 generation) {
    call->deleteLater();
    if (generation != m_generation)
        return;
    if (!isEnabledValue(firstArgument(call->reply()))) {
        setAnswer(false, m_address);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(addressCall(), callTimeoutMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* reply) { addressRead(reply, generation); });
}

void AtspiAccessibilityPermission::addressRead(QDBusPendingCallWatcher* call, quint64 generation) {
    call->deleteLater();
    if (generation != m_generation)
        return;
    const auto address = firstArgument(call->reply());
    setAnswer(address.has_value(), address ? address->toString() : QString());
}

void AtspiAccessibilityPermission::setAnswer(bool isEnabled, const QString& address) {
    m_isEnabled = isEnabled;
    m_address = address;
    m_answeredAt.start();
    m_isChecking = false;
    // Joined here rather than on the next question, which should not wait for it.
    if (isEnabled)
        isBusReachable(address);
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
