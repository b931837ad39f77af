#pragma once

#include "platform/AccessibilityPermission.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class QDBusPendingCallWatcher;

// Trusted when the accessibility bus answers and accessibility is switched on
// (org.a11y.Status IsEnabled on the session bus's org.a11y.Bus).
//
// A question asks several times, so the answer is remembered: the bus launcher announces every
// switch (PropertiesChanged) and a restart of the launcher shows as a new owner of its name; an answer
// older than recheckAfterMilliseconds is also checked again in the background when asked for. Only
// the very first answer waits for the bus. A check that gets no answer in time tells nothing: the
// last answer stands (a slow launcher is not accessibility switched off).
class AtspiAccessibilityPermission final : public QObject, public AccessibilityPermission {
    Q_OBJECT

public:
    static constexpr int callTimeoutMilliseconds = 250;
    static constexpr int recheckAfterMilliseconds = 1000;

    // On the given session bus (the user's by default).
    explicit AtspiAccessibilityPermission(QObject* parent = nullptr,
                                          const QDBusConnection& sessionBus = QDBusConnection::sessionBus());
    ~AtspiAccessibilityPermission() override;

    bool isProcessTrusted() override;
    // Switches accessibility on for the user's session (IsEnabled = true), which the desktop keeps
    // for later sessions too. Applications that start afterwards join the accessibility bus.
    void requestTrust() override;

private Q_SLOTS:
    void statusPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                 const QStringList& invalidated);

private:
    void checkNow();
    void recheck();
    void enabledRead(QDBusPendingCallWatcher* call, quint64 generation);
    void addressRead(QDBusPendingCallWatcher* call, quint64 generation);
    void setAnswer(bool isEnabled, const QString& address);
    // Nothing learnt: the last answer stands, and is checked again when next asked for.
    void keepAnswer();
    bool isBusReachable(const QString& address);

    QDBusConnection m_sessionBus;
    QDBusServiceWatcher m_launcherWatcher;
    std::optional<bool> m_isEnabled;
    QString m_address;
    QElapsedTimer m_answeredAt;
    // The answer was a guess for want of one from the bus: asked again at once.
    bool m_isUnconfirmed = false;
    // Bumped by every newer fact, so that a slower, older check cannot overwrite it.
    quint64 m_generation = 0;
    bool m_isChecking = false;

    QString m_connectedAddress;
    QString m_connectionName;
};
