/*
 * Owns the desktop-specific implementations the application runs on and lends them, as plain
 * pointers and factories, to the delegate. Construction builds the parts together and starts the
 * accessibility helper; the palette follower is added later, on request. delegateEnvironment then
 * fills one nested environment in which the engine, the tray panel and the settings window share
 * the same instances, so they work with one clock, one settings store and one notification hub.
 * Since the pointers are borrowed, this object has to outlive whatever is built from that
 * environment. A QApplication must exist first, because the parts read the executable's path while
 * they are constructed.
 */
#include "app/ApplicationFacilities.h"

#include "app/DesktopPaletteFollower.h"
#include "app/GlimmerbayUpdater.h"
#include "app/MainWindowEnvironment.h"
#include "app/MainWindowRootView.h"
#include "backend/OpenAIAPI.h"
#include "backend/SupabaseAuthManager.h"
#include "engine/PermissionPrompts.h"
#include "interface/OverlayWindowManager.h"
#include "interface/StatusBarIcon.h"
#include "interface/SystemRandomSource.h"
#include "interface/SystemTrayStatusItem.h"
#include "platform/AccessibilityHelperProcess.h"
#include "platform/AnalyticsClient.h"
#include "platform/atspi/AtspiAccessibilityPermission.h"
#include "platform/atspi/AtspiScreenReaderSwitch.h"
#include "platform/linux/DesktopBrowserOpener.h"
#include "platform/linux/XdgURLSchemeRegistrar.h"
#include "platform/qt/QtScreenProvider.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11FrontmostApplicationMonitor.h"
#include "platform/x11/X11GlobalEventMonitor.h"
#include "platform/x11/X11HotKeyRegistrar.h"
#include "platform/x11/X11OverlayWindowSystem.h"
#include "platform/x11/X11PanelWindowSystem.h"
#include "platform/x11/X11ScreenCaptureSource.h"
#include "platform/x11/X11TaskbarPresence.h"
#include "platform/x11/X11WindowActivation.h"
#include "platform/x11/X11WindowList.h"
#include "platform/xdg/XdgAutostartLoginItem.h"
#include "platform/xdg/XdgDesktopAppearance.h"
#include "platform/xdg/XdgSystemSettingsLauncher.h"
#include "shared/BuildConfig.h"
#include "shared/Log.h"
#include "shared/NotificationHub.h"
#include "shared/SystemClock.h"
#include "shared/UserDefaults.h"

#include <QApplication>
#include <QMenu>

namespace {

const QString applicationName = QStringLiteral("Glimmerbay");
// The bare scheme, without "://", as both the check and the registration take it.
const QString callbackScheme = QStringLiteral("glimmerbay");

QString ownApplicationIdentifier() {
    return QString::fromUtf8(BuildConfig::bundleIdentifier);
}

} // namespace

