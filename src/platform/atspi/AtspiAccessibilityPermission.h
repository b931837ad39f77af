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

private:
    bool isBusReachable(const QString& address);

    QString m_connectedAddress;
    QString m_connectionName;
};
