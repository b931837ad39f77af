/*
 * Builds the settings window on first demand and keeps that one object for later requests. A
 * notification or a direct call leads to the same path: create if needed, then restore, show,
 * raise and activate. A mode change made in the content comes back through a callback, reaches the
 * application first and then returns to the same bring-to-front step.
 */
#include "app/SettingsWindowManager.h"

#include "app/SettingsWindow.h"
#include "platform/TaskbarPresence.h"
#include "platform/WindowActivation.h"
#include "shared/DefaultsKeys.h"
#include "shared/NotificationHub.h"
#include "shared/UserDefaults.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

SettingsWindowManager::SettingsWindowManager(CompanionManager& companionManager,
                                             OnAppVisibilityModeChanged onAppVisibilityModeChanged,
                                             SettingsWindowEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_companionManager(companionManager)
    , m_onAppVisibilityModeChanged(std::move(onAppVisibilityModeChanged))
    , m_environment(std::move(environment)) {
    if (m_environment.notifications)
        connect(m_environment.notifications, &NotificationHub::openSettingsWindow, this,
                &SettingsWindowManager::showSettingsWindow);
}

SettingsWindowManager::~SettingsWindowManager() = default;

// Needs a non-null userDefaults, which is dereferenced here; the root view builder, taskbar
// presence and window shapes may be missing. The window is left hidden for the caller to show.
void SettingsWindowManager::makeSettingsWindow() {
    m_settingsWindow =
        std::make_unique<SettingsWindow>(*m_environment.userDefaults, m_environment.windowShapes);
    SettingsWindow& window = *m_settingsWindow;
    window.setMinimumSize(minimumWindowSize);
    window.resize(defaultWindowSize);

    if (m_environment.makeRootView) {
        // The content keeps this callback, so it holds a guarded pointer rather than a bare this:
        // a call after the manager is destroyed does nothing.
        const QPointer<SettingsWindowManager> self(this);
        window.setContent(m_environment.makeRootView(m_companionManager, [self](AppVisibilityMode mode) {
            if (self)
                self->handleAppVisibilityModeChange(mode);
        }));
    }

    // Asking for the id forces the native window into being. Without it windowHandle() would still
    // be null before the first show, and the window would not be registered with the taskbar
    // presence.
    window.winId();
    if (m_environment.taskbarPresence && window.windowHandle())
        m_environment.taskbarPresence->addWindow(*window.windowHandle());

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The available area leaves out panels and docks. On a free 1920 by 1080 screen at the
        // origin the centre is (959, 539), so a 480 by 640 window lands at (719, 219).
        const QRect available = screen->availableGeometry();
        window.move(available.center() - QPoint(window.width() / 2, window.height() / 2));
    }
}

void SettingsWindowManager::showSettingsWindow() {
    if (!m_settingsWindow)
        makeSettingsWindow();
    bringSettingsWindowToFront();
}

void SettingsWindowManager::bringSettingsWindowToFront() {
    if (!m_settingsWindow)
        return;
    SettingsWindow& window = *m_settingsWindow;
    // Clears only the minimised bit, so a window that was maximised before comes back maximised.
    // show() alone would leave it minimised.
    if (window.windowState() & Qt::WindowMinimized)
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
    // A plain activation from the background (a second launch, the tray menu) is refused by the
    // window manager's focus-stealing prevention.
    if (m_environment.windowActivation && window.windowHandle())
        m_environment.windowActivation->activate(*window.windowHandle());
}

void SettingsWindowManager::handleAppVisibilityModeChange(AppVisibilityMode mode) {
    if (m_onAppVisibilityModeChanged)
        m_onAppVisibilityModeChanged(mode);
    // Tied to this object, so the pending call is dropped if the manager is destroyed first. If no
    // window has been made by then, the call returns without creating one.
    QTimer::singleShot(0, this, &SettingsWindowManager::bringSettingsWindowToFront);
}

bool storedAppVisibilityShowsDockIcon(const UserDefaults& defaults) {
    return defaults.stringValue(DefaultsKeys::appVisibilityMode) ==
           rawValue(AppVisibilityMode::menuBarAndDock);
}

void applyAppVisibility(TaskbarPresence& taskbarPresence, bool showsDockIcon) {
    taskbarPresence.setShowsInTaskbar(showsDockIcon);
}
