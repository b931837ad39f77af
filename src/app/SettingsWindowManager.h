#pragma once

#include "shared/AppVisibilityMode.h"

#include <QObject>
#include <QSize>

#include <functional>
#include <memory>

class CompanionManager;
class NotificationHub;
class QWidget;
class SettingsWindow;
class TaskbarPresence;
class UserDefaults;
class WindowActivation;
class WindowShapeSystem;

// What the settings window manager needs from the application.
struct SettingsWindowEnvironment {
    UserDefaults* userDefaults = nullptr;
    NotificationHub* notifications = nullptr;
    // The application's presence in the taskbar, which its window follows.
    TaskbarPresence* taskbarPresence = nullptr;
    // Builds the window's content (the main window's root view) from the engine and the relay of
    // visibility-mode changes; called once, when the window is first shown.
    std::function<QWidget*(CompanionManager&, std::function<void(AppVisibilityMode)>)> makeRootView;
    // Raises the window above other applications' windows when it is brought back.
    WindowActivation* windowActivation = nullptr;
    // Cuts the window to its rounded shape where no compositor blends it; may be missing.
    WindowShapeSystem* windowShapes = nullptr;
};

// Owns the main (settings) window: creates it on the first show and reuses it afterwards (closing
// only hides it), brings it to the front whenever the open-settings notification arrives or the
// application asks, and relays changes of the visibility mode made in the window.
class SettingsWindowManager : public QObject {
    Q_OBJECT

public:
    using OnAppVisibilityModeChanged = std::function<void(AppVisibilityMode)>;

    static constexpr QSize defaultWindowSize{480, 640};
    static constexpr QSize minimumWindowSize{420, 460};

    SettingsWindowManager(CompanionManager& companionManager,
                          OnAppVisibilityModeChanged onAppVisibilityModeChanged,
                          SettingsWindowEnvironment environment, QObject* parent = nullptr);
    ~SettingsWindowManager() override;

    void showSettingsWindow();
    // The relay handed to the window's content: the application's reaction first, then, one turn of
    // the event loop later, the window back in front.
    void handleAppVisibilityModeChange(AppVisibilityMode mode);

    // The window, or nullptr before the first show.
    SettingsWindow* settingsWindow() const { return m_settingsWindow.get(); }

private:
    void makeSettingsWindow();
    void bringSettingsWindowToFront();

    std::unique_ptr<SettingsWindow> m_settingsWindow;
    CompanionManager& m_companionManager;
    OnAppVisibilityModeChanged m_onAppVisibilityModeChanged;
    SettingsWindowEnvironment m_environment;
};

// The stored visibility mode shows the application in the taskbar only when it is exactly
// "menuBarAndDock"; a missing or any other value means the tray icon alone.
bool storedAppVisibilityShowsDockIcon(const UserDefaults& defaults);
// Puts the application's windows in the taskbar (the counterpart of a Dock icon) or takes them out.
void applyAppVisibility(TaskbarPresence& taskbarPresence, bool showsDockIcon);
