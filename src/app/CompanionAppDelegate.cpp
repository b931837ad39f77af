/*
 * Carries the application through its life: early setup, the wiring at the end of launch, a
 * repeated start, and quitting. The engine is a direct member and exists from construction, while
 * the panel, settings window and hot-key managers are created only in
 * applicationDidFinishLaunching. Methods that can run earlier therefore check these pointers for
 * null. Everything external comes through the environment, which is kept as a member because
 * launch and later calls still read from it.
 */
#include "app/CompanionAppDelegate.h"

#include "app/SettingsWindow.h"
#include "engine/CompanionAnalytics.h"
#include "interface/StatusItem.h"
#include "interface/StopGuidanceHotKeyManager.h"
#include "platform/AnalyticsClient.h"
#include "platform/LoginItemService.h"
#include "platform/TaskbarPresence.h"
#include "shared/Clock.h"
#include "shared/DefaultsKeys.h"
#include "shared/Log.h"
#include "shared/UserDefaults.h"

#include <QPointer>

// Members are initialised in the order of their declaration, so m_environment is already filled
// when the enabler and the engine read from it. The moved-from parameter must not be used for
// them.
CompanionAppDelegate::CompanionAppDelegate(CompanionAppDelegateEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_chromiumAccessibilityEnabler(m_environment.chromiumAccessibility)
    , m_companionManager(m_environment.companion) {}

// Members are destroyed in reverse order of declaration, which would take the engine first and
// leave the managers referring to a destroyed object. The explicit resets turn that order round.
CompanionAppDelegate::~CompanionAppDelegate() {
    // The managers observe the engine; they go before it.
    m_stopGuidanceHotKeyManager.reset();
    m_settingsWindowManager.reset();
    m_menuBarPanelManager.reset();
}

void CompanionAppDelegate::applicationWillFinishLaunching() {
    Log::makeOutputUnbuffered();
    applyAppVisibility(*m_environment.taskbarPresence,
                       storedAppVisibilityShowsDockIcon(*m_environment.userDefaults));
}

void CompanionAppDelegate::applicationDidFinishLaunching() {
    UserDefaults& defaults = *m_environment.userDefaults;
    Log::line(QStringLiteral("🎯 Glimmerbay: Starting..."));
    const QString version = m_environment.shortVersionString.value_or(QStringLiteral("unknown"));
    Log::line(QStringLiteral("🎯 Glimmerbay: Version ") + version);

    defaults.registerDefaults({{DefaultsKeys::initialToolTipDelay, 0}});

    // Comes before the first event, so that the client knows its key and endpoint when
    // trackAppOpened is called.
    m_environment.analytics->configure(m_environment.analyticsProjectKey, m_environment.analyticsEndpoint);
    CompanionAnalytics(*m_environment.analytics).trackAppOpened(version);

    m_menuBarPanelManager =
        std::make_unique<MenuBarPanelManager>(m_companionManager, m_environment.menuBarPanel);
    // The callbacks below are stored in other objects. The weak pointer turns null once the
    // delegate is destroyed, and the location provider then answers with no location.
    const QPointer<CompanionAppDelegate> weakSelf(this);
    m_companionManager.setMenuBarIconScreenLocationProvider([weakSelf]() -> std::optional<QPointF> {
        if (!weakSelf)
            return std::nullopt;
        return weakSelf->menuBarIconScreenLocation();
    });
    m_menuBarPanelManager->statusItem()->setVisible(true);

    // Copied into the callback on its own, so that a mode change can be applied without going
    // through the delegate.
    TaskbarPresence* taskbarPresence = m_environment.taskbarPresence;
    m_settingsWindowManager = std::make_unique<SettingsWindowManager>(
        m_companionManager,
        [weakSelf, taskbarPresence](AppVisibilityMode mode) {
            applyAppVisibility(*taskbarPresence, mode == AppVisibilityMode::menuBarAndDock);
            if (weakSelf)
                weakSelf->keepStatusItemVisible();
        },
        SettingsWindowEnvironment{&defaults, m_environment.notifications, m_environment.taskbarPresence,
                                  m_environment.makeSettingsRootView, m_environment.windowActivation,
                                  m_environment.windowShapes});

    m_companionManager.startCompanion();

    m_stopGuidanceHotKeyManager =
        std::make_unique<StopGuidanceHotKeyManager>(m_companionManager, *m_environment.hotKeys);
    m_stopGuidanceHotKeyManager->start();

    m_chromiumAccessibilityEnabler.startObservingApplicationActivation();
    m_chromiumAccessibilityEnabler.followAccessibilityPermission(m_companionManager);

    // The permission answers come from the engine, which has been started above. The window opens
    // after a delay of 0.2 s, and the pointer is checked again at that time.
    if (!isReadyWithoutSettingsWindow()) {
        m_environment.clock->schedule(seconds(settingsWindowLaunchDelay), this, [this] {
            if (m_settingsWindowManager)
                m_settingsWindowManager->showSettingsWindow();
        });
    }

    registerLoginItemOnce();

    // May be unset; calling an empty std::function would throw.
    if (m_environment.makeUpdater)
        m_environment.makeUpdater();
}

// One missing condition is enough to open the window. With both onboardings completed and both
// permissions granted, a stored mode that shows the Dock icon still makes this false.
bool CompanionAppDelegate::isReadyWithoutSettingsWindow() const {
    const UserDefaults& defaults = *m_environment.userDefaults;
    return defaults.boolValue(DefaultsKeys::hasCompletedFirstRunOnboarding) &&
           defaults.boolValue(DefaultsKeys::hasCompletedOnboarding) &&
           m_companionManager.hasScreenRecordingPermission() &&
           m_companionManager.hasScreenContentPermission() && !storedAppVisibilityShowsDockIcon(defaults);
}

// With no visible window, the settings window is shown. With a visible settings window, it is
// shown again to raise it. If only other windows are visible, nothing happens. Before launch has
// finished there is no manager yet, and the call just returns true.
bool CompanionAppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (!m_settingsWindowManager)
        return true;
    // A settings window that is open but covered by other windows comes to the front too.
    const SettingsWindow* window = m_settingsWindowManager->settingsWindow();
    if (!hasVisibleWindows || (window && window->isVisible()))
        m_settingsWindowManager->showSettingsWindow();
    return true;
}

