#pragma once

#include "app/SettingsWindowManager.h"
#include "engine/ChromiumAccessibilityEnabler.h"
#include "engine/CompanionEnvironment.h"
#include "engine/CompanionManager.h"
#include "interface/MenuBarPanelManager.h"
#include "shared/AppVisibilityMode.h"

#include <QObject>
#include <QPointF>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AnalyticsClient;
class Clock;
class HotKeyRegistrar;
class LoginItemService;
class NotificationHub;
class StopGuidanceHotKeyManager;
class TaskbarPresence;
class WindowActivation;
class WindowShapeSystem;
class UserDefaults;

// What the delegate builds the application from. The application hands over the real facilities;
// tests hand over fakes.
struct CompanionAppDelegateEnvironment {
    UserDefaults* userDefaults = nullptr;
    NotificationHub* notifications = nullptr;
    // Runs the delayed opening of the settings window at launch.
    Clock* clock = nullptr;
    AnalyticsClient* analytics = nullptr;
    QString analyticsProjectKey;
    QUrl analyticsEndpoint;
    // The application's short version; none when the build did not set one.
    std::optional<QString> shortVersionString;
    // Taskbar or not: this desktop's Dock icon.
    TaskbarPresence* taskbarPresence = nullptr;
    WindowActivation* windowActivation = nullptr;
    // Cuts the settings window to its rounded shape where no compositor blends it; may be missing.
    WindowShapeSystem* windowShapes = nullptr;
    HotKeyRegistrar* hotKeys = nullptr;
    // Starting at login; may be missing (nothing is registered then).
    LoginItemService* loginItem = nullptr;
    CompanionEnvironment companion;
    ChromiumAccessibilityEnabler::Dependencies chromiumAccessibility;
    MenuBarPanelEnvironment menuBarPanel;
    // The settings window's content (the main window's root view).
    std::function<QWidget*(CompanionManager&, std::function<void(AppVisibilityMode)>)> makeSettingsRootView;
    // Creates the process-wide software-update wrapper.
    std::function<void()> makeUpdater;
};

// Creates the long-lived objects of the application and wires them together when launch finishes,
// decides whether the settings window opens at start, registers the login item once, starts the update
// wrapper, and stops the global hooks and the engine at quit. The five objects it holds live as long as
// the process.
class CompanionAppDelegate : public QObject {
    Q_OBJECT

public:
    static constexpr double settingsWindowLaunchDelay = 0.2;

    // Creates the web-content accessibility enabler, then the engine.
    explicit CompanionAppDelegate(CompanionAppDelegateEnvironment environment, QObject* parent = nullptr);
    ~CompanionAppDelegate() override;

    // Unbuffered output and the taskbar presence, before any window exists.
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // The application launched again while it runs: shows the settings window when none is visible.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    void applicationWillTerminate();

    void registerLoginItemOnce();

    MenuBarPanelManager* menuBarPanelManager() const { return m_menuBarPanelManager.get(); }
    SettingsWindowManager* settingsWindowManager() const { return m_settingsWindowManager.get(); }
    StopGuidanceHotKeyManager* stopGuidanceHotKeyManager() const { return m_stopGuidanceHotKeyManager.get(); }
    ChromiumAccessibilityEnabler& chromiumAccessibilityEnabler() { return m_chromiumAccessibilityEnabler; }
    CompanionManager& companionManager() { return m_companionManager; }

private:
    // After a change of the visibility mode, which may have touched the tray icon.
    void keepStatusItemVisible();
    std::optional<QPointF> menuBarIconScreenLocation() const;
    // All five must hold for the settings window to stay closed at launch.
    bool isReadyWithoutSettingsWindow() const;

    CompanionAppDelegateEnvironment m_environment;
    std::unique_ptr<MenuBarPanelManager> m_menuBarPanelManager;
    std::unique_ptr<SettingsWindowManager> m_settingsWindowManager;
    std::unique_ptr<StopGuidanceHotKeyManager> m_stopGuidanceHotKeyManager;
    ChromiumAccessibilityEnabler m_chromiumAccessibilityEnabler;
    CompanionManager m_companionManager;
};
