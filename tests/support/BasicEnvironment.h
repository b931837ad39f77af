#pragma once

#include "engine/CompanionEnvironment.h"

// The dependencies every engine takes: settings, notifications, analytics, the clock and the screens.
// The rest stay empty for the test to fill in.
inline CompanionEnvironment basicEnvironment(UserDefaults& defaults, NotificationHub& notifications,
                                             AnalyticsClient& analytics, Clock& clock,
                                             ScreenProvider& screens) {
    CompanionEnvironment environment;
    environment.userDefaults = &defaults;
    environment.notifications = &notifications;
    environment.analytics = &analytics;
    environment.clock = &clock;
    environment.screens = &screens;
    return environment;
}