// Can be called before launch has finished, hence the null check. The hot keys and the activation
// observer stop before the engine they work with is torn down.
void CompanionAppDelegate::applicationWillTerminate() {
    if (m_stopGuidanceHotKeyManager)
        m_stopGuidanceHotKeyManager->stop();
    m_chromiumAccessibilityEnabler.stopObservingApplicationActivation();
    m_companionManager.tearDownCompanion();
}

// The flag also stays set when the service is missing or the item is already enabled. Someone who
// later turns off starting at login is therefore not registered again.
void CompanionAppDelegate::registerLoginItemOnce() {
    UserDefaults& defaults = *m_environment.userDefaults;
    if (defaults.boolValue(DefaultsKeys::hasRegisteredLoginItemOnce))
        return;
    // Set before trying, so that a failure is not retried at a later launch.
    defaults.setBool(DefaultsKeys::hasRegisteredLoginItemOnce, true);
    LoginItemService* loginItem = m_environment.loginItem;
    if (!loginItem || loginItem->status() == LoginItemService::Status::enabled)
        return;
    const Result<void> registered = loginItem->registerItem();
    if (registered)
        Log::line(QStringLiteral("🎯 Glimmerbay: Registered as login item"));
    else
        Log::line(QStringLiteral("⚠️ Glimmerbay: Failed to register as login item: ") +
                  registered.error().description);
}

void CompanionAppDelegate::keepStatusItemVisible() {
    if (m_menuBarPanelManager && m_menuBarPanelManager->statusItem())
        m_menuBarPanelManager->statusItem()->setVisible(true);
}

std::optional<QPointF> CompanionAppDelegate::menuBarIconScreenLocation() const {
    if (!m_menuBarPanelManager)
        return std::nullopt;
    return m_menuBarPanelManager->menuBarIconScreenLocation();
}