// In order of creation; they go in the reverse order.
struct ApplicationFacilities::Parts {
    // The initialisers below run from top to bottom, so a part may only use parts declared above
    // it. The clock stands first because the accessibility helper takes it, and it is therefore
    // also destroyed last.
    SystemClock clock;
    UserDefaults userDefaults;
    NotificationHub notifications;
    QtScreenProvider screens;
    // Shared by the window list and the frontmost-application monitor, each holding a reference to
    // it.
    std::shared_ptr<X11Connection> x11 = std::make_shared<X11Connection>();
    X11OverlayWindowSystem overlayWindowSystem;
    // Gets a connection of its own instead of x11. It also keeps a pointer to the overlay's window
    // system, which must stay declared above it.
    X11ScreenCaptureSource screenCapture{std::make_shared<X11Connection>(), ownApplicationIdentifier(),
                                         &overlayWindowSystem};
    X11WindowList windowList{x11};
    X11FrontmostApplicationMonitor frontmostApplication{x11, ownApplicationIdentifier()};
    AccessibilityHelperProcess accessibilityHelper{clock};
    AtspiAccessibilityPermission accessibilityPermission;
    AtspiScreenReaderSwitch screenReaderSwitch;
    XdgSystemSettingsLauncher systemSettings;
    // Takes the addresses of three parts declared above; moving it up would hand it objects that
    // are not constructed yet.
    PermissionPrompts permissionPrompts{&systemSettings, &screenCapture, &accessibilityPermission};
    X11GlobalEventMonitor globalEvents;
    X11HotKeyRegistrar hotKeys;
    SystemRandomSource random;
    X11PanelWindowSystem panelWindowSystem;
    X11TaskbarPresence taskbarPresence;
    X11WindowActivation windowActivation;
    // The same desktop file id goes to the login item and to the URL-scheme registrar, so both
    // refer to one desktop entry.
    XdgAutostartLoginItem loginItem{ApplicationFacilities::desktopFileId(), applicationName,
                                    QCoreApplication::applicationFilePath()};
    XdgURLSchemeRegistrar urlSchemeRegistrar{ApplicationFacilities::desktopFileId(), applicationName};
    DesktopBrowserOpener browser;
    XdgDesktopAppearance desktopAppearance;
    // Null until followDesktopAppearance() is called. It stands below desktopAppearance, which it
    // is built on, and so is destroyed before it.
    std::unique_ptr<DesktopPaletteFollower> paletteFollower;
};

// Static, because Parts calls it while it is itself being constructed. An identifier of
// "org.example.App" would give "org.example.App.desktop".
QString ApplicationFacilities::desktopFileId() {
    return ownApplicationIdentifier() + QStringLiteral(".desktop");
}

ApplicationFacilities::ApplicationFacilities()
    : m_parts(std::make_unique<Parts>()) {
    // Early: the first accessibility read would otherwise also pay for starting the helper.
    m_parts->accessibilityHelper.start();
}

// Defined here rather than in the header because unique_ptr can only delete Parts where the type
// is complete.
ApplicationFacilities::~ApplicationFacilities() = default;

// The reference points into Parts and stays valid only as long as this object.
UserDefaults& ApplicationFacilities::userDefaults() {
    return m_parts->userDefaults;
}

NotificationHub& ApplicationFacilities::notifications() {
    return m_parts->notifications;
}

// A second call changes nothing: the follower that exists is kept, so there are never two of them
// setting the palette.
void ApplicationFacilities::followDesktopAppearance() {
    if (!m_parts->paletteFollower)
        m_parts->paletteFollower = std::make_unique<DesktopPaletteFollower>(m_parts->desktopAppearance);
}

// The check includes the executable's path as well as the scheme. A failed registration is only
// logged, and the start goes on without the handler.
void ApplicationFacilities::registerURLSchemeIfNeeded() {
    const QString executable = QCoreApplication::applicationFilePath();
    if (m_parts->urlSchemeRegistrar.isRegistered(callbackScheme, executable))
        return;
    const Result<void> registered = m_parts->urlSchemeRegistrar.registerScheme(callbackScheme, executable);
    if (!registered)
        Log::line(QStringLiteral("⚠️ Glimmerbay: Could not register the glimmerbay:// handler: ") +
                  registered.error().description);
}

