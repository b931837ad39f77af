/*
 * Declares a thin layer that gives each usage event its own typed method, so that callers never
 * spell event names or property keys themselves.
 */
#pragma once

#include <QString>

#include <optional>

class AnalyticsClient;

// The named usage events, with their exact names and property keys.
class CompanionAnalytics {
public:
    explicit CompanionAnalytics(AnalyticsClient& client)
        : m_client(client) {}

    void trackAppOpened(const QString& appVersion);
    void trackUserMessageSent(const QString& transcript);
    void trackAIResponseReceived(const QString& response);
    void trackElementPointed(const std::optional<QString>& elementLabel);
    void trackPermissionGranted(const QString& permission);
    void trackAllPermissionsGranted();
    void trackOnboardingStarted();
    void trackResponseError(const QString& errorDescription);

    AnalyticsClient& client() const { return m_client; }

private:
    // Held by reference and not owned: the client must outlive this object.
    AnalyticsClient& m_client;
};
