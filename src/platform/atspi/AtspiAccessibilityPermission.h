#pragma once

#include "platform/AccessibilityPermission.h"

#include <QString>

// Trusted when the accessibility bus answers and accessibility is switched on
// (org.a11y.Status IsEnabled on the session bus's org.a11y.Bus).
class AtspiAccessibilityPermission final : public AccessibilityPermission {
public:
    static constexpr int callTimeoutMilliseconds = 250;

    ~AtspiAccessibilityPermission() override;

    bool isProcessTrusted() override;
    // Switches accessibility on for the user's session (IsEnabled = true), which the desktop keeps
    // for later sessions too. Applications that start afterwards join the accessibility bus.
    void requestTrust() override;

private:
    bool isBusReachable(const QString& address);

    QString m_connectedAddress;
    QString m_connectionName;
};
