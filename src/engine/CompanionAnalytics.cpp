/*
 * Turns moments of the companion's use into named analytics events. Each method builds one event
 * with its property map and passes it to the shared client's capture call, keeping no state of its
 * own, so the calls may come in any order.
 */
#include "engine/CompanionAnalytics.h"

#include "platform/AnalyticsClient.h"
#include "shared/Language.h"

// An empty version is sent as "unknown", so the property always has text.
void CompanionAnalytics::trackAppOpened(const QString& appVersion) {
    m_client.capture(
        QStringLiteral("app_opened"),
        {{QStringLiteral("app_version"), appVersion.isEmpty() ? QStringLiteral("unknown") : appVersion}});
}

void CompanionAnalytics::trackUserMessageSent(const QString& transcript) {
    // The whole transcript goes out with the event, next to its length.
    m_client.capture(QStringLiteral("user_message_sent"),
                     {{QStringLiteral("transcript"), transcript},
                      {QStringLiteral("character_count"), characterCount(transcript)}});
}

void CompanionAnalytics::trackAIResponseReceived(const QString& response) {
    m_client.capture(QStringLiteral("ai_response_received"),
                     {{QStringLiteral("response"), response},
                      {QStringLiteral("character_count"), characterCount(response)}});
}

// Only an absent label becomes "unknown"; a label that is present but empty is sent as it is.
void CompanionAnalytics::trackElementPointed(const std::optional<QString>& elementLabel) {
    m_client.capture(QStringLiteral("element_pointed"),
                     {{QStringLiteral("element_label"), elementLabel.value_or(QStringLiteral("unknown"))}});
}

void CompanionAnalytics::trackPermissionGranted(const QString& permission) {
    m_client.capture(QStringLiteral("permission_granted"), {{QStringLiteral("permission"), permission}});
}

void CompanionAnalytics::trackAllPermissionsGranted() {
    m_client.capture(QStringLiteral("all_permissions_granted"));
}

void CompanionAnalytics::trackOnboardingStarted() {
    m_client.capture(QStringLiteral("onboarding_started"));
}

void CompanionAnalytics::trackResponseError(const QString& errorDescription) {
    m_client.capture(QStringLiteral("response_error"), {{QStringLiteral("error"), errorDescription}});
}
