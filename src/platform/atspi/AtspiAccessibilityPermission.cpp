/*
 * Decides whether accessibility can be used from two D-Bus questions to the session's launcher,
 * first IsEnabled and then the bus address, and from a private connection held open to that
 * address. The first isProcessTrusted blocks in checkNow; later ones return the stored answer and
 * may start recheck, whose replies run through enabledRead and addressRead into setAnswer. Change
 * signals and a finished requestTrust feed the same path. Whoever bumps m_generation must also
 * leave m_isChecking cleared, because a stale reply returns without touching that flag.
 */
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

// org.a11y.Bus is both the service name and the interface name here, hence busService twice.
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

// An error reply or one without arguments counts as off; callers that must tell a timeout apart
// ask isUnanswered as well.
bool isEnabledValue(const std::optional<QVariant>& value) {
    return value && booleanOf(*value);
}

// No answer in time: the launcher may be busy, which says nothing about the switch.
bool isUnanswered(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
           name == QLatin1String("org.freedesktop.DBus.Error.TimedOut");
}

} // namespace

// The watcher is built from m_sessionBus, so that member has to stay declared before it.
AtspiAccessibilityPermission::AtspiAccessibilityPermission(QObject* parent, const QDBusConnection& sessionBus)
    : QObject(parent)
    , m_sessionBus(sessionBus)
    , m_launcherWatcher(busService, m_sessionBus, QDBusServiceWatcher::WatchForOwnerChange) {
    // A new launcher (or none) may mean a new bus and another switch position.
    connect(&m_launcherWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
        // Disowns a check still in flight with the old launcher; with the flag left set, recheck
        // would return at once and nobody would ask the new one.
        ++m_generation;
        m_isChecking = false;
        recheck();
    });
    m_sessionBus.connect(busService, busPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                         SLOT(statusPropertiesChanged(QString, QVariantMap, QStringList)));
}

AtspiAccessibilityPermission::~AtspiAccessibilityPermission() {
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

// Only the first question can block, for up to two calls of 250 ms each. Later ones return what is
// stored, even when they start a recheck, so a change found that way shows in a following
// question. setAnswer has run by the time m_isEnabled is dereferenced.
bool AtspiAccessibilityPermission::isProcessTrusted() {
    if (!m_isEnabled)
        checkNow();
    else if (!m_isChecking && (m_isUnconfirmed || m_answeredAt.elapsed() >= recheckAfterMilliseconds))
        recheck();
    return *m_isEnabled && isBusReachable(m_address);
}

void AtspiAccessibilityPermission::requestTrust() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(busService, busPath, propertiesInterface, QStringLiteral("Set"));
    call.setArguments({statusInterface, enabledProperty, QVariant::fromValue(QDBusVariant(true))});
    // Not awaited: the bus may first have to be started, and the poll reports the outcome anyway.
    auto* watcher = new QDBusPendingCallWatcher(m_sessionBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        if (watcher->isError()) {
            Log::line(QStringLiteral("⚠️ Accessibility: could not switch accessibility on (%1)")
                          .arg(watcher->error().message()));
        } else {
            // A read sent before the switch took effect may still come back with the old value, so
            // it is made stale before asking again.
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
        // The signal carries no address, so the last known one is kept. setAnswer also clears
        // m_isChecking, which lets the recheck below start.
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

// Sets an answer on every path, which isProcessTrusted relies on. The bump makes replies to
// background checks already sent stale.
void AtspiAccessibilityPermission::checkNow() {
    ++m_generation;
    const QDBusMessage enabled = m_sessionBus.call(enabledCall(), QDBus::Block, callTimeoutMilliseconds);
    if (!isEnabledValue(firstArgument(enabled))) {
        setAnswer(false, m_address);
        // There is no earlier answer to keep: this one stands until the bus gives one.
        m_isUnconfirmed = isUnanswered(enabled);
        return;
    }
    const QDBusMessage address = m_sessionBus.call(addressCall(), QDBus::Block, callTimeoutMilliseconds);
    const auto value = firstArgument(address);
    setAnswer(value.has_value(), value ? value->toString() : QString());
    m_isUnconfirmed = isUnanswered(address);
}

// At most one current check runs at a time. The generation is captured when the check starts and
// carried through both replies, so a newer fact arriving between them still cancels the second.
void AtspiAccessibilityPermission::recheck() {
    if (m_isChecking)
        return;
    m_isChecking = true;
    const quint64 generation = m_generation;
    auto* watcher =
        new QDBusPendingCallWatcher(m_sessionBus.asyncCall(enabledCall(), callTimeoutMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* call) { enabledRead(call, generation); });
}

void AtspiAccessibilityPermission::enabledRead(QDBusPendingCallWatcher* call, quint64 generation) {
    call->deleteLater();
    if (generation != m_generation)
        return;
    if (isUnanswered(call->reply())) {
        keepAnswer();
        return;
    }
    // Errors other than a timeout, such as a launcher that does not exist, land here and count as
    // switched off.
    if (!isEnabledValue(firstArgument(call->reply()))) {
        setAnswer(false, m_address);
        return;
    }
    auto* watcher =
        new QDBusPendingCallWatcher(m_sessionBus.asyncCall(addressCall(), callTimeoutMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* reply) { addressRead(reply, generation); });
}

void AtspiAccessibilityPermission::addressRead(QDBusPendingCallWatcher* call, quint64 generation) {
    call->deleteLater();
    if (generation != m_generation)
        return;
    if (isUnanswered(call->reply())) {
        keepAnswer();
        return;
    }
    const auto address = firstArgument(call->reply());
    // An error that is not a timeout gives false and an empty address, so a switch that reads on
    // without an address is not trusted.
    setAnswer(address.has_value(), address ? address->toString() : QString());
}

// Restarting the clock puts the next check 1000 ms off, unless the answer is unconfirmed: that
// flag is left as it was.
void AtspiAccessibilityPermission::keepAnswer() {
    m_isChecking = false;
    m_answeredAt.start();
}

void AtspiAccessibilityPermission::setAnswer(bool isEnabled, const QString& address) {
    m_isEnabled = isEnabled;
    m_isUnconfirmed = false;
    m_address = address;
    m_answeredAt.start();
    m_isChecking = false;
    // Joined here rather than on the next question, which should not wait for it.
    if (isEnabled)
        isBusReachable(address);
}

// Reuses the open connection while the address is the same and the link is up; otherwise drops it
// and connects once more. A failed attempt leaves a disconnected entry under the name, so the next
// call tries again.
bool AtspiAccessibilityPermission::isBusReachable(const QString& address) {
    if (address.isEmpty())
        return false;
    if (address != m_connectedAddress || !QDBusConnection(m_connectionName).isConnected()) {
        if (!m_connectionName.isEmpty())
            QDBusConnection::disconnectFromBus(m_connectionName);
        // connectToBus hands back an existing connection when the name is already taken, so each
        // attempt gets a fresh one. Qt keeps the connection registered under that name, which is
        // why the returned object can be dropped.
        m_connectionName =
            QStringLiteral("glimmerbay-a11y-trust-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_connectedAddress = address;
        QDBusConnection::connectToBus(address, m_connectionName);
    }
    return QDBusConnection(m_connectionName).isConnected();
}
