#pragma once

#include <functional>
#include <memory>

class AnalyticsClient;
class Clock;
class NotificationHub;
class OverlayPresenter;
class ScreenProvider;
class UserDefaults;

// What the engine needs from the rest of the application, handed over at construction. The
// application passes the real facilities; tests pass fakes.
struct CompanionEnvironment {
    UserDefaults* userDefaults = nullptr;
    NotificationHub* notifications = nullptr;
    AnalyticsClient* analytics = nullptr;
    Clock* clock = nullptr;
    ScreenProvider* screens = nullptr;
    // The overlay windows; the engine owns them.
    std::function<std::unique_ptr<OverlayPresenter>()> makeOverlayPresenter;
};