// Apart from the process-wide singletons, the pointers lead into Parts, and the factories capture
// it by reference. Parts lives on the heap, so its address stays the same for as long as this
// object exists.
CompanionAppDelegateEnvironment ApplicationFacilities::delegateEnvironment(QMenu* statusItemMenu) {
    Parts& parts = *m_parts;
    CompanionAppDelegateEnvironment environment;
    environment.userDefaults = &parts.userDefaults;
    environment.notifications = &parts.notifications;
    environment.clock = &parts.clock;
    environment.analytics = &AnalyticsClient::shared();
    environment.analyticsProjectKey = QString::fromUtf8(BuildConfig::analyticsKey);
    environment.analyticsEndpoint = QUrl(QString::fromUtf8(BuildConfig::analyticsEndpoint));
    const QString version = QString::fromUtf8(BuildConfig::version);
    // An empty version leaves the optional unset; the delegate then logs and reports "unknown".
    if (!version.isEmpty())
        environment.shortVersionString = version;
    environment.taskbarPresence = &parts.taskbarPresence;
    environment.windowActivation = &parts.windowActivation;
    environment.windowShapes = &parts.panelWindowSystem;
    environment.hotKeys = &parts.hotKeys;
    environment.loginItem = &parts.loginItem;

    // A reference into the environment being returned, so these assignments fill the nested member
    // directly.
    CompanionEnvironment& companion = environment.companion;
    companion.userDefaults = &parts.userDefaults;
    companion.notifications = &parts.notifications;
    // The same client as the delegate's, so the engine's events go through the one that the
    // delegate configures at launch.
    companion.analytics = environment.analytics;
    companion.clock = &parts.clock;
    companion.screens = &parts.screens;
    companion.screenCapture = &parts.screenCapture;
    companion.windowList = &parts.windowList;
    companion.frontmostApplication = &parts.frontmostApplication;
    companion.accessibilityHelper = &parts.accessibilityHelper;
    companion.accessibilityPermission = &parts.accessibilityPermission;
    companion.permissionPrompts = &parts.permissionPrompts;
    companion.globalEvents = &parts.globalEvents;
    // Each call creates a new presenter, owned by the caller. The OverlayEnvironment is filled by
    // position, so the order here must match the order of its fields.
    companion.makeOverlayPresenter = [&parts] {
        return std::make_unique<OverlayWindowManager>(OverlayEnvironment{
            &parts.clock, &parts.screens, &parts.random, &parts.overlayWindowSystem, &parts.globalEvents});
    };
    companion.makeChatClient = [](const QString& model) { return std::make_unique<OpenAIAPI>(model); };

    // Also filled by position: a field moved or added in Dependencies needs the same change here.
    environment.chromiumAccessibility = {&parts.frontmostApplication, &parts.accessibilityPermission,
                                         &parts.screenReaderSwitch,   QCoreApplication::applicationPid(),
                                         &parts.accessibilityHelper,  &parts.clock};

    MenuBarPanelEnvironment& panel = environment.menuBarPanel;
    panel.userDefaults = &parts.userDefaults;
    panel.notifications = &parts.notifications;
    panel.clock = &parts.clock;
    panel.screens = &parts.screens;
    panel.globalEvents = &parts.globalEvents;
    panel.panelWindowSystem = &parts.panelWindowSystem;
    panel.frontmostApplication = &parts.frontmostApplication;
    // The menu is captured as a plain pointer, so it must still exist when the factory is called.
    panel.makeStatusItem = [statusItemMenu] {
        auto item = std::make_unique<SystemTrayStatusItem>(StatusBarIcon::makeStatusBarIconImage());
        item->setContextMenu(statusItemMenu);
        return item;
    };

    // Built at the window's first show, after launch has created the process-wide instances.
    environment.makeSettingsRootView = [&parts](CompanionManager& companionManager,
                                                std::function<void(AppVisibilityMode)> onModeChanged) {
        MainWindowEnvironment window;
        window.userDefaults = &parts.userDefaults;
        window.authManager = &SupabaseAuthManager::shared();
        window.clock = &parts.clock;
        window.permissionPrompts = &parts.permissionPrompts;
        window.screenCapture = &parts.screenCapture;
        window.loginItem = &parts.loginItem;
        window.updater = &GlimmerbayUpdater::shared();
        window.browser = &parts.browser;
        window.appearance = &parts.desktopAppearance;
        window.windowShapes = &parts.panelWindowSystem;
        // factory(window) returns a callable that is invoked at once with the engine and the mode
        // callback; its result is the root view. The callback is moved on, as it is not needed
        // here afterwards.
        return MainWindowRootView::factory(window)(companionManager, std::move(onModeChanged));
    };
    // Called only for its effect of creating the shared instance. The delegate runs it as the last
    // step of launch.
    environment.makeUpdater = [] { GlimmerbayUpdater::shared(); };
    return environment;
}
