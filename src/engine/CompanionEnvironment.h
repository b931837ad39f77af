#pragma once

#include <functional>
#include <memory>

class QString;

class AccessibilityHelperClient;
class AccessibilityPermission;
class AnalyticsClient;
class Clock;
class FrontmostApplicationMonitor;
class GlobalEventMonitor;
class NotificationHub;
class OpenAIAPI;
class OverlayPresenter;
class PermissionPrompts;
class ScreenCaptureSource;
class ScreenProvider;
class UserDefaults;
class WindowList;

// What the engine needs from the rest of the application, handed over at construction. The
// application passes the real facilities; tests pass fakes.
struct CompanionEnvironment {
    UserDefaults* userDefaults = nullptr;
    NotificationHub* notifications = nullptr;
    AnalyticsClient* analytics = nullptr;
    Clock* clock = nullptr;
    ScreenProvider* screens = nullptr;
    // Screen capture, the window list and the frontmost application; tests may leave them out.
    ScreenCaptureSource* screenCapture = nullptr;
    WindowList* windowList = nullptr;
    FrontmostApplicationMonitor* frontmostApplication = nullptr;
    // Accessibility reads (answered by the helper process) and the trust check; tests may leave them out.
    AccessibilityHelperClient* accessibilityHelper = nullptr;
    AccessibilityPermission* accessibilityPermission = nullptr;
    // The once-per-run permission prompts and the settings links, shared with the settings pages;
    // tests may leave them out.
    PermissionPrompts* permissionPrompts = nullptr;
    // The overlay windows; the engine owns them.
    std::function<std::unique_ptr<OverlayPresenter>()> makeOverlayPresenter;
    // The chat client, made once with the given default model when the engine first needs it; without
    // it every request fails.
    std::function<std::unique_ptr<OpenAIAPI>(const QString& defaultModel)> makeChatClient;
    // Left clicks, Return presses and scrolling in other applications, watched during a walkthrough;
    // tests may leave it out.
    GlobalEventMonitor* globalEvents = nullptr;
};
